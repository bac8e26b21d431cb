// tessarel-render: draws mark-up as the label TTessarel draws it, as a picture or as a
// trace of what it draws. See RenderUsage() for the command line.
//
// It behaves as a careful command-line tool: every read and write is checked and its
// failure named with the system's reason, input is read up to a bound, a picture's size
// is checked before anything is allocated for it, and a picture file is written whole
// beside its target and renamed over it, or not at all.

#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTransform>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Json.h"
#include "RenderOptions.h"
#include "RenderPlatform.h"
#include "RenderBatch.h"
#include "RenderLabel.h"
#include "SvgCanvas.h"
#include "TraceCanvas.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

#ifndef TESSAREL_VERSION
#define TESSAREL_VERSION "unknown"
#endif

using namespace tessarel;

namespace {

constexpr const char* kProgram = "tessarel-render";

// What a raster picture may be: a side within what PNG readers and Qt's painter take,
// and an area whose 32-bit pixels stay within a gigabyte.
constexpr std::int64_t kMaxRasterSide = 32767;
constexpr std::int64_t kMaxRasterPixels = std::int64_t{256} << 20;
// A PDF page side, in points (the format's own limit: 200 inches).
constexpr double kMaxPdfPoints = 14400;

// An input or output that cannot be used: exit 2.
class TInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SystemReason(int error) { return std::strerror(error); }

// The first failed write to standard output, kept with its reason.
int gStdoutError = 0;

void WriteStdout(const char* data, std::size_t size)
{
    if (gStdoutError == 0 && size > 0 && std::fwrite(data, 1, size, stdout) != size)
        gStdoutError = errno != 0 ? errno : EIO;
}

void WriteOut(const std::string& line)
{
    WriteStdout(line.data(), line.size());
    WriteStdout("\n", 1);
}

bool FlushStdout()
{
    if (std::fflush(stdout) != 0 && gStdoutError == 0)
        gStdoutError = errno != 0 ? errno : EIO;
    return gStdoutError == 0;
}

// Reads a whole descriptor, up to kMaxCaptionBytes; what stands for the input in messages.
std::string ReadBounded(int fd, const std::string& what)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TInputError("cannot read " + what + ": " + SystemReason(errno));
        }
        if (text.size() + static_cast<std::size_t>(n) > kMaxCaptionBytes)
            throw TInputError("cannot read " + what + ": longer than 256 MB, the most a caption may be");
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string ReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw TInputError("cannot read " + path + ": " + SystemReason(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw TInputError("cannot read " + path + ": it is a folder");
    }
    try {
        std::string text = ReadBounded(fd, path);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

void DropFinalLineBreak(std::string& text)
{
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n')
        text.pop_back();
}

// The code point of one whole UTF-8 character, or nothing when the bytes are not one.
std::optional<char32_t> SingleCodePoint(const std::string& utf8)
{
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const auto ucs4 = s.toUcs4();
    if (ucs4.size() != 1 || ucs4[0] == 0xFFFD || s.toUtf8() != QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())))
        return std::nullopt;
    return ucs4[0];
}

// UTF-8 from the command line or a file to the ANSI code page, or an error naming the
// first character that has no byte there.
AnsiString ToCodePage(const std::string& utf8, int codePage, const std::string& where)
{
    std::string bad;
    if (auto ansi = Utf8ToAnsiStrict(utf8, codePage, &bad))
        return *std::move(ansi);
    char code[16] = "";
    if (const auto c = SingleCodePoint(bad)) {
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
        throw TInputError(where + ": the character \"" + bad + "\" (" + code + ") has no byte in code page " +
                          std::to_string(codePage) + " (--raw takes bytes as they are)");
    }
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bad.empty() ? 0 : bad[0])));
    throw TInputError(where + ": the byte " + std::string(code) + " is not UTF-8 (--raw takes bytes as they are)");
}

std::string CaptionText(const TCaptionSource& source, const TRenderOptions& options, std::string where)
{
    std::string text;
    switch (source.Kind) {
    case TCaptionSource::TKind::Argument:
        text = source.Text;
        break;
    case TCaptionSource::TKind::File:
        where += " (" + source.Text + ")";
        text = ReadFile(source.Text);
        DropFinalLineBreak(text);
        break;
    case TCaptionSource::TKind::StandardInput:
        where += " (standard input)";
        text = ReadBounded(STDIN_FILENO, "standard input");
        DropFinalLineBreak(text);
        break;
    }
    if (options.Raw)
        return text;
    // A byte-order mark says "UTF-8"; it is no part of the caption.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    if (options.Utf8)
        return text;
    return ToCodePage(text, options.CodePage, where);
}

