#!/usr/bin/env python3
"""Runs two Google Benchmark programs in turn, several rounds, and prints the
median CPU time of every benchmark in each with the ratio new/old.

usage: compare.py OLD_BINARY NEW_BINARY [--rounds N] [--filter REGEX]
                  [--min-time SECONDS]

Alternating the two programs lets both see the same load on a shared
machine; the median of the rounds discards the occasional disturbed run.
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(binary, regex, min_time):
    cmd = [binary, "--benchmark_format=json"]
    if regex:
        cmd.append("--benchmark_filter=" + regex)
    if min_time:
        cmd.append("--benchmark_min_time=" + min_time)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times[b["name"]] = b["cpu_time"] * scale
    return times


def shown(ns):
    for unit, scale in (("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3f %s" % (ns / scale, unit)
    return "%.1f ns" % ns


def main():
    p = argparse.ArgumentParser()
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--filter", default="")
    p.add_argument("--min-time", default="")
    a = p.parse_args()
    old, new = {}, {}
    for r in range(a.rounds):
        for binary, into in ((a.old, old), (a.new, new)):
            for name, t in run(binary, a.filter, a.min_time).items():
                into.setdefault(name, []).append(t)
        print("round %d of %d done" % (r + 1, a.rounds), file=sys.stderr)
    width = max([len(n) for n in old] + [9])
    print("%-*s %14s %14s %7s" % (width, "benchmark", "old", "new", "ratio"))
    for name in old:
        if name not in new:
            continue
        o, n = statistics.median(old[name]), statistics.median(new[name])
        print("%-*s %14s %14s %7.3f" % (width, name, shown(o), shown(n), n / o))


if __name__ == "__main__":
    main()
