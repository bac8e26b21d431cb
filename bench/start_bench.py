#!/usr/bin/env python3
"""Process start to PNG: tessarel-render builds side by side with pango-view.

    bench/start_bench.py [--rounds N] [--base NAME] NAME=PATH [NAME=PATH ...]

Every round starts each program once (every NAME=PATH given, and pango-view), in an order
shuffled anew, and takes its wall time from start to exit; the figure of each program is
the median over the rounds of its per-round ratio to pango-view, and with --base that to
the build NAME as well (the same rounds, so two builds are set against each other at the
same moments of the load). The formula is the one of
tessarel_bench's start scenario, and pango-view gets its Pango translation. Several
builds of the renderer (before and after a change) can so be set against each other under
the same load, which is printed at the start and the end.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

FORMULA = 'E=mc<sup>2</sup> + <font face="symbol">a</font><sub>i</sub> + \\frac{{1}{2}}'
# What bench/PeerMarkup.cpp makes of it.
PANGO_MARKUP = 'E=mc<sup>2</sup> + <span font_family="Standard Symbols PS [urw]">\u03b1</span><sub>i</sub> + 1/2'


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--rounds', type=int, default=60)
    parser.add_argument('--base', metavar='NAME', help='also give every ratio to this build, round by round')
    parser.add_argument('programs', nargs='+', metavar='NAME=PATH')
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='start_bench_')
    commands = {}
    for item in args.programs:
        name, _, path = item.partition('=')
        if not path:
            parser.error(f'{item}: NAME=PATH')
        commands[name] = [path, '-o', os.path.join(work, name + '.png'), FORMULA]
    commands['pango-view'] = ['pango-view', '-q', '--markup', '--dpi=96', '--margin=0',
                              '--font=Liberation Sans 11px', '-o', os.path.join(work, 'pango.png'),
                              '-t', PANGO_MARKUP]
    if args.base and args.base not in commands:
        parser.error(f'--base {args.base}: no such NAME')
    times = {name: [] for name in commands}
    print(f'load average at the start: {load()}')
    for _ in range(args.rounds):
        order = list(commands)
        random.shuffle(order)
        for name in order:
            start = time.perf_counter()
            subprocess.run(commands[name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            times[name].append(time.perf_counter() - start)
    print(f'{args.rounds} rounds, wall time from start to exit; ratio: median of the per-round ratios (smallest-largest)')
    for name, t in times.items():
        ratios = [a / b for a, b in zip(t, times['pango-view'])]
        line = (f'  {name:<12} {statistics.median(t) * 1e3:7.2f} ms   / pango-view: '
                f'{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})')
        if args.base:
            to_base = [a / b for a, b in zip(t, times[args.base])]
            line += f'   / {args.base}: {statistics.median(to_base):.3f}'
        print(line)
    print(f'load average at the end: {load()}')
    for name in commands:
        try:
            os.remove(os.path.join(work, ('pango' if name == 'pango-view' else name) + '.png'))
        except OSError:
            pass
    os.rmdir(work)
    return 0


if __name__ == '__main__':
    sys.exit(main())
