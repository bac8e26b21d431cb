// The engine's entry point (a drawing pass: walk unless the kept layout holds, fine
// placement, replay) and the layout's own bookkeeping.
#include "Engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>

#include "Layout.h"
#include "Structured.h"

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

namespace {

template <typename T> std::size_t Bytes(const std::vector<T>& v) { return v.capacity() * sizeof(T); }
template <typename T> std::size_t Bytes(const TChunked<T>& v) { return v.Bytes(); }
std::size_t Bytes(const AnsiString& s) { return s.capacity(); }

// A vector far larger than what it holds gives the rest back.
template <typename T> void Fit(std::vector<T>& v)
{
    constexpr std::size_t kLarge = 1 << 16; // bytes
    if (v.capacity() * sizeof(T) > kLarge && v.capacity() - v.size() > v.size() / 4)
        v.shrink_to_fit();
}

void Fit(AnsiString& s)
{
    constexpr std::size_t kLarge = 1 << 16;
    if (s.capacity() > kLarge && s.capacity() - s.size() > s.size() / 4)
        AnsiString(s).swap(s);
}

} // namespace

TRect TPassLayout::Ink(std::size_t i) const
{
    const auto wide = [&] {
        const auto at = std::lower_bound(WideInks.begin(), WideInks.end(), i,
                                         [](const std::pair<std::size_t, TRect>& e, std::size_t k) { return e.first < k; });
        return at != WideInks.end() && at->first == i ? at->second : TRect{};
    };
    if (InkHold != TInkHold::Items) {
        if (i >= InkTable.size())
            return {};
        const TSmallInk& ink = InkTable[i];
        return ink.Left == kWideSide ? wide() : TRect{ink.Left, ink.Top, ink.Right, ink.Bottom};
    }
    const TItem& item = Items[i];
    if (item.IsBar)
        return {};
    const auto y = static_cast<std::uint32_t>(item.Y);
    if (y == kWideInk)
        return wide();
    return {item.X, static_cast<std::int16_t>(y & 0xFFFFu), item.End, static_cast<std::int16_t>(y >> 16)};
}

void TPassLayout::SetInk(std::size_t i, const TRect& ink)
{
    if (InkHold == TInkHold::Box) {
        const TItem& item = Items[i];
        if (ink.Right > ink.Left && ink.Bottom > ink.Top) {
            InkBox.Left = std::min<std::int64_t>(InkBox.Left, static_cast<std::int64_t>(item.X) + ink.Left);
            InkBox.Top = std::min<std::int64_t>(InkBox.Top, static_cast<std::int64_t>(item.Y) + ink.Top);
            InkBox.Right = std::max<std::int64_t>(InkBox.Right, static_cast<std::int64_t>(item.X) + ink.Right);
            InkBox.Bottom = std::max<std::int64_t>(InkBox.Bottom, static_cast<std::int64_t>(item.Y) + ink.Bottom);
        }
        return;
    }
    const auto narrow = [](std::int32_t v) { return v > INT16_MIN && v <= INT16_MAX; };
    const auto keepWide = [&] {
        if (!WideInks.empty() && WideInks.back().first == i)
            WideInks.back().second = ink;
        else
            WideInks.emplace_back(i, ink);
    };
    if (InkHold == TInkHold::Table) {
        TSmallInk small{kWideSide, kWideSide, kWideSide, kWideSide};
        if (narrow(ink.Left) && narrow(ink.Top) && narrow(ink.Right) && narrow(ink.Bottom))
            small = {static_cast<std::int16_t>(ink.Left), static_cast<std::int16_t>(ink.Top),
                     static_cast<std::int16_t>(ink.Right), static_cast<std::int16_t>(ink.Bottom)};
        else
            keepWide();
        if (i < InkTable.size())
            InkTable[i] = small;
        else
            InkTable.push_back(small);
        return;
    }
    TItem& item = Items[i];
    if (item.IsBar)
        return; // its fields are its own
    item.X = ink.Left;
    item.End = ink.Right;
    if (narrow(ink.Top) && narrow(ink.Bottom)) {
        item.Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(ink.Top)) |
                                           static_cast<std::uint32_t>(static_cast<std::uint16_t>(ink.Bottom)) << 16);
        return;
    }
    item.Y = static_cast<std::int32_t>(kWideInk);
    keepWide();
}

void TPassLayout::Trim()
{
    Fit(Decoded);
    Fit(Fonts);
    Fit(Metrics);
    Fit(NodeShift);
    Fit(Blocks);
    Fit(Steps);
    // Scratch of the walk and of the fine placement: not kept for a long caption at all.
    SavedY = {};
    if (Placed.capacity() * sizeof(TPos) > (1 << 16))
        std::vector<TPos>().swap(Placed);
    if (NodeShift.capacity() * sizeof(std::int64_t) > (1 << 16))
        std::vector<std::int64_t>().swap(NodeShift);
    // The fine placement has read the inks the items held.
    std::vector<std::pair<std::size_t, TRect>>().swap(WideInks);
}

std::size_t TPassLayout::KeptBytes() const
{
    std::size_t fonts = Bytes(Fonts);
    for (const TFont& font : Fonts)
        fonts += font.Name().capacity() > 15 ? font.Name().capacity() : 0;
    return sizeof(*this) + Bytes(Items) + Bytes(InkTable) + fonts + Bytes(FontSlots) + Bytes(Metrics) + Bytes(Fractions) +
           Bytes(Nodes) + Bytes(NodeShift) + Bytes(Placed) + Bytes(WideInks) + Bytes(Blocks) + Bytes(Decorations) + Bytes(Marks) +
           Bytes(Steps) + Bytes(Decoded) +
           Bytes(SavedY) + Bytes(Caption) + BaseFont.Name().capacity();
}