// A character reference whose number is no byte names the byte N mod 256: say so once
// per caption, with what to write instead. The picture is not changed by it.
void WarnAboutWideReferences(const AnsiString& caption, const std::string& where)
{
    std::size_t at = 0;
    while (at < caption.size()) {
        if (caption[at] == '<') { // a tag holds no reference
            const std::size_t close = caption.find('>', at);
            if (close == std::string::npos)
                break;
            at = close + 1;
            continue;
        }
        if (caption.compare(at, 2, "&#") != 0) {
            ++at;
            continue;
        }
        const std::size_t semicolon = caption.find(';', at + 2);
        const std::size_t tag = caption.find('<', at + 2);
        if (semicolon == std::string::npos || (tag != std::string::npos && tag < semicolon)) {
            at += 2;
            continue;
        }
        const std::string number = caption.substr(at + 2, semicolon - at - 2);
        std::int32_t value = 0;
        if (TryStrToInt(number, value) && (value < 0 || value > 255)) {
            const unsigned byte = static_cast<unsigned>(value) & 0xFFu;
            const std::string shown = byte < 0x20 ? std::string("a control character")
                                                  : "\"" + AnsiToUtf8(std::string(1, static_cast<char>(byte)), AnsiCodePage()) + "\"";
            char meant[64] = "";
            if (value > 255 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                const QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1).toUtf8();
                std::snprintf(meant, sizeof meant, "U+%04X \"%s\"", static_cast<unsigned>(value), utf8.constData());
            } else {
                std::snprintf(meant, sizeof meant, "%d", value);
            }
            std::fprintf(stderr,
                         "%s: %s: warning: &#%s; stands for the byte %u (%s mod 256) of code page %d, "
                         "%s, not for the Unicode character %s; write the character itself, or a Greek letter "
                         "as its Latin letter in the Symbol face (<font face=\"symbol\">a</font> draws an alpha)\n",
                         kProgram, where.c_str(), number.c_str(), byte, number.c_str(), AnsiCodePage(), shown.c_str(),
                         meant);
            return;
        }
        at = semicolon + 1;
    }
}

