/*
 * Keeps a first-in, first-out queue of messages and shows one at a time. show() queues a message
 * and starts it at once only when nothing is active, and the single-shot timer's timeout calls
 * next() to move on. next() on an empty queue ends the active state but keeps the last text.
 */
#include "message_bar.h"

#include <QJSEngine>

#include "core/timing.h"

MessageBar& MessageBar::instance() {
    static auto* bar = new MessageBar();
    return *bar;
}

MessageBar::MessageBar() {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::next);
}

void MessageBar::show(const QString& text, Tone tone) {
    m_queue.push_back({text, tone});
    if (!m_active) {
        next();
    }
}

void MessageBar::dismiss() {
    m_timer.stop();
    next();
}

void MessageBar::clear() {
    m_queue.clear();
    m_timer.stop();
    m_active = false;
    m_text.clear();
    Q_EMIT currentChanged();
}

void MessageBar::next() {
    if (m_queue.empty()) {
        m_active = false;
        Q_EMIT currentChanged();
        return;
    }
    Entry e = std::move(m_queue.front());
    m_queue.pop_front();
    m_text = e.text;
    m_tone = e.tone;
    m_active = true;
    // Restarting the timer here gives every message its full duration, including one reached
    // through dismiss().
    m_timer.start(timing::scaledMs(timing::kMessageBarDuration));
    Q_EMIT currentChanged();
    Q_EMIT shown(m_text);
}

MessageBar* MessageBar::create(QQmlEngine*, QJSEngine*) {
    MessageBar* self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}
