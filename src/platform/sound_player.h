#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QSoundEffect;

// Plays a short sound. play() completes once playback has started; when it cannot start (no
// output device, a file that does not load, an effect that reports an error) it throws
// Exception with the reason instead, so a caller can tell a sound heard from one not heard.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual QCoro::Task<> play(QUrl source) = 0;
};

// QSoundEffect, a fresh one for every sound: on PulseAudio an effect restarted with stop() and
// play() over and over falls silent after a few seconds. Each effect lives until its sound has
// ended; at most kMaxLiveEffects live at once (the oldest playing one is cut short).
class EffectSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    static constexpr int kMaxLiveEffects = 4;
    // A sound that has not loaded by then is given up.
    static constexpr std::chrono::milliseconds kLoadTimeout{3000};

    EffectSoundPlayer();
    ~EffectSoundPlayer() override;

    QCoro::Task<> play(QUrl source) override;

    // Effects loading or playing now.
    int liveEffects() const;

private:
    void retire(QSoundEffect* effect);
    void makeRoom();

    QList<QPointer<QSoundEffect>> m_loading;
    QList<QPointer<QSoundEffect>> m_playing; // oldest first
};

std::unique_ptr<SoundPlayer> createPlatformSoundPlayer();
