"""screenshot against the fake stream server: real H.264 decoded to a PNG."""
import os
import pathlib
import re
import stat
import subprocess
import time

import pytest

from conftest import BIN
from fixtures.screen import QUADRANTS, close_to, play, quadrant_colours, read_png


def test_saves_the_picture_with_its_answer(screen, stream, tmp_path):
    stream["scripts"] = [play()]
    path = tmp_path / "shot.png"
    r = screen("screenshot", "ph-1", "-o", str(path))
    assert (r.code, r.err) == (0, "")
    assert r.out == f"Saved 64x48 screenshot to {path}\n"
    width, height, colour, depth, rows = read_png(path.read_bytes())
    assert (width, height, colour, depth) == (64, 48, 2, 8)
    assert all(close_to(g, w) for g, w in zip(quadrant_colours(rows), QUADRANTS)), quadrant_colours(rows)
    # The stream was asked for as the Part of a phone's live view.
    connection = stream["connections"][0]
    assert dict(connection["query"]) == {"strategy": "active", "token": stream["tickets"][0]}
    assert dict(connection["headers"])["User-Agent"] == "jorvanteli-cli/0.1.7 core/0.1.0"
    assert connection["ended"] == "client close"

    r = screen("screenshot", "ph-1", "-o", str(path), "--json")
    assert r.json() == {"bytes": path.stat().st_size, "format": "png", "height": 48, "path": str(path),
                        "phone_id": "ph-1", "width": 64}


def test_default_file_name_and_stdout(screen, stream, run_fake):
    stream["scripts"] = [play(), play()]
    before = int(time.time())
    r = screen("screenshot", "ph-1", "--json")
    name = r.json()["path"]
    assert re.fullmatch(r"jorvanteli-ph1-(\d+)\.png", name), name
    assert before <= int(name.split("-")[2][:-4]) <= int(time.time())
    assert (screen.cwd / name).stat().st_size == r.json()["bytes"]

    r = run_fake("screenshot", "ph-1", "-o", "-")
    assert r.returncode == 0 and r.stderr == b""
    assert read_png(r.stdout)[:2] == (64, 48)


@pytest.mark.parametrize("sink,message", [("full", "No space left on device"), ("pipe", "Broken pipe")])
def test_a_picture_that_cannot_reach_stdout_fails(fake_env, signed_in, stream, sink, message):
    # Unlike a table, the picture is the answer: a reader that went away fails it too.
    signed_in()
    stream["scripts"] = [play()]
    if sink == "full":
        out = os.open("/dev/full", os.O_WRONLY)
    else:
        read, out = os.pipe()
        os.close(read)
    try:
        r = subprocess.run([BIN, "screenshot", "ph-1", "-o", "-"], env=fake_env, stdout=out,
                           stderr=subprocess.PIPE, timeout=30)
    finally:
        os.close(out)
    assert (r.returncode, r.stderr.decode()) == (1, f"jorvanteli: write stdout: {message}\n")


def test_stdout_is_refused_with_json_before_anything_is_sent(screen, fake):
    r = screen("screenshot", "ph-1", "-o", "-", "--json")
    assert r.code == 1
    assert r.error() == {"code": "invalid_argument",
                         "message": "-o - writes the PNG to stdout, which --json needs for its answer; pass a file"}
    assert fake.requests() == []


def test_settle_keeps_the_newest_picture(screen, stream, tmp_path):
    clip = [{"config": [64, 48]}, {"play": "rotating_64x48", "interval": 0.15}, {"hold": None}]
    stream["scripts"] = [clip, clip]
    first, newest = tmp_path / "first.png", tmp_path / "newest.png"
    assert screen("screenshot", "ph-1", "-o", str(first)).code == 0
    assert screen("screenshot", "ph-1", "-o", str(newest), "--settle-ms", "1500").code == 0
    assert close_to(quadrant_colours(read_png(first.read_bytes())[4])[0], QUADRANTS[0])
    assert close_to(quadrant_colours(read_png(newest.read_bytes())[4])[0], QUADRANTS[1])  # three places on


