#pragma once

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
    Q_PROPERTY(Tone tone READ tone NOTIFY currentChanged)
    Q_PROPERTY(bool active READ active NOTIFY currentChanged)
public:
    // What the message says about the outcome; the view takes the theme's colours for it.
    enum class Tone { Neutral, Success, Error };
    Q_ENUM(Tone)

    static MessageBar& instance();
    // The QML singleton is the window's one message bar.
    static MessageBar* create(QQmlEngine*, QJSEngine*);

    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }
    bool active() const { return m_active; }

    Q_INVOKABLE void show(const QString& text, MessageBar::Tone tone = Tone::Neutral);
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
        Tone tone;
    };
    std::deque<Entry> m_queue;
    QString m_text;
    Tone m_tone = Tone::Neutral;
    bool m_active = false;
    QTimer m_timer;
};

namespace messageColors {
inline constexpr MessageBar::Tone kSuccess = MessageBar::Tone::Success;
inline constexpr MessageBar::Tone kError = MessageBar::Tone::Error;
} // namespace messageColors