void TPassLayout::Clear()
{
    Valid = false;
    // Every pass starts afresh: a line moved down by a fraction stays with that pass.
    Extents = {};
    Box = {};
    FontSlots.clear(); // made again, with its storage, when the pass has many fonts
    Items.clear();
    InkTable.clear();
    InkHold = TInkHold::Table;
    InkBox = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    WideInks.clear();
    FontCount = 0;
    Fractions.clear();
    Nodes.clear();
    Blocks.clear();
    Decorations.clear();
    Marks.clear();
    Steps.clear();
    Decoded.clear();
    SavedY.clear();
}

namespace {

// The canvas's kerning for one pass (on for fine runs), put back afterwards.
class TKerning {
public:
    TKerning(TCanvas& canvas, bool kerning) : FCanvas(canvas), FWas(canvas.Kerning()) { canvas.SetKerning(kerning); }
    ~TKerning() { FCanvas.SetKerning(FWas); }
    TKerning(const TKerning&) = delete;
    TKerning& operator=(const TKerning&) = delete;

private:
    TCanvas& FCanvas;
    bool FWas;
};

// The box of everything a layout draws: cells, bars and measured ink.
TFormulaBox MeasureBox(const TPassLayout& layout)
{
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
    }
    // The runs' ink, joined as it was measured.
    const TFormulaBox& ink = layout.InkBox;
    if (ink.Left <= ink.Right)
        include(ink.Left, ink.Top, ink.Right, ink.Bottom);
    if (left > right)
        return {};
    return {left, top, std::max(right, left + 1), std::max(bottom, top + 1)};
}

} // namespace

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
        FFontStack.clear();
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

void TFormulaEngine::Replay(TCanvas& canvas)
{
    const TKerning kerning(canvas, FPassLayout->Fine);
    Replay(canvas, FPassLayout->Caption, false);
}

void TFormulaEngine::Release()
{
    FPassLayout = std::make_unique<TPassLayout>();
    std::vector<std::uint32_t>().swap(FFontStack);
    AnsiString().swap(FKey);
    FCurrentFontIndex = -1;
    FCanvasFontIndex = -1;
}

// A layout of at most this many bytes is always kept, whatever its caption.
constexpr std::size_t kAlwaysKept = 256 * 1024;

void TFormulaEngine::Draw(TCanvas& canvas, std::string_view caption, TTextEncoding encoding, const TFont& font,
                          const TFormulaOptions& options)
{
    // Fine runs are kerned (the structured reading's too): the canvas measures and draws
    // them so for this pass.
    const TKerning kerning(canvas, options.Fine || options.Structured);

    // The stack starts from the base font alone: what unclosed tags of an earlier pass
    // pushed is dropped here.
    FFontStack.clear();
    FFont.Assign(font);

    TPassLayout& layout = *FPassLayout;
    const std::uint64_t metrics = canvas.MetricsKey();
    bool keep = true;
    if (!layout.Holds(caption, encoding, font, metrics, options)) {
        layout.Clear();
        // The structured reading places as it reads, as the fine placement would.
        const bool fine = options.Fine || options.Structured;
        layout.Fine = fine;
        layout.InkHold = options.Structured ? TPassLayout::TInkHold::Table
                         : options.Fine     ? TPassLayout::TInkHold::Items
                                            : TPassLayout::TInkHold::Box;
        FCurrentFontIndex = -1;
        FCanvasFontIndex = -1;
        ++FWalks;
        TPass pass{layout, canvas, caption, encoding, options, fine, fine || options.Ink};
        std::exception_ptr error;
        try {
            if (options.Structured)
                ReadStructured(*this, pass);
            else
                Walk(pass);
        } catch (...) {
            error = std::current_exception();
        }
        // The walk's scratch goes before the placement takes its own.
        layout.SavedY.clear();
        FFontStack.clear();
        Fit(FFontStack);
        // A structured layout is placed as it is read.
        if (options.Fine && !options.Structured)
            Place(canvas, caption);
        if (error) {
            // What the walk reached is drawn, then the pass fails where the walk did. A
            // failed layout stands for nothing: a large one is not kept either.
            Replay(canvas, caption, true);
            if (layout.KeptBytes() > kAlwaysKept)
                Release();
            std::rethrow_exception(error);
        }
        layout.Trim();
        layout.Extents.ExtentX = pass.ExtentX;
        layout.Extents.ExtentY = pass.ExtentY;
        layout.Box = MeasureBox(layout);
        // The inks have given the box; a replay needs none of them.
        if (layout.InkTable.Bytes() > (1 << 16))
            layout.InkTable = {};
        AnsiString().swap(layout.Caption);
        // A layout much larger than its caption (many short runs) is not kept: the next
        // pass walks again. What a formula keeps stays within a few times its caption.
        keep = layout.KeptBytes() + caption.size() <= std::max(kAlwaysKept, 3 * caption.size());
        if (keep) {
            layout.Caption.assign(caption);
            layout.BaseFont.Assign(font);
            layout.MetricsKey = metrics;
            layout.Options = options;
            layout.Encoding = encoding;
            layout.Valid = true;
        }
    }
    // A layout that holds was made from these very bytes.
    Replay(canvas, caption, false);

    if (!keep) {
        auto released = std::make_unique<TPassLayout>();
        released->Extents = layout.Extents;
        released->Box = layout.Box;
        released->Fine = layout.Fine;
        FPassLayout = std::move(released);
        AnsiString().swap(FKey);
    }
}

TFormulaBox TFormulaEngine::Box() const { return FPassLayout->Box; }

} // namespace tessarel
