#include "chat_screen.h"

#include "chat_record.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"
#include "core/rules/message_records.h"
#include "display_text.h"
#include "providers/message_bar.h"
#include "providers/url_launcher.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

constexpr const char* kDefaultInterlocutor = "Покупатель";
constexpr const char* kDefaultShop = "Магазин";

MessageListModel::Entry historyEntry(avito::MessageObject message) {
    return {rules::makeMessageRow(std::move(message)), 0, MessageListModel::SendState::Sent, {}, 0, false};
}

// How far the peer's clock may lag ours when a sent text is looked for in the history.
constexpr qint64 kClockMarginSecs = 120;

// The bubbles written here that a load keeps after the history: every send that has not
// succeeded (its outcome still finds its bubble), and a sent one the history does not hold
// yet. A history, when one came, settles an unknown outcome: there, the history's own
// message stands for it; absent, it failed and may be sent again.
QList<MessageListModel::Entry> keptLocal(const QList<MessageListModel::Entry>& shown,
                                         const QList<avito::MessageObject>* history) {
    QList<MessageListModel::Entry> kept;
    for (const MessageListModel::Entry& e : shown) {
        if (e.localId == 0)
            continue;
        const bool arrived =
            history && avito::historyContainsSentText(*history, e.text, e.sentAt - kClockMarginSecs);
        switch (e.state) {
        case MessageListModel::SendState::Sending:
        case MessageListModel::SendState::Failed:
            kept.append(e);
            kept.last().inHistory = arrived;
            break;
        case MessageListModel::SendState::Sent:
            if (!arrived)
                kept.append(e);
            break;
        case MessageListModel::SendState::Unknown:
            if (!history) {
                kept.append(e);
            } else if (!arrived) {
                kept.append(e);
                kept.last().state = MessageListModel::SendState::Failed;
                console::line(QStringLiteral("Сообщение не дошло: ") + e.text);
            }
            break;
        }
    }
    return kept;
}

// The chat record for a screen opened with its id alone (a notification): only the header
// needs it, so a failure is only logged.
QCoro::Task<std::optional<avito::ChatObject>> fetchChatRecord(QString token, QString userId, QString chatId) {
    const QString url = avito::apiUrl(QStringLiteral("/messenger/v2/accounts/%1/chats/%2")
                                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(userId)),
                                               QString::fromLatin1(QUrl::toPercentEncoding(chatId))));
    try {
        const http::Response r = co_await http::get(url, http::bearer(token));
        if (r.status == 200) {
            boost::json::value v = json::decode(r.body);
            if (v.is_object())
                co_return std::move(v.get_object());
        }
        console::line(
            QStringLiteral("❌ Ошибка получения чата: %1 - %2").arg(r.status).arg(console::cut(r.bodyText())));
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка получения чата: ") + currentErrorText());
    }
    co_return std::nullopt;
}

// The history, and before it the chat record when the screen has none.
QCoro::Task<QList<avito::MessageObject>>
fetchHistory(Session s, QString chatId, std::shared_ptr<std::optional<avito::ChatObject>> record) {
    if (record) {
        std::optional<avito::ChatObject> chat = co_await fetchChatRecord(s.token, s.userId, chatId);
        if (chat)
            *record = std::move(chat);
    }
    QList<avito::MessageObject> history = co_await avito::fetchMessages(s.token, s.userId, chatId);
    co_return history;
}

// One POST per message: when the session is renewed after a refused token, the operation
// runs again, but only a send the peer refused before reading it goes out a second time.
QCoro::Task<avito::SendResult> sendOnce(Session s, QString chatId, QString text,
                                        std::shared_ptr<std::optional<avito::SendResult>> previous) {
    if (*previous) {
        const avito::SendResult& p = **previous;
        if (!(p.outcome == avito::SendOutcome::Failed && (p.status == 401 || p.status == 403)))
            co_return p;
    }
    avito::SendResult result = co_await avito::sendTextMessageWithOutcome(s.token, s.userId, chatId, text);
    *previous = result;
    co_return result;
}

} // namespace

