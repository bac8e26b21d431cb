#pragma once
// What a window gives the controls placed on it. With ParentFont and ParentColor on (the
// default) a control takes the font and colour of the nearest ancestor widget that
// implements this interface.

#include <QWidget>

#include "tessarel/graphics/Color.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/Global.h"

namespace tessarel {

class TESSAREL_EXPORT TParentAttributes {
public:
    virtual ~TParentAttributes() = default;
    virtual const TFont& ControlFont() const = 0;
    virtual TColor ControlColor() const = 0;
    // Where controls given this window as parent are placed (a form's client area);
    // nullptr: the window itself.
    virtual QWidget* ClientWidget() { return nullptr; }
};

// Tells the controls inside window that follow it that its font or colour has changed.
TESSAREL_EXPORT void NotifyParentAttributesChanged(QWidget* window);

} // namespace tessarel
