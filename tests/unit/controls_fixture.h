#pragma once
// Windows and labels for the controls' tests: a window that gives its font and colour to
// its controls, and a label that records every call of DoDrawText.

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "tessarel/controls/Label.h"
#include "tessarel/controls/WinControl.h"
#include "tessarel/rtl/SysUtils.h"

class TTestWindow : public QWidget, public tessarel::TParentAttributes {
public:
    TTestWindow()
    {
        WindowFont.SetName("Arial");
        WindowFont.SetHeight(-13);
        resize(300, 200);
    }
    const tessarel::TFont& ControlFont() const override { return WindowFont; }
    tessarel::TColor ControlColor() const override { return WindowColor; }
    QWidget* ClientWidget() override { return Client; }

    tessarel::TFont WindowFont;
    tessarel::TColor WindowColor = tessarel::clBtnFace;
    QWidget* Client = nullptr;
};

// A label whose DoDrawText records its calls and runs Action (if any) in each.
class TProbeLabel : public tessarel::TCustomLabel {
public:
    using TCustomLabel::TCustomLabel;
    using TCustomLabel::AdjustBounds;
    using TCustomLabel::DrawTextFlags;

    struct TCall {
        tessarel::TRect Rect;
        std::uint32_t Flags;
        tessarel::TBrushStyle Brush;
        tessarel::TCanvas* Canvas;
        std::string Caption;
    };
    std::vector<TCall> Calls;
    std::function<void(TProbeLabel&, tessarel::TRect&, std::uint32_t)> Action;

    int Measures() const
    {
        int n = 0;
        for (const auto& c : Calls)
            n += (c.Flags & tessarel::DT_CALCRECT) != 0;
        return n;
    }

protected:
    void DoDrawText(tessarel::TRect& rect, std::uint32_t flags) override
    {
        Calls.push_back({rect, flags, Canvas().Brush().Style, &Canvas(), Caption()});
        if (Action)
            Action(*this, rect, flags);
    }
};

// Counts what reaches the application's handler while it lives.
class TErrorCatcher {
public:
    TErrorCatcher()
    {
        tessarel::SetExceptionHandler([this](const tessarel::Exception& e) { Messages.push_back(e.Message()); });
    }
    ~TErrorCatcher() { tessarel::SetExceptionHandler(nullptr); }
    TErrorCatcher(const TErrorCatcher&) = delete;
    TErrorCatcher& operator=(const TErrorCatcher&) = delete;

    std::vector<std::string> Messages;
};

// One real paint event of the widget (QWidget::render sends it), into an image.
inline QImage RenderWidget(QWidget& widget)
{
    QImage image(std::max(1, widget.width()), std::max(1, widget.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Runs what was queued to follow events (such as geometry deferred from a paint).
inline void RunQueued() { QCoreApplication::sendPostedEvents(); }
