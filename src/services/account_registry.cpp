/*
 * Keeps the seller's accounts as a list model for QML. Each entry pairs a stored record with a uid
 * that is never reused and with its last refresh error, and the records are mirrored into a plain
 * vector. The newest live instance is the current registry, and instance() makes one for the rest
 * of the run if none exists. runLoad reads the store once, puts the stored accounts ahead of any
 * added meanwhile, refreshes each one from its profile and writes the list back; _saveAccounts
 * holds writes back until that first read has ended. Adding, removing, re-authorizing and personal
 * authorization change rows in place, keep the current-account signal in step, and save.
 */
#include "account_registry.h"

#include "account_sessions.h"

#include "core/avito/auth_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "platform/account_vault.h"
#include "store_service.h"

#include <qcoro/qcorosignal.h>

namespace bj = boost::json;

namespace {

// The live instances, newest last: the newest is the current one (a test's own instance
// stands in front of the program's). The list is never destroyed: the program's registry,
// made for the whole run, stays reachable through it after static destruction, and a
// registry destroyed that late still finds the list to leave.
QList<AccountRegistry*>& liveInstances() {
    static auto* instances = new QList<AccountRegistry*>();
    return *instances;
}

// An invalid or null variant becomes JSON null. Anything else is stored in its string form, so a
// numeric value is kept as text.
bj::value textOrNull(const QVariant& v) {
    return v.isValid() && !v.isNull() ? bj::value(json::toJson(v.toString())) : bj::value(nullptr);
}

// The profile's picture: "avatar", else "profile_image".
std::optional<QString> pictureOf(const bj::object& profile) {
    // Any value stringAt finds for "avatar" wins. "profile_image" is looked at only when it finds
    // none.
    if (auto a = json::stringAt(profile, "avatar")) {
        return a;
    }
    return json::stringAt(profile, "profile_image");
}

// A stored record brought up to date with a fresh profile; what the profile lacks keeps
// the record's own value.
AccountRecord refreshed(const AccountRecord& stored, const bj::object& profile) {
    // The result starts as a full copy, so keys the profile never touches, such as the secret,
    // tokens and flags, survive unchanged.
    AccountRecord r = stored;
    if (auto name = json::stringAt(profile, "name")) {
        r[accountKey::name] = json::toJson(*name);
    }
    // The id is read with idTextAt rather than stringAt and stored as text.
    if (auto id = json::idTextAt(profile, "id")) {
        r[accountKey::id] = json::toJson(*id);
    }
    // Email and phone: a fresh value overwrites the old one. With no fresh value, a stored string
    // stays, and a missing or non-string stored value becomes an empty string, so both keys end up
    // as strings.
    for (std::string_view key : {accountKey::email, accountKey::phone}) {
        if (auto v = json::stringAt(profile, key)) {
            r[key] = json::toJson(*v);
        } else if (!stored.contains(key) || !stored.at(key).is_string()) {
            r[key] = "";
        }
    }
    // Unlike email and phone, a missing picture keeps whatever avatar value is stored, string or
    // null. Only an absent key becomes null.
    if (auto picture = pictureOf(profile)) {
        r[accountKey::avatar] = json::toJson(*picture);
    } else if (!stored.contains(accountKey::avatar)) {
        r[accountKey::avatar] = nullptr;
    }
    return r;
}

// Shows the marketplace user id when the record has a non-null one, else the client id. For
// example, a record with no id yet reads "ID: " followed by its client id.
QString idLine(const AccountRecord& record) {
    const bool hasId = record.contains(accountKey::id) && !record.at(accountKey::id).is_null();
    return QStringLiteral("ID: ") + textOf(record, hasId ? accountKey::id : accountKey::clientId);
}

} // namespace

// Registering in the constructor makes the newest registry current at once. The destructor removes
// only this one, so the previous registry becomes current again.
AccountRegistry::AccountRegistry(QObject* parent) : QAbstractListModel(parent) {
    liveInstances().append(this);
}

AccountRegistry::~AccountRegistry() {
    liveInstances().removeOne(this);
}

