// tessarel-render: draws mark-up with a real TTessarel, as a picture or as a trace of
// what it draws. See RenderUsage() for the command line.

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"
#include "RenderOptions.h"
#include "TraceCanvas.h"
#include "tessarel/Tessarel.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

constexpr const char* kProgram = "tessarel-render";

// An input or output that cannot be used: exit 2.
class TInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteOut(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::string ReadAll(std::FILE* file)
{
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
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

std::string CaptionText(const TCaptionSource& source, const TRenderOptions& options, std::size_t index)
{
    std::string text;
    std::string where = "caption " + std::to_string(index);
    switch (source.Kind) {
    case TCaptionSource::TKind::Argument:
        text = source.Text;
        break;
    case TCaptionSource::TKind::File: {
        where += " (" + source.Text + ")";
        std::ifstream in(source.Text, std::ios::binary);
        if (!in)
            throw TInputError("cannot read " + source.Text);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw TInputError("cannot read " + source.Text);
        DropFinalLineBreak(text);
        break;
    }
    case TCaptionSource::TKind::StandardInput:
        where += " (standard input)";
        text = ReadAll(stdin);
        if (std::ferror(stdin))
            throw TInputError("cannot read standard input");
        DropFinalLineBreak(text);
        break;
    }
    return options.Raw || options.Utf8 ? text : ToCodePage(text, options.CodePage, where);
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

// The label and the hidden window it draws on.
class TRenderer {
public:
    explicit TRenderer(const TRenderOptions& options) : FOptions(options)
    {
        FLabel = new TTessarel(&FWindow); // the window owns it
        FLabel->SetParent(&FWindow);
        FLabel->SetMeasuringCanvas(NewMeasuringCanvas());
        FLabel->SetParentFont(false);
        FLabel->SetParentColor(false);
        if (options.Utf8)
            FLabel->SetCaptionEncoding(TTextEncoding::teUtf8);
        FLabel->Font().SetName(ToCodePage(options.FontName, options.CodePage, "--font"));
        FLabel->Font().SetHeight(options.FontHeight);
        FLabel->Font().SetColor(options.Color);
        FLabel->SetColor(options.Background);
        FLabel->SetTransparent(options.Transparent);
        if (options.Size) {
            FLabel->SetAutoSize(false);
            FLabel->SetBounds(0, 0, options.Size->first, options.Size->second);
        }
    }

    // One caption: the assignment (with its measuring call) and one painting call.
    // Returns false when the painting call raised.
    bool Draw(const AnsiString& caption, std::size_t index)
    {
        if (FOptions.Trace)
            WriteOut("{\"op\":\"caption\",\"index\":" + std::to_string(index) + "}");
        try {
            FLabel->SetCaption(caption);
        } catch (const Exception&) {
            // The painting call below meets the same error and reports it.
        }

        std::optional<std::string> errorClass;
        std::string message;
        try {
            PaintOnce(FOptions.Trace);
        } catch (const Exception& e) {
            errorClass = e.ClassName();
            message = FOptions.Utf8 ? e.Message() : AnsiToUtf8(e.Message(), AnsiCodePage());
        } catch (const std::exception& e) {
            errorClass = "Exception";
            message = e.what();
        }

        if (errorClass) {
            if (FOptions.Trace)
                WriteOut("{\"op\":\"error\",\"class\":" + JsonString(*errorClass) + ",\"message\":" + JsonString(message) + "}");
            std::fflush(stdout);
            std::fprintf(stderr, "%s: caption %zu: %s: %s\n", kProgram, index, errorClass->c_str(), message.c_str());
            return false;
        }
        if (FOptions.Trace)
            WriteOut("{\"op\":\"size\",\"width\":" + std::to_string(FLabel->Width()) +
                     ",\"height\":" + std::to_string(FLabel->Height()) + "}");
        return true;
    }

    // The repaint that follows the last caption's size change, into the picture file.
    void WritePicture()
    {
        const std::int32_t width = FLabel->Width();
        const std::int32_t height = FLabel->Height();
        const QString path = QString::fromLocal8Bit(FOptions.Output.c_str());
        if (FOptions.OutputSvg) {
            QBuffer svg;
            svg.open(QIODevice::WriteOnly);
            QSvgGenerator generator;
            generator.setOutputDevice(&svg);
            generator.setSize(QSize(width, height));
            generator.setViewBox(QRect(0, 0, width, height));
            generator.setResolution(FOptions.Dpi);
            generator.setTitle(QStringLiteral("Tessarel"));
            {
                QPainter painter(&generator);
                PaintPictureOn(painter);
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(svg.data()) != svg.data().size() || !file.flush())
                throw TInputError("cannot write " + FOptions.Output);
            return;
        }
        QImage image = NewImage(width, height);
        if (image.isNull())
            throw TInputError("cannot make a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels");
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            PaintPictureOn(painter);
        }
        if (!image.save(path, "PNG"))
            throw TInputError("cannot write " + FOptions.Output);
    }

private:
    std::unique_ptr<TCanvas> NewMeasuringCanvas() const
    {
        auto canvas = std::make_unique<TMeasuringCanvas>();
        canvas->SetFixedAdvance(FOptions.MonoAdvance);
        return canvas;
    }

    QImage NewImage(std::int32_t width, std::int32_t height) const
    {
        QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(FOptions.Dpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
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
            scratch = NewImage(1, 1);
            painter.emplace(&scratch);
            inner = std::make_unique<TQtCanvas>(*painter);
            inner->SetFixedAdvance(FOptions.MonoAdvance);
        }
        if (traced) {
            TTraceCanvas trace(*inner, FOptions.Utf8 ? DecodeUtf8Run : DecodeRun, WriteOut);
            FLabel->PaintOn(trace);
        } else {
            FLabel->PaintOn(*inner);
        }
    }

    void PaintPictureOn(QPainter& painter)
    {
        TQtCanvas canvas(painter);
        canvas.SetFixedAdvance(FOptions.MonoAdvance);
        try {
            FLabel->PaintOn(canvas);
        } catch (const Exception&) {
            // Already reported by its own painting call; what was drawn before the error
            // stays in the picture, as it stays on the screen.
        }
    }

    const TRenderOptions& FOptions;
    QWidget FWindow; // hidden: the label's parent window
    TTessarel* FLabel = nullptr;
};

int Usage(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    return 2;
}

// Once the platform is loaded the renderer needs no plugin: PNG is built into Qt, and SVG
// comes from the SVG library. Without a search path QImage::save no longer loads every
// image-format plugin of the system to ask it about PNG (about 2 ms of a run).
void StopPluginSearch() { QCoreApplication::setLibraryPaths({}); }

} // namespace

int main(int argc, char** argv)
{
    TRenderOptions options;
    try {
        options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& e) {
        return Usage(e.what());
    }
    if (options.Help) {
        std::fputs(RenderUsage(), stdout);
        return 0;
    }

    // Before any font exists: every font takes the resolution when it is made.
    SetAnsiCodePage(options.CodePage);
    SetDefaultPixelsPerInch(options.Dpi);

    std::vector<AnsiString> captions;
    try {
        for (std::size_t i = 0; i < options.Captions.size(); ++i)
            captions.push_back(CaptionText(options.Captions[i], options, i));
    } catch (const TInputError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 2;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees no argument of ours: a caption such as "-style" is mark-up, not a Qt option.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    StopPluginSearch();

    int status = 0;
    try {
        TRenderer renderer(options);
        for (std::size_t i = 0; i < captions.size(); ++i)
            if (!renderer.Draw(captions[i], i))
                status = 1;
        if (!options.Output.empty())
            renderer.WritePicture();
    } catch (const TInputError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return 2;
    } catch (const Exception& e) {
        // Setting up the label itself failed (a font the platform refuses).
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, e.ClassName(), AnsiToUtf8(e.Message(), AnsiCodePage()).c_str());
        return 2;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the trace\n", kProgram);
        return 2;
    }
    return status;
}