// The run's bytes as the font reads them (its code page, or the Symbol encoding), in UTF-8.
std::string DecodeRun(const TFont& font, std::string_view bytes)
{
    const int codePage = FontCodePage(font);
    if (codePage != 0)
        return AnsiToUtf8(bytes, codePage);
    const auto& table = SymbolEncodingTable();
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char b : bytes)
        text += QChar(table[static_cast<unsigned char>(b)]);
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// A run of a UTF-8 caption as the font shows it, in UTF-8.
std::string DecodeUtf8Run(const TFont& font, std::string_view bytes)
{
    const QByteArray utf8 = Utf8ToQString(bytes, font).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// ---- Writing files ----------------------------------------------------------------------

void WriteAll(int fd, const QByteArray& bytes, const std::string& what)
{
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TInputError("cannot write " + what + ": " + SystemReason(n < 0 ? errno : EIO));
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The process's file-creation mask. It can only be read by setting it, which is a change
// to the whole process: done once, so that files written on several threads at once never
// see the mask another thread has just set to nothing (and leave it so).
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The picture into its file: a new file beside the target, renamed over it when it is
// whole, so that a failure leaves what was there. A target that is no regular file (a
// device such as /dev/null, a pipe) is written in place.
void WritePictureFile(const std::string& path, const QByteArray& bytes)
{
    struct stat st {};
    std::string target = path;
    // A name that is no symbolic link is its own file (lstat tells), and needs neither a
    // second look nor realpath's walk along the path.
    bool found = ::lstat(path.c_str(), &st) == 0;
    const bool isLink = found && S_ISLNK(st.st_mode);
    if (isLink)
        found = ::stat(path.c_str(), &st) == 0; // what it leads to; a link to nothing is replaced
    if (!found)
        st = {};
    if (found) {
        if (S_ISDIR(st.st_mode))
            throw TInputError("cannot write " + path + ": it is a folder");
        if (!S_ISREG(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                throw TInputError("cannot write " + path + ": " + SystemReason(errno));
            try {
                WriteAll(fd, bytes, path);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0)
                throw TInputError("cannot write " + path + ": " + SystemReason(errno));
            return;
        }
        // Through a symbolic link: the file it points to is replaced, not the link.
        if (char* real = isLink ? ::realpath(path.c_str(), nullptr) : nullptr) {
            target = real;
            std::free(real);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/" : "") + ".tessarel-render-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw TInputError("cannot write " + path + ": " + SystemReason(errno));
    try {
        // The mode a new file gets (or the old file's), not mkstemp's private one.
        mode_t mode = 0666;
        if (S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
        else
            mode &= ~ProcessUmask();
        ::fchmod(fd, mode);
        WriteAll(fd, bytes, path);
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
            throw TInputError("cannot write " + path + ": " + SystemReason(errno));
        const int closed = ::close(fd);
        if (closed != 0)
            throw TInputError("cannot write " + path + ": " + SystemReason(errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw TInputError("cannot write " + path + ": " + SystemReason(errno));
    } catch (...) {
        ::close(fd); // a second close of a closed descriptor only fails
        ::unlink(temporary.c_str());
        throw;
    }
}

std::string SizeText(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// ---- The renderer -----------------------------------------------------------------------

// A box in label pixels, right and bottom excluded.
struct TBox {
    std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    TBox United(const TBox& other) const
    {
        if (other.Empty())
            return *this;
        if (Empty())
            return other;
        return {std::min(Left, other.Left), std::min(Top, other.Top), std::max(Right, other.Right),
                std::max(Bottom, other.Bottom)};
    }
};

// Hands drawing on to another canvas, leaving out fills (the label's background), and
// keeps a box that surely holds every pixel of what was handed on.
class TInkCanvas : public TCanvas {
public:
    explicit TInkCanvas(TCanvas& inner) : FInner(inner) { SetFixedAdvance(inner.FixedAdvance()); }
    const TBox& Reach() const { return FReach; }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        Sync();
        FInner.TextOut(x, y, text);
        const std::int32_t advance = CheckedSub(FInner.PenPos().X, x);
        if (!text.empty()) {
            const TQtFont& font = QtFont(Font());
            // Glyphs may reach beyond their cell (italics, accents): two ems around it.
            const std::int64_t margin = 2 * font.PixelSize() + 2;
            FReach = FReach.United({x - margin, y - margin, std::int64_t{x} + std::max(advance, 0) + margin,
                                    y + font.CellHeight64() + margin});
        }
        return advance;
    }
    std::int32_t DoTextWidth(std::string_view text) override
    {
        Sync();
        return FInner.TextWidth(text);
    }
    std::int32_t DoTextHeight(std::string_view text) override
    {
        Sync();
        return FInner.TextHeight(text);
    }
    void DoLine(TPoint from, TPoint to) override
    {
        Sync();
        FInner.MoveTo(from.X, from.Y);
        FInner.LineTo(to.X, to.Y);
        const std::int64_t w = std::max(1, Pen().Width) + 1;
        FReach = FReach.United({std::min(from.X, to.X) - w, std::min(from.Y, to.Y) - w,
                                std::int64_t{std::max(from.X, to.X)} + w, std::int64_t{std::max(from.Y, to.Y)} + w});
    }
    void DoFillRect(const TRect&) override {}
    // The fine layout's metrics and bars are the inner canvas's.
    TFontMetrics FontMetrics() override
    {
        Sync();
        return FInner.FontMetrics();
    }
    TRect InkBounds(std::string_view text, std::int32_t advance) override
    {
        Sync();
        return FInner.InkBounds(text, advance);
    }
    TRect InkReach(std::string_view text, std::int32_t advance, const TRect& ink) override
    {
        Sync();
        return FInner.InkReach(text, advance, ink);
    }
    std::int32_t DoPairKerning(std::string_view before, std::string_view after) override
    {
        Sync();
        return FInner.PairKerning(before, after);
    }
    void DoFillBar(const TRect& rect, TColor color) override
    {
        Sync();
        FInner.FillBar(rect, color);
        FReach = FReach.United({rect.Left - 1, rect.Top - 1, std::int64_t{rect.Right} + 1, std::int64_t{rect.Bottom} + 1});
    }

private:
    void Sync()
    {
        FInner.SetTextEncoding(TextEncoding());
        FInner.SetKerning(Kerning());
        FInner.Font().Assign(Font());
        FInner.Pen() = Pen();
        FInner.Brush() = Brush();
    }
    TCanvas& FInner;
    TBox FReach;
};

// The label and the hidden window it draws on.
class TRenderer {
public:
    // Messages name each caption by its index ("caption 0"), or all of them by where.
    // host: the application's font as a label's font (its style), taken on the GUI thread.
    TRenderer(const TRenderOptions& options, const TFont& host, std::string where = {})
        : FOptions(options), FWhere(std::move(where))
    {
        // The label's font starts as the host's (its style), then takes the options'.
        FLabel.Font().Assign(host);
        if (options.Utf8)
            FLabel.SetCaptionEncoding(TTextEncoding::teUtf8);
        FLabel.Font().SetName(ToCodePage(options.FontName, options.CodePage, "--font"));
        FLabel.Font().SetHeight(LabelFontHeight());
        FLabel.Font().SetColor(options.Color);
        FLabel.SetColor(options.Background);
        FLabel.SetTransparent(options.Transparent);
        FLabel.SetFine(options.FineTypesetting);
        FLabel.SetStructured(options.StructuredSyntax);
        if (options.Size)
            FLabel.SetFixedSize(options.Size->first, options.Size->second);
    }

    // One caption: the assignment (with its measuring call) and one painting call.
    // Returns false when the painting call raised.
    bool Draw(const AnsiString& caption, std::size_t index)
    {
        if (FOptions.Trace)
            WriteOut("{\"op\":\"caption\",\"index\":" + std::to_string(index) + "}");
        // In a UTF-8 caption &#N; is the Unicode character N, as meant.
        if (!FOptions.Utf8)
            WarnAboutWideReferences(caption, Where(index));
        FLabel.SetCaption(caption);

        std::optional<std::string> error = Failure([&] { PaintOnce(FOptions.Trace); });
        std::optional<TBox> ink;
        if (!error && FOptions.Fit)
            error = Failure([&] { ink = InkBox(); });
        if (error) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, Where(index).c_str(), error->c_str());
            return false;
        }
        if (FOptions.Trace) {
            std::string line = "{\"op\":\"size\",\"width\":" + std::to_string(FLabel.Width()) +
                               ",\"height\":" + std::to_string(FLabel.Height());
            if (FOptions.Fit)
                line += ",\"ink\":" + (ink->Empty() ? std::string("null")
                                                    : "{\"left\":" + std::to_string(ink->Left) + ",\"top\":" +
                                                          std::to_string(ink->Top) + ",\"right\":" + std::to_string(ink->Right) +
                                                          ",\"bottom\":" + std::to_string(ink->Bottom) + "}");
            WriteOut(line + "}");
        }
        return true;
    }

    // The repaint that follows the last caption's size change, as the picture's bytes.
    // Nothing when that repaint raised (reported here).
    std::optional<QByteArray> Picture()
    {
        TBox box{0, 0, FLabel.Width(), FLabel.Height()};
        if (FOptions.Fit) {
            std::optional<TBox> ink;
            if (auto error = Failure([&] { ink = InkBox(); })) {
                std::fprintf(stderr, "%s: %sthe picture: %s\n", kProgram, FWhere.empty() ? "" : (FWhere + ": ").c_str(), error->c_str());
                return std::nullopt;
            }
            box = box.United(*ink);
        }
        box = {box.Left - FOptions.Padding, box.Top - FOptions.Padding, box.Right + FOptions.Padding,
               box.Bottom + FOptions.Padding};
        std::optional<QByteArray> bytes;
        std::optional<std::string> error;
        switch (FOptions.Format) {
        case TPictureFormat::Svg: error = Failure([&] { bytes = Svg(box); }); break;
        case TPictureFormat::Pdf: error = Failure([&] { bytes = Pdf(box); }); break;
        default: error = Failure([&] { bytes = Png(box); }); break;
        }
        if (error) {
            std::fprintf(stderr, "%s: %sthe picture: %s\n", kProgram, FWhere.empty() ? "" : (FWhere + ": ").c_str(), error->c_str());
            return std::nullopt;
        }
        return bytes;
    }

private:
    std::string Where(std::size_t index) const { return FWhere.empty() ? "caption " + std::to_string(index) : FWhere; }

    // The error text of what fn raised from a drawing pass ("EConvertError: ..."), or nothing.
    template <typename Fn> std::optional<std::string> Failure(Fn&& fn)
    {
        std::string errorClass, message;
        try {
            fn();
            return std::nullopt;
        } catch (const TInputError&) {
            throw;
        } catch (const Exception& e) {
            errorClass = e.ClassName();
            message = FOptions.Utf8 ? e.Message() : AnsiToUtf8(e.Message(), AnsiCodePage());
        } catch (const std::bad_alloc&) {
            errorClass = "EOutOfMemory";
            message = "Out of memory";
        } catch (const std::exception& e) {
            errorClass = "Exception";
            message = e.what();
        }
        if (FOptions.Trace)
            WriteOut("{\"op\":\"error\",\"class\":" + JsonString(errorClass) + ",\"message\":" + JsonString(message) + "}");
        return errorClass + ": " + message;
    }

    // A positive height is the cell height, as the platform gives it. The label's layout
    // counts in character heights (a run's bottom is its Y minus the height, a fraction's
    // offset three quarters of it), so it is given the character height of that cell:
    // handed on as it is, a positive height would lay the text out above the label.
    std::int32_t LabelFontHeight() const
    {
        if (FOptions.FontHeight <= 0)
            return FOptions.FontHeight;
        TFont cell;
        cell.SetName(ToCodePage(FOptions.FontName, FOptions.CodePage, "--font"));
        cell.SetHeight(FOptions.FontHeight);
        return static_cast<std::int32_t>(-QtFont(cell).PixelSize());
    }

    std::unique_ptr<TCanvas> NewMeasuringCanvas() const
    {
        auto canvas = std::make_unique<TMeasuringCanvas>();
        canvas->SetFixedAdvance(FOptions.MonoAdvance);
        return canvas;
    }

    // One painting call. With a picture wanted it paints with Qt, as the screen would;
    // otherwise it only measures. The pixels of these calls are not kept: the picture is
    // painted once more at the end, at the size the captions left.
    void PaintOnce(bool traced)
    {
        // The image and its painter outlive the canvas that draws with them.
        QImage scratch;
        std::optional<QPainter> painter;
        std::unique_ptr<TCanvas> inner;
        if (FOptions.Output.empty()) {
            inner = NewMeasuringCanvas();
        } else {
            scratch = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            painter.emplace(&scratch);
            inner = std::make_unique<TQtCanvas>(*painter);
            inner->SetFixedAdvance(FOptions.MonoAdvance);
        }
        if (traced) {
            TTraceCanvas trace(*inner, FOptions.Utf8 ? DecodeUtf8Run : DecodeRun, WriteOut);
            FLabel.PaintOn(trace);
        } else {
            FLabel.PaintOn(*inner);
        }
    }

    static void CheckRaster(std::int64_t width, std::int64_t height, const char* what)
    {
        if (width > kMaxRasterSide || height > kMaxRasterSide)
            throw TInputError(std::string(what) + " of " + SizeText(width, height) + " is too large: at most " +
                              std::to_string(kMaxRasterSide) + " pixels a side");
        if (width * height > kMaxRasterPixels)
            throw TInputError(std::string(what) + " of " + SizeText(width, height) + " is too large: at most " +
                              std::to_string(kMaxRasterPixels >> 20) + " megapixels");
    }

    // The picture's pixels for a box in label pixels at the picture's scale: the label's
    // origin lies on a whole device pixel, Left and Top device pixels from the picture's
    // corner, so that the ink is where InkBox found it. (At a scale such as 1.5 a label
    // pixel's edge may fall inside a device pixel, and a glyph drawn from there inks other
    // pixels than from a whole one.)
    struct TDeviceFrame {
        std::int64_t Left = 0, Top = 0, Width = 0, Height = 0;
    };
    TDeviceFrame DeviceFrame(const TBox& box) const
    {
        const double scale = FOptions.Scale;
        const auto up = [&](std::int64_t v) {
            return static_cast<std::int64_t>(std::ceil(static_cast<double>(v) * scale));
        };
        const std::int64_t left = up(-box.Left), top = up(-box.Top);
        return {left, top, std::max<std::int64_t>(left + up(box.Right), 1),
                std::max<std::int64_t>(top + up(box.Bottom), 1)};
    }

    // Every pixel of ink of a painting call (the background left out), in label pixels:
    // searched at the picture's scale and on its grid (DeviceFrame), where a glyph's edge
    // may reach a device pixel further than it does at 1x, and rounded outwards to whole
    // label pixels.
    TBox InkBox()
    {
        TMeasuringCanvas measuring;
        measuring.SetFixedAdvance(FOptions.MonoAdvance);
        TInkCanvas reach(measuring);
        reach.SetFixedAdvance(FOptions.MonoAdvance);
        FLabel.PaintOn(reach);
        const TBox area = reach.Reach();
        if (area.Empty())
            return {};
        const double scale = FOptions.Scale;
        const TDeviceFrame frame = DeviceFrame(area);
        CheckRaster(frame.Width, frame.Height, "--fit: the area searched for ink");
        QImage image(static_cast<int>(frame.Width), static_cast<int>(frame.Height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw std::bad_alloc();
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setTransform(
                QTransform(scale, 0, 0, scale, static_cast<double>(frame.Left), static_cast<double>(frame.Top)));
            TQtCanvas canvas(painter);
            canvas.SetFixedAdvance(FOptions.MonoAdvance);
            TInkCanvas ink(canvas);
            FLabel.PaintOn(ink);
        }
        TBox box{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 0, 0};
        bool any = false;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]) == 0)
                    continue;
                if (!any)
                    box = {x, y, x + 1, y + 1};
                any = true;
                box.Left = std::min<std::int64_t>(box.Left, x);
                box.Right = std::max<std::int64_t>(box.Right, x + 1);
                box.Top = std::min<std::int64_t>(box.Top, y);
                box.Bottom = y + 1;
            }
        }
        if (!any)
            return {};
        const auto down = [&](std::int64_t v) { return static_cast<std::int64_t>(std::floor(static_cast<double>(v) / scale)); };
        const auto up = [&](std::int64_t v) { return static_cast<std::int64_t>(std::ceil(static_cast<double>(v) / scale)); };
        return {down(box.Left - frame.Left), down(box.Top - frame.Top), up(box.Right - frame.Left),
                up(box.Bottom - frame.Top)};
    }

    // The label's picture on the painter, the box's top-left corner at the origin: the
    // box first in the label's colour (unless transparent), then one painting call.
    void PaintPictureOn(QPainter& painter, const TBox& box)
    {
        painter.translate(static_cast<double>(-box.Left), static_cast<double>(-box.Top));
        if (!FLabel.Transparent())
            painter.fillRect(QRectF(static_cast<double>(box.Left), static_cast<double>(box.Top),
                                    static_cast<double>(box.Right - box.Left), static_cast<double>(box.Bottom - box.Top)),
                             ToQColor(FLabel.Color()));
        TQtCanvas canvas(painter);
        canvas.SetFixedAdvance(FOptions.MonoAdvance);
        FLabel.PaintOn(canvas);
    }

    // Every pixel opaque, or wholly clear (all bits 0), which is where a premultiplied
    // pixel and its straight form are the same bits.
    static bool OpaqueOrClear(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(row[x]) != 255 && row[x] != 0)
                    return false;
        }
        return true;
    }

    QByteArray Png(const TBox& box)
    {
        const TDeviceFrame frame = DeviceFrame(box);
        const std::int64_t width = frame.Width, height = frame.Height;
        CheckRaster(width, height, "a PNG");
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw TInputError("a PNG of " + SizeText(width, height) + ": not enough memory");
        const int dotsPerMeter = static_cast<int>(std::lround(FOptions.Dpi * FOptions.Scale / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::transparent);
        {
            // Painted in device pixels, the label's origin where DeviceFrame puts it.
            QPainter painter(&image);
            if (!FLabel.Transparent())
                painter.fillRect(image.rect(), ToQColor(FLabel.Color()));
            painter.setTransform(QTransform(FOptions.Scale, 0, 0, FOptions.Scale, static_cast<double>(frame.Left),
                                            static_cast<double>(frame.Top)));
            TQtCanvas canvas(painter);
            canvas.SetFixedAdvance(FOptions.MonoAdvance);
            FLabel.PaintOn(canvas);
        }
        image.setDevicePixelRatio(FOptions.Scale);
        // PNG holds colours not premultiplied, and Qt's writer converts the image to them
        // through its global thread pool, whose lock every thread of a batch would take for
        // every picture. Where each pixel is opaque or clear (a label on its background)
        // both forms hold the same bits, so the image is only named in the other form.
        if (OpaqueOrClear(image))
            image.reinterpretAsFormat(QImage::Format_ARGB32);
        return TPngWriter::OfThisThread().Write(image);
    }

    // Qt's image writer finds the handler of its format in the index of image-format
    // plugins when it first writes to a device, under the index's lock of the whole
    // process and reading every plugin's metadata again: a writer made for each picture
    // had a batch's threads queue there for each one. So each thread keeps one writer, on
    // one buffer, and finds its handler once.
    class TPngWriter {
    public:
        static TPngWriter& OfThisThread()
        {
            thread_local TPngWriter writer;
            return writer;
        }

        QByteArray Write(const QImage& image)
        {
            // The buffer starts empty for every picture, even after a write that failed.
            FBuffer.buffer().clear();
            FBuffer.seek(0);
            if (!FWriter.write(image))
                throw TInputError("cannot make the PNG: " + FWriter.errorString().toStdString());
            return std::exchange(FBuffer.buffer(), QByteArray());
        }

    private:
        TPngWriter()
        {
            FBuffer.open(QIODevice::WriteOnly);
            FWriter.setDevice(&FBuffer);
            FWriter.setFormat("PNG");
        }

        QBuffer FBuffer;
        QImageWriter FWriter;
    };

    QByteArray Svg(const TBox& box)
    {
        const std::int64_t width = std::max<std::int64_t>(box.Right - box.Left, 1);
        const std::int64_t height = std::max<std::int64_t>(box.Bottom - box.Top, 1);
        TSvgCanvas canvas(FOptions.SvgPaths, FOptions.Scale);
        canvas.SetFixedAdvance(FOptions.MonoAdvance);
        FLabel.PaintOn(canvas);
        const auto n = [](double v) { return TSvgCanvas::Number(v); };
        std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"" +
                          n(static_cast<double>(width) * FOptions.Scale) + "\" height=\"" +
                          n(static_cast<double>(height) * FOptions.Scale) + "\" viewBox=\"" +
                          n(static_cast<double>(box.Left)) + " " + n(static_cast<double>(box.Top)) + " " +
                          n(static_cast<double>(width)) + " " + n(static_cast<double>(height)) + "\">\n<title>Tessarel</title>\n";
        if (!FLabel.Transparent()) {
            const QColor c = ToQColor(FLabel.Color());
            char fill[8];
            std::snprintf(fill, sizeof fill, "#%02x%02x%02x", c.red(), c.green(), c.blue());
            svg += "<rect x=\"" + n(static_cast<double>(box.Left)) + "\" y=\"" + n(static_cast<double>(box.Top)) +
                   "\" width=\"" + n(static_cast<double>(width)) + "\" height=\"" + n(static_cast<double>(height)) +
                   "\" fill=\"" + fill + "\"/>\n";
        }
        svg += canvas.Body();
        svg += "</svg>\n";
        return QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
    }

    QByteArray Pdf(const TBox& box)
    {
        const std::int64_t width = std::max<std::int64_t>(box.Right - box.Left, 1);
        const std::int64_t height = std::max<std::int64_t>(box.Bottom - box.Top, 1);
        const double widthPoints = static_cast<double>(width) * 72 / FOptions.Dpi;
        const double heightPoints = static_cast<double>(height) * 72 / FOptions.Dpi;
        if (widthPoints > kMaxPdfPoints || heightPoints > kMaxPdfPoints)
            throw TInputError("a PDF page of " + SizeText(width, height) + " at " + std::to_string(FOptions.Dpi) +
                              " dpi is too large: at most 14400 points (200 inches) a side");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setCreator(QStringLiteral("tessarel-render"));
            writer.setTitle(QStringLiteral("Tessarel"));
            writer.setResolution(FOptions.Dpi);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setPageSize(QPageSize(QSizeF(static_cast<double>(width) / FOptions.Dpi, static_cast<double>(height) / FOptions.Dpi),
                                         QPageSize::Inch, QString(), QPageSize::ExactMatch));
            QPainter painter;
            if (!painter.begin(&writer))
                throw TInputError("cannot make the PDF");
            PaintPictureOn(painter, box);
            painter.end();
        }
        return bytes;
    }

    const TRenderOptions& FOptions;
    std::string FWhere;
    TRenderLabel FLabel;
};