// Returns null when no registry is alive. Callers that need one use instance().
AccountRegistry* AccountRegistry::current() {
    return liveInstances().isEmpty() ? nullptr : liveInstances().constLast();
}

// The registry made here has no parent and registers itself in its constructor, so later current()
// calls return it.
AccountRegistry& AccountRegistry::instance() {
    if (AccountRegistry* registry = current()) {
        return *registry;
    }
    // Lives for the rest of the run: screens and QML reach it to the end.
    return *new AccountRegistry();
}

// The model is a flat list: child indexes have no rows.
int AccountRegistry::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant AccountRegistry::data(const QModelIndex& index, int role) const {
    // An index out of range, or one from another model, gives an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Entry& e = m_entries[size_t(index.row())];
    const AccountRecord& r = e.record;
    switch (role) {
    // DisplayRole shares the name, so plain views show the account name.
    case Qt::DisplayRole:
    case NameRole:
        return textOf(r, accountKey::name);
    case AvatarRole:
        // A null or missing avatar reads as an empty string, which the view can test for.
        return optionalText(r, accountKey::avatar).value_or(QString());
    case AuthorizedRole:
        return isTrue(r, accountKey::isAuthorized);
    case CanSendRole:
        return isTrue(r, accountKey::canSendMessages);
    case EmailRole:
        return textOf(r, accountKey::email);
    case PhoneRole:
        return textOf(r, accountKey::phone);
    case IdLineRole:
        return idLine(r);
    case ClientIdRole:
        return textOf(r, accountKey::clientId);
    case UserIdRole:
        return textOf(r, accountKey::id);
    case RefreshErrorRole:
        return e.refreshError;
    default:
        return {};
    }
}

// DisplayRole has no entry here, so QML reaches the name through the "name" role.
QHash<int, QByteArray> AccountRegistry::roleNames() const {
    return {{NameRole, "name"},
            {AvatarRole, "avatar"},
            {AuthorizedRole, "authorized"},
            {CanSendRole, "canSend"},
            {EmailRole, "email"},
            {PhoneRole, "phone"},
            {IdLineRole, "idLine"},
            {ClientIdRole, "clientId"},
            {UserIdRole, "userId"},
            {RefreshErrorRole, "refreshError"}};
}

// Rebuilds the mirror wholesale from the entries after each insert, removal or reset, so records()
// lists the entries in row order.
void AccountRegistry::syncRecords() {
    m_records.clear();
    m_records.reserve(m_entries.size());
    for (const Entry& e : m_entries) {
        m_records.push_back(e.record);
    }
}

// Any row outside the list, including -1 from indexOf, gives null, so find can chain the two.
const AccountRecord* AccountRegistry::recordAt(int row) const {
    return row >= 0 && size_t(row) < m_entries.size() ? &m_entries[size_t(row)].record : nullptr;
}

// A linear search by client id in which the first match wins. Adding refuses an id that is already
// listed.
int AccountRegistry::indexOf(const QString& clientId) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (textOf(m_entries[i].record, accountKey::clientId) == clientId) {
            return int(i);
        }
    }
    return -1;
}

const AccountRecord* AccountRegistry::find(const QString& clientId) const {
    return recordAt(indexOf(clientId));
}

QString AccountRegistry::secretOf(const QString& clientId) const {
    const AccountRecord* r = find(clientId);
    return r ? textOf(*r, accountKey::clientSecret) : QString();
}

// Falls back to the first account when the id is empty or no longer listed, and to an empty string
// when the list is empty. For example, with accounts A and B and a removed current C, the result
// is A.
QString AccountRegistry::resolve(const QString& clientId) const {
    if (!clientId.isEmpty() && indexOf(clientId) >= 0) {
        return clientId;
    }
    return m_entries.empty() ? QString() : textOf(m_entries.front().record, accountKey::clientId);
}

QString AccountRegistry::currentClientId() const {
    return resolve(m_current);
}

// The raw id is stored, not the resolved one, so a stale id keeps resolving to the first account
// until it is set again. The signal follows changes of the stored id only.
void AccountRegistry::setCurrentClientId(const QString& clientId) {
    if (clientId != m_current) {
        m_current = clientId;
        Q_EMIT currentChanged();
    }
}

