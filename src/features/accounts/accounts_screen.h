#pragma once

#include "core/accounts/account_record.h"
#include "services/account_registry.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

// The hub's state: the add dialog's fields and every action of the hub. The accounts
// themselves live in the registry, which outlives the hub; the hub's operations are thin
// calls into it, and its creation triggers the load and refresh of the stored accounts.
class AccountsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountRegistry* accounts READ accounts CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(QString clientIdText READ clientIdText WRITE setClientIdText NOTIFY clientIdTextChanged)
    Q_PROPERTY(QString clientSecretText READ clientSecretText WRITE setClientSecretText NOTIFY
                   clientSecretTextChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    // Why the last add was refused, in words; cleared when a field changes or an add starts.
    Q_PROPERTY(QString addError READ addError NOTIFY addErrorChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool allChatsView READ allChatsView NOTIFY allChatsViewChanged)
    Q_PROPERTY(QString title READ title NOTIFY allChatsViewChanged)
public:
    explicit AccountsScreenState(QObject* parent = nullptr);

    AccountRegistry* accounts() const { return m_registry; }
    int count() const { return m_registry ? m_registry->count() : 0; }
    const std::vector<AccountRecord>& records() const { return m_registry->records(); }
    QString clientIdText() const { return m_clientIdText; }
    void setClientIdText(const QString& text);
    QString clientSecretText() const { return m_clientSecretText; }
    void setClientSecretText(const QString& text);
    bool adding() const { return m_adding; }
    QString addError() const { return m_addError; }
    bool refreshing() const { return m_registry && m_registry->refreshing(); }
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
    // Removal after the user confirmed it: by id, since the list may have moved meanwhile.
    Q_INVOKABLE void removeAccountWithId(const QString& clientId);
    Q_INVOKABLE void reauthAccount(int position);
    Q_INVOKABLE void openChats(int position);
    Q_INVOKABLE void openStatistics(int position);
    Q_INVOKABLE void startPersonalAuthorization(int position);
    // Every account, for the all-chats view (no credentials).
    Q_INVOKABLE QVariantList accountsForAllChats() const;

    QCoro::Task<> _loadAccounts();
    QCoro::Task<> _saveAccounts();
    // True when the account was added.
    QCoro::Task<bool> _addAccountWithInfo();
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
    void addErrorChanged();
    void refreshingChanged();
    void allChatsViewChanged();
    void closeAddDialog();

private:
    void setAdding(bool value);
    void setAddError(const QString& text);
    QString clientIdAt(int position) const;

    QPointer<AccountRegistry> m_registry;
    QString m_clientIdText;
    QString m_clientSecretText;
    bool m_adding = false;
    QString m_addError;
    bool m_allChatsView = false;
    bool m_started = false;
};
