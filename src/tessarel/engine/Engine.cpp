// The engine's entry point (a drawing pass: walk unless the kept layout holds, fine
// placement, replay) and the layout's own bookkeeping.
#include "Engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>

#include "Layout.h"

namespace tessarel {

TFontMetrics Measured(TCanvas& canvas)
{
    TFontMetrics m;
    try {
        m = canvas.FontMetrics();
    } catch (const Exception&) {
        const std::int64_t h = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(canvas.Font().Height())), INT32_MAX);
        m = {Saturated(h * 4 / 5), Saturated(h / 5), Saturated(h / 2), 1, Saturated(h)};
    }
    m.Em = std::max(1, m.Em);
    return m;
}

std::size_t TPassLayout::FontHash(const TFont& font)
{
    std::size_t h = std::hash<std::string_view>()(font.Name());
    for (const std::size_t part :
         {static_cast<std::size_t>(static_cast<std::uint32_t>(font.Height())), static_cast<std::size_t>(font.Style()),
          static_cast<std::size_t>(font.Color()), static_cast<std::size_t>(font.PixelsPerInch()),
          static_cast<std::size_t>(font.Charset()), static_cast<std::size_t>(font.Pitch())})
        h = h * 1000003u ^ part;
    return h;
}

void TPassLayout::IndexFont(std::size_t i)
{
    const std::size_t hash = FontHash(Fonts[i]);
    for (std::size_t probe = 0; probe < 8; ++probe) {
        std::uint32_t& entry = FontSlots[(hash + probe) % FontSlots.size()];
        if (entry == kNoSlot) {
            entry = static_cast<std::uint32_t>(i);
            return;
        }
    }
}

void TPassLayout::Trim()
{
    const auto trim = [](auto& v) {
        constexpr std::size_t kLarge = 1 << 20; // bytes
        if (v.capacity() * sizeof(v[0]) > kLarge && v.capacity() - v.size() > v.size() / 4)
            v.shrink_to_fit();
    };
    trim(Items);
    trim(Inks);
    trim(Decoded);
    // Scratch of the fine placement: not kept for a long caption at all.
    if (Placed.capacity() * sizeof(TPos) > (1 << 20))
        std::vector<TPos>().swap(Placed);
}

void TPassLayout::Clear()
{
    Valid = false;
    FontSlots.clear(); // made again, with its storage, when the pass has many fonts
    Items.clear();
    Inks.clear();
    FontCount = 0;
    Fractions.clear();
    Nodes.clear();
    Blocks.clear();
    Decorations.clear();
    Decoded.clear();
    SavedY.clear();
}

TFormulaEngine::TFormulaEngine() : FPassLayout(std::make_unique<TPassLayout>()) {}

TFormulaEngine::~TFormulaEngine() = default;

TFormulaEngine::TFormulaEngine(const TFormulaEngine& other)
    : FPassLayout(std::make_unique<TPassLayout>(*other.FPassLayout)), FWalks(other.FWalks)
{
}

TFormulaEngine& TFormulaEngine::operator=(const TFormulaEngine& other)
{
    if (this != &other) {
        FPassLayout = std::make_unique<TPassLayout>(*other.FPassLayout);
        FFonts.clear();
        FSpareFonts.clear();
        FCurrentFontIndex = -1;
        FCanvasFontIndex = -1;
        FWalks = other.FWalks;
    }
    return *this;
}

const TFormulaExtents& TFormulaEngine::Extents() const { return FPassLayout->Extents; }

bool TFormulaEngine::Holds(std::string_view caption, TTextEncoding encoding, const TFont& font, std::uint64_t metrics,
                           const TFormulaOptions& options) const
{
    return FPassLayout->Holds(caption, encoding, font, metrics, options);
}

void TFormulaEngine::Replay(TCanvas& canvas) { Replay(canvas, FPassLayout->Caption, false); }

void TFormulaEngine::Release()
{
    FPassLayout = std::make_unique<TPassLayout>();
    FFonts.clear();
    FSpareFonts.clear();
    AnsiString().swap(FKey);
    FCurrentFontIndex = -1;
    FCanvasFontIndex = -1;
}

void TFormulaEngine::Draw(TCanvas& canvas, std::string_view caption, TTextEncoding encoding, const TFont& font,
                          const TFormulaOptions& options)
{
    // The stack starts from the base font alone: what unclosed tags of an earlier pass
    // pushed is dropped here.
    if (FFonts.empty())
        FFonts.push_back(std::make_unique<TFont>(font));
    else {
        while (FFonts.size() > 1)
            PopFont();
        FFonts[0]->Assign(font);
    }

    TPassLayout& layout = *FPassLayout;
    const std::uint64_t metrics = canvas.MetricsKey();
    if (!layout.Holds(caption, encoding, font, metrics, options)) {
        layout.Clear();
        layout.Fine = options.Fine;
        FCurrentFontIndex = -1;
        FCanvasFontIndex = -1;
        ++FWalks;
        TPass pass{layout, canvas, caption, encoding, options, options.Fine, options.Fine || options.Ink};
        std::exception_ptr error;
        try {
            Walk(pass);
        } catch (...) {
            error = std::current_exception();
        }
        if (options.Fine)
            Place(canvas, caption);
        if (error) {
            // What the walk reached is drawn, then the pass fails where the walk did.
            Replay(canvas, caption, true);
            std::rethrow_exception(error);
        }
        layout.Trim();
        layout.Extents.ExtentX = pass.ExtentX;
        layout.Extents.ExtentY = pass.ExtentY;
        layout.Caption.assign(caption);
        layout.BaseFont.Assign(font);
        layout.MetricsKey = metrics;
        layout.Options = options;
        layout.Encoding = encoding;
        layout.Valid = true;
    }
    Replay(canvas, layout.Caption, false);
}

TFormulaBox TFormulaEngine::Box() const
{
    const TPassLayout& layout = *FPassLayout;
    if (layout.Fine)
        return {0, 0, layout.Extents.BoxWidth, layout.Extents.BoxHeight};
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    const auto include = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    };
    for (std::size_t i = 0; i < layout.Items.size(); ++i) {
        const TPassLayout::TItem& it = layout.Items[i];
        if (it.IsBar) {
            include(it.X, it.Y, it.End, static_cast<std::int64_t>(it.Y) + 1);
            continue;
        }
        std::int64_t cell = std::abs(static_cast<std::int64_t>(layout.Fonts[it.Font].Height()));
        if (it.Font < layout.Metrics.size() && layout.Metrics[it.Font].Em != 0)
            cell = static_cast<std::int64_t>(layout.Metrics[it.Font].Ascent) + layout.Metrics[it.Font].Descent;
        include(it.X, it.Y, it.End, it.Y + cell);
        if (i < layout.Inks.size()) {
            const TRect& ink = layout.Inks[i];
            if (ink.Right > ink.Left && ink.Bottom > ink.Top)
                include(static_cast<std::int64_t>(it.X) + ink.Left, static_cast<std::int64_t>(it.Y) + ink.Top,
                        static_cast<std::int64_t>(it.X) + ink.Right, static_cast<std::int64_t>(it.Y) + ink.Bottom);
        }
    }
    if (left > right)
        return {};
    return {left, top, std::max(right, left + 1), std::max(bottom, top + 1)};
}

} // namespace tessarel
