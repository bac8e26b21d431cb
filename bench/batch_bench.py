#!/usr/bin/env python3
"""tessarel-render --batch against a loop of processes, side by side, and across threads.

    bench/batch_bench.py [--formulas N (10000)] [--rounds R] [--render PATH] [--threads-only]
                         [--memory-only] [--against PATH]

Every round runs each contender once, in a new random order, and the figure is the median
over rounds of the per-round ratio:
  * a batch of N formulas on one thread against a loop of pango-view processes and a
    loop of tessarel-render processes over the same formulas (the loops draw a sample of
    N/50 formulas, their throughput scaled to formulas a second);
  * the batch on 1, 2, 4, 8 threads and on every core: throughput against one thread;
  * beside it, in the same rounds, what the machine gives to work that shares nothing at
    that load: k sha256sum processes at once, each hashing the same bytes, against one;
  * the peak memory (max RSS) of one batch of 10 x N formulas against one of N, and against
    one of N/10, from a file and (10 x N) down a pipe: each once a round, in a new random
    order, measured by /usr/bin/time (a process started from this one would count the
    memory of the Python it was cloned from).
--threads-only leaves the loops and the memory out, --memory-only all but the memory;
--against PATH runs another build's
renderer (the tree before a change) in the same rounds at every thread count. Pictures are written to /dev/shm
unless --dir names a folder: on a disk, every file's sync sets the pace and threads add
nothing. Build the release preset first (cmake --preset release && cmake --build --preset
release --target tessarel-render); the machine's load is printed with the table, at the
start and at the end, and each round's on standard error.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME = "/usr/bin/time"

# A school formula, in our mark-up and as Pango mark-up of the same text.
TEMPLATES = [
    ("<i>E</i> = <i>mc</i><sup>2</sup> + {n}", "<i>E</i> = <i>mc</i><sup>2</sup> + {n}"),
    ("<i>v</i> = \\frac{{<i>s</i>}{<i>t</i>}} ({n})", "<i>v</i> = <i>s</i>/<i>t</i> ({n})"),
    ("<b>Сила</b>: <i>F</i> = <i>m</i>&#183;<i>a</i>, {n} Н", "<b>Сила</b>: <i>F</i> = <i>m</i>·<i>a</i>, {n} Н"),
    ("<i>x</i><sub>1</sub> + <i>x</i><sub>2</sub> = {n}", "<i>x</i><sub>1</sub> + <i>x</i><sub>2</sub> = {n}"),
    ("<font face=\"symbol\">a</font> + <font face=\"symbol\">b</font> = {n}&#176;", "α + β = {n}°"),
    ("<font color=\"navy\">y</font><sup>2</sup> = \\frac{{{n}}{4}}", "<span color=\"navy\">y</span><sup>2</sup> = {n}/4"),
]


def corpus(count):
    return [TEMPLATES[i % len(TEMPLATES)][0].replace("{n}", str(i)) for i in range(count)], \
           [TEMPLATES[i % len(TEMPLATES)][1].replace("{n}", str(i)) for i in range(count)]


def wall(command, **kw):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def loadavg():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def wall_batch_estimate(batch):
    """The one-thread batch's time, once, to size the control's work to it."""
    return batch(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--formulas", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--render", default=os.path.join(ROOT, "build/release/src/tools/tessarel-render"))
    # Pictures go to memory by default: on a disk every file's sync, not the drawing, sets
    # the pace (give --dir to measure a disk).
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--threads-only", action="store_true", help="only the batch across threads and the control")
    parser.add_argument("--memory-only", action="store_true", help="only the peak memory of batches of three lengths")
    parser.add_argument("--against", help="another build's tessarel-render, run in the same rounds at every thread count")
    args = parser.parse_args()
    if not os.path.exists(args.render):
        sys.exit(f"{args.render} is missing: build the release preset's tessarel-render first")
    if args.threads_only and args.memory_only:
        sys.exit("--threads-only and --memory-only leave nothing to measure")
    if not args.threads_only and not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing (Debian's package time): it measures the batches' peak memory")
    have_pango = shutil.which("pango-view") is not None and not args.threads_only and not args.memory_only
    load_start = loadavg()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    ours, pango = corpus(args.formulas)
    work = tempfile.mkdtemp(prefix="tessarel-batch-bench-", dir=args.dir)
    book = os.path.join(work, "book.txt")
    with open(book, "w", encoding="utf-8") as f:
        f.write("\n".join(ours) + "\n")
    big = os.path.join(work, "big.txt")
    with open(big, "w", encoding="utf-8") as f:
        for _ in range(10):
            f.write("\n".join(ours) + "\n")
    small = os.path.join(work, "small.txt")
    with open(small, "w", encoding="utf-8") as f:
        f.write("\n".join(ours[:max(1, args.formulas // 10)]) + "\n")
    os.mkdir(os.path.join(work, "out"))
    pattern = os.path.join(work, "out", "%06d.png")
    sample = max(4, args.formulas // 50)
    cores = os.cpu_count() or 1
    threads = sorted({1, 2, 4, 8, cores})

    def batch(jobs, source=book, render=None):
        return wall([render or args.render, "--batch", source, "--output-pattern", pattern, "--jobs", str(jobs), "--quiet"],
                    env=env)

    # The control: k processes at once, each hashing the same megabyte over and over (as
    # long as the one-thread batch takes), so that nothing is shared but the machine and
    # its caches are not what is measured.
    hashed = os.path.join(work, "hashed.bin")
    with open(hashed, "wb") as f:
        f.write(os.urandom(1 << 20))
    hash_repeat = 1 if args.memory_only else \
        max(1, round(100 * wall_batch_estimate(batch) / max(1e-3, wall(["sha256sum"] + [hashed] * 100))))

    def control(k):
        start = time.perf_counter()
        procs = [subprocess.Popen(["sha256sum"] + [hashed] * hash_repeat, stdout=subprocess.DEVNULL) for _ in range(k)]
        for p in procs:
            p.wait()
        return time.perf_counter() - start

    def loop_render():
        t = 0.0
        for i in range(sample):
            t += wall([args.render, "-o", os.path.join(work, "one.png"), "--", ours[i]], env=env)
        return t * args.formulas / sample

    def loop_pango():
        t = 0.0
        for i in range(sample):
            t += wall(["pango-view", "-q", "--markup", "--dpi=96", "--margin=0", "--font=Liberation Sans 11px",
                       "-o", os.path.join(work, "one-pango.png"), "-t", pango[i]])
        return t * args.formulas / sample

    vs_pango, vs_render, scaling, machine = [], [], {j: [] for j in threads}, {j: [] for j in threads}
    vs_other = {j: [] for j in threads}
    for r in range(0 if args.memory_only else args.rounds):
        contenders = [("batch", lambda: batch(1))]
        if not args.threads_only:
            contenders.append(("render loop", loop_render))
        if have_pango:
            contenders.append(("pango loop", loop_pango))
        contenders += [(f"jobs {j}", (lambda j=j: batch(j))) for j in threads if j != 1]
        contenders += [(f"control {j}", (lambda j=j: control(j))) for j in threads]
        if args.against:
            contenders += [(f"other {j}", (lambda j=j: batch(j, render=args.against))) for j in threads]
        random.shuffle(contenders)
        times = {name: fn() for name, fn in contenders}
        if have_pango:
            vs_pango.append(times["pango loop"] / times["batch"])
        if not args.threads_only:
            vs_render.append(times["render loop"] / times["batch"])
        for j in threads:
            scaling[j].append(times["batch"] / times[f"jobs {j}"] if j != 1 else 1.0)
            machine[j].append(j * times["control 1"] / times[f"control {j}"])
            if args.against:
                vs_other[j].append(times[f"other {j}"] / (times["batch"] if j == 1 else times[f"jobs {j}"]))
        print(f"round {r + 1} (load {loadavg()}): " + ", ".join(f"{k} {v:.3f} s" for k, v in sorted(times.items())),
              file=sys.stderr)

    # The peak of one batch process, as /usr/bin/time gives it: the maximum RSS that
    # getrusage gives a child of this process would also hold this Python's own, which the
    # child starts as a copy of.
    def peak(source, pipe=False, render=None):
        command = [TIME, "-f", "%M", render or args.render, "--batch", "-" if pipe else source, "--output-pattern", pattern,
                   "--jobs", "1", "--quiet"]
        with open(source, "rb") if pipe else open(os.devnull, "rb") as stdin:
            result = subprocess.run(command, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"the batch of {source} ended with status {result.returncode}: {result.stderr[-500:]}")
        return int(result.stderr.strip().splitlines()[-1])

    peaks = {"small": [], "book": [], "big": [], "big pipe": [], "other book": [], "other big": []}
    if not args.threads_only:
        for r in range(args.rounds):
            runs = [("small", lambda: peak(small)), ("book", lambda: peak(book)), ("big", lambda: peak(big)),
                    ("big pipe", lambda: peak(big, pipe=True))]
            if args.against:
                runs += [("other book", lambda: peak(book, render=args.against)),
                         ("other big", lambda: peak(big, render=args.against))]
            random.shuffle(runs)
            got = {name: fn() for name, fn in runs}
            for name, kb in got.items():
                peaks[name].append(kb)
            print(f"memory round {r + 1} (load {loadavg()}): " + ", ".join(f"{k} {v} KB" for k, v in sorted(got.items())),
                  file=sys.stderr)
    shutil.rmtree(work)

    med = statistics.median
    print(f"tessarel-render --batch, {args.formulas} formulas, {args.rounds} rounds, {cores} cores, pictures in {args.dir or 'the temporary folder'}, "
          f"load average {load_start} at the start, {loadavg()} at the end")
    print("| measure | median | goal | met |")
    print("|---|---|---|---|")
    if have_pango:
        m = med(vs_pango)
        print(f"| batch on one thread / pango-view loop (throughput) | {m:.1f} x | >= 20 x | {'yes' if m >= 20 else 'no'} |")
    if not args.threads_only and not args.memory_only:
        print(f"| batch on one thread / tessarel-render loop (throughput) | {med(vs_render):.1f} x | | |")
    for j in threads:
        if j == 1 or args.memory_only:
            continue
        m = med(scaling[j])
        goal = f">= {0.7 * j:.1f} x" if j in (4, 8) else ""
        met = ("yes" if m >= 0.7 * j else "no") if j in (4, 8) else ""
        print(f"| {j} threads / one thread (throughput; the control: {med(machine[j]):.2f} x) | {m:.2f} x | {goal} | {met} |")
    if args.against and not args.memory_only:
        for j in threads:
            print(f"| {j} thread{'s' if j > 1 else ''}: {args.against}'s time / this one's | {med(vs_other[j]):.2f} x | | |")
    if not args.threads_only:
        ratio = lambda a, b: med([x / y for x, y in zip(peaks[a], peaks[b])])
        n = args.formulas
        for a, b, what in [("big", "book", f"{10 * n} formulas / {n}"), ("big", "small", f"{10 * n} formulas / {max(1, n // 10)}"),
                           ("big pipe", "book", f"{10 * n} formulas down a pipe / {n} from a file")] + \
                ([("other big", "other book", f"{args.against}: {10 * n} formulas / {n}")] if args.against else []):
            m = ratio(a, b)
            print(f"| peak memory, {what} (max RSS, median KB {med(peaks[a])} / {med(peaks[b])}) | {m:.3f} | flat | "
                  f"{'yes' if m <= 1.05 else 'no'} |")


if __name__ == "__main__":
    main()
