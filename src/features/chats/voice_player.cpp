/*
 * Drives one QMediaPlayer, created on the first play, for the conversation's voice messages and
 * relays its playback, position, duration and error signals as this object's own. play() and
 * fail() both end any preparation and make the given message current; play() then starts its file
 * from the beginning or reports the missing device, while fail() only records the error. A static
 * hook can replace the device query in tests.
 */
#include "voice_player.h"

#include "core/console.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <functional>

namespace {

// A function-local static holds the test hook; while it is empty, hasOutputDevice() asks
// QMediaDevices for real outputs.
std::function<bool()>& deviceCheck() {
    static std::function<bool()> check;
    return check;
}

} // namespace

VoicePlayer::VoicePlayer(QObject* parent) : QObject(parent) {}

VoicePlayer::~VoicePlayer() {
    // Playback is stopped before the owned player and output are destroyed.
    if (m_player)
        m_player->stop();
}

bool VoicePlayer::hasOutputDevice() {
    if (deviceCheck())
        return deviceCheck()();
    return !QMediaDevices::audioOutputs().isEmpty();
}

void VoicePlayer::setDeviceCheckForTests(std::function<bool()> check) {
    deviceCheck() = std::move(check);
}

bool VoicePlayer::playing() const {
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 VoicePlayer::position() const {
    return m_player ? m_player->position() : 0;
}

qint64 VoicePlayer::duration() const {
    return m_player ? m_player->duration() : 0;
}

void VoicePlayer::setError(const QString& error) {
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
}

void VoicePlayer::setPreparing(const QString& voiceId) {
    if (voiceId != m_preparing) {
        m_preparing = voiceId;
        Q_EMIT stateChanged();
    }
}

// Nothing is created until the first play, so a chat that never plays a voice message opens no
// audio output. The player's signals are forwarded so QML bindings on this object update.
void VoicePlayer::ensurePlayer() {
    if (m_player)
        return;
    m_player = std::make_unique<QMediaPlayer>();
    m_output = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_output.get());
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, &VoicePlayer::stateChanged);
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, &VoicePlayer::positionChanged);
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, &VoicePlayer::durationChanged);
    // Player errors are written to the console and become the error property, with a prefix.
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) {
                console::line(QStringLiteral("❌ Ошибка воспроизведения голосового сообщения: ") + text);
                setError(QStringLiteral("Не удалось воспроизвести: ") + text);
            });
}

void VoicePlayer::play(const QString& voiceId, const QUrl& file) {
    // The message becomes current even when no device exists, so its bubble can show the error.
    setPreparing({});
    if (voiceId != m_current) {
        m_current = voiceId;
        Q_EMIT currentChanged();
    }
    if (!hasOutputDevice()) {
        console::line(QStringLiteral("⚠️ ") + QString::fromUtf8(kNoDevice));
        setError(QString::fromUtf8(kNoDevice));
        return;
    }
    // A previous error is cleared before the new attempt.
    setError({});
    ensurePlayer();
    // Stopping first ends whatever message was playing before the new source is set.
    m_player->stop();
    m_player->setSource(file);
    m_player->play();
}

void VoicePlayer::togglePause() {
    if (!m_player)
        return;
    // Pausing needs no device; resuming checks for one again and does nothing without it.
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else if (hasOutputDevice())
        m_player->play();
}

void VoicePlayer::seek(qint64 ms) {
    if (m_player)
        m_player->setPosition(ms);
}

void VoicePlayer::stop() {
    if (m_player)
        m_player->stop();
}

// The failed message becomes current so its bubble shows this error; nothing plays.
void VoicePlayer::fail(const QString& voiceId, const QString& error) {
    setPreparing({});
    if (voiceId != m_current) {
        m_current = voiceId;
        Q_EMIT currentChanged();
    }
    setError(error);
}
