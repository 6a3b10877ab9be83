/*
 * Drives one conversation screen. start reads the chat id, account and an optional record from the
 * router arguments, then loads the history through the account's session. A successful load merges
 * the history with the local bubbles keptLocal still needs, stores it, publishes a read mark and
 * marks the chat read. A failed load shows stored messages or the chat's last message with a
 * notice. Between loads, chat-change events append new messages and a single-shot timer polls for
 * read marks. Delete, block and voice actions use the same session helper and check a QPointer
 * guard after each await.
 */
#include "chat_screen.h"

#include "chat_record.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/avito/messenger_media.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/rules/chat_rules.h"
#include "core/rules/chat_time.h"
#include "core/rules/conversation.h"
#include "core/rules/message_records.h"
#include "core/timing.h"
#include "features/common/display_text.h"
#include "providers/message_bar.h"
#include "providers/url_launcher.h"
#include "quick_replies.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/chat_events.h"
#include "services/chat_prefs.h"
#include "services/outbox.h"
#include "services/store_service.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

// These header texts are shown until the own user id is known, because the interlocutor and the
// shop cannot be told apart before then.
constexpr const char* kDefaultInterlocutor = "Покупатель";
constexpr const char* kDefaultShop = "Магазин";

using namespace std::chrono_literals;
// While an own message waits for the buyer's read mark, the open conversation looks this often.
constexpr std::chrono::milliseconds kReadMarkPoll = 5000ms;
// An own message older than this is no longer watched for its read mark.
constexpr std::chrono::seconds kReadMarkWatch = 600s;

// The bubbles written here that a load keeps after the history: every send that has not
// succeeded (its outcome still finds its bubble), and a sent one the history does not hold
// yet. A history, when one came, settles an unknown outcome: there, the history's own
// message stands for it; absent, it failed and may be sent again.
QList<MessageListModel::Entry> keptLocal(const QList<MessageListModel::Entry>& shown,
                                         const QList<avito::MessageObject>* history) {
    QList<MessageListModel::Entry> kept;
    for (const MessageListModel::Entry& e : shown) {
        // An entry with localId 0 came from a history. It is dropped, because the caller supplies
        // the history part itself.
        if (e.localId == 0)
            continue;
        // The send time is moved back by the outbox clock margin, so a history message stamped
        // slightly earlier still matches. With a margin of m seconds, sentAt 1000 matches messages
        // created from 1000 − m on.
        const qint64 after = e.sentAt - outbox::kClockMarginSecs;
        // Texts are matched by content, but images only by time because an image bubble has no
        // text to compare. Without a history, nothing counts as arrived.
        const bool arrived =
            history && (e.localFile.isEmpty() ? avito::historyContainsSentText(*history, e.text, after)
                                              : avito::historyContainsSentImage(*history, after));
        // Pending and failed sends are kept whatever the history holds; inHistory records whether
        // a matching message was already found there.
        switch (e.state) {
        case MessageListModel::SendState::Queued:
        case MessageListModel::SendState::Sending:
        case MessageListModel::SendState::Failed:
            kept.append(e);
            kept.last().inHistory = arrived;
            break;
        // A sent bubble is dropped once the history holds it, so the same message is not shown
        // twice.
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
    // Both ids are percent-encoded before they go into the path, so a slash or other reserved
    // character inside an id stays part of that id.
    const QString url = avito::apiUrl(QStringLiteral("/messenger/v2/accounts/%1/chats/%2")
                                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(userId)),
                                               QString::fromLatin1(QUrl::toPercentEncoding(chatId))));
    try {
        const http::Response r = co_await http::get(url, http::bearer(token));
        // Any status other than 200, or a body that is not an object, falls through to the log
        // line, and the function yields none.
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
    // record is null when the screen already has a chat record. Otherwise the fetched record is
    // written into the shared slot, which the caller reads after the session call returns.
    if (record) {
        std::optional<avito::ChatObject> chat = co_await fetchChatRecord(s.token, s.userId, chatId);
        if (chat)
            *record = std::move(chat);
    }
    // A missing record leaves the slot empty but does not stop the history fetch.
    QList<avito::MessageObject> history = co_await avito::fetchMessages(s.token, s.userId, chatId);
    co_return history;
}

} // namespace

