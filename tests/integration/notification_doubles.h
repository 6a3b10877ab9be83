#pragma once

#include "core/exception.h"
#include "platform/notification_backend.h"
#include "platform/sound_player.h"

#include <QList>
#include <QUrl>

#include <memory>

// Stand-ins for the desktop and the speaker, recording what the service hands them.
struct ShownNotification {
    qint32 id = 0;
    QString title;
    QString body;
    QString payload;
};

struct NotificationRecord {
    QList<ShownNotification> shown;
    QList<QUrl> sounds;
    bool soundFails = false;
    QString showFails; // why the desktop refuses a notification; empty: it shows it
};

class RecordingBackend : public NotificationBackend {
public:
    explicit RecordingBackend(NotificationRecord& record) : m_record(record) {}
    QCoro::Task<std::optional<bool>> initialize(TapCallback) override { co_return true; }
    QCoro::Task<> show(qint32 id, const QString& title, const QString& body,
                       const QString& payload) override {
        if (!m_record.showFails.isEmpty()) {
            throw Exception(m_record.showFails);
        }
        m_record.shown.append({id, title, body, payload});
        co_return;
    }

private:
    NotificationRecord& m_record;
};

// The speaker's two outcomes: playback started, or the reason it did not.
class RecordingPlayer : public SoundPlayer {
public:
    explicit RecordingPlayer(NotificationRecord& record) : m_record(record) {}
    QCoro::Task<> play(QUrl source) override {
        m_record.sounds.append(source);
        if (m_record.soundFails) {
            throw Exception(QStringLiteral("нет звукового устройства"));
        }
        co_return;
    }

private:
    NotificationRecord& m_record;
};
