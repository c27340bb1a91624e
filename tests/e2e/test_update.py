"""Self-update: the daily release check, `version`, and `update` against the release
server of the fake service (routes/releases.py)."""
import json
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

from conftest import BIN, SLOW_TEMPORARY_CREATE, default_stop_signals, ignored_or_blocked
from fake_service.routes.releases import build_archive

DAY_MS = 86_400_000
TAR = "jorvanteli-0.1.8-linux-x86_64.tar.gz"
NOTICE = "jorvanteli 0.1.8 is available (you have 0.1.7): run jorvanteli update"


def release(version="0.1.8", **build):
    b = {"os": "linux", "arch": "x86_64", "file": TAR, "prints": f"jorvanteli {version}"}
    b.update(build)
    return {"version": version, "builds": [b]}


@pytest.fixture
def releases(fake):
    """Sets the fake's release; answers the manifest URL to use."""
    def _set(rel):
        fake.state["release"] = rel
        return fake.http_url + "/cli/latest.json"
    return _set


@pytest.fixture
def check_env(env, fake):
    """The release check on, the manifest at the fake's release server."""
    e = dict(env)
    del e["JORVANTELI_NO_UPDATE_CHECK"]
    e["JORVANTELI_UPDATE_URL"] = fake.http_url + "/cli/latest.json"
    return e


def state_file(env):
    return pathlib.Path(env["JORVANTELI_CONFIG_DIR"]) / "update-check.json"


def write_state(env, checked_at_ms, latest):
    p = state_file(env)
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(json.dumps({"checked_at_ms": checked_at_ms, "latest_version": latest}))


def now_ms():
    return int(time.time() * 1000)


def manifest_requests(fake):
    return fake.requests("GET", "/cli/latest.json")


# -- the daily check -----------------------------------------------------------

def test_check_reports_a_newer_release_once_a_day(run, check_env, fake, releases):
    releases(release())
    r = run("version", env=check_env)
    assert r.returncode == 0
    assert r.stdout.decode() == "jorvanteli 0.1.7\n"
    assert r.stderr.decode() == NOTICE + "\n"
    saved = json.loads(state_file(check_env).read_text())
    assert saved["latest_version"] == "0.1.8"
    assert list(saved) == ["checked_at_ms", "latest_version"]
    assert abs(saved["checked_at_ms"] - now_ms()) < 60_000

    # Within the day the state file answers; nothing is fetched.
    r = run("version", "--json", env=check_env)
    assert len(manifest_requests(fake)) == 1
    assert r.stderr == b""
    assert json.loads(r.stdout) == {
        "checked_at_ms": saved["checked_at_ms"], "latest_version": "0.1.8",
        "update_available": True, "update_check": "enabled", "version": "0.1.7"}


@pytest.mark.parametrize("offset_ms, fetches", [
    (-DAY_MS - 60_000, True),    # more than a day old
    (-DAY_MS + 60_000, False),   # a minute short of a day
    (DAY_MS - 60_000, False),    # ahead, but less than a day
    (DAY_MS + 60_000, True),     # more than a day in the future
])
def test_check_fetches_only_when_the_state_is_stale(run, check_env, fake, releases,
                                                    offset_ms, fetches):
    releases(release())
    write_state(check_env, now_ms() + offset_ms, "0.1.7")
    r = run("agent-guide", env=check_env)
    assert r.returncode == 0
    assert len(manifest_requests(fake)) == (1 if fetches else 0)
    assert (NOTICE in r.stderr.decode()) == fetches
    latest = json.loads(state_file(check_env).read_text())["latest_version"]
    assert latest == ("0.1.8" if fetches else "0.1.7")


def test_notice_only_without_json_and_never_on_stdout(run, check_env, fake, releases):
    releases(release())
    r = run("version", "--json", env=check_env)
    assert r.stderr == b""
    assert json.loads(r.stdout)["update_available"] is True
    assert len(manifest_requests(fake)) == 1   # the check still ran


