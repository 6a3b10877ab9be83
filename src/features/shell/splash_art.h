#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The splash screen's mark, painted once into the item's texture. Drawn without shader
// effects: those pull a shader toolchain into start-up, before the first frame can show.

// A picture cropped to fill a square with rounded corners, over a soft glow around that
// shape. The glow lies in the item's margin: the picture is the item less glowRadius on
// every side.
class GlowingMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius NOTIFY changed)
    Q_PROPERTY(qreal glowRadius MEMBER m_glowRadius NOTIFY changed)
    Q_PROPERTY(QColor glowColor MEMBER m_glowColor NOTIFY changed)
    // False when the picture could not be read; the glow is still drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
public:
    explicit GlowingMark(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString source() const { return m_source; }
    void setSource(const QString& source);
    bool ready() const { return !m_picture.isNull(); }

    // The glow alone, as an alpha mask over the item's size (device pixels).
    static QImage glowMask(QSize size, QRectF shape, qreal cornerRadius, qreal glowRadius);

Q_SIGNALS:
    void changed();

private:
    QString m_source;
    QImage m_picture;
    qreal m_cornerRadius = 0;
    qreal m_glowRadius = 0;
    QColor m_glowColor;
};
