#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QMediaPlayer;
class QAudioOutput;

// Plays the conversation's voice messages, one at a time, in their bubbles: which message
// is playing, where it is and how long it lasts. Without a device to play sound on it says
// so instead of playing.
class VoicePlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
    // The voice id of the message playing or paused; "" when none.
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    // The voice id whose file address is being asked for.
    Q_PROPERTY(QString preparing READ preparing NOTIFY stateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged) // ms
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged) // ms
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    static constexpr const char* kNoDevice = "Нет устройства для воспроизведения звука";

    explicit VoicePlayer(QObject* parent = nullptr);
    ~VoicePlayer() override;

    QString current() const { return m_current; }
    bool playing() const;
    QString preparing() const { return m_preparing; }
    qint64 position() const;
    qint64 duration() const;
    QString error() const { return m_error; }

    // Whether sound can be played here at all.
    static bool hasOutputDevice();
    // Tests: pretend there is (or is not) a device.
    static void setDeviceCheckForTests(std::function<bool()> check);

    void setPreparing(const QString& voiceId);
    // Plays this voice message's file from its start (another one stops).
    void play(const QString& voiceId, const QUrl& file);
    // Pauses or resumes the current one.
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void seek(qint64 ms);
    void stop();
    void fail(const QString& voiceId, const QString& error);

Q_SIGNALS:
    void currentChanged();
    void stateChanged();
    void positionChanged();
    void durationChanged();
    void errorChanged();

private:
    void setError(const QString& error);
    void ensurePlayer();

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
    QString m_current;
    QString m_preparing;
    QString m_error;
};
