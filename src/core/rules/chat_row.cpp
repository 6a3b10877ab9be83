#include "chat_row.h"

#include "chat_time.h"
#include "core/json/json_util.h"
#include "key_search.h"
#include "record_access.h"

#include <QSet>
#include <QStringView>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

namespace {

// Not typable in a one-line field, so a query never matches across two parts.
constexpr QChar kKeySeparator = QChar(0x1F);

// The account keys are the same on every row of one account's page: their text is made
// once and shared by the rows.
class SharedText {
public:
    QString of(const boost::json::value& v) {
        if (!v.is_string())
            return detail::asText(v);
        const boost::json::string& s = v.get_string();
        if (!m_made || std::string_view(s) != m_bytes) {
            m_bytes.assign(s.data(), s.size());
            m_text = json::toQString(s);
            m_made = true;
        }
        return m_text;
    }

private:
    std::string m_bytes;
    QString m_text;
    bool m_made = false;
};

struct RowTexts {
    SharedText accountName;
    SharedText accountKey;
};

} // namespace

struct ChatRowMaker {
    // The clock is read once per load: turning a local time into seconds is costly, and a
    // thousand rows would pay for it a thousand times.
    static ChatRow make(ChatObject chat, const QString& ownUserId, Variant variant, qint64 nowSecs,
                        RowTexts& texts) {
        ChatRow row;
        // Moved into its shared holder, so the record keeps the storage it was parsed into.
        row.chat = SharedChat(std::move(chat));
        const ChatObject& c = row.chat;
        row.chatId = chatOpenId(c);
        row.variant = variant;
        row.ownUserId = ownUserId;
        setReadState(row);
        if (variant == Variant::AllChats) {
            if (const boost::json::value* name = detail::present(c, "account_name"))
                row.accountName = texts.accountName.of(*name);
            if (const boost::json::value* key = detail::present(c, "client_id"))
                row.accountKey = texts.accountKey.of(*key);
        }
        setLastCreated(row, nowSecs);
        setSearchKey(row, chatTitleParts(c, ownUserId, variant),
                     lastMessageTextParts(detail::valueAt(c, "last_message"), variant),
                     productInfoParts(&c, variant).value_or(TextParts()));
        return row;
    }

    static ChatRow::Shown shownOf(const ChatRow& row) {
        const ChatObject& c = row.chat;
        return {
            chatCardId(c),
            getChatTitle(c, row.ownUserId, row.variant),
            getInterlocutorName(&c, row.ownUserId),
            getChatAvatar(c, row.ownUserId, row.variant).value_or(QString()),
            getLastMessageText(c, row.variant),
            unreadCountBadge(c).value_or(QString()),
            getProductInfo(&c, row.variant).value_or(QString()),
        };
    }

    static void setReadState(ChatRow& row) {
        const ChatObject& c = row.chat;
        row.unread = isUnread(c);
        row.awaiting = isAwaiting(c);
        const boost::json::object* last = detail::recordAt(c, "last_message");
        row.lastMessageId = last ? json::idTextAt(*last, "id").value_or(QString()) : QString();
    }

    // The label is made when first shown; a time it cannot label is told to the console at
    // once, as when every label was made with its row.
    static void setLastCreated(ChatRow& row, qint64 nowSecs) {
        row.lastCreated = lastMessageCreated(row.chat);
        row.m_labelSecs = nowSecs;
        row.m_timeLabel.reset();
        if (row.lastCreated && !relativeTimeInRange(*row.lastCreated))
            row.m_timeLabel = relativeTimeLabel(*row.lastCreated, nowSecs);
    }

    // The texts the key is made of are read where they lie in the record and lower-cased as
    // they are written into one buffer; the rare text that needs the whole key's
    // lower-casing has the key made first.
    static void setSearchKey(ChatRow& row, const TextParts& title, const TextParts& lastText,
                             const TextParts& productInfo) {
        TextParts::Buffer key;
        const auto put = [&](bool lower) {
            key.clear();
            const auto part = [&](const TextParts& text) {
                if (lower)
                    return text.appendLowerCasedTo(key);
                text.appendTo(key);
                return true;
            };
            const auto separator = [&] {
                key.append(kKeySeparator);
                return true;
            };
            return part(title) && separator() && part(lastText) && separator() && part(productInfo) &&
                   (row.accountName.isEmpty() || (separator() && part(TextParts(row.accountName))));
        };
        if (put(true)) {
            row.searchKey = QString(key.constData(), key.size());
        } else {
            put(false);
            row.searchKey = lowerCased(QString(key.constData(), key.size()));
        }
    }

