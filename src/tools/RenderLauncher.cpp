// tessarel-render: the program a user starts. It loads the renderer's fontconfig calls
// (RenderHooks.cpp, a library of their own with fontconfig under it), starts loading
// fontconfig's configuration on a thread, and meanwhile loads the renderer itself
// (tessarel_render.cpp and Qt's libraries under it, a module), so that the two, which take
// about as long, overlap; then it hands the command line over. Both lie beside this program
// in a build, in the package's libexec folder when installed.
//
// It needs the C library alone: every symbol that Qt's libraries look up as they are loaded
// is searched for in this program's own libraries first, so the fewer they are, the sooner
// each is found.

#include <dlfcn.h>

#include <cstdio>

#ifndef TESSAREL_RENDER_MODULE
#define TESSAREL_RENDER_MODULE "tessarel-render-program.so"
#endif
#ifndef TESSAREL_RENDER_FONTS
#define TESSAREL_RENDER_FONTS "tessarel-render-fonts.so"
#endif
// From the installed program's folder to the module's.
#ifndef TESSAREL_RENDER_MODULE_DIR
#define TESSAREL_RENDER_MODULE_DIR "../libexec/tessarel"
#endif

namespace {

// A library of the renderer, from this program's folder ($ORIGIN: where a build leaves it)
// or the package's. Lazily bound: the library's own calls are looked up as they are first made.
void* Load(const char* name)
{
    char path[256];
    std::snprintf(path, sizeof path, "$ORIGIN/%s", name);
    if (void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL))
        return library;
    std::snprintf(path, sizeof path, "$ORIGIN/%s/%s", TESSAREL_RENDER_MODULE_DIR, name);
    return dlopen(path, RTLD_LAZY | RTLD_LOCAL);
}

int CannotLoad()
{
    const char* why = dlerror();
    std::fprintf(stderr, "tessarel-render: cannot load the renderer: %s\n", why ? why : "no entry point");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using TCall = void (*)();
    using TMain = int (*)(int, char**);
    void* fonts = Load(TESSAREL_RENDER_FONTS);
    const TCall startFonts = fonts ? reinterpret_cast<TCall>(dlsym(fonts, "tessarel_render_start_fonts")) : nullptr;
    const TCall finishFonts = fonts ? reinterpret_cast<TCall>(dlsym(fonts, "tessarel_render_finish_fonts")) : nullptr;
    if (!startFonts || !finishFonts)
        return CannotLoad();
    startFonts();
    void* module = Load(TESSAREL_RENDER_MODULE);
    const TMain run = module ? reinterpret_cast<TMain>(dlsym(module, "tessarel_render_main")) : nullptr;
    if (!run) {
        const int status = CannotLoad();
        finishFonts();
        return status;
    }
    const int status = run(argc, argv);
    finishFonts();
    return status;
}