ChatScreenState::ChatScreenState(QObject* parent) : ScreenState(parent) {
    // Any change to the rows, whether by signal or by a model insert, remove or reset, rebuilds
    // the body.
    connect(this, &ChatScreenState::messagesChanged, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &ChatScreenState::refreshBody);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ChatScreenState::refreshBody);
    connect(&ChatEvents::instance(), &ChatEvents::chatChanged, this, &ChatScreenState::onChatChanged);
    // The poll is single-shot, so armReadPoll decides each time whether another look is needed.
    m_readPoll.setSingleShot(true);
    m_readPoll.setInterval(timing::scaledMs(kReadMarkPoll));
    connect(&m_readPoll, &QTimer::timeout, this, [this] { pollReadMarks(); });
    connect(&m_find, &ChatFind::changed, this, &ChatScreenState::findChanged);
    connect(&m_composer, &ChatComposer::inputTextChanged, this, &ChatScreenState::inputTextChanged);
    connect(&m_composer, &ChatComposer::pendingPhotosChanged, this, &ChatScreenState::pendingPhotosChanged);
    // Mute changes arrive for every chat; only a change to this screen's account and chat re-emits
    // mutedChanged.
    connect(&ChatPrefs::instance(), &ChatPrefs::mutedChanged, this,
            [this](const QString& account, const QString& chatId, bool) {
                if (account == m_clientId && chatId == m_chatId)
                    Q_EMIT mutedChanged();
            });
}

ChatScreenState::~ChatScreenState() = default;

bool ChatScreenState::muted() const {
    return ChatPrefs::instance().isMuted(m_clientId, m_chatId);
}

void ChatScreenState::setMuted(bool muted) {
    // Without a chat id there is nothing to mute, and setting the value it already has shows no
    // message.
    if (m_chatId.isEmpty() || muted == this->muted())
        return;
    ChatPrefs::instance().setMuted(m_clientId, m_chatId, muted);
    MessageBar::instance().show(muted ? QStringLiteral("Уведомления чата выключены")
                                      : QStringLiteral("Уведомления чата включены"));
}

void ChatScreenState::armReadPoll() {
    // Only entries with receipt value 1 are watched, and only while they are within the watch
    // window. Such a message created at 12:00 keeps the poll armed until 12:10. The creation time
    // falls back to sentAt when the record has none.
    const qint64 since = QDateTime::currentSecsSinceEpoch() - qint64(kReadMarkWatch.count());
    for (const MessageListModel::Entry& e : m_model.entries()) {
        if (MessageListModel::receiptOf(e) != 1)
            continue;
        const qint64 created = rules::createdOf(e.row.message).value_or(e.sentAt);
        if (created >= since) {
            if (!m_readPoll.isActive())
                m_readPoll.start();
            return;
        }
    }
}

QCoro::Task<> ChatScreenState::pollReadMarks() {
    QPointer<ChatScreenState> self = guard(this);
    // No poll runs while a load is running or when no chat is open.
    if (loading() || m_chatId.isEmpty())
        co_return;
    // The id is copied before the await, so the fetch asks for the chat that was open when the
    // poll fired.
    const QString chatId = m_chatId;
    QList<avito::MessageObject> history;
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> fetch = [chatId](Session s) {
            return avito::fetchMessages(s.token, s.userId, chatId);
        };
        history =
            co_await AccountSessions::instance().withSession<QList<avito::MessageObject>>(m_clientId, fetch);
    } catch (...) {
        // A failed poll re-arms while the screen exists, so a network gap does not end read-mark
        // watching.
        if (self)
            armReadPoll();
        co_return;
    }
    // A load that began meanwhile settles what is shown.
    if (!self || loading())
        co_return;
    // A successful poll applies the history the same way a load does. It then re-arms only while
    // watched messages remain.
    applyHistory(std::move(history));
    armReadPoll();
}

