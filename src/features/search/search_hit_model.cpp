/*
 * Turns store search hits into list rows for QML and keeps the shown list in step with each new
 * answer. rowOf computes a row's display texts once and builds a key from the hit's kind, account
 * and ids. setRows matches rows by key: it removes rows that are gone, inserts new ones and
 * refreshes kept ones in place. It resets the whole model when the kept rows change order.
 */
#include "search_hit_model.h"

#include "core/rules/chat_time.h"
#include "core/rules/conversation.h"
#include "features/common/display_text.h"
#include "services/account_registry.h"

#include <QSet>

namespace {

// Newlines separate the parts, so ids of different lengths cannot run together into one key; the
// kind keeps a chat hit apart from a message hit in the same chat.
QString keyOf(const store::SearchHit& hit) {
    return QString::number(int(hit.kind)) + QLatin1Char('\n') + hit.account.clientId + QLatin1Char('\n') +
           hit.account.userId + QLatin1Char('\n') + hit.chatId + QLatin1Char('\n') + hit.messageId;
}

// Only the three displayed texts are compared; setRows emits dataChanged for a kept row only when
// one of them differs.
bool sameShown(const SearchHitModel::Row& a, const SearchHitModel::Row& b) {
    return a.markedText == b.markedText && a.accountName == b.accountName && a.timeLabel == b.timeLabel;
}

} // namespace

int SearchHitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    const bool chat = r.hit.kind == store::SearchHit::Kind::Chat;
    switch (role) {
    case KindRole:
        return chat ? QStringLiteral("chat") : QStringLiteral("message");
    case KindLabelRole:
        return chat ? QStringLiteral("Чат") : QStringLiteral("Сообщение");
    case MarkedTextRole:
        return r.markedText;
    case PlainTextRole:
        return displayText::cut(r.hit.snippet);
    case AccountNameRole:
        return r.accountName;
    case TimeLabelRole:
        return r.timeLabel;
    // The screen reader hears kind, snippet and account, plus the time only when there is one,
    // e.g. "Сообщение, текст, Имя, 12:03".
    case SpokenRole: {
        QStringList parts{chat ? QStringLiteral("Чат") : QStringLiteral("Сообщение"),
                          displayText::cut(r.hit.snippet), r.accountName};
        if (!r.timeLabel.isEmpty())
            parts << r.timeLabel;
        return parts.join(QStringLiteral(", "));
    }
    case ChatIdRole:
        return r.hit.chatId;
    case MessageIdRole:
        return r.hit.messageId;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchHitModel::roleNames() const {
    return {{KindRole, "kind"},           {KindLabelRole, "kindLabel"},     {MarkedTextRole, "markedText"},
            {PlainTextRole, "plainText"}, {AccountNameRole, "accountName"}, {TimeLabelRole, "timeLabel"},
            {SpokenRole, "spoken"},       {ChatIdRole, "chatId"},           {MessageIdRole, "messageId"}};
}

QString SearchHitModel::markedText(const QString& snippet, const QList<std::pair<int, int>>& marks) {
    QString out;
    qsizetype at = 0;
    for (const auto& [start, length] : marks) {
        // Spans come in order from the index; one that overlaps or leaves the text is skipped.
        if (start < at || length <= 0 || start + length > snippet.size())
            continue;
        // Only the snippet's own text is escaped, so for "a<b" with mark (2, 1) the result is
        // "a&lt;<b>b</b>"; the only tags added are the bold ones.
        out += snippet.mid(at, start - at).toHtmlEscaped();
        out += QStringLiteral("<b>") + snippet.mid(start, length).toHtmlEscaped() + QStringLiteral("</b>");
        at = start + length;
    }
    out += snippet.mid(at).toHtmlEscaped();
    return out;
}

QString SearchHitModel::timeLabel(qint64 createdMs, const QDateTime& now) {
    // A missing or zero time gives an empty label, and the spoken text then leaves it out.
    if (createdMs <= 0)
        return {};
    const qint64 secs = createdMs / 1000;
    if (rules::sameDay(secs, now.toSecsSinceEpoch(), now))
        return rules::clockTime(secs);
    return rules::dayLabel(secs, now);
}

SearchHitModel::Row SearchHitModel::rowOf(store::SearchHit hit, const QDateTime& now) {
    Row r;
    // Cut before marking: a mark past the cut is dropped with the text it marked.
    hit.snippet = displayText::cut(hit.snippet);
    r.markedText = markedText(hit.snippet, hit.marks);
    r.accountName = displayText::cut(AccountRegistry::instance().nameOf(hit.account.clientId));
    r.timeLabel = timeLabel(hit.created, now);
    r.key = keyOf(hit);
    r.hit = std::move(hit);
    return r;
}

// Example: current rows A B C D, answer B E D. The removal pass drops C, then A. The order check
// finds B D in order. The insertion pass keeps B, inserts E at position 1 and keeps D.
void SearchHitModel::setRows(QList<Row> rows) {
    QSet<QString> wanted;
    for (const Row& r : rows)
        wanted.insert(r.key);
    // Rows the answer no longer holds go, in runs from the end.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (wanted.contains(m_rows[i].key)) {
            --i;
            continue;
        }
        qsizetype first = i;
        // Extends the run backwards over adjacent unwanted rows so one removal covers them all; i
        // then jumps to just before the run.
        while (first > 0 && !wanted.contains(m_rows[first - 1].key))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The rows kept must be in the answer's order to stay; else the list is made anew.
    QSet<QString> held;
    for (const Row& r : m_rows)
        held.insert(r.key);
    qsizetype next = 0;
    for (const Row& r : rows) {
        if (!held.contains(r.key))
            continue;
        // An answer of B A for current rows A B fails here at the first kept key, because moves
        // are not expressed as removals and insertions.
        if (next >= m_rows.size() || m_rows[next].key != r.key) {
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
        ++next;
    }
    // The new rows go in where the answer has them; the kept ones take its texts.
    for (qsizetype i = 0; i < rows.size();) {
        // At this point every current row is in the answer and in its order, so position i either
        // already holds rows[i] or rows[i] is new.
        if (i < m_rows.size() && m_rows[i].key == rows[i].key) {
            if (!sameShown(m_rows[i], rows[i])) {
                m_rows[i] = std::move(rows[i]);
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            } else {
                m_rows[i] = std::move(rows[i]);
            }
            ++i;
            continue;
        }
        qsizetype last = i;
        // Groups consecutive new rows into one insertion; the run stops at the next row that is
        // already held.
        while (last + 1 < rows.size() && !held.contains(rows[last + 1].key))
            ++last;
        beginInsertRows(QModelIndex(), int(i), int(last));
        for (qsizetype j = i; j <= last; ++j)
            m_rows.insert(j, std::move(rows[j]));
        endInsertRows();
        i = last + 1;
    }
}
