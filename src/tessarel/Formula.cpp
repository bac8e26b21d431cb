// tessarel::Formula over the engine: laid out on the measuring canvas, drawn by replaying
// the kept layout on a canvas made on the caller's painter.
#include "tessarel/Formula.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

#include "tessarel/FormulaPrivate.h"
#include "tessarel/engine/Structured.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

namespace {

// Sizes are those of a 96-dpi device, whatever the platform's default.
constexpr int kFormulaDpi = 96;

// The colour of the text before any font tag when the formula has none of its own: drawn
// in the painter's pen colour at draw time. A font tag that names "default" gives it too.
constexpr TColor kPenColor = clDefault;

TColor ToTColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

// The mark-up of a plain text: every character that could begin a tag, a reference or a
// fraction written as a reference.
std::string PlainMarkup(const QString& text)
{
    std::string out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(static_cast<std::size_t>(utf8.size()));
    for (const char c : utf8) {
        if (c == '<' || c == '&' || c == '\\' || c == '{' || c == '}')
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        else
            out += c;
    }
    return out;
}

// A Qt canvas on which runs and bars in the base colour take the painter's pen colour.
class TFormulaCanvas final : public TQtCanvas {
public:
    TFormulaCanvas(QPainter& painter, TColor penColor) : TQtCanvas(painter), FPenColor(penColor)
    {
        SetTextEncoding(TTextEncoding::teUtf8);
        Brush().Style = TBrushStyle::bsClear;
    }

protected:
    void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance) override
    {
        UsePenColor();
        TQtCanvas::DoTextOutMeasured(x, y, text, advance);
    }
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        UsePenColor();
        return TQtCanvas::DoTextOut(x, y, text);
    }
    void DoLine(TPoint from, TPoint to) override
    {
        if (Pen().Color == kPenColor)
            Pen().Color = FPenColor;
        TQtCanvas::DoLine(from, to);
    }
    void DoFillBar(const TRect& rect, TColor color) override
    {
        TQtCanvas::DoFillBar(rect, color == kPenColor ? FPenColor : color);
    }

private:
    void UsePenColor()
    {
        if (Font().Color() == kPenColor)
            Font().SetColor(FPenColor);
    }

    TColor FPenColor;
};

// An error of structure, as the formula reports it: the reader's message, and that it is
// one of the structured syntax (a caption TTessarel draws may be one), with how to write
// the brace or backslash that is text.
AnsiString StructureMessage(const AnsiString& message)
{
    const auto startsWith = [&](std::string_view prefix) {
        return std::string_view(message).substr(0, prefix.size()) == prefix;
    };
    if (startsWith("Unbalanced '{") || startsWith("Unbalanced '}"))
        return message + " (structured syntax; a brace of the text is written &#123; or &#125;)";
    if (startsWith("Unknown construct"))
        return message + " (structured syntax; a backslash of the text is written &#92;)";
    return message + " (structured syntax)";
}

TMeasuringCanvas MeasuringCanvas()
{
    TMeasuringCanvas canvas;
    canvas.SetTextEncoding(TTextEncoding::teUtf8);
    canvas.Brush().Style = TBrushStyle::bsClear;
    return canvas;
}

} // namespace

void FormulaPrivate::layOut()
{
    laidOut = true;
    base = FromQFont(font, kFormulaDpi);
    base.SetPixelsPerInch(kFormulaDpi);
    base.SetColor(color.isValid() ? ToTColor(color) : kPenColor);
    options = {};
    options.Structured = syntax == Formula::Syntax::Structured;
    options.Fine = typesetting == Formula::Typesetting::Fine || options.Structured;
    options.HtmlColors = true;
    options.Ink = true;
    caption = markup.toUtf8().toStdString();
    valid = true;
    error.clear();

    TMeasuringCanvas canvas = MeasuringCanvas();
    try {
        engine.Draw(canvas, caption, TTextEncoding::teUtf8, base, options);
    } catch (...) {
        AnsiString message = ExceptionMessage(std::current_exception());
        try {
            throw;
        } catch (const EStructureError&) {
            message = StructureMessage(message);
        } catch (...) {
        }
        valid = false;
        error = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        // The message in red in the formula's font, laid out as any formula is.
        caption = PlainMarkup(error);
        base.SetColor(clRed);
        try {
            engine.Draw(canvas, caption, TTextEncoding::teUtf8, base, options);
        } catch (...) {
            engine.Release();
        }
    }
    box = engine.Box();
    const TFormulaExtents& extents = engine.Extents();
    if (options.Fine) {
        baseline = extents.Baseline;
    } else {
        canvas.Font().Assign(base);
        std::int64_t ascent = 0;
        try {
            ascent = canvas.FontMetrics().Ascent;
        } catch (const Exception&) {
        }
        baseline = static_cast<std::int64_t>(extents.LineTop) + ascent;
    }
}

