/*
 * Holds the program-wide list of quick replies as a singleton list model and persists every
 * change. The list is read lazily: the first use runs ensureRead, which loads the JSON kept under
 * kStoreKey in the preferences file. Once useStore has succeeded, m_storeBacked switches save() to
 * asynchronous writes of the whole list to the local store, after moving any settings-file copy
 * there once. Edits, JSON import and export and the "/" menu's matching all work on m_replies, and
 * each change emits the model's signals before it is saved.
 */
#include "quick_replies.h"

#include "core/console.h"
#include "core/exception.h"
#include "core/preferences_store.h"
#include "providers/message_bar.h"
#include "services/store_service.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

namespace {

// A title longer than this is cut: the "/" menu shows one line per reply.
constexpr qsizetype kTitleFromText = 40;

} // namespace

QuickReplies::QuickReplies() {
    // An emptied store gets the replies again: they are the seller's, not a copy of the peer's.
    connect(&StoreService::instance(), &StoreService::cleared, this, [this] {
        // Nothing is written here before useStore has succeeded.
        if (m_storeBacked)
            save();
    });
}

QuickReplies& QuickReplies::instance() {
    // Created on first use and never deleted, so the reference stays valid for the whole run.
    static auto* replies = new QuickReplies();
    return *replies;
}

QuickReplies* QuickReplies::create(QQmlEngine*, QJSEngine*) {
    QuickReplies* replies = &instance();
    // Without CppOwnership the QML engine could delete the object it was handed, leaving
    // instance() dangling.
    QJSEngine::setObjectOwnership(replies, QJSEngine::CppOwnership);
    return replies;
}

void QuickReplies::reload() {
    // Views drop their rows; the next use reads again through ensureRead, and until useStore runs
    // again, saves go to the settings file.
    beginResetModel();
    m_read = false;
    m_storeBacked = false;
    m_replies.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void QuickReplies::ensureRead() const {
    if (m_read)
        return;
    // Set before reading so a missing store or a bad value is not read again on every call; m_read
    // and m_replies are mutable so const readers such as count() can load.
    m_read = true;
    QSettings* store = preferences::openNow();
    if (!store)
        return;
    const QByteArray json = store->value(QLatin1String(kStoreKey)).toString().toUtf8();
    if (json.isEmpty())
        return;
    // A stored value that is not a list reads as none; the next change writes a good one.
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    // Entries with a blank text are dropped; a blank title is rebuilt from the text by titleFor.
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const QString text = o.value("text").toString();
        if (!text.trimmed().isEmpty())
            m_replies.append({titleFor(o.value("title").toString(), text), text});
    }
}

const QList<QuickReplies::Reply>& QuickReplies::replies() const {
    ensureRead();
    return m_replies;
}

int QuickReplies::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant QuickReplies::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const Reply& r = replies()[index.row()];
    return role == TitleRole ? QVariant(r.title) : role == TextRole ? QVariant(r.text) : QVariant();
}

QHash<int, QByteArray> QuickReplies::roleNames() const {
    return {{TitleRole, "title"}, {TextRole, "text"}};
}

QString QuickReplies::titleFor(const QString& title, const QString& text) {
    const QString t = title.trimmed();
    if (!t.isEmpty())
        return t;
    // The first line of the trimmed text, cut to 40 characters plus an ellipsis: a 55-character
    // line gives its first 40 and "…", a 40-character one stays whole.
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0);
    return line.size() > kTitleFromText ? line.left(kTitleFromText) + QStringLiteral("…") : line;
}

bool QuickReplies::add(const QString& title, const QString& text) {
    if (text.trimmed().isEmpty())
        return false;
    // Read first, so the new reply lands after the stored ones rather than replacing them when
    // saved.
    ensureRead();
    const int at = int(m_replies.size());
    beginInsertRows({}, at, at);
    m_replies.append({titleFor(title, text), text});
    endInsertRows();
    Q_EMIT countChanged();
    save();
    return true;
}

