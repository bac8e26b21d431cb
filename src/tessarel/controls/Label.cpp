#include "Label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <vector>

#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {

// "&x" shows as "x" (the platform underlines it; this layer does not), "&&" as "&".
AnsiString StripAccelerators(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

TRect Offset(const TRect& r, std::int32_t dx, std::int32_t dy)
{
    return {CheckedAdd(r.Left, dx), CheckedAdd(r.Top, dy), CheckedAdd(r.Right, dx), CheckedAdd(r.Bottom, dy)};
}

// Sets a flag for the lifetime of the guard, also when an error leaves the scope.
class TFlagSet {
public:
    explicit TFlagSet(bool& flag) : FFlag(flag), FSaved(flag) { FFlag = true; }
    ~TFlagSet() { FFlag = FSaved; }
    TFlagSet(const TFlagSet&) = delete;
    TFlagSet& operator=(const TFlagSet&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// Whether a part of a formula reads as one term: no blank, no fraction and no sign of a
// sum, difference or relation after its first character, outside brackets.
bool OneTerm(const QString& text)
{
    static const QString signs = QStringLiteral("+-\u2212\u00B1\u2213=<>\u2264\u2265\u2260\u2248\u2192");
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && (c.isSpace() || c == u'/' || (i > 0 && signs.contains(c)))) {
            return false;
        }
    }
    return true;
}

QString Grouped(const QString& text) { return OneTerm(text) ? text : u'(' + text + u')'; }

// A bracket of a pair as a reader says it: "\{" is a brace.
QString Bracket(std::string_view written)
{
    if (written.size() == 2 && written[0] == '\\')
        written.remove_prefix(1);
    return QString::fromLatin1(written.data(), static_cast<qsizetype>(written.size()));
}

// What a construct of the structured reading says, from what its arguments say (as
// written: a root's index first). Words for the signs a reader cannot say alone.
QString ConstructText(std::string_view name, const std::vector<QString>& args, std::string_view open,
                      std::string_view close, bool& word)
{
    const auto arg = [&](std::size_t k) { return k < args.size() ? args[k] : QString(); };
    word = false;
    if (name == "frac")
        return Grouped(arg(0)) + u'/' + Grouped(arg(1));
    if (name == "sqrt")
        return QStringLiteral("\u221A(") + arg(0) + u')';
    if (name == "root")
        return QStringLiteral("root ") + arg(0) + QStringLiteral(" of (") + arg(1) + u')';
    if (name == "vec")
        return QStringLiteral("vector ") + Grouped(arg(0));
    if (name == "bar" || name == "hat" || name == "dot")
        return Grouped(arg(0)) + u' ' + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (name == "ddot")
        return Grouped(arg(0)) + QStringLiteral(" double dot");
    if (name == "left")
        return Bracket(open) + arg(0) + Bracket(close);
    word = true;
    if (name == "lim")
        return arg(0).isEmpty() ? QStringLiteral("limit") : QStringLiteral("limit as ") + arg(0);
    QString text = name == "sum" ? QStringLiteral("sum") : name == "prod" ? QStringLiteral("product")
                                                                           : QStringLiteral("integral");
    const QString lower = arg(0), upper = arg(1);
    if (!lower.isEmpty())
        text += (upper.isEmpty() ? QStringLiteral(" over ") : QStringLiteral(" from ")) + lower;
    if (!upper.isEmpty())
        text += QStringLiteral(" to ") + upper;
    return text;
}

// The text a drawing pass writes, as its fonts show it. Every character is one pixel
// wide, so that runs start where they would and a fraction's parts can be told apart:
// its bar, drawn last, starts where both parts start, the numerator lies above it and
// the denominator below. A structured caption says its structure as it is drawn: each
// construct's arguments are gathered apart and the construct read from them, its own
// strokes and glyphs (a radical sign, an operator's sign, brackets) left unread.
class TTextCollector : public TCanvas {
public:
    TTextCollector() { SetFixedAdvance(1); }

    QString Text() const
    {
        QString out;
        for (const TRun& run : FRuns)
            out += run.Text;
        return out;
    }

    bool ReadsStructure() const override { return true; }

    void StructureStep(const TStructureStep& step) override
    {
        switch (step.Step) {
        case TStructureStep::TStep::Begin: {
            TOpen open;
            open.Name = step.Name;
            open.Delimiter = step.Delimiter;
            // A bracket pair's inside is its one argument; what an operator draws before
            // its limits is its sign.
            open.Current = step.Name == "left" ? 0 : -1;
            FOpen.push_back(std::move(open));
            break;
        }
        case TStructureStep::TStep::Argument:
            if (!FOpen.empty()) {
                TOpen& open = FOpen.back();
                open.Current = step.Argument;
                if (open.Args.size() <= step.Argument)
                    open.Args.resize(step.Argument + 1u);
                open.Blank = false;
            }
            break;
        case TStructureStep::TStep::End: {
            if (FOpen.empty())
                break;
            TOpen done = std::move(FOpen.back());
            FOpen.pop_back();
            bool word = false;
            const QString text = ConstructText(done.Name, done.Args, done.Delimiter, step.Delimiter, word);
            Put(text);
            // A word is kept apart from what follows it.
            (FOpen.empty() ? FBlank : FOpen.back().Blank) = word;
            break;
        }
        }
    }
    void BeginConstruct(const TConstruct&) override { ++FInConstruct; }
    void EndConstruct() override
    {
        if (FInConstruct > 0)
            --FInConstruct;
    }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        if (FInConstruct > 0)
            return 0;
        if (!FOpen.empty()) {
            Put(TextToQString(text, TextEncoding(), Font()));
            return 0;
        }
        QString read = TextToQString(text, TextEncoding(), Font());
        if (FBlank && !read.isEmpty()) {
            if (!read.front().isSpace())
                read.prepend(u' ');
            FBlank = false;
        }
        FRuns.push_back({x, y, read});
        return 0;
    }
    std::int32_t DoTextWidth(std::string_view) override { return 0; }
    std::int32_t DoTextHeight(std::string_view) override { return 0; }
    void DoFillRect(const TRect&) override {}
    void DoLine(TPoint from, TPoint to) override
    {
        if (from.Y != to.Y || FInConstruct > 0)
            return;
        const std::int32_t bar = from.Y;
        std::size_t denominator = FRuns.size();
        while (denominator > 0 && FRuns[denominator - 1].Y > bar)
            --denominator;
        std::size_t numerator = denominator;
        for (std::size_t i = denominator; i > 0 && FRuns[i - 1].Y < bar; --i) {
            if (FRuns[i - 1].X == from.X) {
                numerator = i - 1;
                break;
            }
        }
        QString fraction;
        for (std::size_t i = numerator; i < denominator; ++i)
            fraction += FRuns[i].Text;
        fraction += u'/';
        for (std::size_t i = denominator; i < FRuns.size(); ++i)
            fraction += FRuns[i].Text;
        FRuns.resize(numerator);
        // Taken as text of the line: neither part of a later fraction nor above its bar.
        FRuns.push_back({INT_MIN, INT_MIN, fraction});
    }

private:
    struct TRun {
        std::int32_t X, Y;
        QString Text;
    };
    // A construct being read: its arguments so far and the one being read (-1: its sign).
    struct TOpen {
        std::string_view Name;
        std::string_view Delimiter;
        std::vector<QString> Args;
        int Current = -1;
        bool Blank = false; // a word was read last: a blank goes before what follows
    };

    // Text read where the structure stands: into the argument being read, or the line.
    void Put(const QString& text)
    {
        if (text.isEmpty())
            return;
        if (FOpen.empty()) {
            QString read = text;
            if (FBlank && !read.front().isSpace())
                read.prepend(u' ');
            FBlank = false;
            FRuns.push_back({INT_MIN, INT_MIN, read});
            return;
        }
        TOpen& open = FOpen.back();
        if (open.Current < 0)
            return;
        if (open.Args.size() <= static_cast<std::size_t>(open.Current))
            open.Args.resize(static_cast<std::size_t>(open.Current) + 1);
        QString& arg = open.Args[static_cast<std::size_t>(open.Current)];
        if (open.Blank && !text.front().isSpace())
            arg += u' ';
        open.Blank = false;
        arg += text;
    }

    std::vector<TRun> FRuns;
    std::vector<TOpen> FOpen;
    int FInConstruct = 0;
    bool FBlank = false;
};

