#pragma once

#include "core/rules/chat_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ChatListModel;

// The chats the program's open lists have loaded (each account's chat list, the inbox),
// for the quick switcher. A list screen's state adds its model while it lives.
class LoadedChats {
public:
    // account: the account of a list of one account; "" when each row names its own.
    using AccountOf = std::function<QString()>;
    static void add(QObject* owner, const ChatListModel* model, AccountOf account);

    struct Entry {
        rules::ChatRow row;
        QString account; // client identifier
    };
    // Every row of every live list, the same chat possibly more than once.
    static QList<Entry> entries();
};

// Ctrl+K: jumps to any loaded chat by its name, across accounts. The shown chats follow the
// query (rules::switchMatches); refresh() takes the lists' rows anew as the switcher opens.
class ChatSwitcherModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // How many chats the lists hold in all (one per chat).
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY countChanged)
public:
    static constexpr int kLimit = 50;
    enum Role { TitleRole = Qt::UserRole + 1, AccountRole, LastMessageRole, AvatarRole, TimeLabelRole };

    explicit ChatSwitcherModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int loadedCount() const { return m_loaded; }

    Q_INVOKABLE void refresh();
    // The chat screen's arguments of the chat at this place ({chatId, account, chat}).
    Q_INVOKABLE QVariantMap argsAt(int position) const;
    // Opens that chat over the current page.
    Q_INVOKABLE void open(int position);

Q_SIGNALS:
    void queryChanged();
    void countChanged();

private:
    void match();

    QString m_query;
    QList<LoadedChats::Entry> m_entries;
    QList<QString> m_accountNames; // per entry
    QList<int> m_shown;            // entry indexes
    int m_loaded = 0;
};
