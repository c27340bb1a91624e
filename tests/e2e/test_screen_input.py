"""tap, swipe, type and key: the frames the stream server gets and the answers."""
import time

import pytest

from fixtures.screen import mixed_text, play

TOUCH = {"type": "touch", "pointer_id": 0x7FFFFF00, "screen_width": 64, "screen_height": 48,
         "pressure": 65535, "action_button": 0, "buttons": 0}


def input_frames(stream, kinds=("touch", "key", "inject_text", "ime_commit")):
    frames = stream["connections"][0]["frames"]
    return [{k: v for k, v in f.items() if k != "at"} for f in frames if f["type"] in kinds], \
        [f["at"] for f in frames if f["type"] in kinds]


def touch(action, x, y):
    return dict(TOUCH, action=action, x=x, y=y)


def test_tap_presses_holds_and_releases(screen, stream):
    stream["scripts"] = [play(), play()]
    r = screen("tap", "ph-1", "10", "20", "--hold-ms", "300")
    assert (r.code, r.out, r.err) == (0, "Tapped (10, 20) on the 64x48 screen.\n", "")
    frames, at = input_frames(stream)
    assert frames == [touch(0, 10, 20), touch(1, 10, 20)]
    assert at[1] - at[0] >= 0.29
    assert stream["connections"][0]["ended"] == "client close"

    r = screen("tap", "ph-1", "63", "47", "--json")
    assert r.json() == {"height": 48, "phone_id": "ph-1", "width": 64, "x": 63, "y": 47}


def test_swipe_moves_every_16_ms_to_the_end_point(screen, stream):
    stream["scripts"] = [play(), play()]
    r = screen("swipe", "ph-1", "0", "40", "30", "10", "--duration-ms", "64")
    assert (r.code, r.out) == (0, "Swiped (0, 40) to (30, 10) in 64 ms.\n")
    frames, at = input_frames(stream)
    assert frames == [touch(0, 0, 40), touch(2, 7, 33), touch(2, 15, 25), touch(2, 22, 18), touch(2, 30, 10),
                      touch(1, 30, 10)]
    # Four steps of 16 ms between the press and the last move. Arrival times at the server can bunch up on a
    # busy machine (frames read together), so the whole span is checked, with room for one late read.
    assert at[4] - at[0] >= 0.040

    stream["connections"].clear()
    r = screen("swipe", "ph-1", "5", "5", "6", "6", "--duration-ms", "5", "--json")
    assert r.json() == {"duration_ms": 16, "from": [5, 5], "height": 48, "phone_id": "ph-1", "to": [6, 6],
                        "width": 64}
    frames, _ = input_frames(stream)
    assert frames == [touch(0, 5, 5), touch(2, 6, 6), touch(1, 6, 6)]


@pytest.mark.parametrize("args,point", [(["tap", "ph-1", "64", "0"], "(64, 0)"),
                                        (["tap", "ph-1", "--", "-1", "5"], "(-1, 5)"),
                                        (["swipe", "ph-1", "1", "1", "64", "0"], "(64, 0)")])
def test_points_off_the_screen_are_refused_and_nothing_is_sent(screen, stream, args, point):
    stream["scripts"] = [play()]
    r = screen("--json", *args)
    assert r.error() == {"code": "invalid_argument", "message": f"{point} is outside the 64x48 screen"}
    assert input_frames(stream)[0] == []
    assert stream["connections"][0]["ended"] == "client close"


def test_type_injects_text_or_commits_it_through_the_input_method(screen, stream):
    text = "a" + "é" * 200  # 201 characters, 401 bytes: two inject-text frames
    stream["scripts"] = [play()]
    r = screen("type", "ph-1", text)
    assert (r.code, r.out) == (0, "Typed 201 characters.\n")
    frames, _ = input_frames(stream)
    assert [f["type"] for f in frames] == ["inject_text", "inject_text"]
    assert "".join(f["text"] for f in frames) == text
    assert frames[0]["length"] == 300 - 1  # chunks never split a character

    stream["connections"].clear()
    stream["scripts"] = [[{"ime": True}] + play()]
    r = screen("type", "ph-1", "naïve", "--json")
    assert r.json() == {"characters": 5, "phone_id": "ph-1"}
    assert input_frames(stream)[0] == [{"type": "ime_commit", "text": "naïve"}]

    stream["connections"].clear()
    stream["scripts"] = [play()]
    r = screen("type", "ph-1", "", "--json")
    assert r.error() == {"code": "invalid_argument", "message": "nothing to type"}


