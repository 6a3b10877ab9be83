#include "chat_screen.h"

#include "chat_record.h"
#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/chat_rules.h"
#include "core/rules/message_records.h"
#include "providers/url_launcher.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"

#include <QDateTime>
#include <QPointer>

namespace {

constexpr const char* kDefaultInterlocutor = "Покупатель";
constexpr const char* kDefaultShop = "Магазин";

MessageListModel::Entry historyEntry(avito::MessageObject message) {
    return {rules::makeMessageRow(std::move(message)), 0, MessageListModel::SendState::Sent, {}};
}

// A message that could not be sent is in no history; a load keeps it, with its retry,
// rather than dropping the text the user wrote.
QList<MessageListModel::Entry> unsent(const QList<MessageListModel::Entry>& shown) {
    QList<MessageListModel::Entry> kept;
    for (const MessageListModel::Entry& e : shown) {
        if (e.state == MessageListModel::SendState::Failed)
            kept.append(e);
    }
    return kept;
}

} // namespace

ChatScreenState::ChatScreenState(QObject* parent) : QObject(parent) {}

QString ChatScreenState::interlocutorName() const {
    if (!m_ownUserId)
        return QString::fromUtf8(kDefaultInterlocutor);
    return rules::getInterlocutorName(chat(), *m_ownUserId);
}

QString ChatScreenState::shopName() const {
    if (!m_ownUserId)
        return QString::fromUtf8(kDefaultShop);
    return rules::getShopName(chat(), *m_ownUserId);
}

QString ChatScreenState::interlocutorAvatar() const {
    if (!m_ownUserId)
        return {};
    return rules::getInterlocutorAvatar(chat(), *m_ownUserId).value_or(QString());
}

QString ChatScreenState::productInfo() const {
    return rules::getProductInfo(chat(), rules::Variant::ChatScreen).value_or(QString());
}

QString ChatScreenState::itemUrl() const {
    return rules::getItemUrl(chat()).value_or(QString());
}

bool ChatScreenState::fallbackShown() const {
    return m_notice && m_notice->contains(QStringLiteral("Показано только последнее сообщение"));
}

void ChatScreenState::setInputText(const QString& text) {
    if (text != m_inputText) {
        m_inputText = text;
        Q_EMIT inputTextChanged();
    }
}

QString ChatScreenState::inputWarning() const {
    const int length = avito::messageTextLength(m_inputText.trimmed());
    if (length <= avito::kMaxMessageLength)
        return {};
    return QStringLiteral("Сообщение длиннее %1 символов (сейчас %2) и не будет отправлено")
        .arg(avito::kMaxMessageLength)
        .arg(length);
}

void ChatScreenState::setLoading(bool value) {
    if (value != m_loading) {
        m_loading = value;
        Q_EMIT loadingChanged();
    }
}

void ChatScreenState::setNotice(std::optional<QString> notice) {
    if (notice != m_notice) {
        m_notice = std::move(notice);
        Q_EMIT noticeChanged();
    }
}

void ChatScreenState::setEntries(QList<MessageListModel::Entry> entries) {
    m_model.setEntries(std::move(entries));
    Q_EMIT messagesChanged();
}

void ChatScreenState::start(const QVariantMap& args) {
    if (m_started)
        return;
    m_started = true;
    m_chatId = args.value(QStringLiteral("chatId")).toString();
    m_clientId = args.value(QStringLiteral("account")).toString();
    m_chat = chatRecord::fromVariant(args.value(QStringLiteral("chat")));
    Q_EMIT headerChanged();
    _loadMessages();
}

void ChatScreenState::reload() {
    _loadMessages();
}

