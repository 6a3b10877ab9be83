#pragma once

#include "core/avito/messenger_types.h"
#include "core/avito/transfer.h"
#include "features/chats/chat_composer.h"
#include "features/chats/chat_find.h"
#include "features/common/screen_state.h"
#include "message_list_model.h"
#include "voice_player.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

struct ChatChange;
struct ReadMark;
#include <optional>

// One conversation: the header about the other party and the listing, the history as
// bubbles, what it does to messages already there (delete, block, voice, find), and its
// composer (ChatComposer: the input and every send). The history falls back to the chat's
// last message when it cannot be read.
class ChatScreenState : public ScreenState, private ChatComposer::Host {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messagesChanged)
    Q_PROPERTY(QString chatId READ chatId NOTIFY headerChanged)
    Q_PROPERTY(QString interlocutorName READ interlocutorName NOTIFY headerChanged)
    Q_PROPERTY(QString shopName READ shopName NOTIFY headerChanged)
    Q_PROPERTY(QString interlocutorAvatar READ interlocutorAvatar NOTIFY headerChanged)
    Q_PROPERTY(QString productInfo READ productInfo NOTIFY headerChanged)
    Q_PROPERTY(QString itemUrl READ itemUrl NOTIFY headerChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool fallbackShown READ fallbackShown NOTIFY noticeChanged)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY noticeChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QString inputWarning READ inputWarning NOTIFY inputTextChanged)
    // No notification and no sound for this chat; kept per chat on this computer.
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(VoicePlayer* voice READ voice CONSTANT)
    // The other party can be blocked: the chat names a user other than the account holder.
    Q_PROPERTY(bool canBlock READ canBlock NOTIFY headerChanged)
    // Ctrl+F in the conversation: the text looked for, how many bubbles hold it, which one
    // is current (its position in the list; -1 for none) and its number among them.
    Q_PROPERTY(QString findText READ findText WRITE setFindText NOTIFY findChanged)
    Q_PROPERTY(int findCount READ findCount NOTIFY findChanged)
    Q_PROPERTY(int findPosition READ findPosition NOTIFY findChanged)
    Q_PROPERTY(int findIndex READ findIndex NOTIFY findChanged)
    // The pictures waiting in the preview before they are sent (file addresses).
    Q_PROPERTY(QVariantList pendingPhotos READ pendingPhotoUrls NOTIFY pendingPhotosChanged)
    // Opened at a message (a search hit): its id, and its position once the history shows it
    // (-1 until then). Found once; the view then scrolls to it and marks it for a moment.
    Q_PROPERTY(QString targetMessageId READ targetMessageId CONSTANT)
    Q_PROPERTY(int targetPosition READ targetPosition NOTIFY targetFound)
public:
    static constexpr const char* kNoMessages = "Нет сообщений в чате";
    static constexpr const char* kFallbackNotice =
        "Показано только последнее сообщение. API для истории недоступен.";
    // The history could not be read; what was read before is shown from the local store.
    static constexpr const char* kStoredNotice = "Нет сети: показаны сохранённые сообщения";
    static constexpr const char* kStoredAfterErrorNotice =
        "Не удалось обновить: показаны сохранённые сообщения";
    // The stored messages shown when the history cannot be read.
    static constexpr int kStoredShown = 500;

    explicit ChatScreenState(QObject* parent = nullptr);
    ~ChatScreenState() override;

    MessageListModel* messages() { return &m_model; }
    int messageCount() const { return int(m_model.entries().size()); }
    QString chatId() const override { return m_chatId; }
    QString interlocutorName() const;
    QString shopName() const;
    QString interlocutorAvatar() const;
    QString productInfo() const;
    QString itemUrl() const;
    QString notice() const { return m_notice.value_or(QString()); }
    bool fallbackShown() const;
    bool errorShown() const { return m_notice && !fallbackShown(); }
    QString inputText() const { return m_composer.inputText(); }
    void setInputText(const QString& text) { m_composer.setInputText(text); }
    // Says so when the text is longer than the marketplace takes; "" otherwise.
    QString inputWarning() const { return m_composer.inputWarning(); }
    bool muted() const;
    void setMuted(bool muted);
    VoicePlayer* voice() { return &m_voice; }
    QString findText() const { return m_find.text(); }
    void setFindText(const QString& text) { m_find.setText(text); }
    int findCount() const { return m_find.count(); }
    int findPosition() const { return m_find.position(); }
    int findIndex() const { return m_find.index(); }
    // The next (older: -1, newer: +1) match, round the ends.
    Q_INVOKABLE void findStep(int step) { m_find.step(step); }
    // Not while a block is out, nor once it is done or its outcome is unknown.
    bool canBlock() const { return !m_blocking && buyerId().has_value(); }

    // Takes the screen's arguments (chatId, clientId, clientSecret, chat) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();
    // The send button.
    Q_INVOKABLE void send() { m_composer.send(); }
    // Sends a bubble that failed again.
    Q_INVOKABLE void retry(int position) { m_composer.retry(position); }
    // The two "Посмотреть объявление" buttons.
    Q_INVOKABLE void openItem();
    // The whole text of a bubble that shows only its start.
    Q_INVOKABLE QString wholeText(int position) const;
    // The header menu's "Скопировать ID чата".
    Q_INVOKABLE void copyChatId();
    // A quick reply, its placeholders filled from this chat: it takes the place of a "/..."
    // being typed, else it is added after what the input holds.
    Q_INVOKABLE void applyQuickReply(int index) { m_composer.applyQuickReply(index); }
    // Pictures to send at once: each is uploaded, then sent; its bubble shows the upload.
    Q_INVOKABLE void sendImages(const QList<QUrl>& files) { m_composer.sendImages(files); }
    // Pictures chosen or dropped are shown before they go: those that can be sent wait here
    // (a file that cannot is told at once); sendPhotos sends them, then the caption, if any, as
    // a text message after them; cancelPhotos sends nothing.
    Q_INVOKABLE void choosePhotos(const QList<QUrl>& files) { m_composer.choosePhotos(files); }
    Q_INVOKABLE void sendPhotos(const QString& caption) { m_composer.sendPhotos(caption); }
    Q_INVOKABLE void cancelPhotos() { m_composer.cancelPhotos(); }
    QVariantList pendingPhotoUrls() const { return m_composer.pendingPhotoUrls(); }
    // "" when the caption can go; else why not.
    Q_INVOKABLE QString captionWarning(const QString& caption) const {
        return m_composer.captionWarning(caption);
    }
    // Stops a picture's upload; its bubble goes.
    Q_INVOKABLE void cancelUpload(int position) { m_composer.cancelUpload(position); }
    // Deletes an own message (asked for confirmation by the view).
    Q_INVOKABLE void deleteMessage(int position);
    // Blocks the other party (asked for confirmation by the view).
    Q_INVOKABLE void blockBuyer();
    // Plays the voice message of this bubble, or pauses/resumes it when it is the current one.
    Q_INVOKABLE void toggleVoice(int position);
    // A listing card inside a bubble.
    Q_INVOKABLE void openMessageItem(int position);

    void _openItemInBrowser();
    QString targetMessageId() const { return m_target.messageId; }
    int targetPosition() const { return m_target.position; }

