#pragma once

#include "core/accounts/account_record.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// The seller's accounts: the one list of the program, loaded from the sealed store and
// refreshed from the marketplace, in display order. Every screen that shows an account
// finds it here by its client identifier; credentials never leave this list and the
// session helper. Rows change in place (dataChanged, single inserts and removals).
//
// The store is never written from a list that has not been read: a change made while the
// stored list is still being read or refreshed is kept in the list and saved together
// with the stored accounts once the read is over, whoever made it and whatever screen is
// gone meanwhile.
class AccountRegistry : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString currentClientId READ currentClientId WRITE setCurrentClientId NOTIFY currentChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentChanged)
    Q_PROPERTY(QString currentAvatar READ currentAvatar NOTIFY currentChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        AvatarRole,
        AuthorizedRole,
        CanSendRole,
        EmailRole,
        PhoneRole,
        IdLineRole,
        ClientIdRole,
        UserIdRole,
        RefreshErrorRole,
    };
    Q_ENUM(Role)

    // Outcome of adding an account.
    enum class AddResult { Added, Duplicate, Failed };

    explicit AccountRegistry(QObject* parent = nullptr);
    ~AccountRegistry() override;

    // The registry the program runs with: the one created first and still alive, else one
    // made now for the rest of the run (with its session helper).
    static AccountRegistry* current();
    static AccountRegistry& instance();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    bool refreshing() const { return m_refreshing; }
    bool loaded() const { return m_state != StoreState::Unread; }
    const std::vector<AccountRecord>& records() const { return m_records; }
    const AccountRecord* recordAt(int row) const;
    // The first account with this client identifier.
    const AccountRecord* find(const QString& clientId) const;
    int indexOf(const QString& clientId) const;
    // The secret stays in the registry; this is for the session helper.
    QString secretOf(const QString& clientId) const;

    // The account one-account screens show: chosen in the account selector or by a
    // location's "?account="; the first stored account when none was chosen.
    QString currentClientId() const;
    void setCurrentClientId(const QString& clientId);
    QString currentName() const;
    QString currentAvatar() const;
    // "?account=<id>" when given and stored, else the first stored account; "" with none.
    Q_INVOKABLE QString resolve(const QString& clientId) const;
    Q_INVOKABLE QString nameOf(const QString& clientId) const;
    Q_INVOKABLE QVariantList accountsForAllChats() const;

    // Reads the stored list, shows it at once and refreshes every record from the
    // marketplace one after another, then saves. A load already running is joined.
    QCoro::Task<> _loadAccounts();
    // Completes once the stored list has been read (starting the load when needed; the
    // refresh goes on afterwards).
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> _saveAccounts();
    // Adds the account for these credentials (token, then profile). Throws the request's
    // error when the marketplace refuses; Duplicate when the client id is already stored.
    QCoro::Task<AddResult> _addAccountWithInfo(QString clientId, QString clientSecret,
                                               QString* name = nullptr);
    // Remove and re-authorize address the row as it was when the action started; they do
    // nothing when that account is no longer at that row.
    QCoro::Task<bool> _remove(int row, QString clientId);
    QCoro::Task<> _reauthAccount(int row, QString clientId);
    // Records a personal authorization (the token set in its JSON form) on one account. A
    // token set already recorded there is only confirmed (nothing is written again).
    bool applyPersonalAuthorization(const QString& clientId, const QVariantMap& tokenSet);

    // What binding a personal authorization to its card came to.
    struct PersonalBinding {
        enum class Result { Recorded, OtherUser, NoAccount };
        Result result = Result::NoAccount;
        QString cardUserId; // the card's user id (as it was before a card without one took it)
        QString cardName;
    };
    // Records a personal token set only when the token's own user (its own profile's id) is
    // the card's user; a card without a user id takes this one. Otherwise nothing changes.
    PersonalBinding bindPersonalAuthorization(const QString& clientId, const QVariantMap& tokenSet,
                                              const QString& tokenUserId);
    // The personal token was refused for good: the account needs a new personal authorization
    // (it can no longer send on its own behalf) and its personal tokens are dropped.
    bool revokePersonalAuthorization(const QString& clientId);

Q_SIGNALS:
    void countChanged();
    void refreshingChanged();
    void loadedChanged();
    void currentChanged();
    // The stored list could not be read or decoded (the error text, for the message bar).
    void loadFailed(const QString& error);
    // Every stored account has been refreshed (or tried) and the list saved.
    void accountsLoaded();
    void accountAdded(const QString& clientId);
    void accountRemoved(const QString& clientId, const QString& name);
    // A record's credentials were renewed (re-authorization).
    void accountChanged(const QString& clientId);
    // A personal token set was recorded or dropped.
    void personalAuthorizationChanged(const QString& clientId);
    // A load ended (joined loads wait for this).
    void loadFinished();

private:
    enum class StoreState { Unread, Loaded, Unreadable };
    struct Entry {
        quint64 uid = 0;
        AccountRecord record;
        QString refreshError;
    };
    int rowOf(quint64 uid) const;
    void appendEntry(AccountRecord record);
    void updateRow(int row, AccountRecord record, const QString& refreshError);
    void setRefreshing(bool value);
    QCoro::Task<> runLoad();
    QCoro::Task<> writeNow();

    void syncRecords();

    std::vector<Entry> m_entries;
    std::vector<AccountRecord> m_records; // the records of m_entries, in order
    quint64 m_nextUid = 1;
    StoreState m_state = StoreState::Unread;
    bool m_loadRunning = false;
    bool m_savePending = false;
    bool m_refreshing = false;
    QString m_current;
};