QString AccountRegistry::nameOf(const QString& clientId) const {
    const AccountRecord* r = find(clientId);
    return r ? textOf(*r, accountKey::name) : QString();
}

QString AccountRegistry::currentName() const {
    return nameOf(currentClientId());
}

QString AccountRegistry::currentAvatar() const {
    const AccountRecord* r = find(currentClientId());
    return r ? optionalText(*r, accountKey::avatar).value_or(QString()) : QString();
}

// Builds fresh maps in row order at each call, with an empty avatar where there is none.
QVariantList AccountRegistry::accountsForAllChats() const {
    QVariantList out;
    for (const Entry& e : m_entries) {
        const AccountRecord& r = e.record;
        out << QVariantMap{
            {QStringLiteral("name"), textOf(r, accountKey::name)},
            {QStringLiteral("clientId"), textOf(r, accountKey::clientId)},
            {QStringLiteral("id"), textOf(r, accountKey::id)},
            {QStringLiteral("avatar"), optionalText(r, accountKey::avatar).value_or(QString())}};
    }
    return out;
}

// A uid is never reused within a registry, so a uid held across an await finds the same account,
// or -1 if it was removed.
int AccountRegistry::rowOf(quint64 uid) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].uid == uid) {
            return int(i);
        }
    }
    return -1;
}

// The current id is compared before and after because appending to an empty list moves the
// fallback from no account to the new one.
void AccountRegistry::appendEntry(AccountRecord record) {
    const int row = count();
    const QString before = currentClientId();
    beginInsertRows({}, row, row);
    // The new entry goes at the end, with the next uid and no refresh error.
    m_entries.push_back({m_nextUid++, std::move(record), {}});
    syncRecords();
    endInsertRows();
    Q_EMIT countChanged();
    if (currentClientId() != before) {
        Q_EMIT currentChanged();
    }
}

// The row must be valid; every caller looks it up just before. Only that element of the mirror is
// replaced instead of a full sync.
void AccountRegistry::updateRow(int row, AccountRecord record, const QString& refreshError) {
    Entry& e = m_entries[size_t(row)];
    e.record = std::move(record);
    e.refreshError = refreshError;
    m_records[size_t(row)] = e.record;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
    // Bindings on the current account, such as its name and avatar, are told as well when the
    // changed record is the current one.
    if (textOf(e.record, accountKey::clientId) == currentClientId()) {
        Q_EMIT currentChanged();
    }
}

void AccountRegistry::setRefreshing(bool value) {
    if (value != m_refreshing) {
        m_refreshing = value;
        Q_EMIT refreshingChanged();
    }
}

QCoro::Task<> AccountRegistry::_loadAccounts() {
    if (m_loadRunning) {
        // One load at a time: a second caller waits for the running one. A registry destroyed
        // meanwhile never finishes its load: the wait ends with it, not left suspended.
        // The note only carries the wake-up into this frame (QTimer's signal cannot be awaited:
        // its private argument reaches the awaiter as a null reference).
        FetchNote wake;
        // Either the end of the running load or the registry's destruction wakes the note. The
        // note is a local, so its connections go with it when this frame ends.
        connect(this, &AccountRegistry::loadFinished, &wake, &FetchNote::ended);
        connect(this, &QObject::destroyed, &wake, &FetchNote::ended);
        co_await qCoro(&wake, &FetchNote::ended);
        co_return;
    }
    // Otherwise this call runs the load itself and ends when the refreshes and the write have
    // ended.
    co_await runLoad();
}

QCoro::Task<> AccountRegistry::ensureLoaded() {
    // Returns at once after the first read, whether the store loaded or was unreadable. Later
    // refreshes are not waited for.
    if (m_state != StoreState::Unread) {
        co_return;
    }
    // When no load is running one is started without being awaited, so this waits only for the
    // read, not for the refreshes that follow it.
    if (!m_loadRunning) {
        runLoad(); // goes on refreshing after the read
    }
    // Checked again because the load just started may already have read the store without
    // suspending.
    if (m_state == StoreState::Unread) {
        // As in a joined load: a registry destroyed mid-read ends the wait too.
        FetchNote wake;
        // loadedChanged is emitted only on the first read, which is what this waits for.
        connect(this, &AccountRegistry::loadedChanged, &wake, &FetchNote::ended);
        connect(this, &QObject::destroyed, &wake, &FetchNote::ended);
        co_await qCoro(&wake, &FetchNote::ended);
    }
}