Formula::Formula() : d(std::make_unique<FormulaPrivate>()) {}
Formula::Formula(const QString& markup) : Formula() { d->markup = markup; }
Formula::Formula(const Formula& other) : d(std::make_unique<FormulaPrivate>(*other.d)) {}
// A moved-from formula is empty and still usable.
Formula::Formula(Formula&& other) noexcept : d(std::move(other.d)) {}
Formula& Formula::operator=(const Formula& other)
{
    if (this != &other)
        d = std::make_unique<FormulaPrivate>(*other.d);
    return *this;
}
Formula& Formula::operator=(Formula&& other) noexcept
{
    if (this != &other)
        d = std::move(other.d);
    return *this;
}
Formula::~Formula() = default;

// Every accessor works on a moved-from formula too: it is made empty again first.
#define TESSAREL_D(d)                                                                                              \
    if (!d)                                                                                                        \
        const_cast<Formula*>(this)->d = std::make_unique<FormulaPrivate>();

void Formula::setMarkup(const QString& markup)
{
    TESSAREL_D(d)
    if (markup == d->markup)
        return;
    d->markup = markup;
    d->changed();
}
QString Formula::markup() const
{
    TESSAREL_D(d)
    return d->markup;
}
void Formula::setFont(const QFont& font)
{
    TESSAREL_D(d)
    if (font == d->font && font.resolveMask() == d->font.resolveMask())
        return;
    d->font = font;
    d->changed();
}
QFont Formula::font() const
{
    TESSAREL_D(d)
    return d->font;
}
void Formula::setColor(const QColor& color)
{
    TESSAREL_D(d)
    if (color == d->color)
        return;
    d->color = color;
    d->changed();
}
QColor Formula::color() const
{
    TESSAREL_D(d)
    return d->color;
}
void Formula::setTypesetting(Typesetting typesetting)
{
    TESSAREL_D(d)
    if (typesetting == d->typesetting)
        return;
    d->typesetting = typesetting;
    d->changed();
}
Formula::Typesetting Formula::typesetting() const
{
    TESSAREL_D(d)
    return d->typesetting;
}

void Formula::setSyntax(Syntax syntax)
{
    TESSAREL_D(d)
    if (syntax == d->syntax)
        return;
    d->syntax = syntax;
    d->changed();
}
Formula::Syntax Formula::syntax() const
{
    TESSAREL_D(d)
    return d->syntax;
}

bool Formula::isValid() const
{
    TESSAREL_D(d)
    d->ensure();
    return d->valid;
}

QString Formula::errorString() const
{
    TESSAREL_D(d)
    d->ensure();
    return d->error;
}

QSizeF Formula::size() const
{
    TESSAREL_D(d)
    d->ensure();
    return {static_cast<qreal>(d->box.Right - d->box.Left), static_cast<qreal>(d->box.Bottom - d->box.Top)};
}

qreal Formula::ascent() const
{
    TESSAREL_D(d)
    d->ensure();
    return static_cast<qreal>(d->baseline - d->box.Top);
}

void Formula::draw(QPainter* painter, const QPointF& topLeft) const
{
    TESSAREL_D(d)
    if (!painter || !painter->isActive())
        return;
    d->ensure();
    painter->save();
    painter->translate(topLeft.x() - static_cast<qreal>(d->box.Left), topLeft.y() - static_cast<qreal>(d->box.Top));
    try {
        TFormulaCanvas canvas(*painter, ToTColor(painter->pen().color()));
        // The kept layout replays; a canvas that measures otherwise (the fonts changed
        // since) lays it out again.
        d->engine.Draw(canvas, d->caption, TTextEncoding::teUtf8, d->base, d->options);
    } catch (...) {
        // Only a layout made again can fail here; it is shown on the next draw.
        d->changed();
    }
    painter->restore();
}

void Formula::draw(QPainter* painter, const QRectF& rect, Qt::Alignment alignment) const
{
    const QSizeF s = size();
    QPointF at = rect.topLeft();
    if (alignment & Qt::AlignHCenter)
        at.rx() += (rect.width() - s.width()) / 2;
    else if (alignment & Qt::AlignRight)
        at.rx() += rect.width() - s.width();
    if (alignment & Qt::AlignVCenter)
        at.ry() += (rect.height() - s.height()) / 2;
    else if (alignment & Qt::AlignBottom)
        at.ry() += rect.height() - s.height();
    draw(painter, at);
}

QImage Formula::toImage(qreal devicePixelRatio, const QColor& background) const
{
    if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio))
        devicePixelRatio = 1.0;
    const QSizeF s = size() * devicePixelRatio;
    QImage image(qMax(1, qCeil(s.width())), qMax(1, qCeil(s.height())), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    draw(&painter, QPointF(0, 0));
    return image;
}

} // namespace tessarel
