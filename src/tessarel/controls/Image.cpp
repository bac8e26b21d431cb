/*
 * Keeps two pixmaps, the picture as it was set and the one to draw, which differ only when a
 * transparency mask was cut. A setter that finds a change goes through PictureChanged, which
 * rebuilds the drawn pixmap, resizes the control under AutoSize and asks for a repaint.
 */
#include "Image.h"

#include <QBitmap>

#include "tessarel/qt/QtCanvas.h"

namespace tessarel {

TImage::TImage(QWidget* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

void TImage::SetPicture(const QPixmap& picture)
{
    // Keys stand for pixmap data, not for equal pixels: a second pixmap with the same content
    // still counts as a change.
    if (picture.cacheKey() == FPicture.cacheKey())
        return;
    FPicture = picture;
    PictureChanged();
}

void TImage::SetPicture(const QImage& picture) { SetPicture(QPixmap::fromImage(picture)); }

void TImage::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    PictureChanged();
}

void TImage::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    PictureChanged();
}

void TImage::PictureChanged()
{
    FShown = FPicture;
    if (FTransparent && !FPicture.isNull() && !FPicture.hasAlphaChannel()) {
        const QImage image = FPicture.toImage();
        const QColor key = image.pixelColor(0, image.height() - 1);
        // The mask goes on the copy, so FPicture stays whole and turning Transparent off brings
        // the hidden pixels back.
        FShown.setMask(FPicture.createMaskFromColor(key, Qt::MaskInColor));
    }
    if (FAutoSize && !FPicture.isNull())
        SetBounds(Left(), Top(), FPicture.width(), FPicture.height());
    Invalidate();
}

void TImage::Paint()
{
    if (FShown.isNull())
        return;
    if (auto* qt = dynamic_cast<TQtCanvas*>(&Canvas()))
        qt->Painter().drawPixmap(0, 0, FShown);
}

void TImage::SetPictureProperty(const QPixmap& value)
{
    DesignerWrite([&] { SetPicture(value); });
}

void TImage::SetAutoSizeProperty(bool value)
{
    DesignerWrite([&] { SetAutoSize(value); });
}

void TImage::SetTransparentProperty(bool value)
{
    DesignerWrite([&] { SetTransparent(value); });
}

} // namespace tessarel