def test_pictures_shown_while_the_phone_wakes_are_skipped(screen, stream, tmp_path):
    stream["scripts"] = [[{"config": [64, 48]}, {"wake": True}, {"play": "rotating_64x48", "frames": 2},
                          {"sleep": 1.0}, {"wake": False}, {"play": "rotating_64x48", "start": 2, "frames": 1}, {"hold": None}]]
    path = tmp_path / "woken.png"
    assert screen("screenshot", "ph-1", "-o", str(path)).code == 0
    assert close_to(quadrant_colours(read_png(path.read_bytes())[4])[0], QUADRANTS[2])


@pytest.mark.parametrize("clip,size", [("quadrants_96x64", (96, 64)), ("quadrants_34x18", (34, 18)),
                                       ("quadrants_98x54", (98, 54)), ("quadrants_1080x2400", (1080, 2400))])
def test_sizes_cropped_odd_and_large(screen, stream, tmp_path, clip, size):
    stream["scripts"] = [play(clip, *size)]
    path = tmp_path / "shot.png"
    assert screen("screenshot", "ph-1", "-o", str(path)).code == 0
    width, height, _, _, rows = read_png(path.read_bytes())
    assert (width, height) == size
    assert all(close_to(g, w) for g, w in zip(quadrant_colours(rows), QUADRANTS))


def test_a_size_change_mid_stream(screen, stream, tmp_path):
    stream["scripts"] = [[{"config": [64, 48]}, {"play": "quadrants_64x48"}, {"config": [96, 64]},
                          {"play": "quadrants_96x64"}, {"hold": None}]]
    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "s.png"), "--settle-ms", "600", "--json")
    assert (r.json()["width"], r.json()["height"]) == (96, 64)


def test_timeouts(screen, stream, tmp_path):
    # A picture and then silence: the settle period ends at the deadline with the picture.
    stream["scripts"] = [play(), [{"config": [64, 48]}, {"play": "quadrants_64x48", "frames": 0}, {"hold": None}]]
    started = time.monotonic()
    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "s.png"), "--settle-ms", "5000", "--timeout", "1")
    assert r.code == 0 and time.monotonic() - started < 4.5  # not the 5 s of the settle period
    # The parameter sets but never a picture; 0 s means 1 s.
    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "t.png"), "--timeout", "0", "--json")
    assert r.code == 1
    assert r.error() == {"code": "stream_timeout", "message": "no picture arrived from the phone within 1 s"}
    assert not (tmp_path / "t.png").exists()


def test_a_failure_during_the_settle_period_wins_over_the_picture(screen, stream, tmp_path):
    stream["scripts"] = [play(hold=False) + [{"close": {"reason": "maintenance"}}]]
    stream["ticket_answers"] = [None, {"status": 403, "json": {"error": "forbidden", "message": "no"}}]
    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "s.png"), "--settle-ms", "4000", "--json")
    assert r.error() == {"code": "stream_failed", "message": "stream: stream forbidden"}
    assert not (tmp_path / "s.png").exists()


def test_the_file_is_written_whole_with_plain_modes(screen, stream, tmp_path):
    stream["scripts"] = [play() for _ in range(4)]
    old = os.umask(0o027)
    try:
        target = tmp_path / "new.png"
        assert screen("screenshot", "ph-1", "-o", str(target)).code == 0
        assert stat.S_IMODE(target.stat().st_mode) == 0o640  # what a plain create gives, not 0600
    finally:
        os.umask(old)
    real = tmp_path / "real.png"
    real.write_bytes(b"old")
    real.chmod(0o604)
    link = tmp_path / "link.png"
    link.symlink_to(real)
    assert screen("screenshot", "ph-1", "-o", str(link)).code == 0
    assert link.is_symlink() and read_png(real.read_bytes())[:2] == (64, 48)
    assert stat.S_IMODE(real.stat().st_mode) == 0o604
    assert screen("screenshot", "ph-1", "-o", "/dev/null").code == 0
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)

    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "missing" / "s.png"), "--json")
    assert r.error()["code"] == "io_error"
    assert r.error()["message"] == f"write {tmp_path / 'missing' / 's.png'}: No such file or directory"
    assert sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".png" or p.name.endswith(".tmp")) == \
        ["link.png", "new.png", "real.png"]