void ChatScreenState::applyHistory(QList<avito::MessageObject> history) {
    // History is sorted by creation time, then placed ahead of the kept local bubbles. Inserting
    // at index i puts history message i before all kept entries, so three messages and two kept
    // bubbles give H0 H1 H2 L0 L1.
    rules::sortMessagesByCreated(history);
    QList<MessageListModel::Entry> entries = keptLocal(m_model.entries(), &history);
    entries.reserve(history.size() + entries.size());
    for (qsizetype i = 0; i < history.size(); ++i)
        entries.insert(i, MessageListModel::fromHistory(std::move(history[i])));
    setEntries(std::move(entries));
    m_composer.historyApplied();
}

void ChatScreenState::onChatChanged(const ChatChange& change) {
    // While a load runs, the history it reads settles what is shown.
    if (loading() || m_chatId.isEmpty() || !change.concerns(m_clientId, m_chatId))
        return;
    // Its own send: the bubble is there already.
    if (change.sentHere)
        return;
    // A message whose id is already shown, for example one a poll just brought in, is not added a
    // second time.
    if (!change.messageId.isEmpty()) {
        for (const MessageListModel::Entry& e : m_model.entries()) {
            if (json::idTextAt(e.row.message, "id") == change.messageId)
                return;
        }
    }
    // The change's last message is appended after everything shown, without reading the history
    // again.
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

// The fallback state is recognised from the wording of the notice itself, so it holds only while
// that wording contains this phrase.
bool ChatScreenState::fallbackShown() const {
    return m_notice && m_notice->contains(QStringLiteral("Показано только последнее сообщение"));
}

void ChatScreenState::setNotice(std::optional<QString> notice) {
    if (notice != m_notice) {
        m_notice = std::move(notice);
        Q_EMIT noticeChanged();
    }
    // The body is rebuilt even when the notice did not change.
    refreshBody();
}

void ChatScreenState::setEntries(QList<MessageListModel::Entry> entries) {
    m_model.setEntries(std::move(entries));
    Q_EMIT messagesChanged();
    // An active search runs again over the new rows, so its matches follow the replaced entries.
    if (!m_find.text().isEmpty())
        m_find.refresh();
}

void ChatScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    m_chatId = args.value(QStringLiteral("chatId")).toString();
    m_clientId = args.value(QStringLiteral("account")).toString();
    // The record may be absent or unreadable; in that case the load fetches it together with the
    // history.
    m_chat = chatRecord::fromVariant(args.value(QStringLiteral("chat")));
    Q_EMIT headerChanged();
    // Emitted once the ids are set, so the mute switch reads this chat's own setting.
    Q_EMIT mutedChanged();
    m_composer.restoreDraft();
    m_composer.showQueued();
    // The target is taken before the load, so the messagesChanged that the load emits can already
    // find it.
    takeTarget(args);
    _loadMessages();
}

void ChatScreenState::takeTarget(const QVariantMap& args) {
    m_target.messageId = args.value(QStringLiteral("messageId")).toString();
    // Only a screen opened with a messageId listens; findTarget disconnects itself once it finds
    // the target.
    if (!m_target.messageId.isEmpty())
        connect(this, &ChatScreenState::messagesChanged, this, &ChatScreenState::findTarget);
}

void ChatScreenState::findTarget() {
    // position stays negative until the target is found; after that it is not searched again.
    if (m_target.position >= 0)
        return;
    const QList<MessageListModel::Entry>& entries = m_model.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (json::idTextAt(entries[i].row.message, "id") == m_target.messageId) {
            m_target.position = int(i);
            // Once: later loads and new messages leave the view where the seller reads.
            disconnect(this, &ChatScreenState::messagesChanged, this, &ChatScreenState::findTarget);
            Q_EMIT targetFound();
            return;
        }
    }
}

void ChatScreenState::reload() {
    _loadMessages();
}