QCoro::Task<> AccountRegistry::runLoad() {
    QPointer<AccountRegistry> self(this);
    // Set before the first await, so _loadAccounts and _saveAccounts calls made meanwhile see the
    // load and join it or defer their save.
    m_loadRunning = true;
    setRefreshing(true);
    // Accounts already held (added before this load, or by an earlier load) stay; the stored
    // ones are read and shown at once, then refreshed in place one after another.
    std::vector<AccountRecord> stored;
    // readOk marks a failed read. hadValue tells a store with nothing saved apart from one that
    // holds a list, even an empty one.
    bool readOk = true;
    bool hadValue = false;
    try {
        const std::optional<QByteArray> text = co_await readSavedAccounts();
        if (!self) {
            co_return;
        }
        if (text) {
            hadValue = true;
            stored = decodeAccounts(*text);
        }
    } catch (...) {
        // A failed read leaves stored empty, and loadFailed carries the error text to listeners.
        readOk = false;
        const QString error = currentErrorText();
        console::line(QStringLiteral("❌ Ошибка загрузки аккаунтов: ") + error);
        if (self) {
            Q_EMIT loadFailed(error);
        }
    }
    if (!self) {
        co_return;
    }

    // Only the first read merges the store into the list. Later loads still read and decode it but
    // use the result for nothing, and only refresh.
    const bool firstRead = m_state == StoreState::Unread;
    std::vector<quint64> toRefresh;
    if (readOk && firstRead) {
        // What was added while the store was being read goes after the stored accounts.
        std::vector<Entry> added = std::move(m_entries);
        // A reset is used rather than inserts because rows already shown change position.
        beginResetModel();
        m_entries.clear();
        for (AccountRecord& r : stored) {
            m_entries.push_back({m_nextUid++, std::move(r), {}});
        }
        for (Entry& e : added) {
            m_entries.push_back(std::move(e));
        }
        syncRecords();
        endResetModel();
        Q_EMIT countChanged();
        // Sent without a comparison because the fallback current account may now be one of the
        // stored accounts.
        Q_EMIT currentChanged();
        // Only the stored entries at the front are refreshed. The added ones were filled from a
        // fresh profile when they were added.
        for (size_t i = 0; i < m_entries.size() - added.size(); ++i) {
            toRefresh.push_back(m_entries[i].uid);
        }
    } else if (readOk) {
        // A later load refreshes what the list holds; the list itself is already the truth.
        for (const Entry& e : m_entries) {
            toRefresh.push_back(e.uid);
        }
    }
    if (firstRead) {
        // The state never returns to Unread, so afterwards ensureLoaded returns at once and
        // _saveAccounts writes directly, even after an unreadable store.
        m_state = readOk ? StoreState::Loaded : StoreState::Unreadable;
        Q_EMIT loadedChanged();
    }
    // The load ends early on a failed read, on a first read that found nothing stored, or on a
    // later load with no entries. A first read of an empty stored list still goes on and writes.
    if (!readOk || (firstRead && !hadValue) || (!firstRead && toRefresh.empty())) {
        // Nothing stored (or nothing readable): nothing to refresh, and nothing is written
        // unless the list was changed meanwhile.
        m_loadRunning = false;
        setRefreshing(false);
        Q_EMIT loadFinished();
        // A save asked for during the load is done here, and writeNow clears the flag.
        if (m_savePending && self) {
            co_await writeNow();
        }
        co_return;
    }

    // Refreshes run one at a time in list order. Each account is looked up by uid before and after
    // its network calls, since rows can be added, removed or shifted during the await.
    for (quint64 uid : toRefresh) {
        int row = rowOf(uid);
        if (row < 0) {
            continue; // removed meanwhile
        }
        // A copy is taken because the entry may change or disappear while the calls are suspended.
        const AccountRecord record = m_entries[size_t(row)].record;
        const QString name = textOf(record, accountKey::name);
        console::line(QStringLiteral("🔄 Обновляем информацию для: ") + name);
        QString error;
        std::optional<AccountRecord> copy;
        try {
            const QString token = co_await avito::getAccessToken(textOf(record, accountKey::clientId),
                                                                 textOf(record, accountKey::clientSecret));
            const bj::object profile = co_await avito::getUserInfo(token);
            copy = refreshed(record, profile);
            console::line(QStringLiteral("✅ Обновлен аккаунт: ") + textOf(*copy, accountKey::name));
        } catch (...) {
            // A failed refresh leaves the record's values as they are and stores the error text on
            // the entry. A later success clears it, because updateRow sets the error on every
            // call.
            error = currentErrorText();
            console::line(QStringLiteral("❌ Ошибка обновления аккаунта %1: %2").arg(name, error));
        }
        if (!self) {
            co_return;
        }
        row = rowOf(uid);
        if (row < 0) {
            continue;
        }
        // Only what the refresh brought is applied: a re-authorization or personal
        // authorization that landed meanwhile keeps its keys.
        AccountRecord current = m_entries[size_t(row)].record;
        if (copy) {
            for (std::string_view key : {accountKey::name, accountKey::id, accountKey::email,
                                         accountKey::phone, accountKey::avatar}) {
                // The refreshed copy always has email, phone and avatar, and has name and id when
                // the profile or the record read before the calls had them.
                if (copy->contains(key)) {
                    current[key] = copy->at(key);
                }
            }
        }
        updateRow(row, std::move(current), error);
    }

    // loadFinished is sent before the write, so joined _loadAccounts callers resume without
    // waiting for the store.
    m_loadRunning = false;
    setRefreshing(false);
    Q_EMIT loadFinished();
    // The write runs even when every refresh failed, storing the merged list. It also covers any
    // pending save.
    co_await writeNow();
    if (!self) {
        co_return;
    }
    console::line(QStringLiteral("📱 Загружено и обновлено %1 аккаунтов").arg(m_entries.size()));
    // accountsLoaded follows only a load that reached the refreshes; every early return skips it.
    Q_EMIT accountsLoaded();
}

