#pragma once

#include "features/common/account_screen_state.h"
#include "item_list_model.h"

#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The listings of one stored account: read page by page (the first cards show while the
// rest is read), narrowed by a search text and a status, each opening its details, its
// statistics, the editor or promotion. The account follows the title bar's selector.
class ItemsScreenState : public AccountScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ItemListModel* items READ items CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY statusFilterChanged)
    Q_PROPERTY(QStringList statusTitles READ statusTitles CONSTANT)
    Q_PROPERTY(int heldCount READ heldCount NOTIFY shownChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    Q_PROPERTY(bool readingMore READ readingMore NOTIFY readingMoreChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY waitingTextChanged)
    Q_PROPERTY(int draftCount READ draftCount NOTIFY shownChanged)
public:
    explicit ItemsScreenState(QObject* parent = nullptr);

    ItemListModel* items() { return &m_model; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int statusIndex() const;
    QString statusFilter() const { return m_statusFilter; }
    QStringList statusTitles() const;
    int heldCount() const { return int(m_model.rows().size()); }
    int shownCount() const { return m_model.shownCount(); }
    bool readingMore() const { return m_readingMore; }
    QString waitingText() const { return m_waitingText; }

    // Takes the screen's arguments ("account", optional) and loads.
    Q_INVOKABLE void start(const QVariantMap& args);
    // The refresh and "Повторить" buttons.
    Q_INVOKABLE void reload();
    // An entry of the status drop-down, by its place.
    Q_INVOKABLE void chooseStatus(int index);
    void _setStatusFilter(const QString& code);
    // The listing at a place of the shown list, whole; empty outside the list.
    Q_INVOKABLE QVariantMap itemAt(int position) const;
    // The details dialog's lines, in order.
    Q_INVOKABLE QStringList detailLines(int position) const;
    Q_INVOKABLE QString detailTitle(int position) const;
    Q_INVOKABLE bool hasUrl(int position) const;
    // "view" (handled by the view), "edit", "stats", "promote"; others do nothing.
    Q_INVOKABLE void handleItemAction(const QString& action, int position);
    Q_INVOKABLE void openOnMarketplace(int position);
    Q_INVOKABLE void createItem();
    int draftCount() const;
    // Writes the account's drafts as an autoload feed; tells the outcome in the message bar.
    Q_INVOKABLE bool exportDrafts(const QUrl& file);

Q_SIGNALS:
    void searchTextChanged();
    void statusFilterChanged();
    void shownChanged();
    void readingMoreChanged();
    void waitingTextChanged();

protected:
    bool isEmpty() const override { return m_model.shownCount() == 0; }
    QCoro::Task<> loadAccount() override { return _loadItems(); }
    void accountSwitched() override;

private:
    QCoro::Task<> _loadItems();
    void filterItems();
    void setReadingMore(bool value);
    void setWaitingText(const QString& text);
    QList<rules::ItemRow> draftRows() const;
    void reloadDrafts(const QString& clientId);

    ItemListModel m_model;
    QString m_searchText;
    QString m_statusFilter = QStringLiteral("all");
    bool m_readingMore = false;
    QString m_waitingText;
    int m_loadSerial = 0; // a newer load makes the pages of an older one stale
};