class TLabelAccessible : public QAccessibleWidget {
public:
    explicit TLabelAccessible(TCustomLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<TCustomLabel*>(widget())->AccessibleText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LabelAccessibleFactory(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<TCustomLabel*>(object))
        return new TLabelAccessible(label);
    return nullptr;
}

} // namespace

TCustomLabel::TCustomLabel(QWidget* parent) : TGraphicControl(parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(LabelAccessibleFactory), true);
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SetBounds(0, 0, 65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TCustomLabel::SetCaption(std::string_view caption)
{
    if (caption == FCaption)
        return;
    // Swapped in, not assigned: a short caption assigned over a long one would keep the
    // long one's storage.
    AnsiString(caption).swap(FCaption);
    CaptionChanged();
}

void TCustomLabel::CaptionChanged()
{
    StateChanged();
    Invalidate();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    AdjustBounds();
}

void TCustomLabel::StateChanged()
{
    FErrorReported = false;
    FErrorShown = false;
    FShownError.clear();
    FAccessibleText.reset();
}

void TCustomLabel::SetCaptionEncoding(TTextEncoding encoding)
{
    if (encoding == FCaptionEncoding)
        return;
    FCaptionEncoding = encoding;
    CaptionChanged();
}

void TCustomLabel::SetUnicodeCaption(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (FCaptionEncoding != TTextEncoding::teUtf8 && bytes == FCaption) {
        SetCaptionEncoding(TTextEncoding::teUtf8);
        return;
    }
    FCaptionEncoding = TTextEncoding::teUtf8;
    SetCaption(bytes);
}

QString TCustomLabel::UnicodeCaption() const { return MessageText(FCaption); }

QString TCustomLabel::MessageText(std::string_view message) const
{
    if (FCaptionEncoding == TTextEncoding::teUtf8)
        return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    return AnsiToQString(message);
}

void TCustomLabel::SetErrorMode(TErrorMode mode)
{
    if (mode == FErrorMode)
        return;
    FErrorMode = mode;
    StateChanged();
    Invalidate();
    AdjustBounds();
}

void TCustomLabel::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    if (value)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        SetSizeHint(QSize(std::max(0, Width()), std::max(0, Height())));
    }
    AdjustBounds();
}

