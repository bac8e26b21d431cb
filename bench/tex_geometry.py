#!/usr/bin/env python3
"""Boxes of structured formulas beside TeX's: width and height (ascent plus descent) of
each, in ems, drawn by tessarel-render --syntax structured in Latin Modern Roman at 100
pixels an em, and by plain TeX (cmr10, display style, where an em is 10 pt).

    bench/tex_geometry.py [RENDERER]     (default build/release/src/tools/tessarel-render)

Prints one row a formula and the ratio of each side to TeX's; needs tex on the PATH."""
import json, os, re, subprocess, sys, tempfile

FORMULAS = [
    ("fraction", r"\frac{{<i>a</i>}{<i>b</i>}}", r"\frac ab"),
    ("nested fraction", r"\frac{{1}{1+\frac{{1}{<i>x</i>}}}}", r"\frac1{1+\frac1x}"),
    ("three deep", r"\frac{{\frac{{\frac{{<i>a</i>}{<i>b</i>}}}{<i>c</i>}}}{<i>d</i>}}", r"\frac{\frac{\frac ab}c}d"),
    ("square root", r"\sqrt{{<i>x</i>}}", r"\sqrt x"),
    ("root over fraction", r"\sqrt{{\frac{{<i>a</i>}{<i>b</i>}}}}", r"\sqrt{\frac ab}"),
    ("cube root", r"\root{{3}{<i>x</i>}}", r"\root 3\of x"),
    ("root of a sum", r"\sqrt{{<i>b</i><sup>2</sup>-4<i>ac</i>}}", r"\sqrt{b^2-4ac}"),
    ("vector", r"\vec{{<i>v</i>}}", r"\vec v"),
    ("bar", r"\bar{{<i>x</i>}}", r"\bar x"),
    ("hat", r"\hat{{<i>a</i>}}", r"\hat a"),
    ("dot", r"\dot{{<i>x</i>}}", r"\dot x"),
    ("sum with limits", r"\sum{{<i>i</i>=1}{<i>n</i>}}", r"\sum_{i=1}^n"),
    ("product with limits", r"\prod{{<i>k</i>=1}{<i>n</i>}}", r"\prod_{k=1}^n"),
    ("integral with limits", r"\int{{0}{1}}", r"\int_0^1"),
    ("limit", r"\lim{{<i>x</i>\to 0}}", r"\lim_{x\to0}"),
    ("parentheses round a fraction", r"\left(\frac{{1}{2}}\right)", r"\left(\frac12\right)"),
    ("brackets round a fraction", r"\left[\frac{{<i>a</i>+<i>b</i>}{2}}\right]", r"\left[\frac{a+b}2\right]"),
    ("stacked scripts", r"<i>x</i><sub>1</sub><sup>2</sup>", r"x_1^2"),
    ("fraction in a superscript", r"<i>x</i><sup>\frac{{1}{2}}</sup>", r"x^{\frac12}"),
    ("superscript", r"<i>e</i><sup>2</sup>", r"e^2"),
    ("subscript", r"<i>a</i><sub><i>i</i></sub>", r"a_i"),
]

EM_PX = 100


def tex_boxes():
    body = [r"\def\frac#1#2{{#1\over#2}}"]
    for name, _, tex in FORMULAS:
        body.append(r"\setbox0\hbox{$\displaystyle %s$}\message{BOX \the\wd0 \the\ht0 \the\dp0}" % tex)
    body.append(r"\bye")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "f.tex")
        open(path, "w").write("\n".join(body) + "\n")
        subprocess.run(["tex", "-interaction=batchmode", "f.tex"], cwd=d, capture_output=True)
        log = open(os.path.join(d, "f.log")).read().replace("\n", "")
    out = []
    for w, h, dp in re.findall(r"BOX ([-\d.]+)pt ?([-\d.]+)pt ?([-\d.]+)pt", log):
        out.append((float(w) / 10, (float(h) + float(dp)) / 10))
    return out


def ours(renderer):
    out = []
    for name, markup, _ in FORMULAS:
        run = subprocess.run([renderer, "--utf8", "--syntax", "structured", "--font", "Latin Modern Roman",
                              "--font-height", str(-EM_PX), "--trace", "--", markup],
                             capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        size = [json.loads(l) for l in run.stdout.splitlines() if '"op":"size"' in l][-1]
        out.append((size["width"] / EM_PX, size["height"] / EM_PX))
    return out


def main():
    renderer = sys.argv[1] if len(sys.argv) > 1 else "build/release/src/tools/tessarel-render"
    tex, mine = tex_boxes(), ours(renderer)
    print(f"{'formula':30} {'TeX w':>6} {'ours w':>6} {'ratio':>6}   {'TeX h':>6} {'ours h':>6} {'ratio':>6}")
    for (name, _, _), (tw, th), (ow, oh) in zip(FORMULAS, tex, mine):
        print(f"{name:30} {tw:6.2f} {ow:6.2f} {ow / tw:6.2f}   {th:6.2f} {oh:6.2f} {oh / th:6.2f}")


if __name__ == "__main__":
    main()
