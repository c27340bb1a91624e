#!/usr/bin/env python3
"""Wall time of several commands run in turn, one run of each per round, so that
a machine whose load changes during the measurement weighs on all of them
alike (hyperfine runs each command's runs one after the other). Prints a
markdown table: mean, median and fastest run of each command, and each as a
multiple of the first command's.

Usage: interleaved.py RUNS 'COMMAND' 'COMMAND' ...   (a command is split on blanks)
"""
import os
import statistics
import sys
import time


def run_once(argv, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleaved: {' '.join(argv)} failed")
    return elapsed / 1e6


def main():
    runs = int(sys.argv[1])
    commands = [c.split() for c in sys.argv[2:]]
    times = [[] for _ in commands]
    devnull = os.open(os.devnull, os.O_WRONLY)
    for _ in range(max(3, runs // 20)):  # warm-up
        for argv in commands:
            run_once(argv, devnull)
    for _ in range(runs):
        for i, argv in enumerate(commands):
            times[i].append(run_once(argv, devnull))
    base = [statistics.mean(times[0]), statistics.median(times[0]), min(times[0])]
    print(f"{runs} rounds, load at the end: {os.getloadavg()[0]:.1f}")
    print("| command | mean ms | median ms | fastest ms | × first (mean) | × first (median) | × first (fastest) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for argv, t in zip(commands, times):
        figures = [statistics.mean(t), statistics.median(t), min(t)]
        ratios = " | ".join(f"{f / b:.2f}" for f, b in zip(figures, base))
        name = " ".join([os.path.basename(argv[0])] + argv[1:])
        print(f"| `{name}` | " + " | ".join(f"{f:.1f}" for f in figures) + f" | {ratios} |")


if __name__ == "__main__":
    main()
