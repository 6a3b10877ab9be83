/*
 * Backs the chat views' settings singleton: each value is read from the settings service on every
 * call, and each change is written through a coroutine that is not awaited. The setters write
 * nothing when the value is unchanged. The list width is clamped both when read and when written,
 * and a stored width of zero or less reads as the default. A failed write shows an error bar and
 * re-emits changed.
 */
#include "chat_settings.h"

#include "core/exception.h"
#include "providers/message_bar.h"
#include "services/settings_service.h"

#include <QJSEngine>

#include <algorithm>
#include <optional>

namespace {

// A store that refuses the write is told; the views read the stored value again.
QCoro::Task<> save(bool sendWithCtrlEnter, std::optional<int> listWidth) {
    // Writes one value per call: the width when one is given, else the Ctrl+Enter flag.
    try {
        if (listWidth)
            co_await SettingsService::instance().setChatListWidth(*listWidth);
        else
            co_await SettingsService::instance().setSendWithCtrlEnter(sendWithCtrlEnter);
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка сохранения настроек: ") + currentErrorText(),
                                    messageColors::kError);
        // Re-emitting changed after a failure makes views already showing the new value read the
        // stored one again.
        Q_EMIT ChatSettings::instance().changed();
    }
}

} // namespace

ChatSettings::ChatSettings() {
    // Forwarding the service's signal means a write made anywhere else also refreshes every bound
    // property.
    connect(&SettingsService::instance(), &SettingsService::changed, this, &ChatSettings::changed);
}

ChatSettings& ChatSettings::instance() {
    // Heap-allocated and never deleted, so it outlives the QML engine; create hands QML this same
    // object with C++ ownership so the engine does not delete it.
    static auto* settings = new ChatSettings();
    return *settings;
}

ChatSettings* ChatSettings::create(QQmlEngine*, QJSEngine*) {
    ChatSettings* settings = &instance();
    QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

bool ChatSettings::sendWithCtrlEnter() const {
    return SettingsService::instance().sendWithCtrlEnter();
}

void ChatSettings::setSendWithCtrlEnter(bool on) {
    // The returned task is dropped; save reports its own failure.
    if (on != sendWithCtrlEnter())
        save(on, std::nullopt);
}

QString ChatSettings::sendHint() const {
    return sendWithCtrlEnter() ? QStringLiteral("Ctrl+Enter — отправить, Enter — новая строка")
                               : QStringLiteral("Enter — отправить, Shift+Enter — новая строка");
}

QString ChatSettings::sendKey() const {
    return sendWithCtrlEnter() ? QStringLiteral("Ctrl+Enter") : QStringLiteral("Enter");
}

int ChatSettings::listWidth() const {
    const int stored = SettingsService::instance().chatListWidth();
    // A stored 1000 reads as 720, while a stored 0 reads as 380.
    return stored > 0 ? std::clamp(stored, kMinListWidth, kMaxListWidth) : kDefaultListWidth;
}

void ChatSettings::setListWidth(int pixels) {
    // A drag to 250 becomes 300; if the list is already 300 wide, nothing is saved.
    const int width = std::clamp(pixels, kMinListWidth, kMaxListWidth);
    if (width != listWidth())
        save(false, width);
}