QCoro::Task<> ChatScreenState::_loadMessages() {
    // A load started by the user is a shown one: it sets the loading state and clears the notice.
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
    // Only a screen that has a chat id but no record asks for the record. The shared slot lets the
    // session callback fill it in after this function suspends.
    if (!m_chat && !chatId.isEmpty())
        record = std::make_shared<std::optional<avito::ChatObject>>();
    std::optional<QString> failure;
    bool offline = false;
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
        failure = currentErrorText();
        // Whether the error came from the transport decides between the offline notice and the
        // after-error notice below.
        offline = http::caughtTransportError();
    }
    if (failure) {
        console::line(QStringLiteral("Ошибка загрузки сообщений: ") + *failure);
        if (!self)
            co_return;
        // A record fetched before the history failed is still adopted for the header.
        adoptRecord(record);
        // A settling load that failed leaves the conversation as it is: an unknown send
        // stays unknown until a history says more.
        if (!shown)
            co_return;
        // What was read before stays readable without the network.
        QList<avito::MessageObject> stored =
            co_await StoreService::instance().storedMessages(m_clientId, chatId, kStoredShown);
        if (!self)
            co_return;
        const boost::json::value* last = m_chat ? m_chat->if_contains("last_message") : nullptr;
        QList<MessageListModel::Entry> entries;
        // Fallback order: stored messages first. With none and no last message, the no-messages
        // notice is shown. Otherwise the chat's last message is shown alone.
        if (!stored.isEmpty()) {
            for (avito::MessageObject& m : stored)
                entries.append(MessageListModel::fromHistory(std::move(m)));
            setNotice(QString::fromUtf8(offline ? kStoredNotice : kStoredAfterErrorNotice));
        } else if (!last || last->is_null()) {
            setNotice(QString::fromUtf8(kNoMessages));
        } else {
            // A last message that is not a record still stands for one: its keys read as null.
            const boost::json::object record = last->is_object() ? last->get_object() : boost::json::object();
            entries.append(MessageListModel::fromHistory(rules::fallbackMessage(record)));
            setNotice(QString::fromUtf8(kFallbackNotice));
        }
        // Local bubbles follow the stored or fallback entries. With no history, unknown sends stay
        // unknown and sent ones stay shown.
        entries.append(keptLocal(m_model.entries(), nullptr));
        setEntries(std::move(entries));
        setLoading(false);
        co_return;
    }
    if (!self)
        co_return;
    adoptRecord(record);

    console::line(QStringLiteral("Загружено сообщений: %1").arg(history.size()));
    // The history is stored before it moves into the model, so a later failed load can show it
    // from the store.
    StoreService::instance().rememberMessages(m_clientId, userId, chatId, history);
    // The read mark is taken before applyHistory moves the history out.
    const ReadMark seen = readMarkOf(history);
    applyHistory(std::move(history));
    setNotice(std::nullopt);
    setLoading(false);
    armReadPoll();

    // The seller has read the conversation now: every list takes its unread mark off at
    // once, whatever the marketplace answers to the mark below (a failure is only logged).
    const QString clientId = m_clientId;
    ChatEvents::instance().publishRead(clientId, chatId, seen);
    co_await avito::markChatRead(token, userId, chatId);
}

ReadMark ChatScreenState::readMarkOf(const QList<avito::MessageObject>& history) {
    ReadMark mark;
    // Read up to the newest message shown, and everything before its second.
    for (const avito::MessageObject& m : history) {
        const std::optional<qint64> created = rules::createdOf(m);
        // Using >= lets a later message in the same second take the mark, so of two messages at
        // 1000 the one listed later gives messageId. Messages without a creation time are skipped,
        // and an empty history gives the default mark.
        if (created && *created >= mark.upTo) {
            mark.upTo = *created;
            mark.messageId = json::idTextAt(m, "id").value_or(QString());
        }
    }
    return mark;
}

void ChatScreenState::adoptRecord(const std::shared_ptr<std::optional<avito::ChatObject>>& record) {
    // A record is adopted only while the screen has none, so a record given at start is never
    // replaced.
    if (record && *record && !m_chat) {
        m_chat = std::move(**record);
        Q_EMIT headerChanged();
    }
}