void TCustomLabel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    TGraphicControl::SetBounds(left, top, width, height);
    if (!FAutoSize)
        SetSizeHint(QSize(std::max(0, width), std::max(0, height)));
    QueueAutoSizeIfEmpty();
}

void TCustomLabel::resizeEvent(QResizeEvent* event)
{
    TGraphicControl::resizeEvent(event);
    QueueAutoSizeIfEmpty();
}

// The passes that size the label are what paints run; a label without a size gets no
// paint. A measuring pass then gives the auto-size size (the size hint), as a paint would.
void TCustomLabel::QueueAutoSizeIfEmpty()
{
    if (!FAutoSize || FAutoSizeQueued || FAutoSizing || FCollectingText || (Width() > 0 && Height() > 0))
        return;
    FAutoSizeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FAutoSizeQueued = false;
            // Without a parent window there is nothing to show and no pass to run.
            if (!FAutoSize || FLoading || Reading() || !Parent() || (Width() > 0 && Height() > 0))
                return;
            TFlagSet sizing(FAutoSizing);
            try {
                AdjustBounds();
                SetBounds(Left(), Top(), FSizeHint.width(), FSizeHint.height());
            } catch (...) {
                // As for a paint: nothing leaves the event.
                try {
                    PaintFailed(std::current_exception());
                } catch (...) {
                }
            }
        },
        Qt::QueuedConnection);
}

void TCustomLabel::SetSizeHint(QSize size)
{
    if (size == FSizeHint)
        return;
    FSizeHint = size;
    updateGeometry();
}

void TCustomLabel::SetWordWrap(bool value)
{
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    Invalidate();
    AdjustBounds();
}

void TCustomLabel::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout value)
{
    if (value == FLayout)
        return;
    FLayout = value;
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool value)
{
    if (value == FShowAccelChar)
        return;
    FShowAccelChar = value;
    Invalidate();
}

void TCustomLabel::SetMeasuringCanvas(std::unique_ptr<TCanvas> canvas) { SetMeasuringCanvasOf(std::move(canvas)); }

void TCustomLabel::EndLoading()
{
    FLoading = false;
    AdjustBounds();
}

