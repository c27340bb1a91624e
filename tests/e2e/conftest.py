"""Fixtures of the end-to-end suite: the executable, its environment and the fake service.

- `env`: the environment of every run (own config folder, file sessions, no update check).
- `run(*args, input=, extra_env=, env=, timeout=)`: runs the executable, returns CompletedProcess.
- `fake`: the fake service (one per session, reset before each test).
- `fake_env` / `run_fake`: like env / run, with JORVANTELI_API at the fake's HTTPS URL and
  SSL_CERT_FILE at its CA.
- `signed_in(profile=..., **fields)`: writes a session file for a profile; returns its path.
- `run_tty(*args, input=, env=)`: runs with standard input and standard error on a terminal.

Area-specific fixtures go in `tests/e2e/fixtures/<area>.py`; every fixture defined
there is made available here.
"""
import importlib
import json
import os
import pathlib
import pkgutil
import pty
import select
import signal
import subprocess
import sys
import time

import pytest

TESTS = pathlib.Path(__file__).resolve().parents[1]
if str(TESTS) not in sys.path:
    sys.path.insert(0, str(TESTS))
if str(TESTS / "e2e") not in sys.path:
    sys.path.insert(0, str(TESTS / "e2e"))

from fake_service import FakeService  # noqa: E402

BIN = os.environ.get("JORVANTELI_BIN") or str(TESTS.parent / "build" / "jorvanteli")
# Preloaded into the executable, fsync waits a minute (support/slow_fsync.c).
SLOW_FSYNC = os.environ.get("JV_SLOW_FSYNC") or str(TESTS.parent / "build" / "tests" / "libjv_slow_fsync.so")
# Preloaded into the executable, openat waits a minute once it has created a
# ".tmp" file (support/slow_temporary_create.c).
SLOW_TEMPORARY_CREATE = os.environ.get("JV_SLOW_TEMPORARY_CREATE") or str(
    TESTS.parent / "build" / "tests" / "libjv_slow_temporary_create.so")
# Starts an unlocked gnome-keyring on the session bus of its environment.
KEYRING = str(TESTS / "support" / "unlocked-keyring")


def default_stop_signals():
    """preexec_fn of a child that a test stops by a signal: a background job
    ignores SIGINT and SIGQUIT, its children inherit that, and the program keeps
    an ignored signal ignored."""
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(s, signal.SIG_DFL)

def ignored_or_blocked(status_text, signals=(signal.SIGPIPE, signal.SIGXFSZ)):
    """Which of `signals` a process ignored or blocked, by the text of its
    /proc/PID/status. The program ignores SIGPIPE and SIGXFSZ for itself; what it
    starts must get them at their defaults, as from a shell."""
    fields = dict(line.split(":\t", 1) for line in status_text.splitlines() if ":\t" in line)
    held = int(fields["SigIgn"], 16) | int(fields["SigBlk"], 16)
    return [s.name for s in signals if held & (1 << (s - 1))]


# Variables of the outer environment that would change what a run does.
_DROPPED = ("SSL_CERT_DIR", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
            "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "NO_COLOR")


def _run(env, args, input=None, extra_env=None, timeout=30):
    e = dict(env)
    if extra_env:
        e.update(extra_env)
    if isinstance(input, str):
        input = input.encode()
    return subprocess.run([BIN, *args], input=input, env=e, capture_output=True,
                          timeout=timeout)


@pytest.fixture
def env(tmp_path):
    """The environment of every run: its own config folder, file sessions, no update check."""
    e = {k: v for k, v in os.environ.items()
         if not k.startswith("JORVANTELI_") and k not in _DROPPED}
    e["JORVANTELI_CONFIG_DIR"] = str(tmp_path / "config")
    e["JORVANTELI_TOKEN_STORE"] = "file"
    e["JORVANTELI_NO_UPDATE_CHECK"] = "1"
    return e


@pytest.fixture
def run(env):
    def _run_default(*args, input=None, extra_env=None, env=env, timeout=30):
        return _run(env, args, input, extra_env, timeout)
    return _run_default


@pytest.fixture(scope="session")
def fake_service(tmp_path_factory):
    """The one fake service of the session; tests use `fake`, which resets it."""
    service = FakeService(tmp_path_factory.mktemp("certs")).start()
    yield service
    service.stop()


@pytest.fixture
def fake(fake_service):
    fake_service.reset()
    return fake_service


@pytest.fixture
def fake_env(env, fake):
    e = dict(env)
    e["JORVANTELI_API"] = fake.https_url
    e["SSL_CERT_FILE"] = fake.ca_file
    return e


@pytest.fixture
def run_fake(fake_env):
    def _run_with_fake(*args, input=None, extra_env=None, env=fake_env, timeout=30):
        return _run(env, args, input, extra_env, timeout)
    return _run_with_fake


@pytest.fixture
def signed_in(env, fake):
    """Writes `sessions/<profile>.json` in the run's config folder, by default a session
    of the fake service's HTTPS origin whose access token is valid for a day."""
    def _write(profile="default", api=None, access_token="access-1", refresh_token="refresh-1",
               access_expires_at=None, saved_at_ms=None, user=None):
        now_ms = int(time.time() * 1000)
        session = {
            "api": api if api is not None else fake.https_url,
            "access_token": access_token,
            "refresh_token": refresh_token,
            "access_expires_at": access_expires_at if access_expires_at is not None
            else now_ms // 1000 + 86400,
            "saved_at_ms": saved_at_ms if saved_at_ms is not None else now_ms,
            "user": user if user is not None
            else {"id": "u-1", "email": "ada@example.com", "name": "Ada"},
        }
        path = pathlib.Path(env["JORVANTELI_CONFIG_DIR"]) / "sessions" / f"{profile}.json"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(session, separators=(",", ":")))
        return path
    return _write


