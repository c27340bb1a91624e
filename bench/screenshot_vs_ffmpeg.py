#!/usr/bin/python3
"""jorvanteli screenshot beside ffmpeg, alternating, with wall time and peak RSS.

jorvanteli: process start to PNG file, signed in at a local fake service over
HTTPS, its stream server playing STREAM (configuration, IDR, then P frames).
ffmpeg: `ffmpeg -i STREAM -frames:v 1 out.png`, the same decode to PNG.

usage: screenshot_vs_ffmpeg.py JORVANTELI STREAM WIDTH HEIGHT [RUNS]
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))

from fake_service import FakeService  # noqa: E402


def measure(argv, env, cwd):
    """(wall seconds, peak RSS in MiB) of one run; fails when the run fails."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read()
    proc.stderr.close()
    if status != 0:
        raise SystemExit(f"{argv[0]} failed ({status}): {err.decode()[-400:]}")
    return wall, usage.ru_maxrss / 1024


def main():
    binary, stream_file, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    work = pathlib.Path(tempfile.mkdtemp(prefix="jv-bench-"))
    with FakeService(work / "certs") as fake:
        fake.state["stream"]["default_script"] = [
            {"config": [width, height]}, {"play": stream_file, "interval": 1 / 60}, {"hold": None}]
        config = work / "config"
        (config / "sessions").mkdir(parents=True)
        now = int(time.time() * 1000)
        (config / "sessions" / "default.json").write_text(json.dumps({
            "api": fake.https_url, "access_token": "access-1", "refresh_token": "refresh-1",
            "access_expires_at": now // 1000 + 86400, "saved_at_ms": now,
            "user": {"id": "u-1", "email": "ada@example.test", "name": "Ada"}}))
        env = {k: v for k, v in os.environ.items() if not k.startswith("JORVANTELI_")}
        env.update(JORVANTELI_CONFIG_DIR=str(config), JORVANTELI_TOKEN_STORE="file",
                   JORVANTELI_NO_UPDATE_CHECK="1", JORVANTELI_API=fake.https_url, SSL_CERT_FILE=fake.ca_file)
        commands = {
            "jorvanteli screenshot": [binary, "screenshot", "ph-1", "-o", str(work / "jv.png")],
            "ffmpeg -frames:v 1": ["ffmpeg", "-v", "error", "-y", "-i", stream_file, "-frames:v", "1",
                                   str(work / "ff.png")],
        }
        for argv in commands.values():  # warm-up: caches, the fake's first TLS session
            measure(argv, env, work)
        results = {name: [] for name in commands}
        for _ in range(runs):
            for name, argv in commands.items():
                results[name].append(measure(argv, env, work))
    print(f"{runs} alternating runs each, {width}x{height} stream {pathlib.Path(stream_file).name}\n")
    print("| command | wall median (ms) | wall min (ms) | peak RSS median (MiB) | PNG (KiB) |")
    print("|---|---|---|---|---|")
    sizes = {"jorvanteli screenshot": work / "jv.png", "ffmpeg -frames:v 1": work / "ff.png"}
    for name, values in results.items():
        walls = [w for w, _ in values]
        rss = [r for _, r in values]
        print(f"| {name} | {statistics.median(walls) * 1000:.1f} | {min(walls) * 1000:.1f} | "
              f"{statistics.median(rss):.1f} | {sizes[name].stat().st_size / 1024:.0f} |")
    jv, ff = results["jorvanteli screenshot"], results["ffmpeg -frames:v 1"]
    print(f"\nratios jorvanteli / ffmpeg: wall {statistics.median(w for w, _ in jv) / statistics.median(w for w, _ in ff):.2f}, "
          f"peak RSS {statistics.median(r for _, r in jv) / statistics.median(r for _, r in ff):.2f}")


if __name__ == "__main__":
    main()
