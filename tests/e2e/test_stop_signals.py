"""Stop signals while the session's tokens are exchanged: the process keeps the
service's answer, then ends by the signal, also when a person closes the
terminal or presses Ctrl-C there; and signing out leaves no tokens in the
temporary files of killed writers."""
import fcntl
import json
import os
import pathlib
import pty
import select
import shlex
import signal
import subprocess
import termios
import time

import pytest

from conftest import BIN, default_stop_signals
from fixtures.mcp import call
from fixtures.session import read_session, session_file, set_device, start_answer

CUT_SHORT = b"jorvanteli: stopped during a token exchange; you may have to run `jorvanteli login` again\n"
WAITING = (b"jorvanteli: stopping once the session's new tokens are saved; press Ctrl-C again "
           b"(or send another stop signal) to stop now, after which you may have to run "
           b"`jorvanteli login` again\n")


def _start(env, *args):
    return subprocess.Popen([BIN, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_stop_signals, restore_signals=True)


def _status(pid):
    """The fields of /proc/PID/status; None once the process is gone or a zombie."""
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except FileNotFoundError:
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    return None if fields["State"].split()[0] == "Z" else fields


def _until(pid, done, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if done(_status(pid)):
            return
        time.sleep(0.01)
    raise TimeoutError(f"process {pid}: {what}")


def _taken(pid, sig):
    """Waits until the process has taken `sig` (its handler runs, or it has
    ended by it: a process ended by a signal keeps it pending)."""
    bit = 1 << (sig - 1)
    _until(pid, lambda fields: fields is None or not int(fields["ShdPnd"], 16) & bit,
           f"signal {sig} still pending")


def _signal_taken(proc, sig):
    proc.send_signal(sig)
    _taken(proc.pid, sig)


def _finish(proc, timeout=60):
    try:
        return proc.communicate(timeout=timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.fixture
def held(fake):
    """Holds the fake's answers to refreshes and approved sign-ins until released."""
    auth = fake.state["auth"]
    auth["hold_refresh"] = auth["hold_grant"] = True
    yield auth
    auth["hold_refresh"] = auth["hold_grant"] = False


def _works_without_refresh(fake, fake_env):
    r = subprocess.run([BIN, "whoami", "--json"], env=fake_env, capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert fake.state["auth"]["refresh_calls"] == 1


@pytest.mark.parametrize("signals, refresh", [
    ([signal.SIGINT], "due"),      # the access token expires: refreshed before anything is sent
    ([signal.SIGTERM], "refused"),  # the service refuses the access token: refreshed, then resent
    ([signal.SIGHUP], "due"),
    ([signal.SIGHUP, signal.SIGHUP], "due"),   # a closed terminal: the shell's hang-up, then the kernel's
    ([signal.SIGHUP, signal.SIGTERM], "due"),  # a logout after the hang-up
], ids=lambda v: "+".join(signal.Signals(s).name for s in v) if isinstance(v, list) else v)
def test_a_stop_signal_waits_until_the_rotated_pair_is_stored(fake, fake_env, env, signed_in, held, signals,
                                                              refresh):
    if refresh == "due":
        signed_in(access_expires_at=int(time.time()))
    else:
        signed_in(access_token="stale")
    proc = _start(fake_env, "whoami", "--json")
    try:
        fake.wait_for("POST", "/auth/refresh", timeout=30)
        for sig in signals:
            _signal_taken(proc, sig)
        held["hold_refresh"] = False
    finally:
        out, err = _finish(proc)
    assert proc.returncode == -signals[-1], err
    assert out == b""  # the command did not go on
    assert err == (b"" if signals[-1] == signal.SIGHUP else WAITING)  # a hang-up has nobody to tell
    assert read_session(env)["refresh_token"] in fake.state["auth"]["refresh"]
    _works_without_refresh(fake, fake_env)


def _own_terminal():
    default_stop_signals()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class _Terminal:
    """An interactive bash on a pseudo-terminal that is its controlling
    terminal, as in a terminal window."""

    def __init__(self, env):
        self.master, slave = pty.openpty()
        try:
            self.shell = subprocess.Popen(["bash", "--norc", "--noprofile", "+o", "history", "-i"],
                                          stdin=slave, stdout=slave, stderr=slave, env={**env, "PS1": "$ "},
                                          start_new_session=True, preexec_fn=_own_terminal)
        finally:
            os.close(slave)
        self.screen = bytearray()

    def type(self, text):
        os.write(self.master, text)

    def wait_for(self, text):
        deadline = time.monotonic() + 30
        while text not in self.screen:
            if not select.select([self.master], [], [], max(0, deadline - time.monotonic()))[0]:
                raise TimeoutError(f"{text!r} not shown; the terminal shows {bytes(self.screen)!r}")
            self.screen += os.read(self.master, 4096)

    def command(self):
        """The pid of the command the shell runs."""
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                if int(stat.read_text().rsplit(")", 1)[1].split()[1]) == self.shell.pid:
                    return int(stat.parent.name)
            except (OSError, IndexError):
                continue
        raise LookupError(f"the shell runs nothing; the terminal shows {bytes(self.screen)!r}")

    def close(self):
        """The window closes."""
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


@pytest.mark.parametrize("person", ["closes the window", "presses Ctrl-C"])
def test_a_person_at_a_terminal_keeps_the_session(fake, fake_env, env, signed_in, held, person):
    signed_in(access_expires_at=int(time.time()))
    terminal = _Terminal(fake_env)
    try:
        terminal.type(f"{shlex.quote(BIN)} whoami\n".encode())
        fake.wait_for("POST", "/auth/refresh", timeout=30)
        command = terminal.command()
        if person == "closes the window":
            # The shell passes its hang-up on to the command, and the kernel
            # sends the command another one as the shell exits.
            terminal.close()
            terminal.shell.wait(30)
            _taken(command, signal.SIGHUP)
        else:
            terminal.type(b"\x03")
            terminal.wait_for(WAITING.replace(b"\n", b"\r\n"))
        held["hold_refresh"] = False
        _until(command, lambda fields: fields is None, "still running")
        if person == "presses Ctrl-C":
            terminal.type(b"echo status $?\n")
            terminal.wait_for(b"status 130")
    finally:
        terminal.close()
        if terminal.shell.poll() is None:
            terminal.shell.kill()
        terminal.shell.wait()
    assert read_session(env)["refresh_token"] in fake.state["auth"]["refresh"]
    _works_without_refresh(fake, fake_env)


def test_a_second_stop_signal_ends_the_exchange_at_once(fake, fake_env, env, signed_in, held):
    signed_in(access_expires_at=int(time.time()))
    proc = _start(fake_env, "whoami")
    try:
        fake.wait_for("POST", "/auth/refresh", timeout=30)
        _signal_taken(proc, signal.SIGTERM)
        _signal_taken(proc, signal.SIGINT)
    finally:
        out, err = _finish(proc, timeout=30)  # while the answer is still held
    assert proc.returncode == -signal.SIGINT
    assert (out, err) == (b"", WAITING + CUT_SHORT)
    assert read_session(env)["refresh_token"] == "refresh-1"  # the answer never came


def test_a_stop_signal_waits_until_a_granted_sign_in_is_stored(fake, fake_env, env, held):
    start_answer(fake, code="dev-s")
    set_device(fake, "dev-s", "approved")
    proc = _start(fake_env, "login", "--json", "--no-browser")
    try:
        fake.wait_for("POST", "/auth/device/token", timeout=30)
        _signal_taken(proc, signal.SIGINT)
        held["hold_grant"] = False
    finally:
        out, err = _finish(proc)
    assert proc.returncode == -signal.SIGINT, err
    # The pending line only: the command did not go on to say it signed in.
    assert [json.loads(line)["status"] for line in out.decode().splitlines()] == ["authorization_pending"]
    assert read_session(env)["refresh_token"] in fake.state["auth"]["refresh"]


def test_an_mcp_server_stopped_mid_refresh_keeps_the_pair_and_answers_nothing(
        fake, fake_env, env, signed_in, held, mcp_session):
    signed_in(access_expires_at=int(time.time()))
    s = mcp_session(fake_env)
    s.send(call(1, "whoami"))
    fake.wait_for("POST", "/auth/refresh", timeout=30)
    _signal_taken(s.proc, signal.SIGTERM)  # as an MCP client stops its server
    held["hold_refresh"] = False
    s.proc.wait(60)
    assert s.proc.returncode == -signal.SIGTERM
    assert s.proc.stdout.read() == b""
    assert read_session(env)["refresh_token"] in fake.state["auth"]["refresh"]
    _works_without_refresh(fake, fake_env)


def _ended_pid():
    ended = subprocess.Popen(["true"])
    ended.wait()
    return ended.pid


@pytest.mark.parametrize("how", ["logout", "mcp logout", "refused refresh"])
def test_deleting_the_session_removes_what_killed_writers_left(fake, fake_env, env, signed_in, mcp_session,
                                                              tmp_path, how):
    if how == "refused refresh":
        signed_in(access_expires_at=int(time.time()), refresh_token="refresh-spent")
    else:
        signed_in()
    folder = session_file(env).parent
    stale = folder / f".default.json.{_ended_pid()}.tmp"
    stale.write_text('{"refresh_token":"refresh-killed"}')
    live = folder / f".default.json.{os.getpid()}.tmp"  # its writer runs
    live.write_text("{}")
    mine = tmp_path / "mine"
    mine.write_text("mine")
    link = folder / f".default.json.{_ended_pid()}.tmp"  # no writer makes a link
    link.symlink_to(mine)

    if how == "logout":
        r = subprocess.run([BIN, "logout"], env=fake_env, capture_output=True, timeout=30)
        assert r.stdout == b"Signed out of profile default.\n", r.stderr
    elif how == "mcp logout":
        s = mcp_session(fake_env)
        assert s.ask(call(1, "logout"))["result"]["isError"] is False
        assert s.finish()[0] == 0
    else:
        r = subprocess.run([BIN, "whoami", "--json"], env=fake_env, capture_output=True, timeout=30)
        assert json.loads(r.stdout)["error"]["code"] == "session_expired"

    assert not session_file(env).exists()
    assert not stale.exists()
    assert live.exists() and link.is_symlink() and mine.read_text() == "mine"
