/*
 * Paints a small scene into an RGB image and returns it as PNG bytes: a vertical gradient
 * background, a darker table band across the lower 28% and a rounded block with a translucent disc
 * on it. The number picks both the colour pair and how far the block sits from the centre.
 */
#include "photo_image.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace sandbox {

namespace {

// Pairs of Material tones: a background and the object in front of it.
constexpr QRgb kScenes[][2] = {
    {0xBBDEFB, 0x1565C0}, {0xC8E6C9, 0x2E7D32}, {0xFFE0B2, 0xEF6C00}, {0xF8BBD0, 0xAD1457},
    {0xD1C4E9, 0x4527A0}, {0xB2EBF2, 0x00838F}, {0xFFF9C4, 0xF9A825}, {0xD7CCC8, 0x4E342E},
};

} // namespace

QByteArray photoPng(int number, int width, int height) {
    // The unsigned cast keeps negative numbers in range: -1 becomes 4294967295, which modulo 8
    // gives scene 7.
    const auto& scene = kScenes[unsigned(number) % std::size(kScenes)];
    QImage image(width, height, QImage::Format_RGB32);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor::fromRgb(scene[0]).lighter(115));
        sky.setColorAt(1, QColor::fromRgb(scene[0]).darker(110));
        painter.fillRect(image.rect(), sky);

        // An object on a table, placed a little differently for each number.
        const qreal unit = qMin(width, height) / 10.0;
        // For non-negative numbers, 0–7 move the block 1.2 units left, 8–15 0.6 left, 16–23 keep
        // it centred and 32–39 move it 1.2 units right, after which the pattern repeats every 40.
        // Number 17 gets scene 1 and (17 / 8) % 5 - 2 = 0, a centred block.
        const qreal shift = ((number / 8) % 5 - 2) * unit * 0.6;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(scene[1]).darker(130));
        painter.drawRect(QRectF(0, height * 0.72, width, height * 0.28));
        painter.setBrush(QColor::fromRgb(scene[1]));
        painter.drawRoundedRect(
            QRectF(width / 2.0 - 2.5 * unit + shift, height * 0.72 - 4.5 * unit, 5 * unit, 4.5 * unit),
            unit * 0.6, unit * 0.6);
        painter.setBrush(QColor(255, 255, 255, 170));
        painter.drawEllipse(QPointF(width / 2.0 + shift, height * 0.72 - 2.25 * unit), unit * 1.1,
                            unit * 1.1);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace sandbox
