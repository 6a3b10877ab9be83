#pragma once

#include <QUrl>

#include <memory>

// Plays a short sound; start() returns once playback has started. Throws Exception on failure.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QUrl& source) = 0;
};

std::unique_ptr<SoundPlayer> createPlatformSoundPlayer();