bool QuickReplies::update(int index, const QString& title, const QString& text) {
    ensureRead();
    if (index < 0 || index >= m_replies.size() || text.trimmed().isEmpty())
        return false;
    m_replies[index] = {titleFor(title, text), text};
    // The row count is unchanged, so countChanged is not emitted.
    Q_EMIT dataChanged(this->index(index), this->index(index));
    save();
    return true;
}

void QuickReplies::remove(int index) {
    ensureRead();
    if (index < 0 || index >= m_replies.size())
        return;
    beginRemoveRows({}, index, index);
    m_replies.removeAt(index);
    endRemoveRows();
    Q_EMIT countChanged();
    save();
}

void QuickReplies::move(int index, int step) {
    ensureRead();
    const int to = index + step;
    // A source or target out of range, or a zero step, does nothing.
    if (index < 0 || index >= m_replies.size() || to < 0 || to >= m_replies.size() || step == 0)
        return;
    // Qt's move takes the place before which the row lands, counted before the move.
    beginMoveRows({}, index, index, {}, to > index ? to + 1 : to);
    m_replies.move(index, to);
    endMoveRows();
    save();
}

QVariantList QuickReplies::matching(const QString& query) const {
    QVariantList out;
    const QString q = query.trimmed();
    const QList<Reply>& list = replies();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A blank query lists every reply; each keeps its index in the full list so the menu can
        // refer back to it.
        if (q.isEmpty() || list[i].title.contains(q, Qt::CaseInsensitive) ||
            list[i].text.contains(q, Qt::CaseInsensitive)) {
            out << QVariantMap{{QStringLiteral("index"), int(i)},
                               {QStringLiteral("title"), list[i].title},
                               {QStringLiteral("text"), list[i].text}};
        }
    }
    return out;
}

QByteArray QuickReplies::toJson() const {
    QJsonArray list;
    for (const Reply& r : replies())
        list.append(QJsonObject{{"title", r.title}, {"text", r.text}});
    // Indented for a file a person may read; save() writes compact JSON instead.
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

int QuickReplies::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The whole document is checked before anything changes: a parse error, a non-array, a
    // non-object element or a blank text throws and the current list stays.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw Exception(QStringLiteral("Файл не похож на список быстрых ответов (JSON-массив)"));
    QList<Reply> read;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString text = o.value("text").toString();
        if (!v.isObject() || text.trimmed().isEmpty())
            throw Exception(QStringLiteral("У каждого быстрого ответа должен быть текст"));
        read.append({titleFor(o.value("title").toString(), text), text});
    }
    // Marks the list read before replacing it, so a later ensureRead cannot append the stored list
    // to the imported one.
    ensureRead();
    beginResetModel();
    m_replies = std::move(read);
    endResetModel();
    Q_EMIT countChanged();
    save();
    // An empty array is accepted, empties the list and gives 0.
    return int(m_replies.size());
}

bool QuickReplies::exportTo(const QUrl& file) {
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was.
    QSaveFile out(file.toLocalFile());
    if (!out.open(QIODevice::WriteOnly) || out.write(toJson()) < 0 || !out.commit()) {
        MessageBar::instance().show(QStringLiteral("Не удалось сохранить файл: ") + out.errorString());
        return false;
    }
    MessageBar::instance().show(QStringLiteral("Быстрые ответы сохранены: %1").arg(count()));
    return true;
}

bool QuickReplies::importFrom(const QUrl& file) {
    QFile in(file.toLocalFile());
    if (!in.open(QIODevice::ReadOnly)) {
        MessageBar::instance().show(QStringLiteral("Не удалось открыть файл: ") + in.errorString());
        return false;
    }
    try {
        const int n = fromJson(in.readAll());
        MessageBar::instance().show(QStringLiteral("Загружено быстрых ответов: %1").arg(n));
        return true;
    } catch (...) {
        // fromJson's Exception and any other error end here; the message bar shows the text
        // currentErrorText gives.
        MessageBar::instance().show(currentErrorText());
        return false;
    }
}