namespace {

// The session helper runs operations that give a value.
QCoro::Task<bool> deleteWith(Session s, QString chatId, QString messageId) {
    co_await avito::deleteMessage(s.token, s.userId, chatId, messageId);
    co_return true;
}

QCoro::Task<bool> blockWith(Session s, qint64 userId, std::optional<qint64> itemId) {
    co_await avito::blacklistUser(s.token, s.userId, userId, itemId);
    co_return true;
}

} // namespace

std::optional<qint64> ChatScreenState::buyerId() const {
    if (!m_chat || !m_ownUserId)
        return std::nullopt;
    const boost::json::value* users = m_chat->if_contains("users");
    if (!users || !users->is_array())
        return std::nullopt;
    for (const boost::json::value& u : users->get_array()) {
        if (!u.is_object())
            continue;
        const std::optional<QString> id = json::idTextAt(u.get_object(), "id");
        // The buyer is the first user whose id differs from the seller's own. Ids that do not
        // parse or are not positive are skipped, so with own id 42 the users 42, 0, 77 give 77.
        if (!id || *id == *m_ownUserId)
            continue;
        bool ok = false;
        const qint64 n = id->toLongLong(&ok);
        if (ok && n > 0)
            return n;
    }
    return std::nullopt;
}

void ChatScreenState::deleteMessage(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const MessageListModel::Entry& e = m_model.entries()[position];
    const std::optional<QString> id = json::idTextAt(e.row.message, "id");
    // Only the seller's own messages that carry an id can be deleted; a position outside the list
    // does nothing.
    if (!e.row.mine || !id)
        return;
    _deleteMessage(*id);
}

QCoro::Task<> ChatScreenState::_deleteMessage(QString messageId) {
    // One delete per message at a time: a second press while the first is out or unsettled
    // would be a second request the peer may also carry out.
    if (m_deleting.contains(messageId))
        co_return;
    m_deleting.insert(messageId);
    QPointer<ChatScreenState> self = guard(this);
    const QString chatId = m_chatId;
    bool unknown = false;
    try {
        const std::function<QCoro::Task<bool>(Session)> remove = [chatId, messageId](Session s) {
            return deleteWith(std::move(s), chatId, messageId);
        };
        // The delete runs with Effect::Once, and an unclear outcome is caught apart from other
        // errors.
        co_await AccountSessions::instance().withSession<bool>(m_clientId, remove,
                                                               AccountSessions::Effect::Once);
    } catch (const http::OutcomeUnknown&) {
        unknown = true;
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Не удалось удалить сообщение: ") + currentErrorText());
        // After a plain failure the id is released at once, so the seller can press delete again.
        if (self)
            m_deleting.remove(messageId);
        co_return;
    }
    if (!unknown)
        MessageBar::instance().show(QStringLiteral("Сообщение удалено"));
    else
        MessageBar::instance().show(QStringLiteral("Статус удаления неизвестен, проверяем историю"));
    if (!self)
        co_return;
    // The history now holds it as deleted; after an unclear answer it tells what happened.
    co_await load(false);
    if (!self)
        co_return;
    // The id is released only after the settling load, so a press during that load is still
    // ignored.
    m_deleting.remove(messageId);
    if (!unknown)
        co_return;
    // The last matching entry decides. deleted stays empty when the history no longer holds the
    // message, and that case is reported as unknown.
    std::optional<bool> deleted;
    for (const MessageListModel::Entry& e : m_model.entries()) {
        if (json::idTextAt(e.row.message, "id") == messageId)
            deleted = e.row.kind == rules::MessageKind::Deleted;
    }
    if (deleted == true)
        MessageBar::instance().show(QStringLiteral("Сообщение удалено"));
    else if (deleted == false)
        MessageBar::instance().show(QStringLiteral("Сообщение не удалено"));
    else
        MessageBar::instance().show(QStringLiteral("Статус удаления неизвестен"));
}

void ChatScreenState::blockBuyer() {
    if (const std::optional<qint64> id = buyerId())
        _blockBuyer(*id);
}

