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

// A store write nobody waits for: a failure reaches the console, the value stays in memory.
QCoro::Task<> quietly(QCoro::Task<> write) {
    try {
        co_await std::move(write);
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка сохранения настроек чата: ") + currentErrorText());
    }
}

} // namespace

ChatPrefs::ChatPrefs() {
    connect(&StoreService::instance(), &StoreService::cleared, this, &ChatPrefs::rewriteStore);
}

void ChatPrefs::rewriteStore() {
    if (!m_storeBacked)
        return;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
        if (!m_settingsDrafts.contains(it.key()))
            storeDraft(it.key().section(QLatin1Char('\n'), 0, 0), it.key().section(QLatin1Char('\n'), 1),
                       it.value());
    }
    for (const QString& key : std::as_const(m_muted)) {
        if (!m_settingsMuted.contains(key))
            storeMuted(key.section(QLatin1Char('\n'), 0, 0), key.section(QLatin1Char('\n'), 1), true);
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
    write(kDraftsKey, o.isEmpty() ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void ChatPrefs::writeSettingsMuted() {
    write(kMutedKey,
          m_settingsMuted.isEmpty()
              ? QByteArray()
              : QJsonDocument(QJsonArray::fromStringList(m_settingsMuted)).toJson(QJsonDocument::Compact));
}

bool ChatPrefs::storeDraft(const QString& account, const QString& chatId, const QString& text) {
    LocalStore* store = m_storeBacked ? StoreService::instance().store() : nullptr;
    const auto key = store ? StoreService::instance().keyOf(account) : std::nullopt;
    if (!key)
        return false;
    quietly(store->setDraft(*key, store::Draft{chatId, text, QDateTime::currentMSecsSinceEpoch()}));
    return true;
}

bool ChatPrefs::storeMuted(const QString& account, const QString& chatId, bool muted) {
    LocalStore* store = m_storeBacked ? StoreService::instance().store() : nullptr;
    const auto key = store ? StoreService::instance().keyOf(account) : std::nullopt;
    if (!key)
        return false;
    const QString value = muted ? QStringLiteral("1") : QString();
    quietly(store->setChatPreference(*key, store::ChatPreference{chatId, QLatin1String(kMutedName), value}));
    return true;
}

QCoro::Task<> ChatPrefs::useStore() {
    LocalStore* store = StoreService::instance().store();
    if (!store || m_storeBacked)
        co_return;
    ensureRead();
    QHash<QString, QString> drafts;
    QStringList muted;
    try {
        const std::vector<AccountRecord> records = AccountRegistry::instance().records();
        for (const AccountRecord& record : records) {
            const QString account = json::stringAt(record, accountKey::clientId).value_or(QString());
            const auto key = StoreService::instance().keyOf(account);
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
    if (StoreService::instance().store() != store)
        co_return;
    m_storeBacked = true;
    // What the settings file holds (and anything written meanwhile) moves into the store once;
    // it wins over an older stored value. An account the store cannot key stays in the file.
    for (auto it = m_settingsDrafts.begin(); it != m_settingsDrafts.end();) {
        const QString account = it.key().section(QLatin1Char('\n'), 0, 0);
        const QString chatId = it.key().section(QLatin1Char('\n'), 1);
        if (storeDraft(account, chatId, it.value())) {
            drafts.insert(it.key(), it.value());
            it = m_settingsDrafts.erase(it);
        } else {
            drafts.insert(it.key(), it.value());
            ++it;
        }
    }
    for (qsizetype i = 0; i < m_settingsMuted.size();) {
        const QString& key = m_settingsMuted[i];
        if (!muted.contains(key))
            muted << key;
        if (storeMuted(key.section(QLatin1Char('\n'), 0, 0), key.section(QLatin1Char('\n'), 1), true))
            m_settingsMuted.removeAt(i);
        else
            ++i;
    }
    writeSettingsDrafts();
    writeSettingsMuted();
    m_drafts = std::move(drafts);
    const QStringList before = std::exchange(m_muted, muted);
    for (const QString& key : std::as_const(m_muted)) {
        if (!before.contains(key))
            Q_EMIT mutedChanged(key.section(QLatin1Char('\n'), 0, 0), key.section(QLatin1Char('\n'), 1),
                                true);
    }
    Q_EMIT storeAdopted();
}

void ChatPrefs::write(const char* key, const QByteArray& json) {
    QSettings* store = preferences::openNow();
    if (!store)
        return;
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
    if (blank ? !m_drafts.contains(key) : m_drafts.value(key) == text)
        return;
    if (blank)
        m_drafts.remove(key);
    else
        m_drafts.insert(key, text);
    if (storeDraft(account, chatId, blank ? QString() : text)) {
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
    if (muted == m_muted.contains(key))
        return;
    if (muted)
        m_muted << key;
    else
        m_muted.removeAll(key);
    if (storeMuted(account, chatId, muted)) {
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
