/*
 * Keeps the chat screen's bubbles in a list model and turns each Entry into the roles the view
 * reads. Loads go through setEntries, which matches old and new bubbles by keyOf and applies
 * removals, inserts and moves one row at a time so the view keeps its delegates. Single-bubble
 * changes (send state, progress, replacement, removal) go through small setters that check the
 * position and signal only the roles they touch. Day labels depend on the bubble before, so any
 * change that shifts rows redraws them from that position to the end, and MatchedRole reads the
 * search text held in m_search on every call.
 */
#include "message_list_model.h"

#include "core/json/json_util.h"
#include "core/rules/chat_time.h"
#include "core/rules/conversation.h"
#include "features/common/display_text.h"

#include <QSet>

namespace {

// Gives content.voice.voice_id through json::idTextAt, or "" when content or voice is missing or
// is not an object, or when the id is absent.
QString voiceIdOf(const avito::MessageObject& m) {
    const boost::json::value* content = m.if_contains("content");
    const boost::json::value* voice =
        content && content->is_object() ? content->get_object().if_contains("voice") : nullptr;
    if (!voice || !voice->is_object())
        return {};
    return json::idTextAt(voice->get_object(), "voice_id").value_or(QString());
}

// The view picks an icon and a style by these names.
QString kindName(rules::MessageKind kind) {
    // Other breaks out to the shared "other" return after the switch, which also answers any value
    // not listed here.
    switch (kind) {
    case rules::MessageKind::Text:
        return QStringLiteral("text");
    case rules::MessageKind::Link:
        return QStringLiteral("link");
    case rules::MessageKind::Image:
        return QStringLiteral("image");
    case rules::MessageKind::Item:
        return QStringLiteral("item");
    case rules::MessageKind::Location:
        return QStringLiteral("location");
    case rules::MessageKind::Voice:
        return QStringLiteral("voice");
    case rules::MessageKind::Call:
        return QStringLiteral("call");
    case rules::MessageKind::Deleted:
        return QStringLiteral("deleted");
    case rules::MessageKind::Other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant MessageListModel::spokenAt(int position) const {
    // index() gives an invalid index for a position out of range, which takes the empty answer;
    // the map goes through data(), so the text is the cut one the bubble shows.
    const QModelIndex at = index(position);
    if (!at.isValid())
        return {};
    return QVariantMap{{QStringLiteral("text"), data(at, TextRole)},
                       {QStringLiteral("time"), data(at, TimeRole)},
                       {QStringLiteral("mine"), data(at, MineRole)}};
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries[index.row()];
    const rules::MessageRow& r = e.row;
    switch (role) {
    case TextRole:
        // Cut to displayText::kBodyLimit; CutRole tells the view whether that happened.
        return displayText::cut(r.text, displayText::kBodyLimit);
    case CutRole:
        return displayText::isCut(r.text, displayText::kBodyLimit);
    case TimeRole:
        return r.time;
    case MineRole:
        return r.mine;
    case KindRole:
        return kindName(r.kind);
    case ImageUrlRole:
        return r.imageUrl;
    case HasItemRole:
        return r.item.has_value();
    case ItemTitleRole:
        return r.item ? r.item->title : QString();
    case ItemPriceRole:
        return r.item ? r.item->price : QString();
    case ItemUrlRole:
        return r.item ? r.item->url : QString();
    case ItemImageRole:
        return r.item ? r.item->imageUrl : QString();
    case SendStateRole:
        return int(e.state);
    case DayLabelRole:
        // Computed on each read, not stored, since it depends on the bubble before and on the
        // clock.
        return dayLabelAt(index.row());
    case ReceiptRole:
        return receiptOf(e);
    case ProgressRole:
        return e.progress;
    case VoiceIdRole:
        return voiceIdOf(r.message);
    case DeletableRole:
        // Only own history messages that have an id qualify: a local bubble (localId != 0) or one
        // already shown as deleted does not.
        return r.mine && e.localId == 0 && r.kind != rules::MessageKind::Deleted &&
               json::idTextAt(r.message, "id").has_value();
    case MatchedRole:
        return matches(index.row());
    case MessageIdRole:
        return json::idTextAt(r.message, "id").value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {TextRole, "text"},           {TimeRole, "time"},           {MineRole, "mine"},
        {KindRole, "kind"},           {ImageUrlRole, "imageUrl"},   {HasItemRole, "hasItem"},
        {ItemTitleRole, "itemTitle"}, {ItemPriceRole, "itemPrice"}, {ItemUrlRole, "itemUrl"},
        {ItemImageRole, "itemImage"}, {SendStateRole, "sendState"}, {CutRole, "cut"},
        {DayLabelRole, "dayLabel"},   {ReceiptRole, "receipt"},     {ProgressRole, "progress"},
        {VoiceIdRole, "voiceId"},     {DeletableRole, "deletable"}, {MessageIdRole, "messageId"},
        {MatchedRole, "matched"},
    };
}

int MessageListModel::receiptOf(const Entry& e) {
    // Receipts apply only to own bubbles in the Sent state; Sending, Failed, Unknown and Queued
    // give 0, otherwise 2 when the peer has read it and 1 when not.
    if (!e.row.mine || e.state != SendState::Sent)
        return 0;
    return rules::peerReadAt(e.row.message) ? 2 : 1;
}

QString MessageListModel::dayLabelAt(int position) const {
    if (position < 0 || position >= m_entries.size())
        return {};
    const std::optional<qint64> created = rules::createdOf(m_entries[position].row.message);
    // A bubble with no creation time never gets a label.
    if (!created)
        return {};
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // The nearest bubble before it with a time decides whether a new day begins here.
    for (int i = position - 1; i >= 0; --i) {
        // Bubbles without a time are skipped; the first earlier one with a time decides and the
        // loop stops whatever it says. E.g. bubbles at 23:50 and at 00:10 the next day give the
        // second its own label, and an untimed bubble between them changes nothing.
        if (const std::optional<qint64> before = rules::createdOf(m_entries[i].row.message)) {
            if (rules::sameDay(*before, *created, now))
                return {};
            break;
        }
    }
    return rules::dayLabel(*created, now);
}

void MessageListModel::refreshDayLabels(int from) {
    if (from < 0 || from >= m_entries.size())
        return;
    // Flags every row from here to the end, for DayLabelRole only; a start out of range, including
    // any start on an empty list, does nothing.
    Q_EMIT dataChanged(index(from), index(int(m_entries.size()) - 1), {DayLabelRole});
}

void MessageListModel::setEntries(QList<Entry> entries) {
    // Bubbles are matched by message id (local ones by their local id), so a load moves,
    // inserts and removes rows and the view keeps its place and its delegates.
    QStringList keys;
    QSet<QString> wanted;
    bool matchable = true;
    for (const Entry& e : entries) {
        const QString key = keyOf(e);
        // matchable stays true only when every key on both sides is non-empty and unique within
        // its side; one missing id or one duplicate anywhere sends the load to a full reset.
        matchable = matchable && !key.isEmpty() && !wanted.contains(key);
        wanted.insert(key);
        keys << key;
    }
    QSet<QString> held;
    for (const Entry& e : m_entries) {
        const QString key = keyOf(e);
        matchable = matchable && !key.isEmpty() && !held.contains(key);
        held.insert(key);
    }
    // An empty model needs no matching: the whole load is inserted in one step, and an empty load
    // into an empty model signals nothing.
    if (m_entries.isEmpty()) {
        if (!entries.isEmpty()) {
            beginInsertRows(QModelIndex(), 0, int(entries.size()) - 1);
            m_entries = std::move(entries);
            endInsertRows();
        }
        return;
    }
    if (!matchable) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        return;
    }
    // Bubbles missing from the load go first, walked from the end so the positions still to visit
    // do not shift; afterwards every held key appears in keys exactly once.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (!wanted.contains(keyOf(m_entries[i])))
            remove(int(i));
    }
    // Rows before i already hold keys[0..i), so the search for keys[i] starts at i: not found
    // means a new bubble inserted at i, found further down means a move up to i. E.g. held [a, c,
    // b], load [a, b, c, d]: i=1 moves b from 2 to 1, i=2 finds c in place, i=3 inserts d.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        qsizetype found = -1;
        for (qsizetype j = i; j < m_entries.size() && found < 0; ++j) {
            if (keyOf(m_entries[j]) == keys[i])
                found = j;
        }
        if (found < 0) {
            beginInsertRows(QModelIndex(), int(i), int(i));
            m_entries.insert(i, std::move(entries[i]));
            endInsertRows();
            continue;
        }
        if (found != i) {
            // found is always greater than i here, so moving up to i needs no adjustment for Qt's
            // "lands before this row" rule.
            beginMoveRows(QModelIndex(), int(found), int(found), QModelIndex(), int(i));
            m_entries.move(found, i);
            endMoveRows();
        }
        Entry& held = m_entries[i];
        // Only text, time, kind, image, side, state and receipt decide whether a signal goes out;
        // the whole entry is taken from the load either way.
        const bool changed = held.state != entries[i].state || held.row.text != entries[i].row.text ||
                             held.row.time != entries[i].row.time || held.row.kind != entries[i].row.kind ||
                             held.row.imageUrl != entries[i].row.imageUrl ||
                             held.row.mine != entries[i].row.mine || receiptOf(held) != receiptOf(entries[i]);
        held = std::move(entries[i]);
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }
    // Moves and inserts may change which bubble precedes which, so every day label is redrawn.
    refreshDayLabels(0);
}