def test_a_slow_manifest_does_not_hold_the_command(run, check_env, fake, releases):
    releases(release())
    write_state(check_env, now_ms() - 2 * DAY_MS, "0.1.8")
    fake.queue("GET", "/cli/latest.json", json={"version": "0.2.0", "artifacts": []}, delay=120)
    # The run would be killed long before the manifest arrives if the check waited for it.
    r = run("version", "--json", env=check_env, timeout=20)
    assert r.returncode == 0
    out = json.loads(r.stdout)
    assert out["latest_version"] == "0.1.8"        # the earlier answer is kept
    saved = json.loads(state_file(check_env).read_text())
    assert saved["latest_version"] == "0.1.8"
    assert saved["checked_at_ms"] > now_ms() - 60_000   # the attempt postpones the next one


def test_a_failed_check_is_silent_and_recorded(run, check_env, fake):
    fake.queue("GET", "/cli/latest.json", status=500, body="boom")
    r = run("version", env=check_env)
    assert (r.returncode, r.stderr) == (0, b"")
    assert json.loads(state_file(check_env).read_text())["latest_version"] is None


def test_a_folder_in_place_of_the_state_file_counts_as_no_state(run, check_env, releases):
    releases(release())
    state_file(check_env).mkdir(parents=True)
    r = run("version", env=check_env)
    assert (r.returncode, r.stdout.decode(), r.stderr.decode()) == (
        0, "jorvanteli 0.1.7\n", NOTICE + "\n")


@pytest.mark.parametrize("value, enabled", [("1", False), ("true", False), ("false", False),
                                            ("0", True), ("", True)])
def test_no_update_check_variable(run, check_env, fake, releases, value, enabled):
    releases(release())
    r = run("version", "--json", env={**check_env, "JORVANTELI_NO_UPDATE_CHECK": value})
    out = json.loads(r.stdout)
    assert out["update_check"] == ("enabled" if enabled else "disabled")
    assert len(manifest_requests(fake)) == (1 if enabled else 0)
    assert state_file(check_env).exists() == enabled
    if not enabled:
        assert out == {"checked_at_ms": None, "latest_version": None, "update_available": False,
                       "update_check": "disabled", "version": "0.1.7"}


def test_a_plain_http_manifest_elsewhere_is_refused(run, check_env, fake):
    env = {**check_env, "JORVANTELI_UPDATE_URL": "http://example.invalid/cli/latest.json"}
    r = run("update", "--check", env=env)
    assert r.returncode == 1
    assert r.stderr.decode().startswith("jorvanteli: ")
    assert "https" in r.stderr.decode()


# -- update ----------------------------------------------------------------------

@pytest.fixture
def install(tmp_path):
    """A copy of the built executable in a folder of its own."""
    folder = tmp_path / "bin"
    folder.mkdir()
    exe = folder / "jorvanteli"
    shutil.copy2(BIN, exe)
    return exe


def run_exe(exe, env, *args, timeout=60):
    return subprocess.run([str(exe), *args], env=env, capture_output=True, timeout=timeout)


def files_beside(exe):
    return sorted(p.name for p in exe.parent.iterdir())


@pytest.mark.parametrize("file, fmt, member", [
    (TAR, "gnu", "jorvanteli"),
    (TAR, "pax", "jorvanteli"),
    ("jorvanteli-0.1.8-linux-x86_64.zip", "deflate", "jorvanteli"),
    ("jorvanteli-0.1.8-linux-x86_64.zip", "store", "jorvanteli"),
])
def test_update_installs_a_newer_release(check_env, fake, releases, install, file, fmt, member):
    releases(release(file=file, format=fmt, member=member,
                     extra=[["docs/" + "long-" * 30 + "name.txt", "x"], ["README", "hi"]]))
    original = install.read_bytes()
    r = run_exe(install, check_env, "update", "--json")
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    assert json.loads(r.stdout) == {
        "file": file, "latest_version": "0.1.8", "path": str(install.resolve()),
        "update_available": True, "updated": True, "version": "0.1.7"}
    assert files_beside(install) == ["jorvanteli", "jorvanteli.old"]
    assert (install.parent / "jorvanteli.old").read_bytes() == original
    assert run_exe(install, check_env, "--version").stdout == b"jorvanteli 0.1.8\n"
    assert os.stat(install).st_mode & 0o777 == os.stat(BIN).st_mode & 0o777
    assert json.loads(state_file(check_env).read_text())["latest_version"] == "0.1.8"


