#!/usr/bin/env python3
"""Structured formulas beside TeX, as a reader sees them: the box of each formula's ink
(width, and height above plus below the base line) in ems of the text, drawn by
tessarel-render --syntax structured in Latin Modern Roman (the serif face), and by latex
in Computer Modern (display style) through dvipng, both at 1x and 2x.

    bench/tex_geometry.py [RENDERER]     (default build/default/src/tools/tessarel-render)

Our mark-up writes a letter italic as <i>x</i>, which draws the face's text italic; TeX
sets a letter in math italic, another glyph (its x is 0.57 em wide, the text italic's
0.45). So each formula is set by TeX twice: as written ("math it") and with each such
letter as \mathit{x} ("text it", the same glyphs as ours). Each formula follows a red H,
whose ink's bottom is the base line on both sides; the formula's ink is black. Prints one
row a formula and scale: the width and the height of TeX's ink (math italic, text
italic) and of ours, ours / TeX's for both, the ink above the base line (in pixels), the
worst ratios at the end; also whether --fit --padding 0 left any ink outside the label.
Needs texlive-latex-base (with fix-cm and color) and dvipng."""
import json, os, re, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tex_peer import read_png, extent  # noqa: E402

# (name, our mark-up, TeX)
FORMULAS = [
    ("fraction", r"\frac{{<i>a</i>}{<i>b</i>}}", r"\frac ab"),
    # TeX spaces a binary plus or minus by itself; our mark-up says it with blanks.
    ("nested fraction", r"\frac{{1}{1 + \frac{{1}{<i>x</i>}}}}", r"\frac1{1+\frac1x}"),
    ("three deep", r"\frac{{\frac{{\frac{{<i>a</i>}{<i>b</i>}}}{<i>c</i>}}}{<i>d</i>}}", r"\frac{\frac{\frac ab}c}d"),
    ("square root", r"\sqrt{{<i>x</i>}}", r"\sqrt x"),
    ("root over fraction", r"\sqrt{{\frac{{<i>a</i>}{<i>b</i>}}}}", r"\sqrt{\frac ab}"),
    ("cube root", r"\root{{3}{<i>x</i>}}", r"\sqrt[3]x"),
    ("root of a sum", r"\sqrt{{<i>b</i><sup>2</sup> &minus; 4<i>ac</i>}}", r"\sqrt{b^2-4ac}"),
    ("vector", r"\vec{{<i>v</i>}}", r"\vec v"),
    ("bar", r"\bar{{<i>x</i>}}", r"\bar x"),
    ("hat", r"\hat{{<i>a</i>}}", r"\hat a"),
    ("dot", r"\dot{{<i>x</i>}}", r"\dot x"),
    ("two dots", r"\ddot{{<i>x</i>}}", r"\ddot x"),
    ("sum with limits", r"\sum{{<i>i</i>=1}{<i>n</i>}}", r"\sum_{i=1}^n"),
    ("product with limits", r"\prod{{<i>k</i>=1}{<i>n</i>}}", r"\prod_{k=1}^n"),
    ("integral with limits", r"\int{{0}{1}}", r"\int_0^1"),
    ("limit", r"\lim{{<i>x</i>\to 0}}", r"\lim_{x\to0}"),
    ("parentheses round a fraction", r"\left(\frac{{1}{2}}\right)", r"\left(\frac12\right)"),
    ("brackets round a fraction", r"\left[\frac{{<i>a</i> + <i>b</i>}{2}}\right]", r"\left[\frac{a+b}2\right]"),
    ("bars round a fraction", r"\left|\frac{{<i>a</i>}{<i>b</i>}}\right|", r"\left|\frac ab\right|"),
    ("stacked scripts", r"<i>x</i><sub>1</sub><sup>2</sup>", r"x_1^2"),
    ("fraction in a superscript", r"<i>x</i><sup>\frac{{1}{2}}</sup>", r"x^{\frac12}"),
    ("superscript", r"<i>e</i><sup>2</sup>", r"e^2"),
    ("subscript", r"<i>a</i><sub><i>i</i></sub>", r"a_i"),
]

def text_italic(tex):
    """TeX's formula with each letter in \mathit (a command's own letters stay)."""
    return re.sub(r"\\[A-Za-z]+|[A-Za-z]",
                  lambda m: m.group(0) if m.group(0).startswith("\\") else "{\\mathit{%s}}" % m.group(0), tex)


def italic_letters(markup):
    return sum(len(re.findall("[A-Za-z]", piece)) for piece in re.findall("<i>(.*?)</i>", markup))


