#include "sound_player.h"

#include "core/exception.h"

#include <QSoundEffect>

namespace {
class EffectSoundPlayer : public SoundPlayer {
public:
    void play(const QUrl& source) override {
        if (!m_effect) {
            m_effect = std::make_unique<QSoundEffect>();
        }
        // Restarting on the one player is what overlapping notifications do.
        if (m_effect->source() != source) {
            m_effect->setSource(source);
        }
        if (m_effect->status() == QSoundEffect::Error) {
            throw Exception(QStringLiteral("не удалось загрузить звук ") + source.toString());
        }
        m_effect->stop();
        m_effect->play();
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
} // namespace

std::unique_ptr<SoundPlayer> createPlatformSoundPlayer() {
    return std::make_unique<EffectSoundPlayer>();
}