    static void applyLastMessage(ChatRow& row, const boost::json::object& lastMessage, const ChatObject* chat,
                                 Variant variant, const QDateTime& now) {
        // A new record in its own storage: the old one may be shared, and its page's arena
        // would never give back what a change allocated in it.
        // (A plain copy would take the source's storage.)
        ChatObject next(chat ? *chat : row.chat.get(), boost::json::storage_ptr());
        if (chat) {
            // The account keys were added when the row was made; the new record keeps them.
            for (const char* key : {"account_name", "account_id", "account_avatar", "client_id"}) {
                if (const boost::json::value* v = row.chat.if_contains(key))
                    next[key] = *v;
            }
        }
        next["last_message"] = lastMessage;
        row.chat = SharedChat(std::move(next));
        row.variant = variant;
        const ChatObject& c = row.chat;
        setReadState(row);
        setLastCreated(row, now.toSecsSinceEpoch());
        // Every shown text is made again from the new record when next shown (copies of the
        // row keep theirs, with their record).
        row.m_shown.reset();
        setSearchKey(row, chatTitleParts(c, row.ownUserId, variant),
                     lastMessageTextParts(detail::valueAt(c, "last_message"), variant),
                     productInfoParts(&c, variant).value_or(TextParts()));
    }

    static int refreshTimeLabel(ChatRow& row, qint64 nowSecs) {
        row.m_labelSecs = nowSecs;
        // A label never made was never shown: it is made for the new time when it is.
        if (!row.lastCreated || !row.m_timeLabel)
            return 0;
        QString label = relativeTimeLabel(*row.lastCreated, nowSecs);
        if (label == *row.m_timeLabel)
            return 0;
        row.m_timeLabel = std::move(label);
        return 1;
    }
};

const ChatRow::Shown& ChatRow::shown() const {
    if (!m_shown)
        m_shown = std::make_shared<const Shown>(ChatRowMaker::shownOf(*this));
    return *m_shown;
}

const QString& ChatRow::timeLabel() const {
    if (!m_timeLabel)
        m_timeLabel = lastCreated ? relativeTimeLabel(*lastCreated, m_labelSecs) : QString();
    return *m_timeLabel;
}

ChatRow makeChatRow(ChatObject chat, const QString& ownUserId, Variant variant, const QDateTime& now) {
    RowTexts texts;
    return ChatRowMaker::make(std::move(chat), ownUserId, variant, now.toSecsSinceEpoch(), texts);
}

namespace {

// A page's records are read one after another, each first where it lies in the page's
// storage: without asking for the next ones ahead, the first reads of every record wait on
// memory. First a record's table of entries, then (once that is near) its keys and what its
// entries point to.
void prefetchTable(const boost::json::object& o) {
    // Addresses only: the table is not read here.
    const char* at = reinterpret_cast<const char*>(o.begin());
    for (int line = 0; line < 6; ++line)
        prefetch(at + line * 64);
}

void prefetchEntries(const boost::json::object& o) {
    for (const boost::json::key_value_pair& kv : o) {
        prefetch(kv.key().data());
        const boost::json::value& v = kv.value();
        if (v.is_object())
            prefetch(v.get_object().begin());
        else if (v.is_array())
            prefetch(v.get_array().data());
        else if (v.is_string())
            prefetch(v.get_string().data());
    }
}

constexpr qsizetype kTablesAhead = 4;
constexpr qsizetype kEntriesAhead = 2;

} // namespace

QList<ChatRow> makeChatRows(QList<ChatObject> chats, const QString& ownUserId, Variant variant,
                            const QDateTime& now) {
    const qint64 nowSecs = now.toSecsSinceEpoch();
    QList<ChatRow> rows;
    const qsizetype n = chats.size();
    rows.reserve(n);
    RowTexts texts;
    ChatObject* records = chats.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + kTablesAhead < n)
            prefetchTable(records[i + kTablesAhead]);
        if (i + kEntriesAhead < n)
            prefetchEntries(records[i + kEntriesAhead]);
        rows.append(ChatRowMaker::make(std::move(records[i]), ownUserId, variant, nowSecs, texts));
    }
    return rows;
}

void applyLastMessage(ChatRow& row, const boost::json::object& lastMessage, const ChatObject* chat,
                      Variant variant, const QDateTime& now) {
    ChatRowMaker::applyLastMessage(row, lastMessage, chat, variant, now);
}

bool newerFirst(const ChatRow& a, const ChatRow& b) {
    return comesBefore(rowOrder(a), rowOrder(b));
}

bool waitingLongestFirst(const ChatRow& a, const ChatRow& b) {
    if (a.awaiting != b.awaiting)
        return a.awaiting;
    if (!a.awaiting)
        return newerFirst(a, b);
    // An unknown time says nothing of the wait: such chats follow the ones that tell it.
    if (a.lastCreated.has_value() != b.lastCreated.has_value())
        return a.lastCreated.has_value();
    if (a.lastCreated != b.lastCreated)
        return *a.lastCreated < *b.lastCreated;
    if (a.chatId != b.chatId)
        return a.chatId < b.chatId;
    return a.accountKey < b.accountKey;
}

