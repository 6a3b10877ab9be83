#pragma once

#include "chat_list_model.h"
#include "chat_pane.h"
#include "core/avito/messenger_types.h"
#include "core/rules/chat_filter.h"
#include "features/common/screen_state.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The chats of one account: loaded when the screen opens, narrowed by a filter and a
// search text, each opened in the chat screen.
class ChatListScreenState : public ListScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatListModel* chats READ chats CONSTANT)
    Q_PROPERTY(QString accountName READ accountName NOTIFY argsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int filter READ filterIndex NOTIFY shownChanged)
    Q_PROPERTY(QStringList filterTitles READ filterTitles CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY shownChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY shownChanged)
    Q_PROPERTY(bool bounded READ bounded NOTIFY boundedChanged)
    Q_PROPERTY(ChatPane* pane READ pane CONSTANT)
    // "Ждут ответа": only the chats whose last message is the buyer's (read or not), on top
    // of the filter.
    Q_PROPERTY(bool awaitingOnly READ awaitingOnly WRITE setAwaitingOnly NOTIFY shownChanged)
    Q_PROPERTY(int awaitingCount READ awaitingCount NOTIFY awaitingCountChanged)
    // A thin line under the header: when the list was last read from the marketplace
    // ("Обновлено в 12:03"), or that it could not be ("Нет сети") while the stored chats are shown.
    Q_PROPERTY(QString freshness READ freshness NOTIFY freshnessChanged)
public:
    static constexpr const char* kAwaitingLabel = "Ждут ответа";
    explicit ChatListScreenState(QObject* parent = nullptr);

    ChatListModel* chats() { return &m_model; }
    QString accountName() const { return m_accountName; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int filterIndex() const { return int(m_filter); }
    rules::ChatFilter filter() const { return m_filter; }
    QStringList filterTitles() const;
    QString title() const;
    int shownCount() const { return m_model.shownCount(); }
    int totalCount() const { return int(m_model.rows().size()); }
    // The last load stopped at the peer's offset bound: older chats are not listed.
    bool bounded() const { return m_bounded; }
    ChatPane* pane() { return &m_pane; }
    bool awaitingOnly() const { return m_awaitingOnly; }
    void setAwaitingOnly(bool on);
    // Loaded chats whose last message is the buyer's, whatever the filter and search show.
    int awaitingCount() const { return m_model.awaitingCount(); }
    QString freshness() const { return m_freshness; }

    // Takes the screen's arguments (accountName, clientId, clientSecret) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();
    // A menu entry, by its place in the menu.
    Q_INVOKABLE void chooseFilter(int index);
    // A tap on the card at this place of the shown list.
    Q_INVOKABLE void openChat(int position);

    // One page of a load: the first replaces the cards, the next ones are added after them.
    void _showPage(int page, QList<avito::ChatObject> chats, const QString& userId);
    void _setFilter(rules::ChatFilter filter);
    void _filterChats();

    // The clock the labels and date filters read; tests move it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void argsChanged();
    void searchTextChanged();
    // The shown chats, the filter or the header title changed.
    void shownChanged();
    void boundedChanged();
    void awaitingCountChanged();
    void freshnessChanged();

protected:
    bool isEmpty() const override { return m_model.shownCount() == 0; }
    // Loading goes on while later pages come, but the list is shown from its first page.
    bool showsLoading() const override { return loading() && !m_pageShown; }

private:
    QCoro::Task<> _loadChats();
    // The chats stored at the last run, shown before the marketplace answers.
    QCoro::Task<bool> showStored(int load);
    // A whole fresh read applied to the cards shown, as its difference.
    void applyFresh(QList<avito::ChatObject> chats, const QString& userId);
    void setFreshness(const QString& text);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    // The indexes of these rows that the filter, the search and the awaiting-only switch keep;
    // with `among`, only those rows are tested.
    QList<int> shownOf(const QList<rules::ChatRow>& rows, const QDateTime& at,
                       const QList<int>* among = nullptr) const;

    ChatListModel m_model;
    ChatPane m_pane;
    bool m_awaitingOnly = false;
    QString m_accountName;
    QString m_clientId; // the account, by its client identifier
    QString m_searchText;
    rules::ChatFilter m_filter = rules::ChatFilter::all;
    QTimer m_minuteTick;
    std::function<QDateTime()> m_clock;
    bool m_bounded = false;
    int m_loadSerial = 0;       // the load whose pages are shown
    bool m_pageShown = false;   // this load's first page is shown
    bool m_storedShown = false; // the cards came from the local store, not yet from the marketplace
    QString m_freshness;
    // What the shown rows were last filtered by; none after the rows were replaced.
    struct Filtered {
        rules::ChatFilter filter;
        QString query; // lower-cased
        QDate day;
        bool awaitingOnly;
    };
    std::optional<Filtered> m_filtered;
};