def test_update_over_https_shows_what_it_did(check_env, fake, releases, install):
    releases(release())
    env = {**check_env, "JORVANTELI_UPDATE_URL": fake.https_url + "/cli/latest.json",
           "SSL_CERT_FILE": fake.ca_file}
    r = run_exe(install, env, "update")
    assert r.returncode == 0, r.stderr
    path = str(install.resolve())
    assert r.stdout.decode() == (f"updated  jorvanteli 0.1.7 -> 0.1.8\n"
                                 f"binary   {path}\n"
                                 f"from     {TAR}\n")
    assert {q.scheme for q in fake.requests("GET")} == {"https"}


def test_update_started_with_sigchld_ignored(check_env, releases, install):
    # An ignored SIGCHLD is inherited across exec: the kernel would reap the
    # trial run before its status was read.
    releases(release())
    r = subprocess.run([str(install), "update", "--json"], env=check_env, capture_output=True, timeout=60,
                       preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["updated"] is True
    assert run_exe(install, check_env, "--version").stdout == b"jorvanteli 0.1.8\n"


def test_the_trial_run_starts_with_no_signal_ignored_that_the_program_ignores(check_env, releases, install,
                                                                               tmp_path):
    status = tmp_path / "status"
    releases(release(script=f'#!/bin/sh\ncat /proc/$$/status > "{status}"\necho jorvanteli 0.1.8\n'))
    r = run_exe(install, check_env, "update", "--json")
    assert r.returncode == 0, r.stderr
    assert ignored_or_blocked(status.read_text()) == []


def test_next_start_removes_the_old_executable(env, install):
    old = install.parent / "jorvanteli.old"
    old.write_bytes(b"previous")
    r = run_exe(install, env, "--help")
    assert r.returncode == 0
    assert not old.exists()


@pytest.mark.parametrize("version", ["0.1.7", "0.1.6", "0.1.7-rc.1", "0.1.7+build.5"])
@pytest.mark.parametrize("check", [False, True])
def test_nothing_newer_is_up_to_date(check_env, fake, releases, install, version, check):
    releases(release(version))
    args = ["update", "--json"] + (["--check"] if check else [])
    r = run_exe(install, check_env, *args)
    assert r.returncode == 0
    assert json.loads(r.stdout) == {
        "file": None, "latest_version": version, "path": None, "update_available": False,
        "updated": False, "version": "0.1.7"}
    assert run_exe(install, check_env, "update").stdout == b"jorvanteli 0.1.7 is up to date.\n"
    assert fake.requests("GET", "/cli/" + TAR) == []
    assert files_beside(install) == ["jorvanteli"]
    assert json.loads(state_file(check_env).read_text())["latest_version"] == version


def test_check_flag_reports_without_installing(check_env, fake, releases, install):
    releases(release("0.1.8-rc.1"))
    r = run_exe(install, check_env, "update", "--check")
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.decode() == ("jorvanteli 0.1.8-rc.1 is available (you have 0.1.7): "
                                 "run jorvanteli update\n")
    assert fake.requests("GET", "/cli/" + TAR) == []
    assert files_beside(install) == ["jorvanteli"]


def test_pre_release_of_the_next_version_installs(check_env, releases, install):
    releases(release("0.1.8-rc.1"))
    r = run_exe(install, check_env, "update")
    assert r.returncode == 0, r.stderr
    assert run_exe(install, check_env, "--version").stdout == b"jorvanteli 0.1.8-rc.1\n"


def failure(r):
    assert r.returncode == 1
    return json.loads(r.stdout)["error"]


@pytest.mark.parametrize("rel, code, message", [
    (release(size=1), "checksum_mismatch",
     TAR + " is more than 1 bytes, the manifest says 1; nothing was replaced"),
    (release(size=10**9), "checksum_mismatch", "bytes, the manifest says 1000000000; nothing was"),
    (release(sha256="0" * 64), "checksum_mismatch",
     "the manifest says " + "0" * 64 + "; nothing was replaced"),
    (release(file="../jorvanteli.tar.gz"), "update_unavailable",
     'the manifest names an unsafe file "../jorvanteli.tar.gz"'),
    (release(file=".jorvanteli.tar.gz"), "update_unavailable",
     'the manifest names an unsafe file ".jorvanteli.tar.gz"'),
    (release(member="bin/jorvanteli"), "update_failed", TAR + ": has no jorvanteli"),
    (release(member="./jorvanteli"), "update_failed", TAR + ": has no jorvanteli"),
    (release(member=None, extra=[["README", "x"]]), "update_failed", TAR + ": has no jorvanteli"),
    (release(prints="jorvanteli 0.1.9"), "update_failed",
     'the downloaded binary says "jorvanteli 0.1.9", expected "jorvanteli 0.1.8"; '
     "nothing was replaced"),
    (release(script="#!/bin/sh\necho jorvanteli 0.1.8\nexit 3\n"), "update_failed",
     "expected \"jorvanteli 0.1.8\"; nothing was replaced"),
    (release(os="windows", file="j.zip"), "no_build_for_platform",
     "jorvanteli 0.1.8 has no build for linux/x86_64; see "),
    ({"version": "0.1.8", "builds": [], "manifest": '{"version": "0.1.8"}'}, "update_unavailable",
     "is not a release manifest: "),
    ({"version": "0.1.8", "builds": [], "manifest": '{"version": "1.x", "artifacts": []}'},
     "update_unavailable", 'names no valid version ("1.x")'),
])
def test_refused_updates_leave_the_executable_alone(check_env, releases, install, rel, code,
                                                    message):
    releases(rel)
    original = install.read_bytes()
    err = failure(run_exe(install, check_env, "update", "--json"))
    assert err["code"] == code
    assert message in err["message"]
    assert files_beside(install) == ["jorvanteli"]
    assert install.read_bytes() == original


@pytest.mark.parametrize("delta", [-1, 1])
def test_an_archive_one_byte_off_shows_both_sizes(check_env, releases, install, delta):
    n = len(build_archive(release()["builds"][0]))
    releases(release(size=n + delta))
    err = failure(run_exe(install, check_env, "update", "--json"))
    assert err == {"code": "checksum_mismatch",
                   "message": f"{TAR} is {n} bytes, the manifest says {n + delta}; "
                              "nothing was replaced"}
    assert files_beside(install) == ["jorvanteli"]


@pytest.mark.parametrize("status, shown", [(404, "404 Not Found"),
                                           (599, "599 <unknown status code>")])
def test_unreachable_manifest(check_env, install, fake, status, shown):
    fake.queue("GET", "/cli/latest.json", status=status, body="gone")
    url = fake.http_url + "/cli/latest.json"
    err = failure(run_exe(install, check_env, "update", "--json"))
    assert err == {"code": "update_unavailable", "message": f"{url} answered {shown}"}


def test_not_writable_folder_fails_before_downloading(check_env, fake, releases, tmp_path):
    releases(release())
    folder = pathlib.Path(tempfile.mkdtemp(prefix="jv-ro-"))
    try:
        exe = folder / "jorvanteli"
        shutil.copy2(BIN, exe)
        folder.chmod(0o555)
        env = {**check_env, "JORVANTELI_NO_UPDATE_CHECK": "1"}
        args = [str(exe), "update", "--json"]
        if os.geteuid() == 0:
            # root writes anywhere: run as nobody, for whom the folder is read-only
            folder.chmod(0o755)
            args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *args]
        r = subprocess.run(args, env=env, capture_output=True, timeout=60)
        err = failure(r)
        assert err["code"] == "not_writable"
        assert err["message"].startswith(
            f"cannot update {exe}: {folder} is not writable (Permission denied). "
            "Run the update as a user who may write there (for example with sudo), "
            "or reinstall from https://")
        assert fake.requests("GET", "/cli/" + TAR) == []
        assert sorted(p.name for p in folder.iterdir()) == ["jorvanteli"]
    finally:
        folder.chmod(0o755)
        shutil.rmtree(folder)


