#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Where a chosen chat opens. In a wide window the conversation is shown beside the list,
// which stays in place; in a narrow one it is a page over the list. A list screen's state
// owns one; its view says which layout applies. Switching layouts with a chat open moves
// that chat: wide to narrow opens it as a page, narrow to wide closes the page and shows it
// beside the list again. Either way it is the one chat screen (view and state) that shows it.
class ChatPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a chat list's state")
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    // The chosen chat's screen arguments ({chatId, account, chat}); empty when none is.
    Q_PROPERTY(QVariantMap chat READ chat NOTIFY chatChanged)
    Q_PROPERTY(bool hasChat READ hasChat NOTIFY chatChanged)
    // Tells the chosen row apart: account, then chat id.
    Q_PROPERTY(QString chatKey READ chatKey NOTIFY chatChanged)
    Q_PROPERTY(QString chatId READ chatId NOTIFY chatChanged)
    // The chat is open as a page over the list (narrow window).
    Q_PROPERTY(bool pushed READ pushed NOTIFY pushedChanged)
public:
    // The width from which a window shows two panes (the list pane's own width there is the
    // user's, ChatSettings).
    static constexpr int kWideFrom = 1100;
    Q_PROPERTY(int wideFrom READ wideFrom CONSTANT)

    explicit ChatPane(QObject* parent = nullptr);

    bool wide() const { return m_wide; }
    void setWide(bool wide);
    QVariantMap chat() const { return m_chat; }
    bool hasChat() const { return !m_chat.isEmpty(); }
    QString chatKey() const { return m_chat.isEmpty() ? QString() : keyOf(m_chat); }
    bool pushed() const { return m_pageId != 0; }
    QString chatId() const { return m_chat.value(QStringLiteral("chatId")).toString(); }
    int wideFrom() const { return kWideFrom; }

    static QString keyOf(const QVariantMap& args);

    // A chat chosen in the list.
    void open(const QVariantMap& args);
    // Back from the conversation beside the list (narrow: the page's own back closes it).
    Q_INVOKABLE void close();

Q_SIGNALS:
    void wideChanged();
    void chatChanged();
    void pushedChanged();

private:
    void pushPage();

    bool m_wide = false;
    QVariantMap m_chat;
    int m_pageId = 0;      // the page the chat was opened as in a narrow window; 0: none
    bool m_moving = false; // its page closes because the window became wide
};
