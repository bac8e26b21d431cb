#pragma once
// A picture on the parent's surface, at the control's top-left corner.

#include <QImage>
#include <QPixmap>

#include "Control.h"
#include "tessarel/Global.h"

namespace tessarel {

class TESSAREL_EXPORT TImage : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(QPixmap picture READ Picture WRITE SetPictureProperty)
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSizeProperty)
    Q_PROPERTY(bool transparent READ Transparent WRITE SetTransparentProperty)
public:
    // Width 105, Height 105, no picture.
    explicit TImage(QWidget* owner = nullptr);

    const QPixmap& Picture() const { return FPicture; }
    void SetPicture(const QPixmap& picture);
    void SetPicture(const QImage& picture);

    // The control takes the picture's size.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // A picture without an alpha channel shows the parent where it has the colour of
    // its bottom-left pixel.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    void SetPictureProperty(const QPixmap& value);
    void SetAutoSizeProperty(bool value);
    void SetTransparentProperty(bool value);

protected:
    // Draws on a Qt canvas; other canvases get nothing (they know no pictures).
    void Paint() override;

private:
    void PictureChanged();

    QPixmap FPicture;
    QPixmap FShown;
    bool FAutoSize = false;
    bool FTransparent = false;
};

} // namespace tessarel
