#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChatListScreenState;
struct ChatChange;

// Keeps an open chat list of one account current: a chat with a new message moves to the
// top of it with that message, without a reload, honouring the list's filter and search.
class ChatListFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatListScreenState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
public:
    explicit ChatListFollower(QObject* parent = nullptr);

    ChatListScreenState* state() const { return m_state; }
    void setState(ChatListScreenState* state);
    QString account() const { return m_account; }
    void setAccount(const QString& account);

Q_SIGNALS:
    void stateChanged();
    void accountChanged();

private:
    void onChatChanged(const ChatChange& change);

    QPointer<ChatListScreenState> m_state;
    QString m_account;
};
