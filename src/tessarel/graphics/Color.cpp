/*
 * Translates between colour values and their identifiers through one fixed table, searched from
 * the front in both directions. Text goes through the identifier lookup first, and what the table
 * doesn't hold is read as an integer. A lookup that finds nothing returns an empty optional.
 */
#include "Color.h"

#include <array>
#include <utility>

namespace tessarel {

namespace {
struct TColorIdent {
    TColor value;
    std::string_view name;
};

// The size in the type has to follow the list: a longer list doesn't compile, a shorter one leaves
// trailing entries with value 0 and an empty name. No value occurs twice, so the order doesn't
// decide which name a colour gets.
constexpr std::array<TColorIdent, 52> kColorIdents{{
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"}, {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"}, {clHotLight, "clHotLight"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"}, {clNone, "clNone"}, {clDefault, "clDefault"},
}};
} // namespace

std::optional<TColor> IdentToColor(std::string_view ident)
{
    for (const auto& entry : kColorIdents)
        if (SameText(entry.name, ident))
            return entry.value;
    return std::nullopt;
}

// The view returned points at a string literal, so it stays valid for the whole run.
std::optional<std::string_view> ColorToIdent(TColor color)
{
    for (const auto& entry : kColorIdents)
        if (entry.value == color)
            return entry.name;
    return std::nullopt;
}

TColor StringToColor(std::string_view text)
{
    // "clRed" ends here with 0x0000FF; "255" matches no entry and StrToInt gives the same colour.
    if (const auto color = IdentToColor(text))
        return *color;
    return StrToInt(text);
}

} // namespace tessarel