void TCustomLabel::Loaded()
{
    if (!FLoading)
        AdjustBounds();
}

void TCustomLabel::FontChanged()
{
    StateChanged();
    AdjustBounds();
}

std::uint32_t TCustomLabel::DrawTextFlags() const
{
    std::uint32_t flags = DT_EXPANDTABS;
    if (FWordWrap)
        flags |= DT_WORDBREAK;
    switch (FAlignment) {
    case TAlignment::taLeftJustify: flags |= DT_LEFT; break;
    case TAlignment::taRightJustify: flags |= DT_RIGHT; break;
    case TAlignment::taCenter: flags |= DT_CENTER; break;
    }
    if (!FShowAccelChar)
        flags |= DT_NOPREFIX;
    return flags;
}

void TCustomLabel::Paint()
{
    TCanvas& canvas = Canvas();
    canvas.SetTextEncoding(FCaptionEncoding);
    // On a Qt host that gives the label its colour, the host has painted the background.
    const bool opaque = !FTransparent && !(ParentColor() && !OnForm());
    const auto fill = [&] {
        if (opaque) {
            canvas.Brush().Color = Color();
            canvas.Brush().Style = TBrushStyle::bsSolid;
            canvas.FillRect(ClientRect());
        }
        canvas.Brush().Style = TBrushStyle::bsClear;
    };
    fill();
    if (FErrorShown) {
        DrawError(canvas);
        return;
    }
    const std::int32_t width = Width(), height = Height();
    try {
        TRect rect = ClientRect();
        const std::uint32_t flags = DrawTextFlags();
        if (FLayout != TTextLayout::tlTop) {
            TRect measured = rect;
            DoDrawText(measured, flags | DT_CALCRECT);
            const std::int32_t room = CheckedSub(Height(), measured.Bottom);
            rect = Offset(rect, 0, FLayout == TTextLayout::tlBottom ? room : room / 2);
        }
        DoDrawText(rect, flags);
    } catch (...) {
        if (FErrorMode != TErrorMode::emShow)
            throw;
        ShowError(std::current_exception());
        if (FAutoSize)
            SizeToError();
        if (!opaque) {
            Invalidate(); // what the pass drew goes; the next paint shows the message alone
            return;
        }
        fill();
        DrawError(canvas);
        return;
    }
    // A pass that sizes the label itself (as a formatted-text label does) tells the
    // layout here too.
    if (FAutoSize && (Width() != width || Height() != height))
        SetSizeHint(QSize(std::max(0, Width()), std::max(0, Height())));
}

void TCustomLabel::AdjustBounds()
{
    if (!FAutoSize || FLoading || Reading())
        return;
    if (FErrorShown) {
        SizeToError();
        return;
    }
    TRect rect = ClientRect();
    const std::int32_t width = Width(), height = Height();
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(Font());
    canvas.SetTextEncoding(FCaptionEncoding);
    try {
        DeferGeometry([&] {
            WithCanvas(canvas, [&] { DoDrawText(rect, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? std::uint32_t{DT_WORDBREAK} : 0u)); });
        });
    } catch (...) {
        if (FErrorMode == TErrorMode::emShow) {
            ShowError(std::current_exception());
            SizeToError();
            return;
        }
        // The caller reports it; the paints that follow in this state stay silent.
        FErrorReported = true;
        throw;
    }
    // The size of this pass: the one it set itself (a pass that sizes the label), or else
    // the rectangle it measured.
    const bool passSized = Width() != width || Height() != height;
    SetSizeHint(passSized ? QSize(std::max(0, Width()), std::max(0, Height())) : QSize(std::max(0, rect.Right), std::max(0, rect.Bottom)));
    SetBounds(Left(), Top(), rect.Right, rect.Bottom);
}

void TCustomLabel::PaintFailed(std::exception_ptr error)
{
    if (FErrorReported)
        return;
    FErrorReported = true;
    ReportError(error);
}

void TCustomLabel::ReportError(std::exception_ptr error)
{
    const QString message = MessageText(ExceptionMessage(error));
    if (HasExceptionHandler())
        HandleException(error);
    else
        qWarning("%s", qUtf8Printable(message));
    emit errorOccurred(message);
}

