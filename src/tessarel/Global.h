#pragma once
// What every public header shares: the export macro. A shared build exports only what is
// marked with it (the rest is hidden); a static build (TESSAREL_STATIC, which the package
// gives its users) ignores it. The label's own libraries are built with TESSAREL_BUILDING.
// It needs no Qt header, so that the lowest layer, which knows no Qt, may use it too.

#if defined(TESSAREL_STATIC)
#define TESSAREL_EXPORT
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(TESSAREL_BUILDING)
#define TESSAREL_EXPORT __declspec(dllexport)
#else
#define TESSAREL_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TESSAREL_EXPORT __attribute__((visibility("default")))
#else
#define TESSAREL_EXPORT
#endif
