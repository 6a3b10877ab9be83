/*
 * Renders a square PNG avatar in memory: a circle in a colour chosen by the number, with the
 * name's first letter on it only when a GUI application exists.
 */
#include "avatar_image.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace sandbox {

namespace {

constexpr int kSize = 128;

QColor colourFor(qint64 number) {
    // Material 500 tones: readable under white text.
    static const QRgb palette[] = {0xF44336, 0xE91E63, 0x9C27B0, 0x3F51B5, 0x2196F3,
                                   0x009688, 0x4CAF50, 0xFF9800, 0x795548, 0x607D8B};
    const auto count = qint64(std::size(palette));
    // The second modulo keeps negative numbers in range: -3 % 10 is -3 in C++, plus 10 gives 7,
    // and 7 % 10 stays 7.
    return QColor::fromRgb(palette[((number % count) + count) % count]);
}

} // namespace

QByteArray avatarPng(qint64 number, const QString& name) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // Corners outside the circle stay transparent in the PNG.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so it has finished with the image before the image is
        // saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourFor(number));
        painter.drawEllipse(0, 0, kSize, kSize);

        const QString initial = name.trimmed().left(1).toUpper();
        // An empty or all-space name gives no letter; qobject_cast also yields null when there is
        // no application at all.
        if (!initial.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QFont font;
            font.setPixelSize(kSize / 2);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(image.rect(), Qt::AlignCenter, initial);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace sandbox
