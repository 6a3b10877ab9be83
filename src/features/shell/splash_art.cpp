/*
 * Paints a picture in a rounded rectangle with a soft coloured glow around it, as a Qt Quick
 * painted item. setSource loads the image and emits changed, which schedules a repaint. paint
 * insets the shape by the glow radius and builds an alpha mask from a slightly widened rounded
 * rectangle, blurred by three rounds of row and column box passes. It tints that mask with the
 * glow colour, then draws the picture cropped to fill the shape with antialiased corners.
 */
#include "splash_art.h"

#include <QPainter>

#include <algorithm>
#include <vector>

GlowingMark::GlowingMark(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Any emission of changed schedules a repaint through update.
    connect(this, &GlowingMark::changed, this, [this] { update(); });
}

void GlowingMark::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    QString path = source;
    // "qrc:/a.png" becomes ":/a.png", the resource form QImage reads; removing three characters
    // keeps the colon.
    if (path.startsWith(QLatin1String("qrc:")))
        path.remove(0, 3);
    // A path that fails to load leaves a null image, and paint then draws only the glow.
    m_picture = QImage(path);
    Q_EMIT changed();
}

namespace {

// One pass of a moving average along rows (step 1) or columns (step = stride), in place.
void boxPass(std::vector<float>& a, int lines, int length, int lineStep, int step, int r) {
    // Each line is copied first, so the running sum reads values that are not yet blurred while
    // results are written back in place.
    std::vector<float> line(static_cast<size_t>(length));
    // The window holds 2r+1 samples: with r = 2, each output is the mean of five.
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        const size_t base = size_t(l) * size_t(lineStep);
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = a[base + size_t(i) * size_t(step)];
        float sum = 0;
        // Positions outside the line are clamped to its ends, repeating the edge value: for r = 2
        // at i = 0, the sum is 3·line[0] + line[1] + line[2].
        for (int i = -r; i <= r; ++i)
            sum += line[size_t(std::clamp(i, 0, length - 1))];
        for (int i = 0; i < length; ++i) {
            a[base + size_t(i) * size_t(step)] = sum * scale;
            // Slides the window one step: the sample entering on the right is added and the one
            // leaving on the left is dropped, both clamped, so the cost per line does not depend
            // on r.
            sum += line[size_t(std::min(i + r + 1, length - 1))] - line[size_t(std::max(i - r, 0))];
        }
    }
}

} // namespace

QImage GlowingMark::glowMask(QSize size, QRectF shape, qreal cornerRadius, qreal glowRadius) {
    QImage solid(size, QImage::Format_Alpha8);
    solid.fill(0);
    {
        // A little wider than the shape, so the glow stays strong at its edge.
        const qreal spread = glowRadius * 0.2;
        // The painter lives in its own block, so it has finished before the mask's pixels are
        // read.
        QPainter p(&solid);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Only alpha is kept in Format_Alpha8; opaque black makes the inside of the shape 255.
        p.setBrush(Qt::black);
        p.drawRoundedRect(shape.adjusted(-spread, -spread, spread, spread), cornerRadius + spread,
                          cornerRadius + spread);
    }
    const int w = size.width(), h = size.height();
    std::vector<float> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = solid.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = row[x];
    }
    // Three box blurs come close to a Gaussian one.
    const int r = std::max(1, int(glowRadius / 3.0));
    for (int pass = 0; pass < 3; ++pass) {
        // Rows first (h lines of w pixels, step 1), then columns (w lines of h pixels, step w).
        boxPass(a, h, w, w, 1, r);
        boxPass(a, w, h, 1, w, r);
    }
    QImage mask(size, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::clamp(a[size_t(y) * size_t(w) + size_t(x)], 0.0f, 255.0f));
    }
    return mask;
}

void GlowingMark::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    // The shape is inset by the glow radius on every side; an item no wider or taller than twice
    // the radius draws nothing.
    const QRectF shape = bounds.adjusted(m_glowRadius, m_glowRadius, -m_glowRadius, -m_glowRadius);
    if (shape.isEmpty())
        return;
    if (m_glowRadius > 0 && m_glowColor.alpha() > 0) {
        // The mask is built in device pixels so the blur stays sharp on dense screens: a 100×100
        // item at ratio 2 gives a 200×200 mask with doubled radii.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (bounds.size() * dpr).toSize();
        const QRectF pixelShape(shape.topLeft() * dpr, shape.size() * dpr);
        QImage glow = glowMask(pixels, pixelShape, m_cornerRadius * dpr, m_glowRadius * dpr)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&glow);
            // SourceIn keeps the mask's alpha and replaces its colour with the glow colour.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glow.rect(), m_glowColor);
        }
        // With the ratio set, the 200×200 image draws at the item's 100×100 size.
        glow.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(0, 0), glow);
    }
    if (m_picture.isNull())
        return;
    // Cropped to fill: the middle of the picture, as much as the shape's proportions take.
    const qreal scale = std::max(shape.width() / m_picture.width(), shape.height() / m_picture.height());
    const QPointF offset(shape.x() - (m_picture.width() * scale - shape.width()) / 2,
                         shape.y() - (m_picture.height() * scale - shape.height()) / 2);
    // The picture as the brush of an antialiased rounded shape: smooth corners, unlike a clip.
    QBrush brush(m_picture);
    // An image pixel (x, y) lands at offset + scale·(x, y), which lines the brush up with the
    // cropped placement.
    brush.setTransform(QTransform::fromTranslate(offset.x(), offset.y()).scale(scale, scale));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(shape, m_cornerRadius, m_cornerRadius);
    // Restores the painter's hints, pen and brush for whatever is painted next.
    painter->restore();
}