ChatScreenState::ChatScreenState(QObject* parent) : ScreenState(parent) {
    connect(this, &ChatScreenState::messagesChanged, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ChatScreenState::refreshBody);
    connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &ChatScreenState::onChatChanged);
}

void ChatScreenState::onChatChanged(const ChatChange& change) {
    // While a load runs, the history it reads settles what is shown.
    if (loading() || m_chatId.isEmpty() || !change.concerns(m_clientId, m_chatId))
        return;
    if (!change.messageId.isEmpty()) {
        for (const MessageListModel::Entry& e : m_model.entries()) {
            if (json::idTextAt(e.row.message, "id") == change.messageId)
                return;
        }
    }
    MessageListModel::Entry entry;
    entry.row = rules::makeMessageRow(change.lastMessage);
    m_model.append(std::move(entry));
    Q_EMIT messagesChanged();
}

QString ChatScreenState::interlocutorName() const {
    if (!m_ownUserId)
        return QString::fromUtf8(kDefaultInterlocutor);
    return displayText::cut(rules::getInterlocutorName(chat(), *m_ownUserId));
}

QString ChatScreenState::shopName() const {
    if (!m_ownUserId)
        return QString::fromUtf8(kDefaultShop);
    return displayText::cut(rules::getShopName(chat(), *m_ownUserId));
}

QString ChatScreenState::interlocutorAvatar() const {
    if (!m_ownUserId)
        return {};
    return rules::getInterlocutorAvatar(chat(), *m_ownUserId).value_or(QString());
}

QString ChatScreenState::productInfo() const {
    return displayText::cut(rules::getProductInfo(chat(), rules::Variant::ChatScreen).value_or(QString()));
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

void ChatScreenState::setNotice(std::optional<QString> notice) {
    if (notice != m_notice) {
        m_notice = std::move(notice);
        Q_EMIT noticeChanged();
    }
    refreshBody();
}

void ChatScreenState::setEntries(QList<MessageListModel::Entry> entries) {
    m_model.setEntries(std::move(entries));
    Q_EMIT messagesChanged();
}

void ChatScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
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
    return load(true);
}

QCoro::Task<> ChatScreenState::load(bool shown) {
    QPointer<ChatScreenState> self = guard(this);
    // A load that settles a send keeps the conversation and its marks in view.
    if (shown) {
        setLoading(true);
        setNotice(std::nullopt);
    }
    console::line(QStringLiteral("Загружаем сообщения для чата: ") + m_chatId);
    const QString chatId = m_chatId;
    QString token;
    QString userId;
    QList<avito::MessageObject> history;
    // Opened with the chat id alone: the header's record is asked along with the history.
    std::shared_ptr<std::optional<avito::ChatObject>> record;
    if (!m_chat && !chatId.isEmpty())
        record = std::make_shared<std::optional<avito::ChatObject>>();
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> fetch =
            [self, &token, &userId, chatId, record](Session s) {
                token = s.token;
                userId = s.userId;
                if (self) {
                    // Now the seller's own entry can be told apart: the header redraws.
                    self->m_ownUserId = userId;
                    Q_EMIT self->headerChanged();
                }
                return fetchHistory(std::move(s), chatId, record);
            };
        history =
            co_await AccountSessions::instance().withSession<QList<avito::MessageObject>>(m_clientId, fetch);
    } catch (...) {
        const QString error = currentErrorText();
        console::line(QStringLiteral("Ошибка загрузки сообщений: ") + error);
        if (!self)
            co_return;
        adoptRecord(record);
        // A settling load that failed leaves the conversation as it is: an unknown send
        // stays unknown until a history says more.
        if (!shown)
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
        entries.append(keptLocal(m_model.entries(), nullptr));
        setEntries(std::move(entries));
        setLoading(false);
        co_return;
    }
    if (!self)
        co_return;
    adoptRecord(record);

    rules::sortMessagesByCreated(history);
    console::line(QStringLiteral("Загружено сообщений: %1").arg(history.size()));
    QList<MessageListModel::Entry> entries = keptLocal(m_model.entries(), &history);
    entries.reserve(history.size() + entries.size());
    for (qsizetype i = 0; i < history.size(); ++i)
        entries.insert(i, historyEntry(std::move(history[i])));
    setEntries(std::move(entries));
    setNotice(std::nullopt);
    setLoading(false);

    // Opening the conversation reads it; a failure is only logged by the request.
    const QString clientId = m_clientId;
    const bool read = co_await avito::markChatRead(token, userId, chatId);
    if (read)
        ChatEvents::instance().publishRead(clientId, chatId);
}

