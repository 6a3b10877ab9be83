#pragma once

#include <optional>

#include "features/chats/chat_list_model.h"
#include "features/chats/chat_pane.h"
#include "features/common/screen_state.h"
#include "features/inbox/inbox_accounts.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

struct ChatChange;

// The chats of every account in one list, newest last message first: the first page of
// each account, then further pages on demand. Narrowed by an account chip and a search
// text; each chat opens in the chat screen with the account it came through. Accounts are
// known by their client identifier, their tokens come from the shared sessions, and they
// are asked a few at a time.
class AllChatsScreenState : public ListScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatListModel* chats READ chats CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedAccount READ selectedAccount NOTIFY selectedAccountChanged)
    // "Все аккаунты" then one chip per account: {value, label, failed, error}.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    Q_PROPERTY(ChatPane* pane READ pane CONSTANT)
    // "Ждут ответа": only the chats whose last message is the buyer's.
    Q_PROPERTY(bool awaitingOnly READ awaitingOnly WRITE setAwaitingOnly NOTIFY shownChanged)
    Q_PROPERTY(int awaitingCount READ awaitingCount NOTIFY awaitingCountChanged)
    // The sort "Дольше ждут": the chats awaiting a reply first, the longest waiting on top;
    // off, newest last message first.
    Q_PROPERTY(bool waitingFirst READ waitingFirst WRITE setWaitingFirst NOTIFY waitingFirstChanged)
    // When the chats were last read from the marketplace ("Обновлено в 12:03"), or "Нет сети"
    // while the stored chats are shown and no account could be reached.
    Q_PROPERTY(QString freshness READ freshness NOTIFY freshnessChanged)
public:
    static constexpr int kPerPage = 100;

    explicit AllChatsScreenState(QObject* parent = nullptr);

    ChatListModel* chats() { return &m_model; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedAccount() const { return m_selected; }
    QVariantList chips() const;
    bool loadingMore() const { return m_loadingMore; }
    int shownCount() const { return m_model.shownCount(); }
    bool canLoadMore() const override { return _hasMorePagesAvailable(); }
    ChatPane* pane() { return &m_pane; }
    bool awaitingOnly() const { return m_awaitingOnly; }
    void setAwaitingOnly(bool on);
    // Loaded chats of every account whose last message is the buyer's.
    int awaitingCount() const { return m_model.awaitingCount(); }
    bool waitingFirst() const { return m_waitingFirst; }
    void setWaitingFirst(bool on);
    QString freshness() const { return m_freshness; }

    // Starts the first load (once).
    Q_INVOKABLE void start(const QVariantMap& args = {});
    // "Повторить".
    Q_INVOKABLE void reload();
    // "Загрузить еще".
    Q_INVOKABLE void loadMore() override;
    // The list reached its end.
    Q_INVOKABLE void reachedEnd();
    // A chip: "all" or an account's client identifier.
    Q_INVOKABLE void chooseAccount(const QString& value);
    // A tap on the card at this place of the shown list.
    Q_INVOKABLE void openChat(int position);

    bool _hasMorePagesAvailable() const;
    // A search text that extends the last one tests only the rows shown.
    void _filterChats(bool narrowing = false);

    // The clock the labels read; tests move it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Tests: the account's last page read and its has-more mark.
    int pageOf(const QString& clientId) const { return m_pages.value(clientId); }
    bool hasMoreOf(const QString& clientId) const { return m_hasMore.value(clientId); }

Q_SIGNALS:
    void searchTextChanged();
    void selectedAccountChanged();
    void chipsChanged();
    void loadingMoreChanged();
    void shownChanged();
    // A load or a load-more step has ended (tests wait for it).
    void loadFinished();
    void awaitingCountChanged();
    void waitingFirstChanged();
    void freshnessChanged();

protected:
    bool isEmpty() const override { return m_model.shownCount() == 0; }
    // Cards already shown (stored, or an earlier load) stay while the fresh read comes.
    bool showsLoading() const override { return loading() && m_model.rows().isEmpty(); }

private:
    QCoro::Task<> _loadAllChats();
    // The chats of every account stored at the last run, shown before any answer.
    QCoro::Task<> showStored(int generation);
    // The rows that the chip, the search and the awaiting switch let through, in shown order.
    QList<int> shownOf(const QList<rules::ChatRow>& rows) const;
    void setFreshness(const QString& text);
    QCoro::Task<> _loadMoreChats();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void followAccounts();
    void setLoadingMore(bool value);
    void setFailure(const QString& clientId, const QString& error);
    void onChatChanged(const ChatChange& change);
    bool passes(const rules::ChatRow& row) const;
    using Slots = std::vector<QList<rules::ChatRow>>;
    QCoro::Task<> readAccount(int generation, inbox::Account account, int page, bool more,
                              std::shared_ptr<Slots> gathered, size_t slot);

    ChatListModel m_model;
    ChatPane m_pane;
    bool m_awaitingOnly = false;
    bool m_waitingFirst = false;
    QList<inbox::Account> m_accounts; // as the registry lists them now
    QString m_searchText;
    // The lower-cased search text of the last filter pass; the shown rows are exactly what it
    // and the other settings let through (every other change makes a full pass).
    std::optional<QString> m_filteredQuery;
    QString m_selected = QStringLiteral("all");
    QHash<QString, int> m_pages;      // client id -> last page read (0: none yet)
    QHash<QString, bool> m_hasMore;   // client id -> may have a further page
    QHash<QString, QString> m_errors; // client id -> why its chats are missing
    bool m_loadingMore = false;
    int m_loadGeneration = 0;
    QSet<QString> m_unreachable; // accounts whose last read got no answer at all
    QString m_freshness;
    QTimer m_minuteTick;
    std::function<QDateTime()> m_clock;
};
