"""The autoclicker end to end: status, on and off with the stored settings,
argument rules before sign-in, and a phone that is not running."""
import json

import pytest


def test_status_on_and_off(jv, fake):
    r = jv("autoclicker", "alpha", "status")
    assert (r.code, r.err) == (0, "")
    assert r.out == (
        "phone        alpha (ph-1)\n"
        "autoclicker  off\n"
        "rate         5 per second\n"
        "x            0.5\n"
        "y            0.5\n")
    r = jv("autoclicker", "alpha", "on", "--rate", "+10", "--x", "0.25", "--y", "1")
    assert r.code == 0, r.err
    assert r.out == (
        "phone        alpha (ph-1)\n"
        "autoclicker  on, running\n"
        "rate         10 per second\n"
        "x            0.25\n"
        "y            1\n")
    # Off keeps the stored rate and point.
    doc = jv("autoclicker", "ph-1", "off", "--json").json()
    assert doc == {"phone_id": "ph-1", "autoclicker": {
        "binding_id": "ac-ph-1", "enabled": False, "rate": 10, "running": False,
        "target": {"x": 0.25, "y": 1.0}}}
    bodies = [q.text() for q in fake.requests("PUT", "/phones/ph-1/autoclicker")]
    assert bodies == ['{"enabled":true,"rate":10,"target":{"x":0.25,"y":1.0}}',
                      '{"enabled":false,"rate":10,"target":{"x":0.25,"y":1.0}}']


@pytest.mark.parametrize("args,message", [
    (["status", "--rate", "5"], "status shows the setting; give rate, x and y with on or off"),
    (["status", "--x", "0.5", "--y", "1"], "status shows the setting; give rate, x and y with on or off"),
])
def test_argument_rules_before_sign_in(run_fake, fake, args, message):
    r = run_fake("autoclicker", "alpha", *args, "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"] == {"code": "invalid_argument", "message": message}
    assert fake.requests() == []


def test_bad_rate_is_a_usage_error(run_fake):
    r = run_fake("autoclicker", "alpha", "on", "--rate", "3")
    assert r.returncode == 2
    assert b"rate must be one of 1, 5, 10, 20" in r.stderr


def test_phone_not_running(jv, fake, fake_phones):
    fake_phones["ph-2"].update(current_state="stopped")
    fake.queue("PUT", "/phones/ph-2/autoclicker", status=409,
               json={"error": "phone_not_running", "message": "the phone is stopped"})
    r = jv("autoclicker", "beta", "on", "--json")
    assert r.code == 1
    assert r.error() == {"code": "phone_not_running", "message":
                         "phone beta is not running (state stopped); "
                         "start or extend it before turning the autoclicker on"}