QCoro::Task<> AccountRegistry::_saveAccounts() {
    if (m_state == StoreState::Unread || m_loadRunning) {
        // The list is not the whole truth yet: the load saves it when it ends.
        m_savePending = true;
        // When the store has not been read and no load is running, this starts the load and waits
        // for it. The write then happens at the load's end.
        if (m_state == StoreState::Unread && !m_loadRunning) {
            co_await runLoad();
        }
        co_return;
    }
    co_await writeNow();
}

QCoro::Task<> AccountRegistry::writeNow() {
    // The flag is cleared first. A write failure is only logged, so callers never see it and the
    // flag stays cleared.
    m_savePending = false;
    try {
        // The whole mirror is written, so every change must already be in it through syncRecords
        // or updateRow.
        co_await writeSavedAccounts(encodeAccounts(records()));
        console::line(QStringLiteral("💾 Аккаунты сохранены в память"));
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка сохранения аккаунтов: ") + currentErrorText());
    }
}

QCoro::Task<AccountRegistry::AddResult>
AccountRegistry::_addAccountWithInfo(QString clientId, QString clientSecret, QString* addedName) {
    // Duplicates are checked both before and after the network calls. A token or profile failure
    // leaves this coroutine as an exception rather than as Failed, which is returned only when the
    // registry is gone.
    if (indexOf(clientId) >= 0) {
        co_return AddResult::Duplicate;
    }
    QPointer<AccountRegistry> self(this);
    const QString token = co_await avito::getAccessToken(clientId, clientSecret);
    const bj::object profile = co_await avito::getUserInfo(token);
    if (!self) {
        co_return AddResult::Failed;
    }
    if (indexOf(clientId) >= 0) {
        co_return AddResult::Duplicate; // the same account was added meanwhile
    }

    const std::optional<QString> email = json::stringAt(profile, "email");
    const std::optional<QString> phone = json::stringAt(profile, "phone");
    const std::optional<QString> picture = pictureOf(profile);
    // A profile without a name gets a numbered default counted from the list size at that moment.
    // For example, with two accounts it is "Аккаунт 3".
    const QString name =
        json::stringAt(profile, "name").value_or(QStringLiteral("Аккаунт %1").arg(count() + 1));
    const QString id = avito::userIdOf(profile);

    AccountRecord record;
    record[accountKey::clientId] = json::toJson(clientId);
    record[accountKey::clientSecret] = json::toJson(clientSecret);
    record[accountKey::accessToken] = json::toJson(token);
    record[accountKey::name] = json::toJson(name);
    record[accountKey::id] = json::toJson(id);
    record[accountKey::email] = json::toJson(email.value_or(QString()));
    record[accountKey::phone] = json::toJson(phone.value_or(QString()));
    record[accountKey::avatar] = picture ? bj::value(json::toJson(*picture)) : bj::value(nullptr);
    // The record is marked as authorized through client credentials and keeps the access token
    // just obtained.
    record[accountKey::authType] = "clientCredentials";
    record[accountKey::isAuthorized] = true;
    record[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());

    // The account is appended, then announced, then saved. If the store is still unread the save
    // is deferred, and the load later places this account after the stored ones.
    appendEntry(std::move(record));
    Q_EMIT accountAdded(clientId);
    co_await _saveAccounts();

    const QString none = QStringLiteral("Не указан");
    console::line(QStringLiteral("✅ Аккаунт добавлен: %1 (ID: %2)").arg(name, id));
    console::line(QStringLiteral("📧 Email: ") + (email && !email->isEmpty() ? *email : none));
    console::line(QStringLiteral("📱 Телефон: ") + (phone && !phone->isEmpty() ? *phone : none));
    // addedName is optional and receives the final name, including a default one.
    if (addedName) {
        *addedName = name;
    }
    co_return AddResult::Added;
}