class TtyResult:
    def __init__(self, returncode, stdout, terminal):
        self.returncode = returncode
        self.stdout = stdout        # bytes written to standard output (a pipe)
        self.terminal = terminal    # bytes written to the terminal (standard error, echo)


@pytest.fixture
def run_tty(env):
    """Runs the executable with standard input and standard error on a pseudo-terminal
    and standard output on a pipe. `input` is bytes typed at once, or a list of
    (prompt, reply) pairs: each reply is typed once the prompt has shown on the terminal
    (so that what the terminal echoes can be checked)."""
    def _run_tty(*args, input=b"", env=env, extra_env=None, timeout=30, program=BIN):
        e = dict(env)
        if extra_env:
            e.update(extra_env)
        steps = [(b"", input)] if isinstance(input, (bytes, str)) else list(input)
        steps = [(_b(p), _b(r)) for p, r in steps]
        master, slave = pty.openpty()
        try:
            proc = subprocess.Popen([program, *args], stdin=slave, stderr=slave,
                                    stdout=subprocess.PIPE, env=e, start_new_session=True)
        finally:
            os.close(slave)
        terminal, stdout = bytearray(), bytearray()
        seen = 0  # terminal bytes already matched by earlier prompts
        deadline = time.monotonic() + timeout
        open_fds = {master, proc.stdout.fileno()}
        try:
            while open_fds:
                while steps:
                    prompt, reply = steps[0]
                    at = terminal.find(prompt, seen)
                    if at < 0:
                        break
                    seen = at + len(prompt)
                    os.write(master, reply)
                    steps.pop(0)
                ready, _, _ = select.select(list(open_fds), [], [],
                                            max(0, deadline - time.monotonic()))
                if not ready:
                    proc.kill()
                    raise TimeoutError(f"{args} did not end; terminal: {bytes(terminal)!r}")
                for fd in ready:
                    try:
                        chunk = os.read(fd, 65536)
                    except OSError:  # EIO: every writer of the terminal is gone
                        chunk = b""
                    if not chunk:
                        open_fds.discard(fd)
                    elif fd == master:
                        terminal += chunk
                    else:
                        stdout += chunk
            proc.wait(max(0, deadline - time.monotonic()))
        finally:
            os.close(master)
            proc.stdout.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return TtyResult(proc.returncode, bytes(stdout), bytes(terminal))
    return _run_tty


def _b(s):
    return s.encode() if isinstance(s, str) else s


# Fixtures of the area modules in fixtures/.
def _load_area_fixtures():
    package = TESTS / "e2e" / "fixtures"
    if not package.is_dir():
        return
    for info in sorted(pkgutil.iter_modules([str(package)]), key=lambda m: m.name):
        if info.name.startswith("_"):
            continue
        module = importlib.import_module(f"fixtures.{info.name}")
        for name, value in vars(module).items():
            if not name.startswith("_") and hasattr(value, "_pytestfixturefunction"):
                globals()[name] = value


_load_area_fixtures()
