#pragma once
// What the program that carries the renderer gives it, as C symbols defined and exported
// (RenderHooks.cpp) by the library tessarel-render-fonts.so, which tessarel-render loads
// before the renderer's module and the module needs first, or by a benchmark that draws as
// the renderer does; either way before fontconfig in the order Qt's libraries are bound.
//
// FcFontMatch: the program's own stands in for fontconfig's in every call Qt makes (Qt's
// libraries are bound to it when they are loaded) and asks tessarel_render_font_matcher
// first, which the renderer's platform sets when it starts (RenderPlatform.cpp says why).
//
// FcConfigSubstitute: the program's own too. Where tessarel_render_reuse_substitutions is
// set (the renderer's platform sets it) and the configuration's rules for requests never
// name a pixel size, a request for a face at another size takes the substitution made for
// that face before, with the new size (RenderHooks.cpp says why that is the same pattern).
// Until the rules have been read, fontconfig substitutes every request.
//
// Fontconfig's configuration, a third of a short run, can be loaded on a thread while the
// rest of the program is still being loaded; the first font waits for it.

#include <fontconfig/fontconfig.h>

extern "C" {

typedef FcPattern* (*TTessarelFontMatcher)(FcPattern* pattern, FcResult* result);

// nullptr, or a match that may answer for fontconfig's (nullptr: it does not).
extern TTessarelFontMatcher tessarel_render_font_matcher;

// Nonzero: FcConfigSubstitute may reuse a face's substitution for another size.
extern int tessarel_render_reuse_substitutions;

// Starts loading fontconfig's configuration on a thread, once, kept off the processor the
// caller runs on wherever the program may use another. Once it is loaded, the thread goes
// on to read which of its rules name the pixel size (FcConfigSubstitute below), while the
// first fonts are made.
void tessarel_render_start_fonts(void);
// Waits until it is loaded; at once when it was not started or is done.
void tessarel_render_wait_for_fonts(void);
// Waits until the thread has ended (before the program itself ends, other than by _Exit).
void tessarel_render_finish_fonts(void);

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result);
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind);

} // extern "C"

#include <cstddef>
#include <string>

namespace tessarel::render {

// Whether the text of a fontconfig configuration file may name the pixel size in a rule
// for requests (RenderHooks.cpp).
bool RulesNamePixelSize(std::string text);

// How many substitutions were answered from another size's so far.
std::size_t SubstitutionsReused();

} // namespace tessarel::render
