#pragma once

#include "core/avito/messenger_types.h"
#include "features/common/screen_state.h"
#include "message_list_model.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

struct ChatChange;
#include <optional>

// One conversation: the header about the other party and the listing, the history as
// bubbles, and sending. The history falls back to the chat's last message when it
// cannot be read.
class ChatScreenState : public ScreenState {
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
public:
    static constexpr const char* kNoMessages = "Нет сообщений в чате";
    static constexpr const char* kFallbackNotice =
        "Показано только последнее сообщение. API для истории недоступен.";

    explicit ChatScreenState(QObject* parent = nullptr);

    MessageListModel* messages() { return &m_model; }
    int messageCount() const { return int(m_model.entries().size()); }
    QString chatId() const { return m_chatId; }
    QString interlocutorName() const;
    QString shopName() const;
    QString interlocutorAvatar() const;
    QString productInfo() const;
    QString itemUrl() const;
    QString notice() const { return m_notice.value_or(QString()); }
    bool fallbackShown() const;
    bool errorShown() const { return m_notice && !fallbackShown(); }
    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    // Says so when the text is longer than the marketplace takes; "" otherwise.
    QString inputWarning() const;

    // Takes the screen's arguments (chatId, clientId, clientSecret, chat) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();
    // The send button.
    Q_INVOKABLE void send();
    // Sends a bubble that failed again.
    Q_INVOKABLE void retry(int position);
    // The two "Посмотреть объявление" buttons.
    Q_INVOKABLE void openItem();
    // The whole text of a bubble that shows only its start.
    Q_INVOKABLE QString wholeText(int position) const;
    // The header menu's "Скопировать ID чата".
    Q_INVOKABLE void copyChatId();
    // A listing card inside a bubble.
    Q_INVOKABLE void openMessageItem(int position);

    QCoro::Task<> _loadMessages();
    QCoro::Task<> _sendMessage();
    void _openItemInBrowser();

Q_SIGNALS:
    void messagesChanged();
    void headerChanged();
    void noticeChanged();
    void inputTextChanged();

protected:
    // The notice is the error unless it is the fallback's: then the last message is listed.
    bool showsError() const override { return errorShown(); }
    bool isEmpty() const override { return m_model.rowCount() == 0; }

private:
    // A new message in this chat, told by the monitor or the push channel: appended once.
    void onChatChanged(const ChatChange& change);
    const avito::ChatObject* chat() const { return m_chat ? &*m_chat : nullptr; }
    void setNotice(std::optional<QString> notice);
    void setEntries(QList<MessageListModel::Entry> entries);
    QCoro::Task<> _deliver(int localId, QString text);
    // shown: the loading view is up meanwhile and the notice starts over.
    QCoro::Task<> load(bool shown);
    void adoptRecord(const std::shared_ptr<std::optional<avito::ChatObject>>& record);
    void openInBrowser(const QString& url);

    MessageListModel m_model;
    QString m_chatId;
    QString m_clientId; // the account, by its client identifier
    std::optional<avito::ChatObject> m_chat;
    // The account's own user id from the latest load; until then the header keeps its
    // defaults, since the seller's own entry cannot be told from the buyer's.
    std::optional<QString> m_ownUserId;
    std::optional<QString> m_notice;
    QString m_inputText;
    int m_nextLocalId = 1;
};