Q_SIGNALS:
    void messagesChanged();
    void headerChanged();
    void noticeChanged();
    void inputTextChanged();
    void mutedChanged();
    void findChanged();
    void pendingPhotosChanged();
    void targetFound();

protected:
    // The notice is the error unless it is the fallback's: then the last message is listed.
    bool showsError() const override { return errorShown(); }
    bool isEmpty() const override { return m_model.rowCount() == 0; }

private:
    QCoro::Task<> _loadMessages();
    // A new message in this chat, told by the monitor or the push channel: appended once.
    void onChatChanged(const ChatChange& change);
    // What the composer reads and asks of the conversation.
    QString clientId() const override { return m_clientId; }
    QString ownUserId() const override { return m_ownUserId.value_or(QString()); }
    const avito::ChatObject* chat() const override { return m_chat ? &*m_chat : nullptr; }
    void bubblesChanged() override { Q_EMIT messagesChanged(); }
    QCoro::Task<> readBack() override { return load(false); }
    void watchReadMarks() override { armReadPoll(); }
    void setNotice(std::optional<QString> notice);
    void setEntries(QList<MessageListModel::Entry> entries);
    // shown: the loading view is up meanwhile and the notice starts over.
    QCoro::Task<> load(bool shown);
    void adoptRecord(const std::shared_ptr<std::optional<avito::ChatObject>>& record);
    // What showing this history has read: up to its newest message.
    static ReadMark readMarkOf(const QList<avito::MessageObject>& history);
    void openInBrowser(const QString& url);
    // The history read again: own bubbles take their read marks, sent ones the peer's copy.
    void applyHistory(QList<avito::MessageObject> history);
    // Looks again later while an own message of the last minutes has no read mark.
    void armReadPoll();
    QCoro::Task<> pollReadMarks();
    QCoro::Task<> _deleteMessage(QString messageId);
    QCoro::Task<> _blockBuyer(qint64 userId);
    QCoro::Task<> _playVoice(QString voiceId);
    // The other party's user id: the first participant who is not the account holder.
    std::optional<qint64> buyerId() const;
    // The message the screen opens at (the "messageId" argument), looked for in each history shown.
    void takeTarget(const QVariantMap& args);
    void findTarget();

    MessageListModel m_model;
    QString m_chatId;
    QString m_clientId; // the account, by its client identifier
    std::optional<avito::ChatObject> m_chat;
    // The account's own user id from the latest load; until then the header keeps its
    // defaults, since the seller's own entry cannot be told from the buyer's.
    std::optional<QString> m_ownUserId;
    std::optional<QString> m_notice;
    QSet<QString> m_deleting; // message ids whose delete is out or being settled
    bool m_blocking = false;  // a block is out, done, or of unknown outcome
    QTimer m_readPoll;
    VoicePlayer m_voice;
    struct Target {
        QString messageId;
        int position = -1;
    } m_target;
    ChatFind m_find{m_model};
    // Last: it is made with the model and the ids above and goes before them (it keeps the
    // draft as it goes).
    ChatComposer m_composer{m_model, *this};
};
