#pragma once
// tessarel::Formula: one line of formula mark-up as a value that lays itself out and draws
// on any QPainter.
//
//     tessarel::Formula f(QStringLiteral("E = mc<sup>2</sup> + \\frac{{1}{2}}"));
//     f.setFont(QFont(QStringLiteral("Liberation Serif"), 14));
//     f.draw(&painter, QPointF(10, 10));
//
// The mark-up is that of TTessarel (tags <b> <i> <u> <sup> <sub> <font ...>, "&#N;" for the
// Unicode character N, \frac{{num}{den}}), with one difference: a colour written
// color="#rrggbb" or "#rgb" reads as HTML, CSS and Qt read it, red first (TTessarel keeps
// its own order, red in the low byte). Colour names are the same in both. A formula reads
// its mark-up the structured way by default (Syntax::Structured): braces pair, so
// fractions nest, and roots, accents, limits and growing brackets join them; braces and
// backslashes that are text are written &#123; &#125; &#92;. Syntax::Classic reads it as
// TTessarel reads its caption.
//
// Sizes are logical pixels of a 96-dpi device. A painter whose device has a device pixel
// ratio (a HiDPI widget, a 2x image) gets the same logical layout, drawn at its
// resolution. The layout is made once and kept: drawing an unchanged formula replays it.
//
// Nothing here throws. A mark-up that cannot be drawn makes isValid() false; errorString()
// then holds the message TTessarel raises for it (an error of structure says that it is
// one of the structured syntax, and how to write a brace or backslash that is text), and
// size() and draw() are those of that message written in red in the formula's font.
//
// Threads: separate Formula objects may be laid out and drawn into QImages on any threads
// at once. One object used from two threads at once is the caller's fault, as for Qt's
// own value types; copies are independent objects.

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <memory>

#include "tessarel/Global.h"

QT_BEGIN_NAMESPACE
class QPainter;
QT_END_NAMESPACE

namespace tessarel {

class FormulaPrivate;

class TESSAREL_EXPORT Formula {
    Q_GADGET
public:
    // Classic: the label's original placement (each run at its own height, as TTessarel
    // draws by default). Fine: one base line, scripts raised and lowered by a share of
    // their base, fractions centred on the math axis, the box of exactly what is drawn.
    enum class Typesetting { Classic, Fine };
    Q_ENUM(Typesetting)
    // Classic: the mark-up as the label reads it. Structured: braces balance, so
    // constructs nest; roots, accents, limits, growing brackets, stacked scripts and named
    // references; always set as Fine sets it (whatever the typesetting), and mark-up that
    // uses none of them exactly so.
    enum class Syntax { Classic, Structured };
    Q_ENUM(Syntax)

    Formula();
    explicit Formula(const QString& markup);
    Formula(const Formula& other);
    Formula(Formula&& other) noexcept;
    Formula& operator=(const Formula& other);
    Formula& operator=(Formula&& other) noexcept;
    ~Formula();

    void setMarkup(const QString& markup);
    QString markup() const;

    // The font before any font tag; QFont() (the application font) by default.
    void setFont(const QFont& font);
    QFont font() const;

    // The text colour before any font tag; an invalid colour (the default) draws in the
    // painter's pen colour.
    void setColor(const QColor& color);
    QColor color() const;

    // Fine by default. Classic places runs as TTessarel does by default, in the classic
    // syntax only: the structured one always sets the formula as Fine does.
    void setTypesetting(Typesetting typesetting);
    Typesetting typesetting() const;

    // Structured by default.
    void setSyntax(Syntax syntax);
    Syntax syntax() const;

    bool isValid() const;
    // The mark-up's error in the label's own words; empty when valid.
    QString errorString() const;

    // The box of everything drawn, ink included, in logical pixels.
    QSizeF size() const;
    // From the top of that box to the base line (fine); classic: to the base line of the
    // first run's line.
    qreal ascent() const;

    // Draws with the box's top-left corner at topLeft.
    void draw(QPainter* painter, const QPointF& topLeft) const;
    // Draws the box aligned in rect (it may reach beyond a rectangle smaller than it).
    void draw(QPainter* painter, const QRectF& rect,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) const;
    // The box as an image of size() x devicePixelRatio pixels, with that device pixel ratio.
    QImage toImage(qreal devicePixelRatio = 1.0, const QColor& background = Qt::transparent) const;

private:
    friend class FormulaPrivate;
    std::unique_ptr<FormulaPrivate> d;
};

} // namespace tessarel
