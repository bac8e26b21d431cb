#!/usr/bin/env python3
"""How the time of tessarel-render --utf8 grows with the caption, picture by picture.

    bench/utf8_picture_scaling.py [--sizes 10000,100000,1000000] [--rounds R]
                                  [--formats svg,png,pdf] [--scripts NAME,...] [--render PATH]
                                  [--against PATH]

Captions of each size (in characters) in each script (UTF-8; cp1255: code page 1255
bytes, which Qt shapes as one string) are drawn into an SVG, a PNG and a PDF
(the PNG and PDF at a fixed label size, --size 800x40, since their pages are bounded; the
whole caption is still laid out and measured). Every round runs each contender once, in a
new random order, in one process of its own each; a run that takes longer than --timeout
seconds counts as that long. The figures, for each script and format:
  * the median over rounds of the time per 1,000 characters at each size;
  * the growth from each size to the next: the median over rounds of the per-round ratio
    (time per character at the larger size) / (time per character at the smaller one),
    1.0 for a time linear in the caption (below 1 where the start of the process, about
    0.2 s, still weighs on the smaller size);
  * with --against OTHER (another build of tessarel-render, run as a contender of its own
    in the same rounds): the median over rounds of the per-round ratio OTHER / this one.
Build first (cmake --preset release && cmake --build --preset release --target
tessarel-render, or the default preset); the machine's load is printed with the table.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Pieces repeated to the size asked for: words of each script with their spaces.
SCRIPTS = {
    "cyrillic": "Жизнь прекрасна и удивительна ",
    "greek-marks": "α\u0301β\u0308γ δε\u0313 ζη\u0342 ",
    "hebrew": "שָׁלוֹם עוֹלָם ",
    "mixed": "Жизнь αβγ\u0301 e\u0301 שָׁלוֹם abc سلام ",
}
# Captions of a code page Qt shapes as one string, not in pieces (--raw --codepage N).
CODE_PAGES = {
    "cp1255": ("שָׁלוֹם עוֹלָם ", "cp1255", 1255),
}


def caption(piece, size):
    return (piece * (size // len(piece) + 1))[:size]


def find_render(path):
    if path:
        return path
    for preset in ("release", "default"):
        candidate = os.path.join(ROOT, "build", preset, "src", "tools", "tessarel-render")
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit("utf8_picture_scaling.py: no tessarel-render built (give --render PATH)")


def run_once(render, caption_file, fmt, out_dir, timeout, code_page=None):
    out = os.path.join(out_dir, "picture." + fmt)
    encoding = ["--raw", "--codepage", str(code_page)] if code_page else ["--utf8"]
    args = [render] + encoding + ["--file", caption_file, "-o", out]
    if fmt != "svg":
        args[1:1] = ["--size", "800x40"]
    start = time.perf_counter()
    try:
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("utf8_picture_scaling.py: %s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    except subprocess.TimeoutExpired:
        seconds = float(timeout)
    if os.path.exists(out):
        os.remove(out)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--formats", default="svg,png,pdf")
    parser.add_argument("--scripts", default=",".join(SCRIPTS),
                        help="of %s" % ", ".join(list(SCRIPTS) + list(CODE_PAGES)))
    parser.add_argument("--render")
    parser.add_argument("--against", help="another tessarel-render to run side by side")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--dir", help="where pictures are written (default /dev/shm)")
    options = parser.parse_args()

    render = find_render(options.render)
    sizes = [int(s) for s in options.sizes.split(",")]
    formats = options.formats.split(",")
    scripts = options.scripts.split(",")
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    base = options.dir or ("/dev/shm" if os.path.isdir("/dev/shm") else None)

    with tempfile.TemporaryDirectory(dir=base) as work:
        files = {}
        for name in scripts:
            for size in sizes:
                path = os.path.join(work, "%s-%d.txt" % (name, size))
                if name in CODE_PAGES:
                    piece, codec, _ = CODE_PAGES[name]
                    with open(path, "wb") as f:
                        f.write(caption(piece, size).encode(codec))
                else:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(caption(SCRIPTS[name], size))
                files[name, size] = path
        binaries = [render] + ([options.against] if options.against else [])
        contenders = [(name, size, fmt, b) for name in scripts for size in sizes for fmt in formats
                      for b in range(len(binaries))]
        runs = {c: [] for c in contenders}
        for r in range(options.rounds):
            order = contenders[:]
            random.shuffle(order)
            for c in order:
                name, size, fmt, b = c
                code_page = CODE_PAGES[name][2] if name in CODE_PAGES else None
                runs[c].append(run_once(binaries[b], files[name, size], fmt, work, options.timeout, code_page))
            print("round %d of %d done" % (r + 1, options.rounds), file=sys.stderr)

    print("tessarel-render %s, load average %s" % (render, " ".join(open("/proc/loadavg").read().split()[:3])))
    header = "%-12s %-4s" % ("script", "fmt") + "".join("  %12s" % ("ms/1K @%d" % s) for s in sizes)
    header += "".join("  %14s" % ("growth %dx" % (sizes[i + 1] // sizes[i])) for i in range(len(sizes) - 1))
    if options.against:
        header += "".join("  %12s" % ("other/this@%d" % s) for s in sizes)
    print(header)
    times = {(n, s, f): runs[n, s, f, 0] for n in scripts for s in sizes for f in formats}
    for name in scripts:
        for fmt in formats:
            row = "%-12s %-4s" % (name, fmt)
            for size in sizes:
                row += "  %12.2f" % (statistics.median(times[name, size, fmt]) * 1e6 / size)
            for i in range(len(sizes) - 1):
                small, large = sizes[i], sizes[i + 1]
                ratios = [(tl / large) / (ts / small) for ts, tl in zip(times[name, small, fmt], times[name, large, fmt])]
                row += "  %14.2f" % statistics.median(ratios)
            if options.against:
                for size in sizes:
                    ratios = [o / t for t, o in zip(runs[name, size, fmt, 0], runs[name, size, fmt, 1])]
                    row += "  %12.2f" % statistics.median(ratios)
            print(row)


if __name__ == "__main__":
    main()