def test_an_interrupted_update_removes_its_staged_file(check_env, fake, releases, install):
    releases(release())
    # The download does not come: the update waits with its staged file beside the executable.
    fake.queue("GET", "/cli/" + TAR, body="late", delay=30)
    proc = subprocess.Popen([str(install), "update"], env=check_env, preexec_fn=default_stop_signals,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        staged = f"jorvanteli-update-{proc.pid}"
        deadline = time.monotonic() + 15
        while staged not in files_beside(install) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert files_beside(install) == ["jorvanteli", staged]
        proc.send_signal(signal.SIGINT)
        proc.wait(15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == -signal.SIGINT  # ended by the interrupt, as before
    assert files_beside(install) == ["jorvanteli"]


def test_a_stop_right_after_the_staged_file_is_made_removes_it(check_env, releases, install, tmp_path):
    releases(release())
    made = tmp_path / "made"
    env = dict(check_env, LD_PRELOAD=SLOW_TEMPORARY_CREATE, JV_SLOW_CREATE_MARKER=str(made),
               JV_SLOW_CREATE_PREFIX="jorvanteli-update-")
    proc = subprocess.Popen([str(install), "update"], env=env, preexec_fn=default_stop_signals,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not made.exists() and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        assert made.exists()  # held right after the create
        assert files_beside(install) == ["jorvanteli", f"jorvanteli-update-{proc.pid}"]
        proc.send_signal(signal.SIGTERM)
        proc.wait(30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == -signal.SIGTERM
    assert files_beside(install) == ["jorvanteli"]


def live_in_group(pgid):
    """The pids of the live processes (not zombies) of a process group."""
    found = []
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            found.append(int(stat.parent.name))
    return found


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_an_update_stopped_during_its_trial_ends_the_trial(check_env, releases, install, tmp_path, sig):
    # The new program hangs, with a child in its process group that hangs too.
    started = tmp_path / "trial-pid"
    releases(release(script=f'#!/bin/sh\nsleep 600 &\necho $$ > "{started}.tmp"\nmv "{started}.tmp" "{started}"\n'
                            "exec sleep 600\n"))
    proc = subprocess.Popen([str(install), "update"], env=check_env, preexec_fn=default_stop_signals,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    trial = None
    try:
        deadline = time.monotonic() + 30
        while not started.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        trial = int(started.read_text())
        assert len(live_in_group(trial)) == 2
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=30)
        deadline = time.monotonic() + 30
        while (left := live_in_group(trial)) and time.monotonic() < deadline:
            time.sleep(0.02)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if trial is not None and live_in_group(trial):
            os.killpg(trial, signal.SIGKILL)
    assert proc.returncode == -sig
    assert (out, err) == (b"", b"")  # nothing was deferred: no line
    assert left == []
    assert files_beside(install) == ["jorvanteli"]


@pytest.mark.parametrize("args", [["update"], ["update", "--check"]])
def test_update_clears_what_killed_updates_left(check_env, releases, install, args):
    releases(release("0.1.7"))
    ended = subprocess.Popen(["true"])
    ended.wait()
    left = {name: install.parent / name for name in [
        f"jorvanteli-update-{ended.pid}",        # its process is gone
        f"jorvanteli-update-{os.getpid()}",      # this one runs
        "jorvanteli-update-notes"]}              # not a staged file
    for path in left.values():
        path.write_bytes(b"x")
    # Not at every start: only update looks.
    assert run_exe(install, check_env, "version").returncode == 0
    assert len(files_beside(install)) == 4
    r = run_exe(install, check_env, *args)
    assert r.returncode == 0, r.stderr
    assert files_beside(install) == sorted(["jorvanteli", f"jorvanteli-update-{os.getpid()}",
                                            "jorvanteli-update-notes"])