int Usage(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    return 2;
}

int InputFailure(const std::string& message)
{
    FlushStdout();
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 2;
}

// The application's font as a label's font: Qt's application object may only be asked on
// the thread that made it.
TFont HostFont() { return FromQFont(QGuiApplication::font(), 96); }

// What a batch's own command line may not hold: the formulas come from its file, each
// goes to a file of its own.
void CheckBatchCommandLine(const TRenderOptions& options)
{
    if (options.Captions.size() != 1 || options.Captions[0].Kind != TCaptionSource::TKind::StandardInput)
        throw TUsageError("--batch takes its formulas from FILE: no MARKUP or --file beside it");
    if (!options.Output.empty())
        throw TUsageError("--batch writes a file a formula: name them with --output-pattern (or \"output\" in JSON Lines), not -o");
    if (options.Trace)
        throw TUsageError("--trace does not go with --batch");
}

// One formula of a batch: a run of its own, with its messages named by its line.
std::optional<TBatchPicture> DrawBatchItem(const TBatchItem& item, const TRenderOptions& common, const TFont& host)
{
    const std::string where = "line " + std::to_string(item.Line);
    const auto fail = [&](const std::string& message) -> std::optional<TBatchPicture> {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, where.c_str(), message.c_str());
        return std::nullopt;
    };
    if (!item.Error.empty())
        return fail(item.Error);
    TRenderOptions options;
    try {
        options = ParseRenderOptions(item.Args);
    } catch (const TUsageError& e) {
        return fail(e.what());
    }
    if (options.Trace || options.Help || options.Version)
        return fail("--trace, --help and --version do not go with --batch");
    // The code page and the resolution belong to every font of the process.
    if (options.CodePage != common.CodePage || options.Dpi != common.Dpi)
        return fail("--codepage and --dpi hold for the whole batch: give them on its command line");
    try {
        const AnsiString caption = CaptionText(options.Captions.at(0), options, where);
        TRenderer renderer(options, host, where);
        if (!renderer.Draw(caption, 0))
            return std::nullopt;
        const std::optional<QByteArray> picture = renderer.Picture();
        if (!picture)
            return std::nullopt;
        return TBatchPicture{item.Line, options.Output, std::string(picture->constData(), static_cast<std::size_t>(picture->size()))};
    } catch (const TInputError& e) {
        return fail(e.what());
    } catch (const Exception& e) {
        return fail(std::string(e.ClassName()) + ": " + AnsiToUtf8(e.Message(), AnsiCodePage()));
    }
}