# Every letter TeX sets is one our mark-up writes in <i>, so both italics stand for ours.
for _name, _markup, _tex in FORMULAS:
    assert italic_letters(_markup) == len(re.findall(r"\\mathit", text_italic(_tex))), _name

EM_PX = 20          # our font's em in label pixels
TEX_POINTS = 10     # TeX's text size, drawn at a resolution that makes its em EM_PX pixels
SCALES = (1, 2)


def tex_picture(body, dpi, folder):
    tex = os.path.join(folder, "f.tex")
    with open(tex, "w") as f:
        f.write("\\documentclass{article}\\usepackage{fix-cm}\\usepackage{color}\\pagestyle{empty}"
                "\\begin{document}\\fontsize{%d}{%d}\\selectfont %s\\end{document}\n"
                % (TEX_POINTS, TEX_POINTS * 5 // 4, body))
    subprocess.run(["latex", "-interaction=nonstopmode", "-output-directory", folder, tex], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    png = os.path.join(folder, "f.png")
    subprocess.run(["dvipng", "-q", "-D", str(dpi), "-T", "tight", "-bg", "White", "-o", png,
                    os.path.join(folder, "f.dvi")], check=True, stdout=subprocess.DEVNULL)
    return read_png(png)


def our_picture(renderer, markup, scale, folder):
    png = os.path.join(folder, "ours.png")
    run = subprocess.run([renderer, "--utf8", "--syntax", "structured", "--font", "Latin Modern Roman",
                          "--font-height", str(-EM_PX), "--color", "black", "--background", "white",
                          "--scale", str(scale), "--fit", "--padding", "0", "--trace", "-o", png, "--",
                          '<font color="red">H</font> ' + markup],
                         capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if run.returncode != 0:
        raise SystemExit("%s: %s" % (markup, run.stderr.strip()))
    size = [json.loads(l) for l in run.stdout.splitlines() if '"op":"size"' in l][-1]
    ink = size.get("ink")
    inside = ink is None or (ink["left"] >= 0 and ink["top"] >= 0 and ink["right"] <= size["width"]
                             and ink["bottom"] <= size["height"])
    return read_png(png), inside


def measure(rows, em):
    """Width, height, above and below the base line of the black ink, in ems."""
    h = extent(rows, "red")
    f = extent(rows, "black", 64)
    base = h[3]
    return ((f[2] - f[0]) / em, (f[3] - f[1]) / em, (base - f[1]) / em, (f[3] - base) / em)


def main():
    renderer = sys.argv[1] if len(sys.argv) > 1 else "build/default/src/tools/tessarel-render"
    dpi = round(EM_PX * 72.27 / TEX_POINTS)
    tex_em = TEX_POINTS * dpi / 72.27
    print("%-30s %-3s %21s %6s %6s   %21s %6s %6s   %16s  %s" % (
        "", "", "width: TeX math/text", "ours", "ratios", "height: TeX math/text", "ours", "ratios",
        "up: TeX m/t ours", "fit"))
    worst = {key: [9, 0] for key in ("wm", "wt", "hm", "ht")}

    def note(key, ratio):
        worst[key] = [min(worst[key][0], ratio), max(worst[key][1], ratio)]

    with tempfile.TemporaryDirectory() as folder:
        for name, markup, tex in FORMULAS:
            for scale in SCALES:
                t = [measure(tex_picture("${\\color{red}H}\\ \\displaystyle %s$" % body, dpi * scale, folder),
                             tex_em * scale) for body in (tex, text_italic(tex))]
                rows, inside = our_picture(renderer, markup, scale, folder)
                o = measure(rows, EM_PX * scale)
                rw = [o[0] / side[0] for side in t]
                rh = [o[1] / side[1] for side in t]
                note("wm", rw[0]), note("wt", rw[1]), note("hm", rh[0]), note("ht", rh[1])
                print("%-30s %dx  %10.2f %10.2f %6.2f %6.2f %5.2f   %10.2f %10.2f %6.2f %6.2f %5.2f   %5.1f %5.1f %5.1f  %s" % (
                    name, scale, t[0][0], t[1][0], o[0], rw[0], rw[1], t[0][1], t[1][1], o[1], rh[0], rh[1],
                    t[0][2] * EM_PX * scale, t[1][2] * EM_PX * scale, o[2] * EM_PX * scale,
                    "ok" if inside else "CUT"))
    for key, what in (("wm", "widths, math italic"), ("wt", "widths, text italic"),
                      ("hm", "heights, math italic"), ("ht", "heights, text italic")):
        print("%-21s %.2f-%.2f of TeX's" % (what, worst[key][0], worst[key][1]))


if __name__ == "__main__":
    main()
