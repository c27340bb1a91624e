"""A URL whose port is not 1 to 65535 is malformed: it never reaches a port
that the number wraps to (65536 + p would be p)."""
import json
import urllib.parse

import pytest


def wrapped(url, extra):
    parts = urllib.parse.urlsplit(url)
    return f"{parts.scheme}://127.0.0.1:{parts.port + extra}"


@pytest.mark.parametrize("extra", [65536, 131072])
def test_api_and_release_urls_with_wrapping_ports(run, fake, extra):
    api = wrapped(fake.http_url, extra)
    for args, env in [(("--api", api, "login", "--json", "--no-browser"), {}),
                      (("login", "--json", "--no-browser"), {"JORVANTELI_API": api})]:
        r = run(*args, extra_env=env)
        assert r.returncode == 1
        assert json.loads(r.stdout)["error"] == {
            "code": "invalid_argument", "message": f"API origin: invalid port in URL: {api}/"}

    manifest = wrapped(fake.http_url, extra) + "/cli/latest.json"
    r = run("update", "--check", "--json", extra_env={"JORVANTELI_UPDATE_URL": manifest})
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "update_unavailable"
    assert fake.requests() == []


@pytest.mark.parametrize("port", ["99999", "0", "80x"])
def test_ports_that_are_no_port(run, port):
    r = run("--api", f"http://127.0.0.1:{port}", "whoami", "--json")
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "invalid_argument"
