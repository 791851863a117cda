/*
 * Encodes a text as a QR image once, when the text changes, and draws that stored image at each
 * repaint. The image has one pixel per module; enlarging it to the item's size is left to paint.
 */
#include "nest/QrCodeItem.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace yemaro {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::white);
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    // An unchanged text costs no new encoding and emits no signal.
    if (text == m_text)
        return;
    m_text = text;
    m_code = render(text);
    update();
    emit textChanged();
}

QImage QrCodeItem::render(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    // Level M survives a smudged or partly covered screen; version 0 picks the smallest fit.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // The smallest code has 21 modules a side, which gives 21 + 2 * 4 = 29 pixels.
    const int side = modules + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < modules; ++y) {
        // Each row is fetched through scanLine because QImage pads rows to four bytes, while the
        // encoder's data has no padding.
        uchar *row = image.scanLine(y + kQuietZone) + kQuietZone;
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module's byte says dark or light.
            if (code->data[y * modules + x] & 1)
                row[x] = 0;
        }
    }
    return image;
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_code.isNull())
        return;
    const int available = int(std::min(width(), height()));
    // The division rounds down: a 29-pixel image in a 200 by 300 item gets scale 6, side 174 and
    // its corner at (13, 63). An item smaller than the image draws nothing.
    const int scale = available / m_code.width();
    if (scale < 1)
        return;
    const int side = scale * m_code.width();
    const QRect target((int(width()) - side) / 2, (int(height()) - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_code);
}

} // namespace yemaro
