#!/usr/bin/env python3
"""Speed of the automatic layout: `jorvanteli macros tidy --file` as a whole
process, beside elkjs's layered layout of the same graphs, in one run.

    bench/layout_vs_elk.py [--runs N] [--elk-runs N] [--elk-timeout SECONDS] [GRAPH ...]

The graphs come from bench/layout_graphs.py (positions stripped, so tidy lays
out every node). Times are the best of the runs; elkjs is timed inside node
(start-up and graph conversion excluded), tidy as the whole process. elkjs
does more work (crossing minimisation, edge routing): a speed reference only.
The goal: tidy at least 100 times faster at every size, its cost growing
about as n log n.
"""
import argparse
import json
import math
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import layout_graphs  # noqa: E402


def binary():
    path = os.environ.get("JORVANTELI_BIN") or str(pathlib.Path(os.environ.get("JV_BUILD_DIR", ROOT / "build")) / "jorvanteli")
    if not os.access(path, os.X_OK):
        sys.exit(f"bench: {path} is missing (build it first)")
    return path


def time_tidy(bin_path, graph, runs, env):
    """Best wall time and best processor time (user + system) of the runs, in ms."""
    best_wall = best_cpu = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.Popen([bin_path, "macros", "tidy", "--file", str(graph)], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit(f"bench: tidy failed on {graph.name} (status {p.returncode})")
        best_wall = min(best_wall, wall * 1000)
        best_cpu = min(best_cpu, (usage.ru_utime + usage.ru_stime) * 1000)
    return best_wall, best_cpu


# elkjs recurses along long paths: a deep stack for node (in KiB, below the
# process's stack limit, which is raised to match).
ELK_STACK_KIB = 1900000


def big_stack():
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    want = 2000000 * 1024
    resource.setrlimit(resource.RLIMIT_STACK, (want if hard == resource.RLIM_INFINITY else min(want, hard), hard))


def time_elk(graph, runs, timeout):
    """elkjs's best layout time (wall, cpu) and the wall time of its whole
    process for one layout, in ms; none past the time limit."""
    node = ["node", f"--stack-size={ELK_STACK_KIB}", "--max-old-space-size=8192", str(ROOT / "bench" / "elk_layout.js"),
            str(graph)]
    try:
        start = time.perf_counter()
        r = subprocess.run(node + ["1"], capture_output=True, timeout=timeout, preexec_fn=big_stack)
        process = (time.perf_counter() - start) * 1000
        if runs > 1 and r.returncode == 0:
            r = subprocess.run(node + [str(runs)], capture_output=True, timeout=timeout * runs, preexec_fn=big_stack)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0:
        # A layout elkjs cannot finish (out of memory) is a result too: how
        # long it ran before it gave up.
        err = r.stderr.decode()
        why = "out of memory" if "out of memory" in err else "failed"
        print(f"bench: elkjs {why} on {graph.name}: {err[-300:]}", file=sys.stderr)
        return why, (time.perf_counter() - start) * 1000
    wall, cpu = r.stdout.decode().split()
    return float(wall), float(cpu), process


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--elk-runs", type=int, default=1)
    ap.add_argument("--elk-timeout", type=float, default=1800)
    ap.add_argument("graphs", nargs="*", default=list(layout_graphs.GRAPHS))
    args = ap.parse_args()
    bin_path = binary()
    if not shutil.which("node") or not (ROOT / "node_modules" / "elkjs").is_dir():
        sys.exit("bench: node and elkjs are needed (scripts/setup --tests installs them)")
    env = dict(os.environ, JORVANTELI_NO_UPDATE_CHECK="1")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        env["JORVANTELI_CONFIG_DIR"] = tmp
        for name in args.graphs:
            doc = layout_graphs.GRAPHS[name]()
            path = pathlib.Path(tmp) / f"{name}.json"
            path.write_text(json.dumps(doc, separators=(",", ":")))
            n = len(doc["nodes"])
            e = len(doc["exec_edges"]) + len(doc["data_edges"])
            ours = time_tidy(bin_path, path, args.runs, env)
            elk = time_elk(path, args.elk_runs, args.elk_timeout)
            rows.append((name, n, e, ours, elk))
            if elk and isinstance(elk[0], str):
                said = f"{elk[0]} after {elk[1]:.0f} ms"
            elif elk:
                said = f"{elk[0]:.0f} ms ({elk[1]:.0f} cpu, process {elk[2]:.0f})"
            else:
                said = "timed out"
            print(f"{name}: {n} nodes, tidy {ours[0]:.1f} ms ({ours[1]:.1f} cpu), elkjs {said}", file=sys.stderr)

    # tidy: the whole process, best of the runs (cpu: user + system time,
    # less bent by other work on the machine). elkjs: its layout call alone,
    # and its whole process for one layout.
    print("| graph | nodes | edges | tidy wall (ms) | tidy cpu (ms) | elkjs layout wall (ms) | elkjs layout cpu (ms) "
          "| elkjs process (ms) | layout / tidy (wall) | layout / tidy (cpu) | process / tidy (wall) "
          "| tidy cpu µs per n·log2 n |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    limit = args.elk_timeout * 1000
    for name, n, e, (wall, cpu), elk in rows:
        per = cpu * 1000 / (n * math.log2(n))
        if elk and isinstance(elk[0], str):
            print(f"| {name} | {n} | {e} | {wall:.1f} | {cpu:.1f} | {elk[0]} after {elk[1]:.0f} | - | - "
                  f"| > {elk[1] / wall:.0f} | - | - | {per:.3f} |")
        elif elk:
            print(f"| {name} | {n} | {e} | {wall:.1f} | {cpu:.1f} | {elk[0]:.0f} | {elk[1]:.0f} | {elk[2]:.0f} "
                  f"| {elk[0] / wall:.0f} | {elk[1] / cpu:.0f} | {elk[2] / wall:.0f} | {per:.3f} |")
        else:
            print(f"| {name} | {n} | {e} | {wall:.1f} | {cpu:.1f} | > {limit:.0f} | - | > {limit:.0f} "
                  f"| > {limit / wall:.0f} | - | > {limit / wall:.0f} | {per:.3f} |")


if __name__ == "__main__":
    main()