QString MessageListModel::keyOf(const Entry& e) {
    // The prefixes keep local id 5 apart from a history id "5"; a history message without a
    // non-empty string id gets "", which makes setEntries reset.
    if (e.localId != 0)
        return QStringLiteral("local:") + QString::number(e.localId);
    const std::optional<QString> id = json::stringAt(e.row.message, "id");
    return id && !id->isEmpty() ? QStringLiteral("id:") + *id : QString();
}

void MessageListModel::append(Entry entry) {
    // The new last row's day label is computed on read from the row before it, so no other row
    // needs redrawing.
    const int at = int(m_entries.size());
    beginInsertRows(QModelIndex(), at, at);
    m_entries.append(std::move(entry));
    endInsertRows();
}

int MessageListModel::positionOf(int localId) const {
    // A linear search; with 0 it finds the first history bubble, since every history entry carries
    // localId 0.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].localId == localId)
            return int(i);
    }
    return -1;
}

void MessageListModel::setSendState(int position, SendState state) {
    // An unchanged state signals nothing. ReceiptRole is flagged as well because receiptOf depends
    // on the state.
    if (position < 0 || position >= m_entries.size() || m_entries[position].state == state)
        return;
    m_entries[position].state = state;
    const QModelIndex at = index(position);
    Q_EMIT dataChanged(at, at, {SendStateRole, ReceiptRole});
}

