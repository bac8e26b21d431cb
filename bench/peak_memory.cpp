// tessarel_peak_memory: the heap a drawing pass over the 1 MB caption takes at its peak,
// beyond what the fonts and Qt's glyph caches already hold.
//
// The program counts every allocation itself: it puts its own malloc and free in front of
// the C library's, which counts only while a pass runs. The resident-size peak the kernel
// keeps (VmHWM, getrusage) misses memory that is taken and given back within a pass, so
// it cannot tell. A program of its own, so that the counting slows no benchmark down.
//
// Prints "caption BYTES layout BYTES pixels BYTES".

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Corpus.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long long> gHeld{0}; // bytes allocated minus bytes freed while counting
std::atomic<long long> gPeak{0};

void Took(void* p)
{
    if (!p || !gCounting.load(std::memory_order_relaxed))
        return;
    const long long held = gHeld.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                           static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
}

void Giving(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        gHeld.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    void* p = __libc_malloc(size);
    Took(p);
    return p;
}
void* calloc(std::size_t count, std::size_t size)
{
    void* p = __libc_calloc(count, size);
    Took(p);
    return p;
}
void* realloc(void* old, std::size_t size)
{
    Giving(old);
    void* p = __libc_realloc(old, size);
    // A failed realloc keeps the old block.
    Took(p ? p : (size != 0 ? old : nullptr));
    return p;
}
void free(void* p)
{
    Giving(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign(alignment, size);
    Took(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// The growth of the heap at its peak while fn runs.
template <typename Fn> long long PeakGrowth(Fn&& fn)
{
    gHeld = 0;
    gPeak = 0;
    gCounting = true;
    fn();
    gCounting = false;
    return gPeak.load();
}

std::unique_ptr<TTessarel> NewLabel(QWidget* parent, const AnsiString& caption)
{
    auto label = std::make_unique<TTessarel>(parent);
    label->SetParent(parent);
    label->Font().Assign(TFont()); // the platform's default font, not the host widget's
    label->SetTransparent(true);
    label->SetAutoSize(false); // no measuring call when the caption is set
    label->SetCaption(caption);
    label->SetAutoSize(true);
    return label;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto parent = std::make_unique<QWidget>();
    QImage image(1024, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    TMeasuringCanvas measuring;

    // The fonts and Qt's glyph caches are filled by passes over the formulas, whose text
    // and fonts the long caption repeats.
    for (const auto& formula : MakeFormulas(200)) {
        const auto label = NewLabel(parent.get(), formula);
        label->PaintOn(measuring);
        label->PaintOn(canvas);
    }
    const AnsiString caption = MakeLongCaption(1024 * 1024);
    const auto label = NewLabel(parent.get(), caption);
    const long long layout = PeakGrowth([&] { label->PaintOn(measuring); });
    const long long pixels = PeakGrowth([&] { label->PaintOn(canvas); });
    std::printf("caption %zu layout %lld pixels %lld\n", caption.size(), std::max(0LL, layout), std::max(0LL, pixels));
    return 0;
}
