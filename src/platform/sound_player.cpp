/*
 * Plays each sound through a fresh QSoundEffect parented to this player. While its source loads
 * the effect sits in m_loading, and while it plays it sits in m_playing, oldest first. play()
 * needs a default output device, calls makeRoom() to stop the oldest playing effects until a slot
 * is free, then awaits statusChanged until the effect is Ready, fails, or kLoadTimeout runs out.
 * Once ready, its playingChanged and statusChanged handlers retire it when the sound ends or errs.
 * retire() drops it from both lists and deletes it later, lowering the count liveEffects() gives.
 */
#include "sound_player.h"

#include "core/exception.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

#include <qcoro/qcorosignal.h>

namespace {
QString statusError(const QUrl& source) {
    return QStringLiteral("не удалось загрузить звук ") + source.toString();
}
} // namespace

EffectSoundPlayer::EffectSoundPlayer() = default;

EffectSoundPlayer::~EffectSoundPlayer() {
    // The lists hold QPointers, so an effect already deleted gives null here, and deleting null
    // does nothing.
    for (const auto& list : {m_loading, m_playing}) {
        for (const QPointer<QSoundEffect>& effect : list) {
            delete effect.data();
        }
    }
}

int EffectSoundPlayer::liveEffects() const {
    const auto alive = [](const QList<QPointer<QSoundEffect>>& list) {
        // Entries whose effect is already gone count as nothing, so a null left in a list takes no
        // slot.
        return int(std::count_if(list.begin(), list.end(), [](const auto& e) { return !e.isNull(); }));
    };
    return alive(m_loading) + alive(m_playing);
}

void EffectSoundPlayer::retire(QSoundEffect* effect) {
    m_loading.removeAll(effect);
    m_playing.removeAll(effect);
    // Disconnecting the handlers connected in play() keeps a playingChanged or statusChanged sent
    // while the effect stops or is deleted from calling retire() on it again.
    effect->disconnect(this);
    effect->deleteLater();
}

void EffectSoundPlayer::makeRoom() {
    // Only playing effects are cut short: a loading one is still awaited by its play().
    while (liveEffects() >= kMaxLiveEffects && !m_playing.isEmpty()) {
        QPointer<QSoundEffect> oldest = m_playing.takeFirst();
        if (oldest) {
            oldest->stop();
            retire(oldest);
        }
    }
    // Example: with four effects still loading and none playing, the loop frees nothing, so play()
    // fails here rather than go past kMaxLiveEffects.
    if (liveEffects() >= kMaxLiveEffects) {
        throw Exception(QStringLiteral("слишком много звуков одновременно"));
    }
}

QCoro::Task<> EffectSoundPlayer::play(QUrl source) {
    // Without an output device QSoundEffect still claims to play; that is no sound.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        throw Exception(QStringLiteral("нет устройства вывода звука"));
    }
    makeRoom();
    QPointer<QSoundEffect> effect = new QSoundEffect(device, this);
    m_loading.append(effect);
    effect->setSource(source);

    const auto deadline = std::chrono::steady_clock::now() + kLoadTimeout;
    // Null covers the moment before setSource takes hold. Each wait is bounded by the time left,
    // so the loop ends at the deadline even when statusChanged never comes.
    while (effect && (effect->status() == QSoundEffect::Null || effect->status() == QSoundEffect::Loading)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        co_await qCoro(effect.data(), &QSoundEffect::statusChanged, left);
    }
    // The QPointer turns null when the effect was deleted during the wait.
    if (!effect) {
        throw Exception(QStringLiteral("звук прерван"));
    }
    m_loading.removeAll(effect);
    // Error gives the load message naming the source; any other status that is not Ready at this
    // point means the deadline passed.
    if (effect->status() != QSoundEffect::Ready) {
        const bool failed = effect->status() == QSoundEffect::Error;
        retire(effect);
        throw Exception(failed ? statusError(source)
                               : QStringLiteral("звук не загрузился за %1 мс").arg(kLoadTimeout.count()));
    }

    // Kept until the sound has ended; an error from the output ends it too.
    QSoundEffect* raw = effect.data();
    connect(raw, &QSoundEffect::playingChanged, this, [this, raw] {
        if (!raw->isPlaying()) {
            retire(raw);
        }
    });
    connect(raw, &QSoundEffect::statusChanged, this, [this, raw] {
        if (raw->status() == QSoundEffect::Error) {
            retire(raw);
        }
    });
    m_playing.append(effect);
    raw->play();
    // play() can change the playing state or report an error at once, and the handlers above may
    // already have retired the effect. A sound that is not playing right after play() counts as
    // not started.
    if (!effect || effect->status() == QSoundEffect::Error || !effect->isPlaying()) {
        if (effect) {
            retire(effect);
        }
        throw Exception(QStringLiteral("воспроизведение не началось"));
    }
}

std::unique_ptr<SoundPlayer> createPlatformSoundPlayer() {
    return std::make_unique<EffectSoundPlayer>();
}
