#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QSettings;

// What the seller keeps per chat on this computer: the text typed and not sent (a draft), and
// whether the chat is muted (no notification, no sound). Chats are told apart by account
// (client identifier) and chat id. Nothing here ever leaves the machine. They live in the
// encrypted local store once it is open (moved there from the settings file once); an
// account the store cannot key yet (its user id unknown) keeps them in the settings file. A
// write that fails is written to the console; the value stays in memory for the run.
class ChatPrefs : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDraftsKey = "chat_drafts"; // JSON {"<account>\n<chat>": text}
    static constexpr const char* kMutedKey = "muted_chats";  // JSON ["<account>\n<chat>", ...]

    static ChatPrefs& instance();

    QString draft(const QString& account, const QString& chatId) const;
    // A blank text removes the draft.
    void setDraft(const QString& account, const QString& chatId, const QString& text);

    // account may be empty when the caller does not know it (a relay frame without one): then
    // any account's mute of that chat counts.
    bool isMuted(const QString& account, const QString& chatId) const;
    void setMuted(const QString& account, const QString& chatId, bool muted);

    // Forgets what was read, so the next call reads the store again (tests reopen it).
    void reload();

    // Reads the local store (when open) and moves what the settings file holds there; from
    // then on writes go to the store. Wants the account registry loaded.
    QCoro::Task<> useStore();

Q_SIGNALS:
    void mutedChanged(const QString& account, const QString& chatId, bool muted);
    // The stored values are read (a screen opened before may now show its draft).
    void storeAdopted();

private:
    ChatPrefs();
    // The store was emptied: every value it kept is written again.
    void rewriteStore();
    static QString keyOf(const QString& account, const QString& chatId);
    void ensureRead() const;
    void write(const char* key, const QByteArray& json);
    void writeSettingsDrafts();
    void writeSettingsMuted();
    // Into the store when it can key the account; false when the settings file must keep it.
    // (key: see keyOf)
    bool storeDraft(const QString& key, const QString& text);
    bool storeMuted(const QString& key, bool muted);

    mutable bool m_read = false;
    bool m_storeBacked = false;
    mutable QHash<QString, QString> m_drafts;
    mutable QStringList m_muted;
    // The part the settings file holds (all of it until the store is adopted).
    mutable QHash<QString, QString> m_settingsDrafts;
    mutable QStringList m_settingsMuted;
};
