// The text of tessarel-render --help. The manual page tessarel-render(1) is made from it
// at build time (make_manpage.cpp), so the two never disagree.
//
// Its shape is what the page maker reads: a "Usage:" line, paragraphs, headings that end
// in ":" at the left edge, options indented by two spaces with their text from column 23,
// and continuation lines indented further.

#include "RenderOptions.h"

// Hands out the command's whole help text as one constant, null-terminated string. Nothing is
// computed or filled in at run time: the call returns a pointer to a literal with static storage,
// so it cannot fail, gives the same text on every call, stays valid until the program ends and
// must not be freed or written to. The defaults and limits in it, such as code page 1251 or the
// range 1 to 1024 for --jobs, are therefore plain words tied to no constant, and a change to the
// option handling reaches the reader only when the text is edited too.
const char* RenderUsage()
{
    // A raw literal, so \frac, \sqrt and the quotes of the JSON samples stand as they print,
    // without escapes. It ends at the first closing bracket directly followed by a double quote:
    // (default "MS Sans Serif") has them the other way round and is harmless, but a quoted closing
    // bracket would cut the text short unless the literal gets a delimiter. Text starts right
    // after the opening bracket, so no blank line precedes "Usage:", and ends with a line break.
    // Indentation is output: --raw fills columns 3 to 7, then 15 blanks lead to column 23. The %d
    // and %05d make it unfit as a printf format.
    return R"(Usage: tessarel-render [options] MARKUP...

Draws formatted-text mark-up as the TTessarel label draws it. Each MARKUP becomes in
turn the caption of the same label and is followed by one painting call, so that
what one caption leaves behind can be seen in the next. With no MARKUP and no
--file, standard input is read as one caption.

Mark-up: <b> <i> <u> <sup> <sub>, <font size="12" face="Arial" color="#0000ff">,
any </...> to close, &#N; for the byte N, \frac{{numerator}{denominator}}.
&#N; stands for the byte N mod 256 of the code page, not for the Unicode
character N: a reference above 255 draws another character, and a warning says
so on standard error. Greek letters are Latin letters in the Symbol face:
<font face="symbol">a</font> draws an alpha.

Input:
  --raw               take the caption bytes as they are, already in the ANSI code
                      page. Without it text is UTF-8 and is converted to the code
                      page; a character the code page has no byte for is an error.
                      A byte-order mark at the start is skipped.
  --file PATH         read one caption from PATH (may be repeated; captions keep
                      their order on the command line). One line break at the end
                      of a file or of standard input is dropped. A file or standard
                      input longer than 256 MB is refused.
  --codepage N        the ANSI code page of the captions (default 1251)
  --utf8              the captions are UTF-8 and stay so: drawn as Unicode text,
                      &#N; standing for the Unicode character N (no warning)
  --                  what follows is MARKUP, even when it begins with "-"

Label:
  --font NAME         the font face (default "MS Sans Serif")
  --font-height N     the font height in pixels, from -1000000 to -1 or from 1
                      to 1000000: negative for the character height, positive
                      for the cell height (the character height whose cell,
                      ascent and descent, comes closest to N without exceeding
                      it) (default -11)
  --color C           the font colour (default windowtext)
  --background C      the label colour (default btnface)
                      C as a font tag's color attribute writes it: "#" and
                      hexadecimal digits with red in the low byte (#0000ff is red),
                      or a colour name without "cl" (red, navy, btnface, ...)
  --transparent       do not fill the label with its colour
  --typeset T         classic (default) or fine: one base line, centred fractions,
                      the label as large as its ink at every --scale
  --syntax S          classic (default) or structured: braces balance, so
                      fractions nest; \sqrt, \root, accents, \sum and other
                      limits, \left( ... \right), stacked scripts, &alpha; and
                      other named references; set as --typeset fine sets it
  --dpi N             pixels per inch of the fonts, from 1 to 10000 (default 96);
                      it changes the layout, since font sizes become pixels by it
  --size WxH          a fixed label size, each side from 1 to 16777215; turns
                      auto-size off (by default the label takes the size of what
                      it drew)

Output:
  -o FILE.png         write the last caption's picture at the label's size; the
  -o FILE.svg         picture is painted once more at the size its captions left.
  -o FILE.pdf         The file is written beside FILE and renamed over it, so a
                      failed run leaves an existing FILE as it was; a caption that
                      fails to draw writes no picture. A PNG may be at most 32767
                      pixels a side and 256 megapixels, a PDF page 14400 points
                      (200 inches) a side; an SVG has no such bound.
  -o -                write the picture to standard output, in the --format given
  --format F          png, svg or pdf: the picture's format (by default the ending
                      of FILE)
  --svg-text=paths    write every run of an SVG as outlines, so that it looks the
                      same without the fonts (default --svg-text=text: every
                      character or cluster as text at the place the PNG draws it,
                      in the face it is drawn from, with a generic family after
                      it; glyphs no face shows as text, such as the Symbol face's
                      Greek or joined Arabic letters, as outlines under their
                      characters, which are invisible)
  --scale F           a device pixel ratio from 0.25 to 16 (default 1): the same
                      layout in logical pixels, drawn F times finer; a PNG's
                      resolution tag is F times the --dpi, an SVG's width and
                      height are F times its view box (a PDF is drawn in vectors
                      and is not changed by it)
  --fit               make the picture the union of the label and every pixel of
                      ink (a superscript above the label's top, an italic overhang)
  --padding N         N pixels (0 to 10000) of the label's colour around the
                      picture (default 0)
  --trace             write, for every caption, one JSON object a line, in drawing
                      order of its painting call:
                        {"op":"caption","index":0}
                        {"op":"text","x":0,"y":1,"end":18,"text":"abc",
                         "bytes":"616263","font":{"name":"MS Sans Serif",
                         "height":-11,"size":8,"style":[],"color":"system:8"}}
                        {"op":"line","from":[0,17],"to":[6,17],"color":"system:8"}
                        {"op":"bar","rect":[20,12,34,13],"color":"system:8"}
                          (a fraction bar of --typeset fine: left, top, right,
                          bottom)
                        {"op":"radical","rect":[0,2,40,30],"covers":[17,6,37,30],
                         "bar":2,"color":"system:8"}
                        {"op":"accent","kind":"vec","rect":[3,0,15,5],
                         "color":"system:8"}
                        {"op":"delimiter","text":"(","rect":[0,0,8,30],
                         "color":"system:8"}
                        {"op":"operator","kind":"sum","rect":[2,4,28,32],
                         "color":"system:8"}
                          (--syntax structured: a radical sign with its vinculum,
                          from the sign's left to the vinculum's end and from its
                          top to the sign's bottom, "covers" what stands under it
                          and "bar" the vinculum's thickness; an accent ("vec",
                          "bar", "hat", "dot", "ddot") by its ink; a growing
                          bracket by its glyph's cell; the sign of a sum or a
                          product ("sum", "prod") by its box; each in place of the
                          lines, bars or text that draw it)
                        {"op":"size","width":18,"height":18}
                      "end" is the pen's X after the text, "text" the bytes as the
                      font shows them, "style" a list of "bold", "italic",
                      "underline", "strikeout", a colour "#rrggbb" (red first),
                      "system:N", "none" or "default". A caption whose pass raised
                      ends with {"op":"error","class":"EConvertError","message":...}
                      in place of its size, and the next caption is drawn. With
                      --fit the size object also holds "ink":{"left":L,"top":T,
                      "right":R,"bottom":B}, the box of every pixel of ink in label
                      pixels (right and bottom excluded), or "ink":null.
  --metrics mono:N    every byte N pixels wide (N from 1 to 10000), heights as the
                      fonts give them, so that a trace is the same on every machine

Batch:
  --batch FILE        draw every formula of FILE (- for standard input), one a
                      line, each into a picture file of its own, with the other
                      options of the command line; no MARKUP, --file, -o or
                      --trace beside it. Every picture is the bytes a run of its
                      own with the same options writes. A formula that fails
                      writes no file; its line number and message go to standard
                      error and the others are drawn all the same. FILE is read
                      as the formulas are drawn (a pipe may feed them as it goes):
                      a formula may be up to 256 MB, the input any length.
  -0, --null          formulas end at NUL bytes, not at line breaks
  --jsonl             each line is a JSON object (also for a FILE ending in
                      .jsonl): "markup", "output" (the picture's file) and any
                      long option without its dashes, with its value or true:
                        {"markup":"x<sup>2</sup>","output":"x.png",
                         "typeset":"fine","scale":2,"font-height":-24}
                      --codepage and --dpi hold for the whole batch
  --output-pattern P  the file of each formula without an "output": P with %d
                      (or %5d, %05d) replaced by the number of its line, from 1
                      (blank lines are counted but draw nothing)
  --jobs N            N threads, from 1 to 1024 (default: one a core)
  --quiet             no progress line (it is shown only on a terminal: done of
                      the total and the time left, or done and the rate while
                      reading a pipe)

  -h, --help          show this text
  --version           show the program's version

Exit status: 0 when every caption drew; 1 when a drawing pass raised an error
(its message also goes to standard error); 2 for a usage or input error, or when
an input or output file cannot be read or written (the message gives the
system's reason). A batch: 2 when a picture could not be written or its input
could not be read to the end, else 1 when a formula failed.

Environment:
With QT_QPA_PLATFORM unset or "offscreen" the renderer draws on a platform of its
own, linked into the program, which loads no Qt plugin and draws what Qt's
offscreen platform draws; another name takes Qt's plugin of that name.
TESSAREL_RENDER_QT_PLATFORM=1 takes Qt's offscreen plugin all the same.
)";
}
