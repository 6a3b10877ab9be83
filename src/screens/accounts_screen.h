#pragma once

#include "account_list_model.h"
#include "core/accounts/account_record.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

// The hub's state: the seller's accounts, loaded from the store and refreshed from the
// marketplace when the screen is created, and every action of the hub.
class AccountsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountListModel* accounts READ accounts CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(QString clientIdText READ clientIdText WRITE setClientIdText NOTIFY clientIdTextChanged)
    Q_PROPERTY(QString clientSecretText READ clientSecretText WRITE setClientSecretText NOTIFY
                   clientSecretTextChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool allChatsView READ allChatsView NOTIFY allChatsViewChanged)
    Q_PROPERTY(QString title READ title NOTIFY allChatsViewChanged)
public:
    explicit AccountsScreenState(QObject* parent = nullptr);

    AccountListModel* accounts() { return &m_model; }
    int count() const { return int(m_accounts.size()); }
    const std::vector<AccountRecord>& records() const { return m_accounts; }
    QString clientIdText() const { return m_clientIdText; }
    void setClientIdText(const QString& text);
    QString clientSecretText() const { return m_clientSecretText; }
    void setClientSecretText(const QString& text);
    bool adding() const { return m_adding; }
    bool refreshing() const { return m_refreshing; }
    bool allChatsView() const { return m_allChatsView; }
    QString title() const;

    // Called once the view exists: loads and refreshes the stored accounts.
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleAllChatsView();
    Q_INVOKABLE void goTo(const QString& location);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void testNotification();
    // The dialog's "Добавить": validates, adds, then asks the view to close the dialog.
    Q_INVOKABLE void submitAddAccount();
    Q_INVOKABLE void removeAccount(int position);
    Q_INVOKABLE void reauthAccount(int position);
    Q_INVOKABLE void openChats(int position);
    Q_INVOKABLE void openStatistics(int position);
    Q_INVOKABLE void startPersonalAuthorization(int position);
    // Every record, for the all-chats view.
    Q_INVOKABLE QVariantList accountsForAllChats() const;

    QCoro::Task<> _loadAccounts();
    QCoro::Task<> _saveAccounts();
    QCoro::Task<> _addAccountWithInfo();
    QCoro::Task<> _submitAddAccount();
    QCoro::Task<> _remove(int position);
    QCoro::Task<> _reauthAccount(int position);
    QCoro::Task<> _startOAuthAuth(int position);
    QCoro::Task<> _testNotification();
    // Records a personal authorization (the token set in its JSON form) on one record.
    void applyPersonalAuthorization(int position, const QVariantMap& tokenSet);

Q_SIGNALS:
    void listChanged();
    void clientIdTextChanged();
    void clientSecretTextChanged();
    void addingChanged();
    void refreshingChanged();
    void allChatsViewChanged();
    void closeAddDialog();

private:
    void setList(std::vector<AccountRecord> list);
    void setAdding(bool value);
    void setRefreshing(bool value);
    bool validPosition(int position) const { return position >= 0 && size_t(position) < m_accounts.size(); }

    AccountListModel m_model;
    std::vector<AccountRecord> m_accounts;
    QString m_clientIdText;
    QString m_clientSecretText;
    bool m_adding = false;
    bool m_refreshing = false;
    bool m_allChatsView = false;
    bool m_started = false;
};
