#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

// What the seller keeps per chat on this computer, in the preferences store: the text typed
// and not sent (a draft), and whether the chat is muted (no notification, no sound). Chats
// are told apart by account (client identifier) and chat id. Nothing here ever leaves the
// machine. A write the store refuses is written to the console; the value stays in memory
// for the run.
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

Q_SIGNALS:
    void mutedChanged(const QString& account, const QString& chatId, bool muted);

private:
    ChatPrefs() = default;
    static QString keyOf(const QString& account, const QString& chatId);
    void ensureRead() const;
    void write(const char* key, const QByteArray& json);

    mutable bool m_read = false;
    mutable QHash<QString, QString> m_drafts;
    mutable QStringList m_muted;
};