QCoro::Task<> QuickReplies::useStore() {
    LocalStore* store = StoreService::instance().store();
    // Without a store, or once already backed by it, nothing happens.
    if (!store || m_storeBacked)
        co_return;
    ensureRead();
    QSettings* settings = preferences::openNow();
    // Kept in the settings file until now: that list moves into the store, once.
    const bool inSettings = settings && settings->contains(QLatin1String(kStoreKey));
    if (inSettings) {
        // A copy is written, so edits made while the write is pending do not change what is sent.
        const QList<Reply> moving = m_replies;
        try {
            co_await _storeReplies(moving);
        } catch (...) {
            console::line(QStringLiteral("❌ Ошибка сохранения быстрых ответов: ") + currentErrorText());
            co_return; // the settings file keeps serving
        }
        // Switched only after the store write succeeded; then the settings key is removed, so a
        // later useStore reads from the store.
        m_storeBacked = true;
        settings->remove(QLatin1String(kStoreKey));
        try {
            preferences::flush(*settings);
        } catch (...) {
            console::line(QStringLiteral("❌ Ошибка сохранения настроек: ") + currentErrorText());
        }
        co_return;
    }
    QList<store::QuickReply> stored;
    try {
        const std::optional<store::AccountKey> everyAccount;
        stored = co_await store->quickReplies(everyAccount);
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка чтения быстрых ответов: ") + currentErrorText());
        co_return;
    }
    m_storeBacked = true;
    // Replies added before the store answered stay, after the stored ones.
    QList<Reply> replies;
    for (const store::QuickReply& r : std::as_const(stored))
        replies.append({r.title, r.text});
    // Anything held here was added before the store answered; replies equal to a stored one in
    // title and text are dropped, and the merged list is written back only when something was
    // held.
    const bool addedMeanwhile = !m_replies.isEmpty();
    for (const Reply& r : std::as_const(m_replies)) {
        if (!replies.contains(r))
            replies.append(r);
    }
    beginResetModel();
    m_replies = std::move(replies);
    endResetModel();
    Q_EMIT countChanged();
    if (addedMeanwhile)
        save();
}

QCoro::Task<> QuickReplies::_storeReplies(QList<Reply> replies) {
    LocalStore* store = StoreService::instance().store();
    if (!store)
        co_return;
    QList<store::QuickReply> rows;
    for (const Reply& r : std::as_const(replies))
        rows.append({r.title, r.text});
    const std::optional<store::AccountKey> everyAccount;
    co_await store->setQuickReplies(everyAccount, rows);
}

void QuickReplies::save() {
    // Starts an asynchronous write of a copy of the list and returns at once; the wrapper
    // coroutine reports a failure on the message bar since nothing awaits it.
    if (m_storeBacked && StoreService::instance().store()) {
        const QList<Reply> replies = m_replies;
        [](QCoro::Task<> write) -> QCoro::Task<> {
            try {
                co_await std::move(write);
            } catch (...) {
                MessageBar::instance().show(QStringLiteral("Ошибка сохранения настроек: ") +
                                            currentErrorText());
            }
        }(_storeReplies(replies));
        return;
    }
    // Otherwise the list goes to the settings file as compact JSON under kStoreKey, the form
    // ensureRead reads back.
    QSettings* store = preferences::openNow();
    if (!store)
        return;
    QJsonArray list;
    for (const Reply& r : m_replies)
        list.append(QJsonObject{{"title", r.title}, {"text", r.text}});
    store->setValue(QLatin1String(kStoreKey),
                    QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    try {
        preferences::flush(*store);
    } catch (...) {
        MessageBar::instance().show(QStringLiteral("Ошибка сохранения настроек: ") + currentErrorText());
    }
}
