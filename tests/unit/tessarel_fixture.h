#pragma once
// A TTessarel on a parent window, painted on the recording canvas with every byte 6
// pixels wide and the label's font at height -11 unless a test says otherwise. The window
// is form-like (it gives its controls the platform's default font), so that the label
// keeps the platform's font and owner rules.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "RecordingCanvas.h"
#include "tessarel/Tessarel.h"
#include "tessarel/controls/WinControl.h"

class TFormHost : public QWidget, public tessarel::TParentAttributes {
public:
    const tessarel::TFont& ControlFont() const override { return Font; }
    tessarel::TColor ControlColor() const override { return tessarel::clBtnFace; }
    tessarel::TFont Font;
};

struct TPassOutcome {
    TRecordingCanvas Canvas;
    std::optional<std::string> ErrorClass;
    std::string ErrorMessage;
};

class TessarelTest : public ::testing::Test {
protected:
    TessarelTest()
    {
        Label.SetParent(&Parent);
        Label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
    }

    // Sets the caption (its measuring call may raise; the painting call shows the same)
    // and makes one painting call.
    TPassOutcome Draw(std::string_view caption)
    {
        try {
            Label.SetCaption(caption);
        } catch (const tessarel::Exception&) {
        }
        return PaintAgain();
    }

    TPassOutcome PaintAgain()
    {
        TPassOutcome outcome;
        try {
            Label.PaintOn(outcome.Canvas);
        } catch (const tessarel::Exception& e) {
            outcome.ErrorClass = e.ClassName();
            outcome.ErrorMessage = e.Message();
        }
        return outcome;
    }

    // The runs in drawing order as "x,y:text", separated by " | ".
    static std::string Runs(const TRecordingCanvas& canvas)
    {
        std::string out;
        for (const auto& t : canvas.Texts) {
            if (!out.empty())
                out += " | ";
            out += std::to_string(t.X) + "," + std::to_string(t.Y) + ":" + t.Text;
        }
        return out;
    }

    // The bars as "x,y-x,y", separated by " | ".
    static std::string Bars(const TRecordingCanvas& canvas)
    {
        std::string out;
        for (const auto& l : canvas.Lines) {
            if (!out.empty())
                out += " | ";
            out += std::to_string(l.From.X) + "," + std::to_string(l.From.Y) + "-" + std::to_string(l.To.X) + "," +
                   std::to_string(l.To.Y);
        }
        return out;
    }

    TFormHost Parent;
    tessarel::TTessarel Label{&Parent};
};
