#include "RenderHooks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <mutex>

namespace {

std::mutex gFontsMutex;
pthread_t gFonts;
bool gFontsRunning = false;

void* LoadFonts(void*)
{
    FcInit();
    return nullptr;
}

// Where the thread that loads the configuration may run: every processor the program may
// use but the one the main thread is on now. A new thread starts on its parent's processor,
// and the scheduler often leaves it there for all of its few milliseconds, so the two take
// turns instead of overlapping: the module's load then takes as long as both together.
// False where there is no other processor to give it (the thread then runs where Qt would
// have it).
bool AwayFromMainThread(pthread_attr_t& attributes)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return false;
    CPU_CLR(here, &allowed);
    return pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed) == 0;
}

} // namespace

extern "C" {

TTessarelFontMatcher tessarel_render_font_matcher = nullptr;

void tessarel_render_start_fonts(void)
{
    std::lock_guard<std::mutex> lock(gFontsMutex);
    if (gFontsRunning)
        return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return; // the first font loads the configuration itself
    const bool placed = AwayFromMainThread(attributes);
    gFontsRunning = pthread_create(&gFonts, &attributes, LoadFonts, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    // A processor set the system refuses for a new thread: one without it.
    if (!gFontsRunning && placed)
        gFontsRunning = pthread_create(&gFonts, nullptr, LoadFonts, nullptr) == 0;
}

void tessarel_render_wait_for_fonts(void)
{
    std::lock_guard<std::mutex> lock(gFontsMutex);
    if (gFontsRunning)
        pthread_join(gFonts, nullptr);
    gFontsRunning = false;
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
    using TMatch = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
    static const TMatch fontconfigMatch = reinterpret_cast<TMatch>(dlsym(RTLD_NEXT, "FcFontMatch"));
    if (const TTessarelFontMatcher matcher = tessarel_render_font_matcher; matcher && !config)
        if (FcPattern* match = matcher(pattern, result))
            return match;
    return fontconfigMatch(config, pattern, result);
}

} // extern "C"