def text_frames(stream):
    """Every text frame of every connection, in order."""
    return [f for c in stream["connections"] for f in c["frames"] if f["type"] in ("inject_text", "ime_commit")]


def test_a_text_longer_than_the_outbound_queue_arrives_whole_and_in_order(screen, stream):
    text = mixed_text(120_000)  # about 400 frames; one argument holds at most 131,072 bytes
    stream["scripts"] = [play()]
    r = screen("type", "ph-1", text, "--json")
    assert r.json() == {"characters": len(text), "phone_id": "ph-1"}, r.err[-2000:]
    frames = text_frames(stream)
    assert {f["type"] for f in frames} == {"inject_text"}
    assert max(f["length"] for f in frames) <= 300
    assert "".join(f["text"] for f in frames) == text
    assert len(stream["connections"]) == 1


def test_a_long_text_stops_at_a_lost_connection_and_is_never_resent(screen, stream):
    text = mixed_text(120_000)
    stream["scripts"] = [play(hold=False) + [{"wait_for": {"type": "inject_text", "count": 150}}, {"drop": True}],
                         play()]
    r = screen("type", "ph-1", text, "--json")
    assert r.error()["code"] == "stream_failed", r.out
    assert r.error()["message"].startswith("stream: ")
    # What the server read before it dropped the connection (written frames may all be read by then), and
    # nothing again on a later connection.
    sent = "".join(f["text"] for f in text_frames(stream))
    assert sent and text.startswith(sent)


def test_keys_are_pressed_80_ms_apart(screen, stream, fake):
    stream["scripts"] = [play(), play()]
    r = screen("key", "ph-1", "HOME", "back", "66")
    assert (r.code, r.out) == (0, "Pressed HOME, back, 66.\n")
    frames, at = input_frames(stream)
    assert [(f["action"], f["keycode"]) for f in frames] == [(0, 3), (1, 3), (0, 4), (1, 4), (0, 66), (1, 66)]
    assert all(f["repeat"] == 0 and f["meta"] == 0 for f in frames)
    assert at[2] - at[0] >= 0.075 and at[4] - at[2] >= 0.075

    r = screen("key", "ph-1", "Volume-Up", "--json")
    assert r.json() == {"keys": [{"key": "Volume-Up", "keycode": 24}], "phone_id": "ph-1"}


def test_a_bad_key_fails_before_the_stream_opens(screen, stream, fake):
    r = screen("key", "ph-1", "home", "hoem", "--json")
    assert r.error()["code"] == "invalid_argument"
    assert r.error()["message"].startswith('unknown key "hoem": use a name (home, back, ')
    assert fake.requests("POST") == [] and stream["connections"] == []


@pytest.mark.parametrize("reconnects", [False, True])
@pytest.mark.parametrize("end", [{"drop": True}, {"close": {"reason": "maintenance"}}])
def test_input_is_not_reported_done_when_the_connection_ends_under_it(screen, stream, end, reconnects):
    stream["scripts"] = [play(hold=False) + [{"wait_for": {"type": "touch", "count": 1}}, end], play()]
    if not reconnects:
        stream["ticket_answers"] = [None, {"status": 404, "json": {"error": "not_found", "message": "gone"}}]
    # With a reconnect, the release goes out on the next connection (after the 1 s back-off).
    r = screen("tap", "ph-1", "1", "2", "--hold-ms", "1500" if reconnects else "200", "--json")
    assert r.code == 1
    assert r.error()["code"] == "stream_failed"
    assert r.error()["message"].startswith("stream: "), r.error()
    assert "Tapped" not in r.out
    if reconnects:
        touches = [[f["action"] for f in c["frames"] if f["type"] == "touch"] for c in stream["connections"]]
        assert touches == [[0], [1]]


def test_only_the_screenshot_loads_the_video_decoder(screen, stream, tmp_path):
    stream["scripts"] = [play() for _ in range(5)]
    trace = {"LD_DEBUG": "files"}
    for args in (["tap", "ph-1", "1", "1"], ["swipe", "ph-1", "1", "1", "2", "2", "--duration-ms", "16"],
                 ["type", "ph-1", "a"], ["key", "ph-1", "home"]):
        r = screen(*args, env=trace)
        assert r.code == 0, r.err[-2000:]
        assert "libopenh264" not in r.err, args
    r = screen("screenshot", "ph-1", "-o", str(tmp_path / "s.png"), env=trace)
    assert r.code == 0 and "libopenh264" in r.err
