/*
 * Keeps drafts and mute flags per account and chat in memory. They are backed by JSON values in
 * the preferences file and, once useStore adopts the local store, by that store. ensureRead loads
 * the file lazily on first use into both the settings copies (m_settingsDrafts, m_settingsMuted)
 * and the live values (m_drafts, m_muted). Each change tries the store first and falls back to the
 * file for accounts the store cannot key, so the settings copies hold what the file still holds.
 * When the store is cleared, rewriteStore writes back every live value that is not in the file.
 */
#include "chat_prefs.h"

#include "core/accounts/account_record.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "services/account_registry.h"
#include "services/store_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

constexpr const char* kMutedName = "muted";

// Where an account's values go in the store; none before the store is adopted, without a
// store, or for an account whose marketplace user id is not known yet.
std::optional<store::AccountKey> storeKeyOf(bool storeBacked, const QString& account) {
    if (!storeBacked || !StoreService::instance().isOpen())
        return std::nullopt;
    return StoreService::instance().keyOf(account);
}

// The account and chat a key names (see keyOf).
std::pair<QString, QString> partsOf(const QString& key) {
    // Splits at the first newline: "acc\nchat" gives ("acc", "chat"), and a key without a newline
    // gives the whole key as the account and an empty chat.
    return {key.section(QLatin1Char('\n'), 0, 0), key.section(QLatin1Char('\n'), 1)};
}

} // namespace

ChatPrefs::ChatPrefs() {
    connect(&StoreService::instance(), &StoreService::cleared, this, &ChatPrefs::rewriteStore);
}

void ChatPrefs::rewriteStore() {
    if (!m_storeBacked)
        return;
    // Values still held in the file are left there; only those that lived in the store alone are
    // written again.
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
        if (!m_settingsDrafts.contains(it.key()))
            storeDraft(it.key(), it.value());
    }
    for (const QString& key : std::as_const(m_muted)) {
        if (!m_settingsMuted.contains(key))
            storeMuted(key, true);
    }
}

ChatPrefs& ChatPrefs::instance() {
    static auto* prefs = new ChatPrefs();
    return *prefs;
}

QString ChatPrefs::keyOf(const QString& account, const QString& chatId) {
    return account + QLatin1Char('\n') + chatId;
}

void ChatPrefs::reload() {
    // The next access rereads the file, and the store is used again only after useStore adopts it
    // anew.
    m_read = false;
    m_storeBacked = false;
    m_drafts.clear();
    m_muted.clear();
    m_settingsDrafts.clear();
    m_settingsMuted.clear();
}

void ChatPrefs::ensureRead() const {
    if (m_read)
        return;
    // Set before reading, so a missing store or malformed JSON (which yields an empty object or
    // array) still counts as read and is not retried until reload.
    m_read = true;
    QSettings* store = preferences::openNow();
    if (!store)
        return;
    const QJsonObject drafts =
        QJsonDocument::fromJson(store->value(QLatin1String(kDraftsKey)).toString().toUtf8()).object();
    for (auto it = drafts.begin(); it != drafts.end(); ++it) {
        if (it.value().isString())
            m_settingsDrafts.insert(it.key(), it.value().toString());
    }
    m_drafts = m_settingsDrafts;
    const QJsonArray muted =
        QJsonDocument::fromJson(store->value(QLatin1String(kMutedKey)).toString().toUtf8()).array();
    for (const QJsonValue& v : muted) {
        if (v.isString())
            m_settingsMuted << v.toString();
    }
    m_muted = m_settingsMuted;
}