QCoro::Task<> ChatScreenState::_blockBuyer(qint64 userId) {
    std::optional<qint64> itemId;
    if (m_chat) {
        const boost::json::value* context = m_chat->if_contains("context");
        const boost::json::value* value =
            context && context->is_object() ? context->get_object().if_contains("value") : nullptr;
        if (value && value->is_object()) {
            if (const std::optional<QString> id = json::idTextAt(value->get_object(), "id"))
                itemId = id->toLongLong();
        }
    }
    // m_blocking stays set while a block runs and after it succeeds, so a second press does
    // nothing.
    if (m_blocking)
        co_return;
    QPointer<ChatScreenState> self = guard(this);
    m_blocking = true;
    // headerChanged lets the view follow m_blocking.
    Q_EMIT headerChanged();
    bool blocked = false;
    try {
        const std::function<QCoro::Task<bool>(Session)> block = [userId, itemId](Session s) {
            return blockWith(std::move(s), userId, itemId);
        };
        co_await AccountSessions::instance().withSession<bool>(m_clientId, block,
                                                               AccountSessions::Effect::Once);
        blocked = true;
        MessageBar::instance().show(QStringLiteral("Пользователь заблокирован"));
    } catch (const http::OutcomeUnknown&) {
        // The marketplace offers no way to read the blacklist back: the seller is told, and
        // the screen does not offer the block again by itself.
        MessageBar::instance().show(
            QStringLiteral("Статус блокировки неизвестен: проверьте список заблокированных на Авито"));
        co_return;
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Не удалось заблокировать: ") + currentErrorText());
    }
    // After a success or an unknown outcome m_blocking stays set, so the block is not offered
    // again; only a plain failure clears it.
    if (!self || blocked)
        co_return;
    m_blocking = false;
    Q_EMIT headerChanged();
}

void ChatScreenState::toggleVoice(int position) {
    if (position < 0 || position >= m_model.entries().size())
        return;
    const QString voiceId = m_model.data(m_model.index(position), MessageListModel::VoiceIdRole).toString();
    if (voiceId.isEmpty())
        return;
    // When the same voice is already loaded, with no error and a known duration, it is paused or
    // resumed. Otherwise its file address is fetched again.
    if (voiceId == m_voice.current() && m_voice.error().isEmpty() && m_voice.duration() > 0) {
        m_voice.togglePause();
        return;
    }
    _playVoice(voiceId);
}

QCoro::Task<> ChatScreenState::_playVoice(QString voiceId) {
    QPointer<ChatScreenState> self = guard(this);
    m_voice.setPreparing(voiceId);
    QHash<QString, QString> files;
    try {
        const QStringList ids{voiceId};
        const std::function<QCoro::Task<QHash<QString, QString>>(Session)> fetch = [ids](Session s) {
            return avito::fetchVoiceFiles(s.token, s.userId, ids);
        };
        files = co_await AccountSessions::instance().withSession<QHash<QString, QString>>(m_clientId, fetch);
    } catch (...) {
        if (self)
            m_voice.fail(voiceId,
                         QStringLiteral("Не удалось получить голосовое сообщение: ") + currentErrorText());
        co_return;
    }
    if (!self)
        co_return;
    // A voice id that is missing from the answer means no file was given for it.
    const QString url = files.value(voiceId);
    if (url.isEmpty()) {
        m_voice.fail(voiceId, QStringLiteral("Голосовое сообщение недоступно"));
        co_return;
    }
    // Only the marketplace's own addresses are played (http and https).
    const QUrl file(url);
    if (file.scheme() != QLatin1String("https") && file.scheme() != QLatin1String("http")) {
        m_voice.fail(voiceId, QStringLiteral("Голосовое сообщение недоступно"));
        co_return;
    }
    m_voice.play(voiceId, file);
}

// Gives the entry's full text, or an empty string for a position outside the list.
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
    // Only an item card that has a url opens.
    if (!item || item->url.isEmpty())
        return;
    openInBrowser(item->url);
}

void ChatScreenState::openInBrowser(const QString& url) {
    console::line(QStringLiteral("Открываем объявление: ") + url);
    // urlLauncher::open returns false when it fails, and the seller is then shown a message.
    if (!urlLauncher::open(url))
        MessageBar::instance().show(QStringLiteral("Не удалось открыть браузер"));
}
