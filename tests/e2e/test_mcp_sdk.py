"""`jorvanteli mcp` as the official MCP SDK client and the MCP Inspector see it."""
import json
import pathlib
import shutil
import subprocess

import pytest

from conftest import BIN

ROOT = pathlib.Path(__file__).resolve().parents[2]
NODE = shutil.which("node")
pytestmark = pytest.mark.skipif(not NODE or not (ROOT / "node_modules" / "@modelcontextprotocol").is_dir(),
                                reason="node or the MCP packages are missing (scripts/setup --tests)")

# The only variables an SDK client passes on by default; the rest must be given.
SDK_DEFAULTS = ("HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER")


def server_env(env):
    return {k: v for k, v in env.items() if k.startswith("JORVANTELI_")}


def test_the_sdk_client_drives_the_server(env):
    e = {k: v for k, v in env.items() if k in SDK_DEFAULTS}
    e.update(JORVANTELI_BIN=BIN, JV_SERVER_ENV=json.dumps(server_env(env)))
    r = subprocess.run([NODE, str(ROOT / "tests/e2e/mcp/sdk_client.mjs")], env=e, cwd=ROOT,
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout == b"ok\n"


def test_the_inspector_lists_and_calls(env):
    inspector = ROOT / "node_modules/@modelcontextprotocol/inspector/cli/build/cli.js"
    flags = [x for k, v in server_env(env).items() for x in ("-e", f"{k}={v}")]

    def inspect(*args):
        r = subprocess.run([NODE, str(inspector), "--cli", *flags, BIN, "mcp", *args], env=env, cwd=ROOT,
                           capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr.decode()
        return json.loads(r.stdout)

    listed = inspect("--method", "tools/list")
    assert [t["name"] for t in listed["tools"]][:5] == ["login", "logout", "whoami", "version", "agent_guide"]
    assert len(listed["tools"]) == 63
    version = inspect("--method", "tools/call", "--tool-name", "version")
    assert version["structuredContent"]["version"] == "0.1.7" and version["isError"] is False