QCoro::Task<bool> AccountRegistry::_remove(int row, QString clientId) {
    const AccountRecord* r = recordAt(row);
    // The client id must still match the record at that row, so a stale position from the view
    // removes nothing and gives false.
    if (!r || textOf(*r, accountKey::clientId) != clientId) {
        co_return false;
    }
    const QString name = textOf(*r, accountKey::name);
    // Read now: the record, and with it the user id its stored rows are filed under, goes next.
    const QString userId = json::idTextAt(*r, accountKey::id).value_or(QString());
    const QString before = currentClientId();
    beginRemoveRows({}, row, row);
    m_entries.erase(m_entries.begin() + row);
    syncRecords();
    endRemoveRows();
    Q_EMIT countChanged();
    if (currentClientId() != before) {
        Q_EMIT currentChanged();
    }
    Q_EMIT accountRemoved(clientId, name);
    QPointer<AccountRegistry> self(this);
    // Saving comes before the local data cleanup. The log line is skipped if the registry went
    // away during the save.
    co_await _saveAccounts();
    if (self) {
        console::line(QStringLiteral("Аккаунт удален! Осталось: %1").arg(m_entries.size()));
    }
    // Its chats and messages on this computer go with it (a failure is told on the console).
    co_await StoreService::instance().forgetAccount(clientId, userId);
    co_return true;
}

QCoro::Task<> AccountRegistry::_reauthAccount(int row, QString clientId) {
    const AccountRecord* r = recordAt(row);
    // A stale position or a changed client id returns without any network call.
    if (!r || textOf(*r, accountKey::clientId) != clientId) {
        co_return;
    }
    const quint64 uid = m_entries[size_t(row)].uid;
    QPointer<AccountRegistry> self(this);
    // A token failure leaves this coroutine as an exception and the record untouched. Only the
    // token, the authorized flag and the last-active time are rewritten, and the entry keeps its
    // refresh error.
    const QString token = co_await avito::getAccessToken(clientId, textOf(*r, accountKey::clientSecret));
    if (!self) {
        co_return;
    }
    // The list may have changed meanwhile; only the same account is updated.
    const int now = rowOf(uid);
    if (now < 0) {
        co_return;
    }
    AccountRecord updated = m_entries[size_t(now)].record;
    updated[accountKey::accessToken] = json::toJson(token);
    updated[accountKey::isAuthorized] = true;
    updated[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());
    updateRow(now, std::move(updated), m_entries[size_t(now)].refreshError);
    Q_EMIT accountChanged(clientId);
    co_await _saveAccounts();
}