void ChatScreenState::adoptRecord(const std::shared_ptr<std::optional<avito::ChatObject>>& record) {
    if (record && *record && !m_chat) {
        m_chat = std::move(**record);
        Q_EMIT headerChanged();
    }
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
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    MessageListModel::Entry entry{
        rules::makeMessageRow(rules::localSentMessage(text, now, m_ownUserId.value_or(QString()))),
        localId,
        MessageListModel::SendState::Sending,
        text,
        now,
        false};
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
    m_model.restartSend(position, QDateTime::currentSecsSinceEpoch());
    _deliver(localId, text);
}

QCoro::Task<> ChatScreenState::_deliver(int localId, QString text) {
    QPointer<ChatScreenState> self = guard(this);
    const QString chatId = m_chatId;
    const QString clientId = m_clientId;
    auto previous = std::make_shared<std::optional<avito::SendResult>>();
    avito::SendResult result;
    try {
        const std::function<QCoro::Task<avito::SendResult>(Session)> post =
            [chatId, text, previous](Session s) { return sendOnce(std::move(s), chatId, text, previous); };
        result = co_await AccountSessions::instance().withSession<avito::SendResult>(clientId, post);
    } catch (...) {
        // No session: nothing went out.
        result.outcome = avito::SendOutcome::Failed;
        result.error = currentErrorText();
    }
    if (result.outcome != avito::SendOutcome::Sent) {
        console::line(
            QStringLiteral("Ошибка отправки сообщения: Exception: Не удалось отправить сообщение через API"));
        if (!result.error.isEmpty())
            console::line(QStringLiteral("Причина: ") + result.error);
    }
    // A closed screen: the console lines are all there is.
    if (!self)
        co_return;
    MessageListModel::SendState state = MessageListModel::SendState::Sent;
    if (result.outcome == avito::SendOutcome::Failed)
        state = MessageListModel::SendState::Failed;
    else if (result.outcome == avito::SendOutcome::Unknown)
        state = MessageListModel::SendState::Unknown;
    const int position = m_model.positionOf(localId);
    if (state == MessageListModel::SendState::Sent && position >= 0 &&
        m_model.entries()[position].inHistory) {
        // A load while it was on its way already shows the peer's own copy.
        m_model.remove(position);
        Q_EMIT messagesChanged();
        co_return;
    }
    m_model.setSendState(position, state);
    if (state == MessageListModel::SendState::Unknown) {
        // Whether the text arrived is read from the history, never by sending it again.
        co_await load(false);
    }
}

QString ChatScreenState::wholeText(int position) const {
    if (position < 0 || position >= m_model.entries().size())
        return {};
    return m_model.entries()[position].row.text;
}

void ChatScreenState::copyChatId() {
    if (m_chatId.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_chatId);
    MessageBar::instance().show(QStringLiteral("ID чата скопирован"));
}

void ChatScreenState::openItem() {
    _openItemInBrowser();
}

void ChatScreenState::_openItemInBrowser() {
    const std::optional<QString> url = rules::getItemUrl(chat());
    if (!url)
        return;
    openInBrowser(*url);
}

void ChatScreenState::openMessageItem(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const std::optional<rules::ItemCard>& item = m_model.entries()[position].row.item;
    if (!item || item->url.isEmpty())
        return;
    openInBrowser(item->url);
}

void ChatScreenState::openInBrowser(const QString& url) {
    console::line(QStringLiteral("Открываем объявление: ") + url);
    if (!urlLauncher::open(url))
        MessageBar::instance().show(QStringLiteral("Не удалось открыть браузер"));
}