// A batch's picture into its file, as a single run writes it.
bool WriteBatchPicture(const TBatchPicture& picture, std::size_t line)
{
    try {
        WritePictureFile(picture.Path, QByteArray::fromRawData(picture.Bytes.data(), static_cast<qsizetype>(picture.Bytes.size())));
        return true;
    } catch (const TInputError& e) {
        std::fprintf(stderr, "%s: line %zu: %s\n", kProgram, line, e.what());
        return false;
    }
}

int RunBatchCommand(const TBatchOptions& batch, const TRenderOptions& options, const std::vector<std::string>& common,
                    char* program)
{
    SetAnsiCodePage(options.CodePage);
    SetDefaultPixelsPerInch(options.Dpi);
    // The input is read as the drawing goes: only opened here, so that a file that cannot
    // be read fails before anything is drawn.
    int fd = STDIN_FILENO;
    std::string what = "standard input";
    if (batch.Source != "-") {
        what = batch.Source;
        fd = ::open(batch.Source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return InputFailure("--batch: cannot read " + what + ": " + SystemReason(errno));
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return InputFailure("--batch: cannot read " + what + ": it is a folder");
        }
    }
#ifdef __GLIBC__
    // Each picture allocates and frees an image and its PNG on its drawing thread. With
    // glibc's default thresholds the top of a thread's heap goes back to the system after
    // each picture and is faulted in again page by page for the next: at eight threads a
    // third more CPU time and 1.5 x the wall time, 8 times as many page faults (a batch
    // that read its whole input first had these thresholds raised by chance, when the text
    // outgrew its first buffers). Blocks of up to 4 MB come from the heap, and up to 8 MB
    // of a heap's free top stays with it; the peak of a run is what it was.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
    // Where the formulas start, for counting them (a file given as standard input may
    // already have been read into).
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    TBatchReader reader(fd, what, batch);
    // Many threads draw: every face is listed before they start.
    const std::unique_ptr<QGuiApplication> application = render::StartRenderQt(program, render::TFontList::Whole);
    const TFont host = HostFont();
    // Qt's image writers share an index of image-format plugins (the static ones too), made
    // when the first writer is: made here, before the drawing threads start.
    (void)QImageWriter::supportedImageFormats();
    // Each formula's command line is made on the thread that draws it.
    const int status = RunBatch(
        TBatchSource{[&](const std::function<void(bool)>& waiting) { return reader.Next(waiting); }, [&] { return CountBatchFormulas(fd, start, batch); }}, batch,
        [&](const TBatchLine& line) { return DrawBatchItem(ReadBatchItem(line, batch, common), options, host); },
        [](const TBatchPicture& picture) { return WriteBatchPicture(picture, picture.Line); });
    if (fd != STDIN_FILENO)
        ::close(fd);
    return status;
}

} // namespace

