#include "chat_prefs.h"

#include "core/console.h"
#include "core/exception.h"
#include "core/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

ChatPrefs& ChatPrefs::instance() {
    static auto* prefs = new ChatPrefs();
    return *prefs;
}

QString ChatPrefs::keyOf(const QString& account, const QString& chatId) {
    return account + QLatin1Char('\n') + chatId;
}

void ChatPrefs::reload() {
    m_read = false;
    m_drafts.clear();
    m_muted.clear();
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
            m_drafts.insert(it.key(), it.value().toString());
    }
    const QJsonArray muted =
        QJsonDocument::fromJson(store->value(QLatin1String(kMutedKey)).toString().toUtf8()).array();
    for (const QJsonValue& v : muted) {
        if (v.isString())
            m_muted << v.toString();
    }
}

void ChatPrefs::write(const char* key, const QByteArray& json) {
    QSettings* store = preferences::openNow();
    if (!store)
        return;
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
    QJsonObject o;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        o.insert(it.key(), it.value());
    write(kDraftsKey, QJsonDocument(o).toJson(QJsonDocument::Compact));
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
    write(kMutedKey, QJsonDocument(QJsonArray::fromStringList(m_muted)).toJson(QJsonDocument::Compact));
    Q_EMIT mutedChanged(account, chatId, muted);
}
