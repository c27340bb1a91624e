"""Answers that cannot be written: a full disk fails the command with
io_error "write stdout" (exit status 1), while a reader that has gone away
(`| head`) stays quiet."""
import os
import subprocess

import pytest

from conftest import BIN

FULL = "jorvanteli: write stdout: No space left on device\n"


def run_into(stdout, env, *args):
    return subprocess.run([BIN, *args], env=env, stdout=stdout, stderr=subprocess.PIPE, timeout=30)


@pytest.mark.parametrize("args", [
    ("phones", "list", "--json"),
    ("phones", "list"),
    ("phones", "show", "alpha"),
    ("agent-guide",),
    ("version", "--json"),
    ("--help",),
])
def test_a_full_disk_fails_the_command(fake_env, signed_in, args):
    signed_in()
    with open("/dev/full", "wb") as full:
        r = run_into(full, fake_env, *args)
    assert (r.returncode, r.stderr.decode()) == (1, FULL)


def test_a_failure_that_cannot_be_printed_goes_to_stderr(env):
    with open("/dev/full", "wb") as full:
        r = run_into(full, env, "whoami", "--json")
    # The command's own failure and status, shown where it can be.
    assert (r.returncode, r.stderr.decode()) == (3, "jorvanteli: not logged in: run `jorvanteli login`\n")


@pytest.mark.parametrize("args", [("phones", "list", "--json"), ("phones", "list"), ("--help",)])
def test_a_closed_pipe_is_quiet(fake_env, signed_in, args):
    signed_in()
    read, write = os.pipe()
    os.close(read)
    try:
        r = run_into(write, fake_env, *args)
    finally:
        os.close(write)
    assert (r.returncode, r.stderr) == (0, b"")