QCoro::Task<> ChatScreenState::_loadMessages() {
    QPointer<ChatScreenState> self(this);
    setLoading(true);
    setNotice(std::nullopt);
    console::line(QStringLiteral("Загружаем сообщения для чата: ") + m_chatId);
    const QString chatId = m_chatId;
    QString token;
    QString userId;
    QList<avito::MessageObject> history;
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> fetch = [self, &token, &userId,
                                                                                        chatId](Session s) {
            token = s.token;
            userId = s.userId;
            if (self) {
                // Now the seller's own entry can be told apart: the header redraws.
                self->m_ownUserId = userId;
                Q_EMIT self->headerChanged();
            }
            return avito::fetchMessages(s.token, s.userId, chatId);
        };
        history =
            co_await AccountSessions::instance().withSession<QList<avito::MessageObject>>(m_clientId, fetch);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка загрузки сообщений: ") + error);
        if (!self)
            co_return;
        const boost::json::value* last = m_chat ? m_chat->if_contains("last_message") : nullptr;
        QList<MessageListModel::Entry> entries;
        if (!last || last->is_null()) {
            setNotice(QString::fromUtf8(kNoMessages));
        } else {
            // A last message that is not a record still stands for one: its keys read as null.
            const boost::json::object record = last->is_object() ? last->get_object() : boost::json::object();
            entries.append(historyEntry(rules::fallbackMessage(record)));
            setNotice(QString::fromUtf8(kFallbackNotice));
        }
        entries.append(unsent(m_model.entries()));
        setEntries(std::move(entries));
        setLoading(false);
        co_return;
    }
    if (!self)
        co_return;

    rules::sortMessagesByCreated(history);
    console::line(QStringLiteral("Загружено сообщений: %1").arg(history.size()));
    QList<MessageListModel::Entry> entries;
    entries.reserve(history.size());
    for (avito::MessageObject& m : history)
        entries.append(historyEntry(std::move(m)));
    entries.append(unsent(m_model.entries()));
    setEntries(std::move(entries));
    setLoading(false);

    // Opening the conversation reads it; a failure is only logged by the request.
    co_await avito::markChatRead(token, userId, chatId);
}

void ChatScreenState::send() {
    _sendMessage();
}

QCoro::Task<> ChatScreenState::_sendMessage() {
    const QString text = m_inputText.trimmed();
    if (text.isEmpty())
        co_return;
    if (!avito::fitsMessageLimit(text)) {
        // The input already says why; the marketplace would refuse it anyway.
        console::line(
            QStringLiteral(
                "⚠️ Сообщение длиннее %1 символов не отправлено")
                .arg(avito::kMaxMessageLength));
        co_return;
    }
    setInputText(QString());
    const int localId = m_nextLocalId++;
    MessageListModel::Entry entry{
        rules::makeMessageRow(rules::localSentMessage(text, QDateTime::currentSecsSinceEpoch(),
                                                      m_ownUserId.value_or(QString()))),
        localId, MessageListModel::SendState::Sending, text};
    m_model.append(std::move(entry));
    Q_EMIT messagesChanged();
    co_await _deliver(localId, text);
}

void ChatScreenState::retry(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const MessageListModel::Entry& e = m_model.entries()[position];
    if (e.state != MessageListModel::SendState::Failed)
        return;
    const int localId = e.localId;
    const QString text = e.text;
    m_model.setSendState(position, MessageListModel::SendState::Sending);
    _deliver(localId, text);
}

QCoro::Task<> ChatScreenState::_deliver(int localId, QString text) {
    QPointer<ChatScreenState> self(this);
    const QString chatId = m_chatId;
    const QString clientId = m_clientId;
    MessageListModel::SendState outcome = MessageListModel::SendState::Sent;
    try {
        const std::function<QCoro::Task<avito::MessageObject>(Session)> post = [chatId, text](Session s) {
            return avito::sendTextMessage(s.token, s.userId, chatId, text);
        };
        co_await AccountSessions::instance().withSession<avito::MessageObject>(clientId, post);
    } catch (...) {
        console::line(QStringLiteral("Ошибка отправки сообщения: ") + currentErrorText());
        outcome = MessageListModel::SendState::Failed;
    }
    // A closed screen or a load that replaced the bubble: the console line is all there is.
    if (self)
        m_model.setSendState(m_model.positionOf(localId), outcome);
}

void ChatScreenState::openItem() {
    _openItemInBrowser();
}

void ChatScreenState::_openItemInBrowser() {
    const std::optional<QString> url = rules::getItemUrl(chat());
    if (!url)
        return;
    console::line(QStringLiteral("Открываем объявление: ") + *url);
    urlLauncher::open(*url);
}

void ChatScreenState::openMessageItem(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const std::optional<rules::ItemCard>& item = m_model.entries()[position].row.item;
    if (!item || item->url.isEmpty())
        return;
    console::line(QStringLiteral("Открываем объявление: ") + item->url);
    urlLauncher::open(item->url);
}
