#pragma once
// Counts the heap a piece of code takes: malloc and free of this program go through
// counters first (while counting is on), so that both what is held at the end and the
// peak on the way are known, even for memory taken and given back within a call.
// Include in exactly one source file of a program of its own.

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace heap {

inline std::atomic<bool> gCounting{false};
inline std::atomic<long long> gHeld{0}; // bytes allocated minus bytes freed while counting
inline std::atomic<long long> gPeak{0};

inline void Took(void* p)
{
    if (!p || !gCounting.load(std::memory_order_relaxed))
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long held = gHeld.fetch_add(size) + size;
    long long peak = gPeak.load();
    while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
    }
}

inline void Giving(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        gHeld.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

struct TGrowth {
    long long Peak = 0; // the most held at any moment
    long long Held = 0; // held at the end
};

// The heap fn takes: its peak and what it still holds at the end, beyond what was held
// before (memory given back that was taken before counts against the end).
template <typename Fn> TGrowth Measure(Fn&& fn)
{
    gHeld = 0;
    gPeak = 0;
    gCounting = true;
    fn();
    gCounting = false;
    return {gPeak.load(), gHeld.load()};
}

} // namespace heap

extern "C" {
void* malloc(std::size_t size)
{
    void* p = __libc_malloc(size);
    heap::Took(p);
    return p;
}
void* calloc(std::size_t count, std::size_t size)
{
    void* p = __libc_calloc(count, size);
    heap::Took(p);
    return p;
}
void* realloc(void* old, std::size_t size)
{
    heap::Giving(old);
    void* p = __libc_realloc(old, size);
    // A failed realloc keeps the old block.
    heap::Took(p ? p : (size != 0 ? old : nullptr));
    return p;
}
void free(void* p)
{
    heap::Giving(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign(alignment, size);
    heap::Took(p);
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
