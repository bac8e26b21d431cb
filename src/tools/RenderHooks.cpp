#include "RenderHooks.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace {

std::mutex gFontsMutex;
std::thread gFonts;

} // namespace

extern "C" {

TTessarelFontMatcher tessarel_render_font_matcher = nullptr;

void tessarel_render_start_fonts(void)
{
    std::lock_guard<std::mutex> lock(gFontsMutex);
    if (!gFonts.joinable())
        gFonts = std::thread([] { FcInit(); });
}

void tessarel_render_wait_for_fonts(void)
{
    std::lock_guard<std::mutex> lock(gFontsMutex);
    if (gFonts.joinable())
        gFonts.join();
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
