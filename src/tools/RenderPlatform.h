#pragma once
// The renderer's own platform for Qt's GUI library, linked into the program: one screen of
// 96 pixels per inch, no windows, Qt's fontconfig font database, the same application font
// as Qt's offscreen platform, so that a picture comes out as it does there, byte for byte.
// What it saves at every start: looking for plugins and loading one, the GLib event loop,
// and listing every face of the system before the first font (with FontList::OnFirstUse a
// family's faces are listed the first time Qt looks at that family). The program that
// carries it defines what RenderHooks.h declares.

#include <QGuiApplication>

#include <memory>

namespace tessarel::render {

enum class TFontList {
    OnFirstUse, // each family when Qt first looks at it; for one thread only
    Whole,      // every face at the first font, as Qt's platforms do; for many threads
};

// Qt's application object on the renderer's platform, unless QT_QPA_PLATFORM names another
// platform than offscreen (then Qt's plugin of that name, and the image plugins it finds
// stay unused). TESSAREL_RENDER_QT_PLATFORM=1 takes Qt's own offscreen plugin instead, to
// compare the two. No plugin is looked for once the platform is there: PNG and PDF are
// built into Qt, SVG is the renderer's own.
std::unique_ptr<QGuiApplication> StartRenderQt(char* program, TFontList fonts);

// Whether the running application is on the renderer's platform.
bool OnRenderPlatform();

} // namespace tessarel::render