void ChatPrefs::writeSettingsDrafts() {
    QJsonObject o;
    for (auto it = m_settingsDrafts.cbegin(); it != m_settingsDrafts.cend(); ++it)
        o.insert(it.key(), it.value());
    // An empty map removes the key from the file instead of writing "{}".
    write(kDraftsKey, o.isEmpty() ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void ChatPrefs::writeSettingsMuted() {
    write(kMutedKey,
          m_settingsMuted.isEmpty()
              ? QByteArray()
              : QJsonDocument(QJsonArray::fromStringList(m_settingsMuted)).toJson(QJsonDocument::Compact));
}

bool ChatPrefs::storeDraft(const QString& key, const QString& text) {
    const auto [account, chatId] = partsOf(key);
    const auto owner = storeKeyOf(m_storeBacked, account);
    if (!owner)
        return false;
    const store::Draft draft{chatId, text, QDateTime::currentMSecsSinceEpoch()};
    StoreService::instance().write([k = *owner, draft](LocalStore& s) { return s.setDraft(k, draft); },
                                   QStringLiteral("черновик"));
    return true;
}

bool ChatPrefs::storeMuted(const QString& key, bool muted) {
    const auto [account, chatId] = partsOf(key);
    const auto owner = storeKeyOf(m_storeBacked, account);
    if (!owner)
        return false;
    // Unmuting stores an empty value; useStore counts only "1" as muted.
    const store::ChatPreference preference{chatId, QLatin1String(kMutedName),
                                           muted ? QStringLiteral("1") : QString()};
    StoreService::instance().write(
        [k = *owner, preference](LocalStore& s) { return s.setChatPreference(k, preference); },
        QStringLiteral("настройка чата"));
    return true;
}

QCoro::Task<> ChatPrefs::useStore() {
    LocalStore* store = StoreService::instance().store();
    // It does nothing without an open store or when the store is already adopted, so repeated
    // calls are harmless.
    if (!store || m_storeBacked)
        co_return;
    // The file's values are loaded first so they can be merged with the store's below.
    ensureRead();
    QHash<QString, QString> drafts;
    QStringList muted;
    try {
        const std::vector<AccountRecord> records = AccountRegistry::instance().records();
        for (const AccountRecord& record : records) {
            const QString account = json::stringAt(record, accountKey::clientId).value_or(QString());
            const auto key = StoreService::instance().keyOf(account);
            // Accounts the store cannot key are skipped; their values stay in the file.
            if (!key)
                continue;
            const store::AccountKey storeKey = *key;
            const QList<store::Draft> stored = co_await store->drafts(storeKey);
            for (const store::Draft& d : stored)
                drafts.insert(keyOf(account, d.chatId), d.text);
            const QList<store::ChatPreference> prefs = co_await store->chatPreferences(storeKey);
            for (const store::ChatPreference& p : prefs) {
                if (p.name == QLatin1String(kMutedName) && p.value == QLatin1String("1"))
                    muted << keyOf(account, p.chatId);
            }
        }
    } catch (...) {
        // The settings file keeps serving this run.
        console::line(QStringLiteral("❌ Ошибка чтения настроек чатов: ") + currentErrorText());
        co_return;
    }
    // The store may have been replaced or closed during the awaits, so results read from an older
    // store are discarded.
    if (StoreService::instance().store() != store)
        co_return;
    // This must be set before the loops below, because storeKeyOf refuses every key while
    // m_storeBacked is false.
    m_storeBacked = true;
    // What the settings file holds (and anything written meanwhile) moves into the store once;
    // it wins over an older stored value. An account the store cannot key stays in the file.
    for (auto it = m_settingsDrafts.begin(); it != m_settingsDrafts.end();) {
        drafts.insert(it.key(), it.value());
        it = storeDraft(it.key(), it.value()) ? m_settingsDrafts.erase(it) : std::next(it);
    }
    // An index is used because removeAt shifts the later items; the index only advances when the
    // item stays.
    for (qsizetype i = 0; i < m_settingsMuted.size();) {
        const QString key = m_settingsMuted[i];
        if (!muted.contains(key))
            muted << key;
        if (storeMuted(key, true))
            m_settingsMuted.removeAt(i);
        else
            ++i;
    }
    // The file is rewritten with only the values the store could not take, or their keys are
    // removed when none are left.
    writeSettingsDrafts();
    writeSettingsMuted();
    m_drafts = std::move(drafts);
    // Only chats muted by the merge and not muted before raise mutedChanged.
    const QStringList before = std::exchange(m_muted, muted);
    for (const QString& key : std::as_const(m_muted)) {
        if (!before.contains(key)) {
            const auto [account, chatId] = partsOf(key);
            Q_EMIT mutedChanged(account, chatId, true);
        }
    }
    Q_EMIT storeAdopted();
}

void ChatPrefs::write(const char* key, const QByteArray& json) {
    QSettings* store = preferences::openNow();
    if (!store)
        return;
    // Empty JSON removes the key. A failed flush is logged, not thrown, so callers go on with the
    // in-memory value.
    if (json.isEmpty())
        store->remove(QLatin1String(key));
    else
        store->setValue(QLatin1String(key), QString::fromUtf8(json));
    try {
        preferences::flush(*store);
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка сохранения настроек чата: ") + currentErrorText());
    }
}

QString ChatPrefs::draft(const QString& account, const QString& chatId) const {
    ensureRead();
    return m_drafts.value(keyOf(account, chatId));
}

void ChatPrefs::setDraft(const QString& account, const QString& chatId, const QString& text) {
    ensureRead();
    const QString key = keyOf(account, chatId);
    const bool blank = text.trimmed().isEmpty();
    // Unchanged input returns early: a blank text when no draft is held, or the same text again.
    // Whitespace counts as blank, so "  " removes the draft.
    if (blank ? !m_drafts.contains(key) : m_drafts.value(key) == text)
        return;
    if (blank)
        m_drafts.remove(key);
    else
        m_drafts.insert(key, text);
    // Once the store takes the value, any copy in the file is dropped and the file is rewritten
    // only if it held one.
    if (storeDraft(key, blank ? QString() : text)) {
        if (m_settingsDrafts.remove(key))
            writeSettingsDrafts();
        return;
    }
    if (blank)
        m_settingsDrafts.remove(key);
    else
        m_settingsDrafts.insert(key, text);
    writeSettingsDrafts();
}

bool ChatPrefs::isMuted(const QString& account, const QString& chatId) const {
    ensureRead();
    if (chatId.isEmpty())
        return false;
    if (!account.isEmpty())
        return m_muted.contains(keyOf(account, chatId));
    // With no account, a mute of that chat under any account counts: the tail "\nc1" matches
    // "acc\nc1" and also "\nc1".
    const QString tail = QLatin1Char('\n') + chatId;
    for (const QString& key : std::as_const(m_muted)) {
        if (key.endsWith(tail))
            return true;
    }
    return false;
}

void ChatPrefs::setMuted(const QString& account, const QString& chatId, bool muted) {
    ensureRead();
    const QString key = keyOf(account, chatId);
    // An unchanged state returns early, before any write or signal.
    if (muted == m_muted.contains(key))
        return;
    if (muted)
        m_muted << key;
    else
        m_muted.removeAll(key);
    if (storeMuted(key, muted)) {
        if (m_settingsMuted.removeAll(key) > 0)
            writeSettingsMuted();
    } else {
        if (muted)
            m_settingsMuted << key;
        else
            m_settingsMuted.removeAll(key);
        writeSettingsMuted();
    }
    Q_EMIT mutedChanged(account, chatId, muted);
}