// The program's main, called by the launcher (RenderLauncher.cpp) once it has loaded this
// module.
extern "C" __attribute__((visibility("default"))) int tessarel_render_main(int argc, char** argv)
{
    // Under a file-size limit (ulimit -f) a write fails with EFBIG, which is reported and
    // cleaned up as any failed write, instead of the signal ending the program half-way.
    ::signal(SIGXFSZ, SIG_IGN);
    TRenderOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<TBatchOptions> batch;
    try {
        options = ParseRenderOptions(args);
        batch = BatchOptionsOf(options);
        if (batch)
            CheckBatchCommandLine(options);
    } catch (const TUsageError& e) {
        return Usage(e.what());
    }
    // A batch line's own options and MARKUP follow the command line's, which holds none.
    if (batch && !args.empty() && args.back() == "--")
        args.pop_back();
    if (options.Help || options.Version) {
        const std::string text = options.Help ? RenderUsage() : std::string(kProgram) + " " + TESSAREL_VERSION + "\n";
        WriteStdout(text.data(), text.size());
        if (!FlushStdout())
            return InputFailure("cannot write to standard output: " + SystemReason(gStdoutError));
        return 0;
    }

    // Before any font exists: every font takes the resolution when it is made.
    SetAnsiCodePage(options.CodePage);
    SetDefaultPixelsPerInch(options.Dpi);

    if (batch && !options.Help && !options.Version)
        return RunBatchCommand(*batch, options, args, argv[0]);

    std::vector<AnsiString> captions;
    try {
        for (std::size_t i = 0; i < options.Captions.size(); ++i)
            captions.push_back(CaptionText(options.Captions[i], options, "caption " + std::to_string(i)));
    } catch (const TInputError& e) {
        return InputFailure(e.what());
    }

    const std::unique_ptr<QGuiApplication> application = render::StartRenderQt(argv[0], render::TFontList::OnFirstUse);

    int status = 0;
    try {
        TRenderer renderer(options, HostFont());
        for (std::size_t i = 0; i < captions.size(); ++i)
            if (!renderer.Draw(captions[i], i))
                status = 1;
        if (!options.Output.empty()) {
            // A picture of a failed caption is not written: an old file stays as it was.
            std::optional<QByteArray> picture;
            if (status == 0)
                picture = renderer.Picture();
            if (!picture) {
                std::fprintf(stderr, "%s: no picture written, since a caption failed to draw\n", kProgram);
                status = 1;
            } else if (options.Output == "-") {
                WriteStdout(picture->constData(), static_cast<std::size_t>(picture->size()));
            } else {
                WritePictureFile(options.Output, *picture);
            }
        }
    } catch (const TInputError& e) {
        return InputFailure(e.what());
    } catch (const Exception& e) {
        // Setting up the label itself failed (a font the platform refuses).
        FlushStdout();
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, e.ClassName(), AnsiToUtf8(e.Message(), AnsiCodePage()).c_str());
        return 2;
    }
    if (!FlushStdout()) {
        std::fprintf(stderr, "%s: cannot write %s to standard output: %s\n", kProgram,
                     options.Output == "-" ? "the picture" : "the trace", SystemReason(gStdoutError).c_str());
        return 2;
    }
    // Everything is written and flushed: the process ends here rather than take Qt's
    // application and font database apart piece by piece (a few per cent of a short run).
    std::_Exit(status);
}
