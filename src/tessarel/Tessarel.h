#pragma once
// TTessarel: a label whose caption is one line of formatted-text mark-up.
//
//   plain text            written in the current font, character references "&#N;"
//                         standing for the byte N mod 256 (in a UTF-8 caption: for the
//                         Unicode character N)
//   <b> <i> <u>           bold, italic, underline added to the current font
//   <sup> <sub>           two-thirds size, raised or lowered
//   <font size="12" face="Arial" color="#0000ff">   absolute size, face, colour
//   </...>                any closing tag: back to the font before the last opening tag
//   \frac{{num}{den}}     a built-up fraction with a bar
//
// Every drawing pass starts afresh from the label's Font at (0, 1); with AutoSize on the
// label takes the width and one and a half times the height of what the pass drew (with
// tsFine: exactly the box of what it drew).
//
// A pass walks the caption once and keeps what it found (runs of text with their fonts,
// positions and advances, and bars) as a layout; the canvas is then drawn from that
// layout. The layout of the last pass that succeeded is kept and drawn again as long as
// the caption, the label's font, the typesetting and the canvas's metrics stay the same.
//
// Typesetting tsFine sets the same runs, in the same faces and styles, with other
// positions: one base line for the whole caption, scripts raised and lowered by a share
// of the font they follow and set at 0.7 (then 0.5) of the line's size, fractions centred
// by ink on a bar at the face's math axis, one underline per underlined stretch, kerned
// runs, and auto-size that takes exactly the box of what was drawn, ink included.
//
// The caption is ANSI bytes (SetCaption) or, after setMarkup, UTF-8 (CaptionEncoding):
// the same mark-up either way, since every tag and construct is ASCII; UTF-8 runs are
// drawn as Unicode text, a Symbol face still showing its Latin letters as Greek.
//
// Errors: SetCaption and setMarkup raise the error of their measuring call (an
// EConvertError for a bad number, an ERangeError, ...) to the caller, as every setter of
// the label does, unless ErrorMode is emShow. Errors of paints and of events never reach
// Qt's event loop: see TCustomLabel (errorOccurred, qWarning, the application's handler).

#include <memory>
#include <string_view>

#include "tessarel/Global.h"
#include "tessarel/controls/Label.h"

namespace tessarel {

class TFormulaEngine;

enum class TTypesetting : std::uint8_t { tsClassic, tsFine };
// How the mark-up is read: sxClassic as it always was; sxStructured with balanced braces,
// nesting constructs, roots, accents, limits, growing brackets, stacked scripts and named
// references, set with the fine typesetting.
enum class TSyntax : std::uint8_t { sxClassic, sxStructured };

class TESSAREL_EXPORT TTessarel : public TLabel {
    // Its own class name in Qt's meta-object system: Designer writes it into forms.
    Q_OBJECT
    // The caption as Unicode mark-up, for Designer and style sheets; a write that fails
    // reports its error (errorOccurred) instead of raising it.
    Q_PROPERTY(QString markup READ markup WRITE SetUnicodeCaptionProperty)
    // For Designer files and embedders: 0 classic, 1 fine.
    Q_PROPERTY(int typesetting READ TypesettingProperty WRITE SetTypesettingProperty)
    // 0 classic, 1 structured.
    Q_PROPERTY(int syntax READ SyntaxProperty WRITE SetSyntaxProperty)
public:
    // A plain QWidget owner is also the label's parent (it shows there at once); a form
    // owner keeps the platform's rule: the label has no parent until SetParent.
    explicit TTessarel(QWidget* owner = nullptr);
    ~TTessarel() override;

    // The caption as Unicode mark-up: stored as UTF-8, CaptionEncoding becomes UTF-8.
    // Raises as SetCaption does.
    void setMarkup(const QString& markup) { SetUnicodeCaption(markup); }
    QString markup() const { return UnicodeCaption(); }

    // The colour of a font tag's color attribute value (already lower-cased): "#" and
    // hexadecimal digits with red in the low byte, or a colour identifier without its
    // "cl". EConvertError otherwise.
    static TColor ColorAttribute(std::string_view value);

    // How runs are placed; tsClassic by default. The runs, their fonts and every error
    // are the same in both.
    TTypesetting Typesetting() const { return FTypesetting; }
    void SetTypesetting(TTypesetting value);

    int TypesettingProperty() const { return static_cast<int>(FTypesetting); }
    // ERangeError (through the application's handler) for a value other than 0 or 1.
    void SetTypesettingProperty(int value);

    // How the caption is read; sxClassic by default. sxStructured sets it as tsFine does,
    // whatever Typesetting says.
    TSyntax Syntax() const { return FSyntax; }
    void SetSyntax(TSyntax value);
    int SyntaxProperty() const { return static_cast<int>(FSyntax); }
    // ERangeError (through the application's handler) for a value other than 0 or 1.
    void SetSyntaxProperty(int value);

protected:
    void DoDrawText(TRect& rect, std::uint32_t flags) override;

private:
    TTypesetting FTypesetting = TTypesetting::tsClassic;
    TSyntax FSyntax = TSyntax::sxClassic;
    // The drawing pass: walk, layout (kept between passes), placement and replay.
    std::unique_ptr<TFormulaEngine> FEngine;
};

} // namespace tessarel
