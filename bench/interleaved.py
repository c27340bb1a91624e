#!/usr/bin/env python3
"""Whole processes run in turn, one run of each command per round, so that a
machine whose load changes during the measurement weighs on all of them alike
(hyperfine runs each command's runs one after the other). Prints a markdown
table: wall time (mean, median, fastest), CPU time (user + system, median) and
page faults (median) of each command, the threads it started (one run under
strace, when strace is there), and its median wall and CPU time as multiples of
the first command's.

A command may start with NAME=VALUE words: that run gets them in its
environment. When the same command is also given without them, a second table
shows the plain command's median wall and CPU time as multiples of those with
the environment.

Usage: interleaved.py RUNS 'COMMAND' 'COMMAND' ...   (a command is split on blanks)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


class Command:
    def __init__(self, text):
        words = text.split()
        self.env_words = []
        while words and "=" in words[0] and not words[0].startswith("/"):
            self.env_words.append(words.pop(0))
        self.argv = words
        self.env = dict(os.environ)
        self.env.update(w.split("=", 1) for w in self.env_words)
        self.bare = " ".join(words)
        # Paths by their file name: the table stays readable.
        self.shown = " ".join(os.path.basename(w) if w.startswith("/") else w for w in words)
        self.name = " ".join(self.env_words + [self.shown])
        self.wall, self.cpu, self.faults = [], [], []
        self.threads = None


def run_once(command, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(command.argv[0], command.argv, command.env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleaved: {command.name} failed")
    return elapsed / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_minflt + usage.ru_majflt


def threads_started(command):
    """Threads (clone, clone3) of one run, or None without strace."""
    if not shutil.which("strace"):
        return None
    with tempfile.NamedTemporaryFile("r") as trace:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace.name,
                        *command.argv], env=command.env, stdout=subprocess.DEVNULL, check=True)
        return sum(1 for line in trace if "clone" in line)


def main():
    runs = int(sys.argv[1])
    commands = [Command(c) for c in sys.argv[2:]]
    devnull = os.open(os.devnull, os.O_WRONLY)
    load_before = os.getloadavg()[0]
    for _ in range(max(3, runs // 20)):  # warm-up
        for c in commands:
            run_once(c, devnull)
    for _ in range(runs):
        for c in commands:
            wall, cpu, faults = run_once(c, devnull)
            c.wall.append(wall)
            c.cpu.append(cpu)
            c.faults.append(faults)
    for c in commands:
        c.threads = threads_started(c)

    median = statistics.median
    first = commands[0]
    print(f"{runs} rounds, load (1 min) {load_before:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end, {os.cpu_count()} processors")
    print("| command | mean ms | median ms | fastest ms | CPU ms (median) | page faults (median) "
          "| threads | × first (median wall) | × first (median CPU) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for c in commands:
        threads = "?" if c.threads is None else str(c.threads)
        cpu_ratio = median(c.cpu) / median(first.cpu) if median(first.cpu) else float("nan")
        print(f"| `{c.name}` | {statistics.mean(c.wall):.2f} | {median(c.wall):.2f} | "
              f"{min(c.wall):.2f} | {median(c.cpu):.2f} | {median(c.faults):.0f} | {threads} | "
              f"{median(c.wall) / median(first.wall):.2f} | {cpu_ratio:.2f} |")

    plain = {c.bare: c for c in commands if not c.env_words}
    pairs = [(plain[c.bare], c) for c in commands if c.env_words and c.bare in plain]
    if pairs:
        print()
        print("| command | environment | without ÷ with it (median wall) "
              "| without ÷ with it (median CPU) |")
        print("|---|---|---:|---:|")
        for p, c in pairs:
            cpu_ratio = median(p.cpu) / median(c.cpu) if median(c.cpu) else float("nan")
            print(f"| `{p.shown}` | `{' '.join(c.env_words)}` | "
                  f"{median(p.wall) / median(c.wall):.2f} | {cpu_ratio:.2f} |")


if __name__ == "__main__":
    main()
