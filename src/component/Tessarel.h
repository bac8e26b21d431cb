#pragma once
// TTessarel: a label whose caption is one line of formatted-text mark-up.
//
//   plain text            written in the current font, character references "&#N;"
//                         standing for the byte N mod 256
//   <b> <i> <u>           bold, italic, underline added to the current font
//   <sup> <sub>           two-thirds size, raised or lowered
//   <font size="12" face="Arial" color="#0000ff">   absolute size, face, colour
//   </...>                any closing tag: back to the font before the last opening tag
//   \frac{{num}{den}}     a built-up fraction with a bar
//
// Every drawing pass starts afresh from the label's Font at (0, 1); with AutoSize on the
// label takes the width and one and a half times the height of what the pass drew.

#include <memory>
#include <string_view>
#include <vector>

#include "tessarel/controls/Label.h"

namespace tessarel {

class TTessarel : public TLabel {
    // Its own class name in Qt's meta-object system: Designer writes it into forms.
    Q_OBJECT
public:
    explicit TTessarel(QWidget* owner = nullptr);
    ~TTessarel() override;

    // The colour of a font tag's color attribute value (already lower-cased): "#" and
    // hexadecimal digits with red in the low byte, or a colour identifier without its
    // "cl". EConvertError otherwise.
    static TColor ColorAttribute(std::string_view value);

protected:
    void DoDrawText(TRect& rect, std::uint32_t flags) override;

private:
    struct TPass;

    void DrawFraction(TPass& pass, std::string_view numerator, std::string_view denominator, std::int32_t& X,
                      std::int32_t Y);
    void DrawTaggedText(TPass& pass, std::string_view text, std::int32_t& X, std::int32_t& Y);
    void DrawTextRun(std::string_view run, std::int32_t X, std::int32_t Y);
    void ParseTag(TPass& pass, std::string_view tag, std::int32_t& Y, bool opening);

    TFont& CurrentFont() { return *FFonts.back(); }
    // Pushes a copy of the current font; pops the current font.
    void PushFont();
    void PopFont();

    // The font stack: entry 0 is a copy of Font made at the start of every pass, the
    // last entry the font of the next run.
    std::vector<std::unique_ptr<TFont>> FFonts;
    // Fonts popped off the stack, kept for the next opening tag: a pass then allocates
    // no font per tag.
    std::vector<std::unique_ptr<TFont>> FSpareFonts;
    // The lower-cased tag being interpreted; kept to spare an allocation per tag.
    AnsiString FKey;
    // The decoded text of the run being written; kept to spare an allocation per run.
    AnsiString FDecoded;
};

} // namespace tessarel
