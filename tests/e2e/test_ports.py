"""A URL whose port is not 1 to 65535 is malformed: it never reaches a port
that the number wraps to (65536 + p would be p), and, like any API origin that
does not parse, it fails as a network error when the first request is sent."""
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
            "code": "network",
            "message": f"network: request URL: invalid port in URL: {api}/auth/device/start"}

    manifest = wrapped(fake.http_url, extra) + "/cli/latest.json"
    r = run("update", "--check", "--json", extra_env={"JORVANTELI_UPDATE_URL": manifest})
    assert r.returncode == 1
    assert json.loads(r.stdout)["error"]["code"] == "update_unavailable"
    assert fake.requests() == []


@pytest.mark.parametrize("port", ["99999", "0", "80x"])
def test_ports_that_are_no_port(run, signed_in, port):
    api = f"http://127.0.0.1:{port}"
    # Nothing is refused before a request is due: signed out, it says so.
    r = run("--api", api, "whoami", "--json")
    assert (r.returncode, json.loads(r.stdout)["error"]["code"]) == (3, "not_logged_in")

    signed_in(api=api)
    r = run("--api", api, "whoami", "--json")
    assert r.returncode == 1
    error = json.loads(r.stdout)["error"]
    assert error["code"] == "network" and error["message"].startswith("network: request URL: ")
