/*
 * Turns a new chat message into a desktop popup with a sound, through a platform notification
 * backend and sound player that setBackend and setSoundPlayer can replace. The backend is
 * initialized lazily on the first show, and again after each setBackend, which clears
 * m_initialized. A show then checks the ChatPrefs mute, plays the sound and shows a popup whose id
 * is derived from the chat id and whose payload carries the chat and account ids. Taps and actions
 * on popups come back through callbacks registered on the backend, are parsed back into chat and
 * account ids, and leave as signals.
 */
#include "notification_service.h"

#include "chat_prefs.h"

#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "platform/notification_backend.h"
#include "platform/sound_player.h"

#include <QHash>

namespace {
const QUrl kSoundAsset(QStringLiteral("qrc:/assets/sounds/notif.wav"));
// Counted in UTF-16 units of the whole body, account prefix included, before "..." is appended.
constexpr qsizetype kBodyLimit = 100;

// Renders the backend's initialize answer for the console; "null" is printed when the backend
// answered with no value.
QString resultText(const std::optional<bool>& r) {
    if (!r) {
        return QStringLiteral("null");
    }
    return *r ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// The backend goes through setBackend rather than the initializer list, so its action callback is
// registered in one place.
NotificationService::NotificationService() : m_player(createPlatformSoundPlayer()) {
    setBackend(createPlatformNotificationBackend());
}

NotificationService::~NotificationService() = default;

NotificationService& NotificationService::instance() {
    // Made on first use and never deleted.
    static auto* service = new NotificationService();
    return *service;
}

NotificationService& globalNotificationService() {
    return NotificationService::instance();
}

// Clearing m_initialized makes the next show initialize the new backend first. The action callback
// captures this, which the backend owned here cannot outlive.
void NotificationService::setBackend(std::unique_ptr<NotificationBackend> backend) {
    m_backend = std::move(backend);
    m_initialized = false;
    if (m_backend) {
        m_backend->setActionCallback(
            [this](const QString& p, const QString& a) { _onNotificationAction(p, a); });
    }
}

void NotificationService::setSoundPlayer(std::unique_ptr<SoundPlayer> player) {
    m_player = std::move(player);
}

// A missing backend, a throw, or an answer with no value all leave m_initialized false, so the
// next show or notice tries again.
QCoro::Task<> NotificationService::initialize() {
    console::line(QStringLiteral("🔔 Инициализация уведомлений..."));
    std::optional<bool> result;
    try {
        if (!m_backend) {
            throw Exception(QStringLiteral("нет службы уведомлений"));
        }
        result = co_await m_backend->initialize([this](const QString& p) { _onNotificationTapped(p); });
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка инициализации уведомлений: ") + currentErrorText());
        result = false;
    }
    m_initialized = result.value_or(false);
    console::line(QStringLiteral("🔔 Результат инициализации уведомлений: ") + resultText(result));
}

// Example: title "Диван" and sender "Павел" give "Павел в Диван"; no sender, or sender "Диван",
// gives just "Диван".
QString NotificationService::composeTitle(const QString& chatTitle,
                                          const std::optional<QString>& senderName) {
    // A chat without a listing is titled with the buyer's name; "Павел в Павел" says nothing more.
    if (!senderName || (!senderName->isEmpty() && *senderName == chatTitle)) {
        return chatTitle;
    }
    return *senderName + QStringLiteral(" в ") + chatTitle;
}

// Example: label "Магазин" and a 120-unit text give a 129-unit string, cut to 100 units plus
// "...", 103 in all.
QString NotificationService::composeBody(const QString& messageText, const QString& accountLabel) {
    const QString text =
        accountLabel.isEmpty() ? messageText : accountLabel + QStringLiteral(": ") + messageText;
    if (text.size() <= kBodyLimit) {
        return text;
    }
    // The limit counts UTF-16 units; a cut through a surrogate pair would leave half a
    // character, which the notification server shows as a replacement mark, so it goes whole.
    qsizetype cut = kBodyLimit;
    // Index cut is in range because the text is longer than kBodyLimit; with units 99 and 100
    // forming one pair, the cut moves to 99 and the whole character is dropped.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("...");
}

// Without an account the payload is the bare chat id, which parsePayload reads back as a chat with
// an empty account.
QString NotificationService::composePayload(const QString& chatId, const QString& accountId) {
    if (accountId.isEmpty()) {
        return chatId;
    }
    const boost::json::object payload{{"chat_id", json::toJson(chatId)},
                                      {"account_id", json::toJson(accountId)}};
    return QString::fromUtf8(json::encode(payload));
}

// Text that is not valid JSON, or JSON without a string chat_id, comes back whole as the chat id
// with an empty account id.
NotificationService::TapTarget NotificationService::parsePayload(const QString& payload) {
    // Chat ids never start with a brace, so anything else is a bare chat id (the older form).
    if (payload.startsWith(QLatin1Char('{'))) {
        try {
            const boost::json::object o = json::decodeObject(payload.toUtf8());
            const boost::json::value* chat = o.if_contains("chat_id");
            const boost::json::value* account = o.if_contains("account_id");
            if (chat && chat->is_string()) {
                return {json::toQString(chat->get_string()),
                        account && account->is_string() ? json::toQString(account->get_string()) : QString()};
            }
        } catch (...) {
            // Not our JSON after all: taken as a chat id like any other text.
        }
    }
    return {payload, QString()};
}

// The mask clears the sign bit, so the id is never negative.
qint32 NotificationService::notificationId(const QString& chatId) {
    // A fixed seed keeps the id stable for a chat, so a newer popup replaces the older one.
    return qint32(qHash(chatId, size_t(0)) & 0x7fffffffu);
}

QCoro::Task<NotificationService::ShowResult>
NotificationService::showNewMessageNotification(QString chatId, QString chatTitle, QString messageText,
                                                std::optional<QString> senderName, QString accountLabel,
                                                QString accountId) {
    using Outcome = ShowResult::Outcome;
    // Checked twice: once to start initialization, then again to see whether it worked.
    if (!m_initialized) {
        console::line(QStringLiteral("🔔 Уведомления не инициализированы, инициализируем..."));
        co_await initialize();
    }
    if (!m_initialized) {
        console::line(QStringLiteral("❌ Не удалось инициализировать уведомления"));
        co_return ShowResult{Outcome::Unavailable, {}};
    }
    // A muted chat disturbs nobody: no sound, no popup.
    if (ChatPrefs::instance().isMuted(accountId, chatId)) {
        console::line(QStringLiteral("🔕 Чат без уведомлений: ") + chatTitle);
        co_return ShowResult{Outcome::Muted, {}};
    }
    console::line(QStringLiteral("🔔 Показываем уведомление: ") + chatTitle + QStringLiteral(" - ") +
                  messageText);
    // A sound failure is caught inside _playNotificationSound and only logged, so the popup is
    // still shown.
    co_await _playNotificationSound();
    try {
        co_await m_backend->show(notificationId(chatId), composeTitle(chatTitle, senderName),
                                 composeBody(messageText, accountLabel), composePayload(chatId, accountId));
        console::line(QStringLiteral("✅ Уведомление отправлено успешно"));
        co_return ShowResult{Outcome::Shown, {}};
    } catch (const Exception& e) {
        console::line(QStringLiteral("❌ Ошибка отправки уведомления: ") + currentErrorText());
        co_return ShowResult{Outcome::Failed, e.message()};
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка отправки уведомления: ") + error);
        co_return ShowResult{Outcome::Failed, error};
    }
}

// No account label or id is passed, so the body has no prefix, and the mute check uses an empty
// account, which counts any account's mute of "test_chat".
QCoro::Task<NotificationService::TestReport> NotificationService::testNotification() {
    console::line(QStringLiteral("🔔 Тестируем уведомление..."));
    const ShowResult result = co_await showNewMessageNotification(
        QStringLiteral("test_chat"), QStringLiteral("Тестовый чат"),
        QStringLiteral("Это тестовое уведомление от Quillo Desktop!"), QStringLiteral("Система"));
    // Only what the desktop took is "отправлено".
    switch (result.outcome) {
    case ShowResult::Outcome::Shown:
        co_return TestReport{true, QStringLiteral("Тестовое уведомление отправлено")};
    case ShowResult::Outcome::Unavailable:
        co_return TestReport{false, kTestUnavailable};
    case ShowResult::Outcome::Muted:
        co_return TestReport{false, QStringLiteral("Тестовое уведомление не показано: чат без уведомлений")};
    case ShowResult::Outcome::Failed:
        break;
    }
    co_return TestReport{false, QStringLiteral("Тестовое уведомление не показано: ") + result.error};
}

QCoro::Task<NotificationService::TestReport> NotificationService::testSound() {
    const QString failure = co_await _playNotificationSound();
    if (!failure.isEmpty())
        co_return TestReport{false, QStringLiteral("Тестовый звук не воспроизведен: ") + failure};
    co_return TestReport{true, QStringLiteral("Тестовый звук воспроизведен")};
}

QCoro::Task<QString> NotificationService::playTestSound() {
    co_return co_await _playNotificationSound();
}

// Returns an empty string on success and the failure text otherwise; testSound and playTestSound
// rely on that.
QCoro::Task<QString> NotificationService::_playNotificationSound() {
    QString failure;
    try {
        if (!m_player) {
            throw Exception(QStringLiteral("нет проигрывателя звука"));
        }
        // Written only once the sound is really playing: a failure below says why it is not.
        co_await m_player->play(kSoundAsset);
        console::line(QStringLiteral("🔊 Воспроизводим звук уведомления"));
    } catch (const Exception& e) {
        failure = e.message();
        console::line(QStringLiteral("❌ Ошибка воспроизведения звука: ") + currentErrorText());
    } catch (...) {
        failure = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка воспроизведения звука: ") + failure);
    }
    co_return failure;
}

// Unlike a chat message, a notice skips the mute check and the sound, carries an empty payload,
// and fails silently when initialization does not succeed.
QCoro::Task<> NotificationService::showNotice(QString title, QString body) {
    if (!m_initialized) {
        co_await initialize();
    }
    if (!m_initialized) {
        co_return;
    }
    try {
        // An id no chat hashes to in practice: the notice replaces only an earlier notice.
        co_await m_backend->show(notificationId(QStringLiteral("quillo:notice")), title, body, QString());
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка отправки уведомления: ") + currentErrorText());
    }
}

void NotificationService::_onNotificationAction(const QString& payload, const QString& action) {
    const TapTarget target = parsePayload(payload);
    // Any other action, or a payload that yields no chat id, is ignored.
    if (action != QLatin1String(kReadAction) || target.chatId.isEmpty()) {
        return;
    }
    console::line(QStringLiteral("Уведомление: отметить прочитанным ") + target.chatId);
    Q_EMIT readRequested(target.accountId, target.chatId);
}

void NotificationService::_onNotificationTapped(const QString& payload) {
    const TapTarget target = parsePayload(payload);
    console::line(QStringLiteral("Уведомление нажато: ") + target.chatId);
    // tapped carries the raw payload, while chatTapped carries the parsed ids; the chat id is
    // empty when the payload was empty.
    Q_EMIT tapped(payload);
    Q_EMIT chatTapped(target.accountId, target.chatId);
}
