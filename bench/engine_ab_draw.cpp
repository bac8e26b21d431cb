// One pass of one copy of the engine (bench/engine_ab.sh compiles this once per copy, with
// ENGINE_SIDE the copy's namespace and DRAW_FUNCTION the name engine_ab.cpp calls).
#include <chrono>
#include <string>

#include "Engine.h"
#include "tessarel/qt/QtCanvas.h"

double DRAW_FUNCTION(const std::string& caption, bool fine)
{
    using namespace tessarel;
    TMeasuringCanvas canvas;
    TFont font;
    font.SetHeight(-11);
    ENGINE_SIDE::TFormulaOptions options;
    options.Fine = fine;
    const auto start = std::chrono::steady_clock::now();
    {
        ENGINE_SIDE::TFormulaEngine engine;
        try {
            engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, options);
        } catch (const Exception&) {
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
