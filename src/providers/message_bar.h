#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>

// The window's message bar: one message at a time, each shown for four seconds,
// later ones waiting their turn.
class QQmlEngine;
class QJSEngine;

class MessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QColor color READ color NOTIFY currentChanged)
    Q_PROPERTY(bool active READ active NOTIFY currentChanged)
public:
    static MessageBar& instance();
    // The QML singleton is the window's one message bar.
    static MessageBar* create(QQmlEngine*, QJSEngine*);

    QString text() const { return m_text; }
    QColor color() const { return m_color; } // invalid: the default colours
    bool active() const { return m_active; }

    Q_INVOKABLE void show(const QString& text, const QColor& color = QColor());
    Q_INVOKABLE void dismiss();
    // Drops the current message and the queue (tests).
    void clear();

Q_SIGNALS:
    void currentChanged();
    void shown(const QString& text);

private:
    MessageBar();
    void next();

    struct Entry {
        QString text;
        QColor color;
    };
    std::deque<Entry> m_queue;
    QString m_text;
    QColor m_color;
    bool m_active = false;
    QTimer m_timer;
};

namespace messageColors {
inline const QColor kSuccess{0x2E, 0x7D, 0x32};
inline const QColor kError{0xC6, 0x28, 0x28};
} // namespace messageColors
