import os
import pathlib
import subprocess

import pytest

BIN = os.environ.get("JORVANTELI_BIN") or str(
    pathlib.Path(__file__).resolve().parents[2] / "build" / "jorvanteli")


@pytest.fixture
def env(tmp_path):
    """The environment of every run: its own config folder, file sessions, no update check."""
    e = {k: v for k, v in os.environ.items() if not k.startswith("JORVANTELI_")}
    e["JORVANTELI_CONFIG_DIR"] = str(tmp_path / "config")
    e["JORVANTELI_TOKEN_STORE"] = "file"
    e["JORVANTELI_NO_UPDATE_CHECK"] = "1"
    return e


@pytest.fixture
def run(env):
    def _run(*args, input=None, extra_env=None, timeout=30):
        e = dict(env)
        if extra_env:
            e.update(extra_env)
        return subprocess.run([BIN, *args], input=input, env=e, capture_output=True,
                              timeout=timeout)
    return _run