// Nothing happens for an unknown client id or an empty token user id, and the binding is returned
// as default-constructed. A card with a different user id is refused as OtherUser. A card with no
// user id takes the token's id first.
AccountRegistry::PersonalBinding AccountRegistry::bindPersonalAuthorization(const QString& clientId,
                                                                            const QVariantMap& tokenSet,
                                                                            const QString& tokenUserId) {
    PersonalBinding binding;
    const int row = indexOf(clientId);
    if (row < 0 || tokenUserId.isEmpty()) {
        return binding;
    }
    const AccountRecord& card = m_entries[size_t(row)].record;
    binding.cardUserId = json::idTextAt(card, accountKey::id).value_or(QString());
    binding.cardName = textOf(card, accountKey::name);
    if (!binding.cardUserId.isEmpty() && binding.cardUserId != tokenUserId) {
        binding.result = PersonalBinding::Result::OtherUser;
        return binding;
    }
    if (binding.cardUserId.isEmpty()) {
        AccountRecord r = card;
        r[accountKey::id] = json::toJson(tokenUserId);
        // The id is written before the token set, so the record already has the user id when the
        // authorization is applied.
        updateRow(row, std::move(r), m_entries[size_t(row)].refreshError);
    }
    applyPersonalAuthorization(clientId, tokenSet);
    binding.result = PersonalBinding::Result::Recorded;
    return binding;
}

bool AccountRegistry::applyPersonalAuthorization(const QString& clientId, const QVariantMap& tokenSet) {
    // Gives false only for an unknown client id. A repeat of the same access token on an account
    // that can already send changes nothing and still gives true.
    const int row = indexOf(clientId);
    if (row < 0) {
        return false;
    }
    const QString accessToken = tokenSet.value(QStringLiteral("access_token")).toString();
    if (isTrue(m_entries[size_t(row)].record, accountKey::canSendMessages) &&
        textOf(m_entries[size_t(row)].record, accountKey::oauthAccessToken) == accessToken) {
        // Recorded already (by the authorization screen, before its page closed).
        return true;
    }
    AccountRecord r = m_entries[size_t(row)].record;
    r[accountKey::oauthAccessToken] = json::toJson(tokenSet.value(QStringLiteral("access_token")).toString());
    // The refresh token and expiry become null when they are missing from the token set.
    r[accountKey::oauthRefreshToken] = textOrNull(tokenSet.value(QStringLiteral("refresh_token")));
    r[accountKey::oauthTokenExpiresAt] = textOrNull(tokenSet.value(QStringLiteral("expires_at")));
    // This flag is what the repeat check above and revokePersonalAuthorization test.
    r[accountKey::canSendMessages] = true;
    updateRow(row, std::move(r), m_entries[size_t(row)].refreshError);
    // The save is started but not awaited, so this stays a plain function. Like any save, it is
    // deferred while the store is unread or a load runs.
    _saveAccounts();
    Q_EMIT personalAuthorizationChanged(clientId);
    return true;
}

bool AccountRegistry::revokePersonalAuthorization(const QString& clientId) {
    const int row = indexOf(clientId);
    // An account that cannot send is refused, so a second revoke gives false.
    if (row < 0 || !isTrue(m_entries[size_t(row)].record, accountKey::canSendMessages)) {
        return false;
    }
    AccountRecord r = m_entries[size_t(row)].record;
    // The tokens are blanked to an empty string and nulls, the same shapes
    // applyPersonalAuthorization writes when values are absent.
    r[accountKey::oauthAccessToken] = "";
    r[accountKey::oauthRefreshToken] = nullptr;
    r[accountKey::oauthTokenExpiresAt] = nullptr;
    r[accountKey::canSendMessages] = false;
    updateRow(row, std::move(r), m_entries[size_t(row)].refreshError);
    _saveAccounts();
    Q_EMIT personalAuthorizationChanged(clientId);
    return true;
}
