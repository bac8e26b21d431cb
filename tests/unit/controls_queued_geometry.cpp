// Size changes held back by a measuring call leave at most one call in the event queue:
// a program that draws captions without running its event loop (an off-screen
// renderer) must not fill the queue with one call a caption.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "controls_fixture.h"

using namespace tessarel;

namespace {

class TMetaCallCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::MetaCall;
        return false;
    }
};

TEST(ControlGeometryQueue, OneQueuedCallHowManyCaptionsSoEver)
{
    TTestWindow window;
    TProbeLabel label(&window);
    label.SetParent(&window);
    // A pass that sizes the label itself, as TTessarel's does, by its caption.
    label.Action = [](TProbeLabel& self, TRect&, std::uint32_t) {
        self.SetWidth(static_cast<std::int32_t>(10 * self.Caption().size()));
    };
    TMetaCallCounter counter;
    label.installEventFilter(&counter);
    for (int i = 0; i < 1000; ++i)
        label.SetCaption(i % 2 ? "ab" : "abc");
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(counter.Count, 1);

    // What the queue is there for still happens: a size held back reaches the widget.
    label.SetCaption("abcd");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(label.width(), label.Width());
}

} // namespace
