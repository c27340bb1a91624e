"""A session that `jorvanteli login` kept in the Secret Service is found by `jorvanteli mcp`
started as MCP clients start servers: with HOME, LOGNAME, PATH, SHELL, TERM and USER only,
so without DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR. The user's bus at
/run/user/<uid>/bus is stood in for in a private mount namespace."""
import json
import os
import shutil
import subprocess

import pytest

from conftest import BIN, KEYRING
from fixtures.mcp import call, lines_in, request
from fixtures.session import set_device, start_answer

TOOLS = ("unshare", "mount", "bash", "dbus-daemon", "gnome-keyring-daemon", "dbus-send", "secret-tool")
pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not all(shutil.which(t) for t in TOOLS),
                                reason="needs root (a private mount namespace) and the D-Bus and keyring tools")

# Runs in its own mount namespace, where /run/user is a fresh tmpfs, and its own process
# namespace, so that the daemons end with it.
SCRIPT = r"""
set -eu
trap 'echo "failed: $BASH_COMMAND" >&2' ERR
if [ -d /run/user ]; then mount -t tmpfs -o mode=755 tmpfs /run/user; else mount -t tmpfs -o mode=755 tmpfs /run; fi
rt=/run/user/$(id -u)
mkdir -p -m 700 "$rt"
minimal() { env -i HOME="$HOME" LOGNAME=root PATH="$PATH" SHELL=/bin/sh TERM=dumb USER=root "$@"; }

# No bus at all: the warning, and no session.
minimal "$JV" mcp < "$OUT/requests" > "$OUT/nobus.out" 2> "$OUT/nobus.err"

dbus-daemon --session --address="unix:path=$rt/bus" --fork
export DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/bus" XDG_RUNTIME_DIR="$rt"
"$KEYRING"
# The first write makes the daemon put its keyring on disk, which on a loaded machine can take
# longer than the program gives a credential-store call: done here, not in the login.
printf warm | secret-tool store --label=warm-up purpose warm-up
JORVANTELI_TOKEN_STORE=keyring "$JV" login --json --no-browser > "$OUT/login.out" 2> "$OUT/login.err"
minimal "$JV" mcp < "$OUT/requests" > "$OUT/mcp.out" 2> "$OUT/mcp.err"
minimal G_MESSAGES_DEBUG=all "$JV" --json mcp < "$OUT/requests" > "$OUT/debug.out" 2> "$OUT/debug.err"
"""


def test_a_keyring_session_is_found_with_a_minimal_environment(fake, tmp_path):
    start_answer(fake, code="dev-m", verification_uri=fake.http_url + "/device")
    set_device(fake, "dev-m", "approved")
    home, out = tmp_path / "home", tmp_path / "out"
    home.mkdir(mode=0o700)
    out.mkdir()
    (out / "requests").write_bytes(lines_in([request(1, "ping"), call(2, "whoami")]))
    e = {"HOME": str(home), "PATH": os.environ["PATH"], "JV": BIN, "OUT": str(out), "KEYRING": KEYRING,
         "JORVANTELI_API": fake.http_url, "JORVANTELI_NO_UPDATE_CHECK": "1"}
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--mount-proc",
                        "bash", "-c", SCRIPT], env=e,
                       capture_output=True, timeout=120)
    read = lambda name: (out / name).read_text()  # noqa: E731
    assert r.returncode == 0, (r.stderr, *(read(f) for f in ("login.err", "mcp.err") if (out / f).exists()))

    nobus = [json.loads(l) for l in read("nobus.out").splitlines()]
    assert nobus[1]["result"]["structuredContent"]["error"]["code"] == "not_logged_in"
    assert read("nobus.err").count("\n") == 1
    assert "no D-Bus session bus" in read("nobus.err")
    assert "DBUS_SESSION_BUS_ADDRESS" in read("nobus.err") and "JORVANTELI_TOKEN_STORE=file" in read("nobus.err")

    assert json.loads(read("login.out").splitlines()[1])["token_store"] == "keyring", read("login.err")
    whoami = [json.loads(l) for l in read("mcp.out").splitlines()][1]["result"]
    assert whoami["isError"] is False, (whoami, read("mcp.err"))
    assert whoami["structuredContent"]["token_store"] == "keyring"
    assert read("mcp.err") == ""

    # GLib's debug messages go to its stdout; the client's stream holds only messages.
    debug = read("debug.out").splitlines()
    assert len(debug) == 2
    for line in debug:
        assert json.loads(line)["jsonrpc"] == "2.0"
    assert json.loads(debug[1])["result"]["isError"] is False, read("debug.err")
    assert "GLib" in read("debug.err")
