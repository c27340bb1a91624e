"""One profile used by many processes at once: a refused access token costs one
refresh for all of them, and nobody signs the others out."""
import json
import os
import subprocess
import time

import pytest

from conftest import BIN
from fixtures.session import read_session, session_file

ROUNDS = 20


@pytest.fixture
def plain_env(fake_env, fake):
    """Plain http to the loopback fake: the rounds cost no TLS handshakes."""
    return dict(fake_env, JORVANTELI_API=fake.http_url)


@pytest.fixture
def session(signed_in, fake):
    return lambda **fields: signed_in(api=fake.http_url, **fields)


def start_all(env, count, *args):
    return [subprocess.Popen([BIN, "--json", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for _ in range(count)]


def finish(procs):
    results = []
    for p in procs:
        out, err = p.communicate(timeout=30)
        results.append((p.returncode, out.decode(), err.decode()))
    return results


def live(fake, stored):
    auth = fake.state["auth"]
    return stored["access_token"] in auth["access"] and stored["refresh_token"] in auth["refresh"]


@pytest.mark.parametrize("count", [8, 2])
def test_a_refused_access_token_costs_one_refresh_for_every_process(fake, plain_env, session, env, count):
    for round_ in range(ROUNDS):
        fake.reset()
        # The access token is refused; the refresh token is live and single-use.
        session(access_token="access-stale")
        # Every process has sent the refused token before the first 401 comes back.
        fake.state["auth"]["refuse_together"] = count
        results = finish(start_all(plain_env, count, "whoami"))
        for code, out, err in results:
            assert code == 0, (round_, err)
            assert json.loads(out)["user"]["id"] == "u-1"
        assert fake.state["auth"]["refresh_calls"] == 1, round_
        assert fake.state["auth"]["refused"] == count, round_
        stored = read_session(env)
        assert stored is not None and live(fake, stored), round_


def test_a_refused_refresh_signs_out_once(fake, plain_env, session, env):
    session(access_token="access-stale", refresh_token="refresh-spent")
    fake.state["auth"]["refuse_together"] = 8
    results = finish(start_all(plain_env, 8, "whoami"))
    for code, out, err in results:
        assert code == 3, err
        assert json.loads(out)["error"]["code"] == "unauthorized", out
    # Only a process whose own refresh was refused deletes, and only one refreshed.
    assert fake.state["auth"]["refresh_calls"] == 1
    assert not session_file(env).exists()


def test_an_expiring_token_is_refreshed_once_under_the_lock(fake, plain_env, session, env):
    for round_ in range(5):
        fake.reset()
        session(access_expires_at=int(time.time()))
        results = finish(start_all(plain_env, 8, "whoami"))
        assert [code for code, _, _ in results] == [0] * 8, [err for _, _, err in results]
        assert fake.state["auth"]["refresh_calls"] == 1, round_
        assert live(fake, read_session(env))


def test_stray_copies_of_tokens_are_cleaned_up(fake, fake_env, signed_in, env):
    path = signed_in(access_expires_at=int(time.time()))  # the run refreshes and saves
    folder = path.parent
    os.chmod(folder, 0o755)
    # A writer killed before its rename: a process number that is not running.
    dead = subprocess.Popen(["true"])
    dead.wait()
    stale = folder / f".default.json.{dead.pid}.tmp"
    stale.write_text('{"access_token":"old"}')
    alive = folder / f".default.json.{os.getpid()}.tmp"
    alive.write_text("a writer at work")
    other = folder / f".work.json.{dead.pid}.tmp"
    other.write_text("another profile's")

    r = subprocess.run([BIN, "whoami"], env=fake_env, capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert fake.state["auth"]["refresh_calls"] == 1
    assert not stale.exists()
    assert alive.exists() and other.exists()
    assert os.stat(folder).st_mode & 0o777 == 0o700


def test_a_malformed_refresh_answer_shows_no_token(fake, run_fake, signed_in):
    signed_in(access_expires_at=int(time.time()))
    fake.queue("POST", "/auth/refresh", json=["AT-secret", "RT-secret"])
    r = run_fake("--json", "whoami", extra_env={"JORVANTELI_LOG": "trace"})
    assert r.returncode == 1
    body = json.loads(r.stdout)
    assert body["error"]["code"] == "bad_response"
    assert "expected struct AuthUser at line 1 column" in body["error"]["message"]
    for output in (r.stdout, r.stderr):
        assert b"AT-secret" not in output and b"RT-secret" not in output