void TCustomLabel::ShowError(std::exception_ptr error)
{
    FShownError = ExceptionMessage(error);
    FErrorShown = true;
    FAccessibleText.reset();
    if (!FErrorReported) {
        FErrorReported = true;
        emit errorOccurred(MessageText(FShownError));
    }
}

void TCustomLabel::SizeToError()
{
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(Font());
    canvas.SetTextEncoding(FCaptionEncoding);
    const QSize size(canvas.TextWidth(FShownError), canvas.TextHeight(FShownError));
    SetSizeHint(size);
    SetBounds(Left(), Top(), size.width(), size.height());
}

void TCustomLabel::DrawError(TCanvas& canvas)
{
    canvas.Font().Assign(Font());
    canvas.Font().SetColor(clRed);
    canvas.TextOut(0, 0, FShownError);
}

QString TCustomLabel::AccessibleText()
{
    if (!FAccessibleText)
        FAccessibleText = FErrorShown ? MessageText(FShownError) : CollectText();
    return *FAccessibleText;
}

void TCustomLabel::AccessibleTextChanged()
{
    FAccessibleText.reset();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString TCustomLabel::CollectText()
{
    TTextCollector collector;
    collector.SetTextEncoding(FCaptionEncoding);
    collector.Font().Assign(Font());
    const std::int32_t left = Left(), top = Top(), width = Width(), height = Height();
    TFlagSet collecting(FCollectingText);
    try {
        DeferGeometry([&] {
            WithCanvas(collector, [&] {
                TRect rect = ClientRect();
                DoDrawText(rect, DrawTextFlags());
            });
        });
    } catch (...) {
        // What the pass wrote before its error is what the label shows.
    }
    // The pass sized the label for one-pixel characters: put it back.
    try {
        TGraphicControl::SetBounds(left, top, width, height);
    } catch (...) {
    }
    return collector.Text();
}

void TCustomLabel::DoDrawText(TRect& rect, std::uint32_t flags)
{
    CheckParentWindow();
    const bool measuring = (flags & DT_CALCRECT) != 0;
    AnsiString text = FCaption;
    // An empty caption still measures one line high.
    if (measuring && (text.empty() || (FShowAccelChar && text == "&")))
        text += ' ';
    if (FShowAccelChar && (flags & DT_NOPREFIX) == 0)
        text = StripAccelerators(text);
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(Font());
    if (!Enabled() && !measuring && !FCollectingText) {
        // Disabled: engraved, a highlight below right of the shadow-coloured text.
        TRect shifted = Offset(rect, 1, 1);
        canvas.Font().SetColor(clBtnHighlight);
        canvas.DrawText(text, shifted, flags);
        canvas.Font().SetColor(clBtnShadow);
    }
    canvas.DrawText(text, rect, flags);
}

// ---- Designer properties --------------------------------------------------------------------

QString TCustomLabel::CaptionProperty() const { return UnicodeCaption(); }

void TCustomLabel::SetCaptionProperty(const QString& value)
{
    DesignerWrite([&] {
        if (FCaptionEncoding == TTextEncoding::teUtf8)
            SetUnicodeCaption(value);
        else
            SetCaption(QStringToAnsi(value));
    });
}

void TCustomLabel::SetUnicodeCaptionProperty(const QString& value)
{
    DesignerWrite([&] { SetUnicodeCaption(value); });
}

void TCustomLabel::SetAutoSizeProperty(bool value)
{
    DesignerWrite([&] { SetAutoSize(value); });
}

void TCustomLabel::SetWordWrapProperty(bool value)
{
    DesignerWrite([&] { SetWordWrap(value); });
}

void TCustomLabel::SetTransparentProperty(bool value)
{
    DesignerWrite([&] { SetTransparent(value); });
}

void TCustomLabel::SetAlignmentProperty(int value)
{
    DesignerWrite([&] {
        if (value < 0 || value > 2)
            throw ERangeError();
        SetAlignment(static_cast<TAlignment>(value));
    });
}

void TCustomLabel::SetLayoutProperty(int value)
{
    DesignerWrite([&] {
        if (value < 0 || value > 2)
            throw ERangeError();
        SetLayout(static_cast<TTextLayout>(value));
    });
}

void TCustomLabel::SetShowAccelCharProperty(bool value)
{
    DesignerWrite([&] { SetShowAccelChar(value); });
}

} // namespace tessarel
