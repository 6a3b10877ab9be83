#pragma once

#include "features/common/screen_state.h"
#include "features/inbox/client_chat_model.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

struct ChatChange;

// The buyers' conversations of every stored account as one list of client-chat records,
// newest first, with a search and five filter chips. Each record carries the account it
// came through, and opens the chat screen with it.
class MessagesScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClientChatModel* chats READ chats CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
    // The chips in order: {value, label, icon}.
    Q_PROPERTY(QVariantList filters READ filters CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY shownChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    // The accounts whose chats could not be read by the last load: {label, error}, in the
    // accounts' order (the others' chats are listed).
    Q_PROPERTY(QVariantList failedAccounts READ failedAccounts NOTIFY failedAccountsChanged)
public:
    explicit MessagesScreenState(QObject* parent = nullptr);
    ~MessagesScreenState() override;

    ClientChatModel* chats() { return &m_model; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString filter() const { return m_filter; }
    QVariantList filters() const;
    int totalCount() const { return int(m_model.rows().size()); }
    int shownCount() const { return m_model.shownCount(); }
    QVariantList failedAccounts() const { return m_failed; }

    // Loads once, when the screen opens.
    Q_INVOKABLE void start(const QVariantMap& args = {});
    // The refresh button and "Повторить".
    Q_INVOKABLE void reload();
    // A chip.
    Q_INVOKABLE void applyFilter(const QString& value);
    // A tap on the card at this place of the shown list.
    Q_INVOKABLE void openChat(int position);

    QCoro::Task<> _loadChats();
    void _applyFilter(const QString& value);
    void _filterChats();

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void searchTextChanged();
    void filterChanged();
    void shownChanged();
    void loadFinished();
    void failedAccountsChanged();

protected:
    bool isEmpty() const override { return m_model.shownCount() == 0; }

private:
    // Which of the two narrowings was applied last: it alone forms the shown list.
    enum class Narrowing { Filter, Search };

    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    bool passes(const rules::ClientChatRow& row) const;
    void showNarrowed();
    void onChatChanged(const ChatChange& change);

    ClientChatModel m_model;
    QString m_searchText;
    QString m_filter = QStringLiteral("all");
    Narrowing m_narrowing = Narrowing::Filter;
    QHash<QString, QString> m_userIds; // client id -> the account's own user id
    QVariantList m_failed;
    int m_loadGeneration = 0;
    QTimer m_minuteTick;
    std::function<QDateTime()> m_clock;
};
