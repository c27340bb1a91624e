"""Where a screenshot goes when its path is more than a plain file: standard output and
error as the shell set them up, descriptors handed over at start, links planted in a
shared folder, named pipes, and never the MCP server's protocol output."""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from conftest import BIN
from fixtures.screen import play


@pytest.fixture
def shoot(fake_env, signed_in, tmp_path):
    """Runs `screenshot ph-1 ARGS...` signed in at the fake, in tmp_path, with the given
    standard output and error (pipes by default) and descriptors to hand over."""
    signed_in()

    def _shoot(*args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=()):
        return subprocess.run([BIN, "screenshot", "ph-1", *args], env=fake_env, cwd=tmp_path, stdout=stdout,
                              stderr=stderr, pass_fds=pass_fds, timeout=60)
    return _shoot


def error_of(ran):
    return json.loads(ran.stdout)["error"]


@pytest.mark.skipif(os.geteuid() != 0, reason="planting a link as another user needs root")
def test_a_link_planted_by_another_user_in_a_shared_folder_is_not_followed(shoot, stream):
    stream["scripts"] = [play()]
    base = pathlib.Path(tempfile.mkdtemp(prefix="jv-shared-"))
    try:
        base.chmod(0o755)  # so that nobody reaches the shared folder
        shared = base / "pub"
        shared.mkdir()
        shared.chmod(0o1777)
        mine = base / "mine.txt"
        mine.write_bytes(b"mine")
        planted = shared / "shot.png"
        subprocess.run(["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups",
                        "ln", "-s", str(mine), str(planted)], check=True, timeout=30)
        r = shoot("-o", str(planted), "--json")
        assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {planted}: Permission denied"})
        assert mine.read_bytes() == b"mine" and planted.is_symlink()
    finally:
        shutil.rmtree(base)


def test_a_named_pipe_without_a_reader_fails_instead_of_waiting(shoot, stream, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    stream["scripts"] = [play(), play()]
    r = shoot("-o", str(fifo), "--json")
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message": f"write {fifo}: nothing reads the FIFO"})

    # A reader that takes nothing, of a pipe that is full: the write gives up after the
    # command's --timeout.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            try:
                os.write(filler, bytes(65536))
            except BlockingIOError:
                break
        r = shoot("-o", str(fifo), "--timeout", "1", "--json")
    finally:
        os.close(filler)
        os.close(reader)
    assert (r.returncode, error_of(r)) == (1, {"code": "io_error", "message":
        f"write {fifo}: nothing read it within the time limit; it may have been partly written"})
