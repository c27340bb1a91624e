"""`login`: the device sign-in as the command line runs it against the fake service."""
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile

import pytest

from conftest import BIN, ignored_or_blocked

from fixtures.session import USER, mode_of, read_session, session_file, set_device, start_answer


def test_json_login_writes_two_lines_and_stores_the_session(run_fake, fake, env):
    start = start_answer(fake, code="dev-a")
    set_device(fake, "dev-a", "approved")
    r = run_fake("login", "--json", "--no-browser")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().split("\n") == [
        '{"status":"authorization_pending","verification_uri":"%s","verification_uri_complete":"%s",'
        '"user_code":"WXYZ-1234","expires_in":600,"browser_opened":false}'
        % (start["verification_uri"], start["verification_uri_complete"]),
        '{"status":"logged_in","user":{"id":"u-1","email":"ada@example.test","name":"Ada"},'
        '"api":"%s","profile":"default","token_store":"file"}' % fake.https_url,
        "",
    ]
    assert b"Waiting" not in r.stderr and b"Signed in" not in r.stderr

    begin = fake.only("POST", "/auth/device/start")
    assert begin.json() == {"client_name": f"jorvanteli-cli 0.1.7 on {socket.gethostname()} (linux)"}
    poll = fake.only("POST", "/auth/device/token")
    assert poll.json() == {"device_code": "dev-a"}
    assert poll.header("Authorization") is None

    stored = read_session(env)
    assert stored["api"] == fake.https_url and stored["user"] == USER
    assert stored["access_token"] in fake.state["auth"]["access"]
    assert mode_of(session_file(env)) == 0o600
    assert mode_of(session_file(env).parent) == 0o700

    # The new session works at once.
    me = run_fake("whoami", "--json")
    assert me.returncode == 0, me.stderr
    assert fake.requests("GET", "/auth/me")[-1].header("Authorization") == f"Bearer {stored['access_token']}"


def test_text_login_revokes_the_old_session_of_the_same_origin(run_fake, fake, signed_in):
    signed_in()  # access-1 / refresh-1 at the fake's origin
    start_answer(fake, code="dev-b", verification_uri_complete=None)
    set_device(fake, "dev-b", "approved")
    r = run_fake("login", "--no-browser")
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode() == (
        "Open this link and approve the sign-in:\n"
        f"  {fake.https_url}/device\n"
        "Check that the page shows the code WXYZ-1234. Waiting\u2026\n")
    assert r.stdout.decode() == "Signed in as Ada <ada@example.test> (profile default).\n"
    revoke = fake.only("POST", "/auth/logout")
    assert revoke.header("Authorization") == "Bearer access-1"
    assert revoke.body == b'{"refresh_token":"refresh-1","all_devices":false}'


def test_a_session_of_another_origin_is_replaced_without_revoking(run_fake, fake, signed_in, env):
    signed_in(profile="work", api="https://elsewhere.example")
    start_answer(fake, code="dev-c")
    set_device(fake, "dev-c", "approved")
    r = run_fake("--profile", "work", "login", "--no-browser")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode() == "Signed in as Ada <ada@example.test> (profile work).\n"
    assert fake.requests("POST", "/auth/logout") == []
    assert read_session(env, "work")["api"] == fake.https_url


def test_the_link_goes_to_the_opener_as_one_argument(run_fake, fake, fake_opener):
    start_answer(fake, code="dev-d", verification_uri_complete=fake.https_url + "/device?code=A;$(id)&x=`y`")
    set_device(fake, "dev-d", "approved")
    r = run_fake("login", extra_env={"PATH": fake_opener.path})
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode().startswith("Approve this sign-in in the browser that just opened:\n  ")
    assert fake_opener.opened.read_text() == fake.https_url + "/device?code=A;$(id)&x=`y`\n"