namespace {

// A listed chat by views of its account and id: no text is made or shared per row. Hashed
// by the id alone: the rows of a page share one account.
struct ListedChat {
    QStringView account;
    QStringView chatId;
    friend bool operator==(const ListedChat& a, const ListedChat& b) {
        return a.chatId == b.chatId && a.account == b.account;
    }
    friend size_t qHash(const ListedChat& c, size_t seed) { return qHash(c.chatId, seed); }
};

} // namespace

QList<int> mergeRows(QList<ChatRow>& rows, QList<ChatRow> added) {
    // The rows stay where they are until the set is done with.
    QSet<ListedChat> listed;
    listed.reserve(rows.size() + added.size());
    for (const ChatRow& r : std::as_const(rows))
        listed.insert({r.accountKey, r.chatId});
    // The new rows are sorted by index and each moved once, into its place; by their time
    // first, which sits beside the index.
    struct Fresh {
        qint64 created;
        int index;
    };
    const QList<ChatRow>& in = added;
    std::vector<Fresh> fresh;
    fresh.reserve(size_t(in.size()));
    for (qsizetype k = 0; k < in.size(); ++k) {
        const ChatRow& r = in[k];
        // A chat without an id cannot be told apart from another: it is always kept.
        if (!r.chatId.isEmpty()) {
            const qsizetype before = listed.size();
            listed.insert({r.accountKey, r.chatId});
            if (listed.size() == before)
                continue;
        }
        fresh.push_back({r.lastCreated.value_or(0), int(k)});
    }
    std::sort(fresh.begin(), fresh.end(), [&in](const Fresh& a, const Fresh& b) {
        if (a.created != b.created)
            return a.created > b.created;
        if (newerFirst(in[a.index], in[b.index]))
            return true;
        return !newerFirst(in[b.index], in[a.index]) && a.index < b.index;
    });

    QList<int> oldToNew(rows.size());
    QList<ChatRow> merged;
    merged.reserve(rows.size() + qsizetype(fresh.size()));
    qsizetype i = 0;
    size_t j = 0;
    while (i < rows.size() || j < fresh.size()) {
        // Equal rows keep the listed one first, so the mapping is stable.
        if (j >= fresh.size() || (i < rows.size() && !newerFirst(in[fresh[j].index], rows[i]))) {
            oldToNew[i] = int(merged.size());
            merged.append(std::move(rows[i++]));
        } else {
            merged.append(std::move(added[fresh[j++].index]));
        }
    }
    rows = std::move(merged);
    return oldToNew;
}

int refreshTimeLabels(QList<ChatRow>& rows, const QDateTime& now) {
    const qint64 nowSecs = now.toSecsSinceEpoch();
    int changed = 0;
    for (ChatRow& row : rows)
        changed += ChatRowMaker::refreshTimeLabel(row, nowSecs);
    return changed;
}

bool rowMatches(const ChatRow& row, QStringView lowerQuery) {
    return lowerQuery.isEmpty() || row.searchKey.contains(lowerQuery);
}

bool rowPasses(const ChatRow& row, ChatFilter filter, const DateBounds& bounds) {
    switch (filter) {
    case ChatFilter::unread:
        return row.unread;
    case ChatFilter::today:
        return row.lastCreated && bounds.today(*row.lastCreated);
    case ChatFilter::thisWeek:
        return row.lastCreated && bounds.thisWeek(*row.lastCreated);
    case ChatFilter::thisMonth:
        return row.lastCreated && bounds.thisMonth(*row.lastCreated);
    case ChatFilter::all:
        break;
    }
    return true;
}

QList<int> filterRows(const QList<ChatRow>& rows, ChatFilter filter, const QString& searchText,
                      const QDateTime& now, const QList<int>* among) {
    const KeySearch search(searchText.toLower());
    const DateBounds bounds = DateBounds::at(now);
    const auto passes = [&](qsizetype i) {
        return rowPasses(rows[i], filter, bounds) && search.foundIn(rows[i].searchKey);
    };
    QList<int> shown;
    if (among) {
        shown.reserve(among->size());
        for (int i : *among) {
            if (i >= 0 && i < rows.size() && passes(i))
                shown.append(i);
        }
        return shown;
    }
    shown.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i + kKeysAhead < rows.size())
            prefetchKey(rows[i + kKeysAhead].searchKey);
        if (passes(i))
            shown.append(int(i));
    }
    return shown;
}

MessageRow makeMessageRow(MessageObject message) {
    MessageRow row{std::move(message)};
    const MessageObject& m = row.message;
    row.text = getMessageText(m, Variant::ChatScreen);
    row.time = getMessageTime(m);
    row.mine = isMyMessage(m);
    row.kind = messageKind(m);
    row.imageUrl = messageImageUrl(m).value_or(QString());
    row.item = messageItemCard(m);
    return row;
}

} // namespace rules
