"""Sessions across processes: the profile lock, and the Secret Service as the store."""
import json
import os
import shutil
import subprocess
import time

import pytest

from conftest import BIN, KEYRING
from fixtures.session import read_session, session_file, set_device, start_answer


def test_processes_sharing_a_profile_take_turns(fake, fake_env, signed_in, env):
    # Both need a refresh; the second must wait for the first to store the
    # rotated session instead of spending the same refresh token again.
    signed_in(access_expires_at=int(time.time()) + 10)
    fake.state["auth"]["refresh_delay"] = 1.0
    run = lambda: subprocess.Popen([BIN, "whoami", "--json"], env=fake_env,  # noqa: E731
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = run()
    fake.wait_for("POST", "/auth/refresh")  # the first holds the lock now
    second = run()
    for p in (first, second):
        out, err = p.communicate(timeout=30)
        assert p.returncode == 0, err
        assert json.loads(out)["user"]["id"] == "u-1"
    assert fake.state["auth"]["refresh_calls"] == 1
    assert read_session(env)["access_token"] in fake.state["auth"]["access"]
    assert (session_file(env).parent / "default.lock").exists()


def test_broken_session_file_counts_as_signed_out(run, signed_in, env):
    signed_in().write_text('{"api":')
    # Read twice (for the origin, then under the lock), warned about once.
    r = run("whoami")
    assert r.returncode == 3
    assert r.stderr.decode().count("WARN jorvanteli_cli::store: ignoring an unreadable session file") == 1


@pytest.mark.parametrize("value, message", [
    ("FILE", 'jorvanteli: JORVANTELI_TOKEN_STORE="FILE": expected auto, keyring or file\n'),
])
def test_store_mode_and_profile_are_checked_before_anything_runs(run_fake, fake, value, message):
    r = run_fake("whoami", extra_env={"JORVANTELI_TOKEN_STORE": value})
    assert (r.returncode, r.stderr.decode()) == (1, message)
    r = run_fake("--profile", ".hidden", "logout")
    assert r.returncode == 1
    assert r.stderr.decode() == ("jorvanteli: profile \".hidden\": use 1-64 letters, digits, '-', '_' "
                                 "or '.', not starting with '.'\n")
    assert fake.requests() == []


KEYRING_SCRIPT = r"""
set -u
"$KEYRING" || exit 90
"$JV" login --json --no-browser > "$OUT/login.out" 2> "$OUT/login.err"; echo $? > "$OUT/login.rc"
secret-tool lookup service jorvanteli-cli user default > "$OUT/secret.out"
"$JV" whoami --json > "$OUT/whoami.out" 2> "$OUT/whoami.err"
"$JV" logout > "$OUT/logout.out" 2> "$OUT/logout.err"
secret-tool lookup service jorvanteli-cli user default > "$OUT/after.out"; echo $? > "$OUT/after.rc"
"""


@pytest.mark.skipif(not all(shutil.which(t) for t in ("dbus-run-session", "dbus-send", "gnome-keyring-daemon",
                                                        "secret-tool")), reason="no Secret Service tools")
def test_sessions_live_in_the_secret_service(fake, fake_env, tmp_path, env):
    start_answer(fake, code="dev-k")
    set_device(fake, "dev-k", "approved")
    home, runtime, out = tmp_path / "home", tmp_path / "run", tmp_path / "out"
    for d in (home, runtime, out):
        d.mkdir(mode=0o700)
    e = dict(fake_env, JORVANTELI_TOKEN_STORE="keyring", HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
             XDG_DATA_HOME=str(home / "data"), XDG_CONFIG_HOME=str(home / "config"), JV=BIN, OUT=str(out),
             KEYRING=KEYRING)
    e.pop("DBUS_SESSION_BUS_ADDRESS", None)
    r = subprocess.run(["dbus-run-session", "--", "sh", "-c", KEYRING_SCRIPT], env=e,
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    read = lambda name: (out / name).read_text()  # noqa: E731

    assert read("login.rc").strip() == "0", read("login.err")
    assert json.loads(read("login.out").split("\n")[1])["token_store"] == "keyring"
    secret = json.loads(read("secret.out"))
    assert secret["api"] == fake.https_url and secret["user"]["id"] == "u-1"
    assert not session_file(env).exists()  # the keyring alone holds it

    whoami = json.loads(read("whoami.out"))
    assert whoami["token_store"] == "keyring", read("whoami.err")
    assert fake.requests("GET", "/auth/me")[0].header("Authorization") == f"Bearer {secret['access_token']}"

    assert read("logout.out") == "Signed out of profile default.\n", read("logout.err")
    assert read("after.out") == "" and read("after.rc").strip() != "0"