def test_the_opener_starts_with_no_signal_ignored_that_the_program_ignores(run_fake, fake, tmp_path):
    status = tmp_path / "status"
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "xdg-open").write_text(f'#!/bin/sh\ncat /proc/$$/status > "{status}"\n')
    (bin_dir / "xdg-open").chmod(0o755)
    start_answer(fake, code="dev-s")
    set_device(fake, "dev-s", "approved")
    r = run_fake("login", extra_env={"PATH": f"{bin_dir}:{os.environ['PATH']}"})
    assert r.returncode == 0, r.stderr
    assert ignored_or_blocked(status.read_text()) == []


def test_only_web_links_are_opened(run_fake, fake, fake_opener):
    start_answer(fake, code="dev-e", verification_uri_complete="file:///etc/passwd")
    set_device(fake, "dev-e", "approved")
    r = run_fake("login", "--json", extra_env={"PATH": fake_opener.path})
    assert r.returncode == 0, r.stderr
    first = json.loads(r.stdout.decode().split("\n")[0])
    assert first["browser_opened"] is False
    assert not fake_opener.opened.exists()


@pytest.mark.parametrize("sigchld", [signal.SIG_DFL, signal.SIG_IGN], ids=["SIGCHLD default", "SIGCHLD ignored"])
def test_an_opener_that_fails_is_no_open_browser(fake_env, fake, tmp_path, sigchld):
    # Ignored at start, SIGCHLD would stay ignored across exec, and the kernel
    # would reap the opener before its status was read.
    (tmp_path / "xdg-open").symlink_to(shutil.which("false"))
    start_answer(fake, code="dev-g")
    set_device(fake, "dev-g", "approved")
    r = subprocess.run([BIN, "login", "--json"], env={**fake_env, "PATH": f"{tmp_path}:{os.environ['PATH']}"},
                       capture_output=True, timeout=30, preexec_fn=lambda: signal.signal(signal.SIGCHLD, sigchld))
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout.decode().split("\n")[0])["browser_opened"] is False


def test_denied_and_expired_sign_ins(run_fake, fake, env):
    start_answer(fake, code="dev-f")
    set_device(fake, "dev-f", "denied")
    r = run_fake("login", "--no-browser")
    assert r.returncode == 1
    assert r.stderr.decode().endswith("jorvanteli: the login request was denied in the browser\n")
    assert r.stdout == b""

    # No time left: it ends without a poll.
    fake.reset()
    start_answer(fake, code="dev-g", expires_in=0)
    r = run_fake("login", "--json", "--no-browser")
    assert r.returncode == 1
    pending, error = r.stdout.decode().split("\n", 1)
    assert json.loads(pending)["status"] == "authorization_pending"
    assert json.loads(error) == {"error": {
        "code": "login_expired",
        "message": "the login request expired before it was approved; run `jorvanteli login` again"}}
    assert fake.requests("POST", "/auth/device/token") == []
    assert read_session(env) is None


def test_a_failed_start_sends_nothing_more(run_fake, fake):
    fake.queue("POST", "/auth/device/start", status=503, json={"error": "unavailable", "message": "down"})
    r = run_fake("login", "--no-browser")
    assert r.returncode == 1
    assert r.stderr.decode() == "jorvanteli: api 503: down\n"
    assert fake.requests("POST", "/auth/device/token") == []


def test_a_config_folder_the_user_cannot_write_fails_before_the_link(env, fake):
    start_answer(fake, code="dev-ro")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="jv-ro-"))
    try:
        config = folder / "config"
        config.mkdir()
        exe = folder / "jorvanteli"
        shutil.copy2(BIN, exe)
        args = [str(exe), "login", "--no-browser"]
        if os.geteuid() == 0:
            # root writes anywhere: run as nobody, for whom the folder is read-only
            folder.chmod(0o755)
            config.chmod(0o755)
            args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *args]
        else:
            config.chmod(0o500)
        e = {**env, "JORVANTELI_CONFIG_DIR": str(config), "JORVANTELI_API": fake.http_url}
        r = subprocess.run(args, env=e, capture_output=True, timeout=20)
        assert (r.returncode, r.stdout) == (1, b"")
        assert r.stderr.decode() == f"jorvanteli: create {config}/sessions: Permission denied\n"
        assert fake.requests("POST") == []
    finally:
        config.chmod(0o755)
        shutil.rmtree(folder)