bool MessageListModel::matches(int position) const {
    // An empty search matches nothing, so clearing it unmarks every bubble.
    return !m_search.isEmpty() && position >= 0 && position < m_entries.size() &&
           m_entries[position].row.text.contains(m_search, Qt::CaseInsensitive);
}

QList<int> MessageListModel::setSearch(const QString& text) {
    // Surrounding spaces are dropped. Matched flags are redrawn only when the text changes, but
    // the positions are recounted on every call, so the same text after a load gives the current
    // matches.
    const QString search = text.trimmed();
    if (search != m_search) {
        m_search = search;
        if (!m_entries.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {MatchedRole});
    }
    QList<int> found;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (matches(i))
            found << i;
    }
    return found;
}

void MessageListModel::setProgress(int position, double progress) {
    // Doubles are compared exactly: any different value is stored and signalled.
    if (position < 0 || position >= m_entries.size() || m_entries[position].progress == progress)
        return;
    m_entries[position].progress = progress;
    const QModelIndex at = index(position);
    Q_EMIT dataChanged(at, at, {ProgressRole});
}

void MessageListModel::setImageId(int position, const QString& imageId) {
    // No signal: no role shows imageId.
    if (position >= 0 && position < m_entries.size())
        m_entries[position].imageId = imageId;
}

void MessageListModel::replace(int position, Entry entry) {
    if (position < 0 || position >= m_entries.size())
        return;
    // A dataChanged without roles tells the view that any role of this row may differ.
    m_entries[position] = std::move(entry);
    const QModelIndex at = index(position);
    Q_EMIT dataChanged(at, at);
}

void MessageListModel::restartSend(int position, qint64 at) {
    if (position < 0 || position >= m_entries.size())
        return;
    // No role shows sentAt, so it changes silently; when the state is already Sending,
    // setSendState emits nothing either.
    m_entries[position].sentAt = at;
    setSendState(position, SendState::Sending);
}

void MessageListModel::remove(int position) {
    if (position < 0 || position >= m_entries.size())
        return;
    beginRemoveRows(QModelIndex(), position, position);
    m_entries.removeAt(position);
    endRemoveRows();
    // The bubble now at this position follows a different one, so labels are redrawn from here;
    // after removing the last row, refreshDayLabels finds no row and does nothing.
    refreshDayLabels(position);
}
