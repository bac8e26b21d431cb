#include "Tessarel.h"

#include "tessarel/engine/Engine.h"
#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

TTessarel::TTessarel(QWidget* owner) : TLabel(owner), FEngine(std::make_unique<TFormulaEngine>()) {}

TTessarel::~TTessarel() = default;

TColor TTessarel::ColorAttribute(std::string_view value) { return tessarel::ColorAttribute(value); }

void TTessarel::SetTypesetting(TTypesetting value)
{
    if (value == FTypesetting)
        return;
    FTypesetting = value;
    AccessibleTextChanged();
    Invalidate();
    AdjustBounds();
}

void TTessarel::SetTypesettingProperty(int value)
{
    DesignerWrite([&] {
        if (value < 0 || value > 1)
            throw ERangeError();
        SetTypesetting(static_cast<TTypesetting>(value));
    });
}

void TTessarel::SetSyntax(TSyntax value)
{
    if (value == FSyntax)
        return;
    FSyntax = value;
    AccessibleTextChanged();
    Invalidate();
    AdjustBounds();
}

void TTessarel::SetSyntaxProperty(int value)
{
    DesignerWrite([&] {
        if (value < 0 || value > 1)
            throw ERangeError();
        SetSyntax(static_cast<TSyntax>(value));
    });
}

void TTessarel::DoDrawText(TRect& /*rect*/, std::uint32_t /*flags*/)
{
    CheckParentWindow();
    TFormulaOptions options;
    // The structured reading sets its constructs with the fine placement. A screen reader
    // gets the text of the classic layout in either typesetting: the same runs, and a
    // fraction's parts told apart by where they lie ("1/2", not "12"); a structured
    // caption is read as it is structured, whatever its placement.
    options.Structured = FSyntax == TSyntax::sxStructured;
    options.Fine = (FTypesetting == TTypesetting::tsFine && !CollectingText()) || options.Structured;
    FEngine->Draw(Canvas(), Caption(), CaptionEncoding(), Font(), options);

    if (AutoSize()) {
        const TFormulaExtents& extents = FEngine->Extents();
        if (options.Fine) {
            SetWidth(extents.BoxWidth);
            // Both layouts raise the same errors: a caption whose classic height leaves 32
            // bits fails here too, with the width set, as the classic layout does.
            (void)RoundDiv(3LL * extents.ExtentY, 2);
            SetHeight(extents.BoxHeight);
        } else {
            SetWidth(extents.ExtentX);
            SetHeight(RoundDiv(3LL * extents.ExtentY, 2));
        }
    }
}

} // namespace tessarel
