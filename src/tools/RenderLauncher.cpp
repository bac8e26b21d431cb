// tessarel-render: the program a user starts. It starts loading fontconfig's configuration
// on a thread, and meanwhile loads the renderer itself (tessarel_render.cpp and Qt's
// libraries under it, a module beside this program or in the package's libexec folder),
// so that the two, which take about as long, overlap; then it hands the command line over.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "RenderHooks.h"

#ifndef TESSAREL_RENDER_MODULE
#define TESSAREL_RENDER_MODULE "tessarel-render-program.so"
#endif
// From the installed program's folder to the module's.
#ifndef TESSAREL_RENDER_MODULE_DIR
#define TESSAREL_RENDER_MODULE_DIR "../libexec/tessarel"
#endif

int main(int argc, char** argv)
{
    tessarel_render_start_fonts();
    // Lazily bound: the module's own calls into Qt are looked up as they are first made.
    // $ORIGIN: this program's folder, where a build leaves the module.
    void* module = dlopen("$ORIGIN/" TESSAREL_RENDER_MODULE, RTLD_LAZY | RTLD_LOCAL);
    if (!module)
        module = dlopen("$ORIGIN/" TESSAREL_RENDER_MODULE_DIR "/" TESSAREL_RENDER_MODULE, RTLD_LAZY | RTLD_LOCAL);
    using TMain = int (*)(int, char**);
    TMain run = module ? reinterpret_cast<TMain>(dlsym(module, "tessarel_render_main")) : nullptr;
    if (!run) {
        const char* why = dlerror();
        tessarel_render_wait_for_fonts();
        std::fprintf(stderr, "tessarel-render: cannot load the renderer: %s\n", why ? why : "no entry point");
        return 2;
    }
    const int status = run(argc, argv);
    tessarel_render_wait_for_fonts();
    return status;
}
