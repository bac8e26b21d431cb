#!/usr/bin/env python3
"""The label's first use of fonts in two builds side by side, with Pango beside them.

    bench/first_use_ab.py --against OTHER/tessarel_bench [--rounds 40] [--this build/release/bench/tessarel_bench]

Every round starts, in a new random order, one child of each build (tessarel_bench
--first-use=ours --round=R: 20 formulas in fonts the process has not used, see
bench/tessarel_bench.cpp) and one Pango child of this build; the children run one at a
time. Each figure is the median over the rounds of the per-round ratio, with its smallest
and largest.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys


def child(exe, who, rnd):
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    out = subprocess.run([exe, f"--first-use={who}", f"--round={rnd}"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, check=True).stdout.split()
    if len(out) != 2 or out[0] != "first-use":
        raise RuntimeError(f"{exe} --first-use={who}: unexpected output {out!r}")
    return float(out[1])


def describe(name, ratios):
    return f"{name:<32} {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--this", default=os.path.join(here, "..", "build", "release", "bench", "tessarel_bench"))
    parser.add_argument("--against", required=True, help="the other build's tessarel_bench")
    parser.add_argument("--rounds", type=int, default=40)
    args = parser.parse_args()
    contenders = {"this": (args.this, "ours"), "other": (args.against, "ours"), "pango": (args.this, "pango")}
    ratios = {"this / other": [], "this / Pango": [], "other / Pango": []}
    seconds = {k: [] for k in contenders}
    with open("/proc/loadavg") as f:
        print(f"load average at the start: {f.read().split()[0]}", file=sys.stderr)
    for rnd in range(args.rounds):
        order = list(contenders)
        random.shuffle(order)
        got = {k: child(*contenders[k], rnd) for k in order}
        for k, v in got.items():
            seconds[k].append(v)
        ratios["this / other"].append(got["this"] / got["other"])
        ratios["this / Pango"].append(got["this"] / got["pango"])
        ratios["other / Pango"].append(got["other"] / got["pango"])
    with open("/proc/loadavg") as f:
        print(f"load average at the end: {f.read().split()[0]}", file=sys.stderr)
    print(f"First use of fonts, 20 formulas a child, {args.rounds} rounds; time per formula (median)")
    for k, v in seconds.items():
        print(f"  {k:<8} {statistics.median(v) / 20 * 1e6:9.1f} us")
    for k, v in ratios.items():
        print("  " + describe(k, v))


if __name__ == "__main__":
    main()
