#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/seeds/<target>/ from the examples
the project already uses: the string literals of the unit-test tables and the README's
mark-up. Run it again when those change; the seeds are kept in the repository."""
import hashlib
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", '"': b'"', "\\": b"\\", "'": b"'"}


def decode(body):
    out, i = bytearray(), 0
    raw = body.encode("utf-8")
    while i < len(raw):
        c = raw[i:i + 1]
        if c != b"\\":
            out += c
            i += 1
            continue
        e = chr(raw[i + 1])
        if e == "x":
            j = i + 2
            while j < len(raw) and chr(raw[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i + 2:j], 16) & 0xFF)
            i = j
        else:
            out += ESCAPES.get(e, e.encode())
            i += 2
    return bytes(out)


def literals(paths):
    found = []
    for path in paths:
        text = path.read_text(encoding="utf-8")
        text = re.sub(r"^\s*#include.*$", "", text, flags=re.M)
        for m in LITERAL.finditer(text):
            found.append(decode(m.group(1)))
    return found


def readme_markup():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = [line.strip().encode("cp1251", "replace") for line in text.splitlines() if line.startswith("    ") and "<" in line]
    found += [m.group(1).encode("cp1251", "replace") for m in re.finditer(r"`([^`]*[<&\\][^`]*)`", text)]
    return found


def write(target, items):
    folder = SEEDS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for item in sorted(set(items)):
        (folder / hashlib.sha1(item).hexdigest()).write_bytes(item)
    print(f"{target}: {len(set(items))} seeds")


def main():
    unit = ROOT / "tests" / "unit"
    markup = literals(sorted(unit.glob("tessarel_*.cpp"))) + readme_markup()
    markup = [m for m in markup if m and not re.fullmatch(rb"[A-Za-z_ ]*[A-Za-z_]", m) or m in (b"abc", b"x")]
    # A few passes in a row on one label: the captions of each table, joined by the separator.
    runs = [b"\0".join(markup[i:i + 4]) for i in range(0, len(markup), 4)]
    write("fuzz_tessarel", [bytes([0]) + m for m in markup] + [bytes([1]) + m for m in markup] + [bytes([2]) + r for r in runs])

    numbers = literals([unit / "rtl_strtoint.cpp", unit / "graphics_color.cpp"])
    write("fuzz_conversions", [n for n in numbers if len(n) < 64] + [b"clRed", b"clbtnface", b"$ff000000", b"-$80000000"])

    write("fuzz_tag_balance", markup + [b"<b>></", b"<>", b"<></>", b"x<", b"a > b", b"a < b", b"</b>x<b>"])

    ini = [b"[test]\ns0=abc\ns1=<b>x</b>\n", b"[other]\nk=v\n\n[TEST]\nS0=\\frac{{1}{2}}\nS2=gap\n",
           b"; comment\n[test]\r\ns0=a\r\ns1=\r\nextra=1\r\n[x]\r\ny=z\r\n", b"[test]\ns0=\"quoted\"\ns1=  blanks  \n",
           b"[test]\ns0=" + "Формула".encode("cp1251") + b"\n[a]\n[b]\nc\n", b"s0=outside\n[test]\ns1=x\ns0=y\n"]
    ini += [b"[test]\n" + b"".join(b"s%d=%s\n" % (i, m) for i, m in enumerate(markup[j:j + 5]) if b"\n" not in m)
            for j in range(0, len(markup), 25)]
    write("fuzz_inifile", ini)


if __name__ == "__main__":
    main()
