/*
 * Holds the items screen's state for one account: the list model, the search text, the status
 * filter and the progress of a paged load. _loadItems reads the account's listings page by page,
 * puts DraftStore's drafts in front of the first page and appends later pages. Every change of
 * rows, search text or status ends in filterItems, which recomputes the shown indexes and emits
 * shownChanged. A load serial is raised by each new load and by an account switch, so pages and
 * results of older loads are ignored. DraftStore's draft and price changes are merged into the
 * held rows without a new read.
 */
#include "items_screen.h"

#include "core/rules/formats.h"

#include "core/avito/items_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/network.h"
#include "draft_store.h"
#include "listing_header.h"
#include "providers/message_bar.h"
#include "providers/router_provider.h"
#include "providers/url_launcher.h"
#include "services/account_sessions.h"

#include <QColor>
#include <QFileInfo>
#include <QUrl>

#include <array>

namespace {

// A status filter's code, which is matched against m_statusFilter, and its title in the drop-down.
struct StatusEntry {
    const char* code;
    const char* title;
};

// The drop-down's entries in order; the marketplace's own codes follow the usual four.
constexpr std::array<StatusEntry, 8> kStatusEntries{{
    {"all", "Все"},
    {"active", "Активные"},
    {"inactive", "Неактивные"},
    {"moderation", "На модерации"},
    {"rejected", "Отклоненные"},
    {"old", "Архив"},
    {"removed", "Удаленные"},
    {"blocked", "Заблокированные"},
}};

} // namespace

ItemsScreenState::ItemsScreenState(QObject* parent) : AccountScreenState(Selector::Follow, parent) {
    // The counts and emptiness change with the shown rows and with the account, so the body is
    // refreshed on both.
    connect(this, &ItemsScreenState::shownChanged, this, &ItemsScreenState::refreshBody);
    connect(this, &ItemsScreenState::accountChanged, this, &ItemsScreenState::refreshBody);
    connect(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited, this, [this](int seconds) {
        // A rate limit notice is shown only while this screen is reading.
        if (loading() || m_readingMore)
            setWaitingText(RateLimitNotifier::text(seconds));
    });
    connect(&DraftStore::instance(), &DraftStore::draftsChanged, this, &ItemsScreenState::reloadDrafts);
    connect(&DraftStore::instance(), &DraftStore::priceChanged, this,
            [this](const QString& clientId, qint64 itemId, qint64 price) {
                // A price change for another account is ignored.
                if (clientId == this->clientId())
                    m_model.patchPrice(itemId, price);
            });
}

QList<rules::ItemRow> ItemsScreenState::draftRows() const {
    QList<rules::ItemRow> rows;
    for (const QVariant& v : DraftStore::instance().drafts(clientId()))
        rows.append(rules::makeItemRow(v.toMap()));
    return rows;
}

int ItemsScreenState::draftCount() const {
    int count = 0;
    for (const rules::ItemRow& row : m_model.rows())
        count += row.draft ? 1 : 0;
    return count;
}

void ItemsScreenState::reloadDrafts(const QString& clientId) {
    // Changes for other accounts are ignored, as is any change while no account is chosen.
    if (clientId != this->clientId() || clientId.isEmpty())
        return;
    // Drafts come first; the marketplace's listings keep their order after them.
    QList<rules::ItemRow> rows = draftRows();
    for (const rules::ItemRow& row : m_model.rows())
        if (!row.draft)
            rows.append(row);
    // setRows empties the shown indexes, so filterItems has to follow or the list would look
    // empty.
    m_model.setRows(std::move(rows));
    filterItems();
    refreshBody();
}

bool ItemsScreenState::exportDrafts(const QUrl& file) {
    try {
        const DraftStore::Feed feed = DraftStore::instance().exportFeed(clientId(), file.toLocalFile());
        QString text = QStringLiteral("Черновики выгружены: ") + QFileInfo(file.toLocalFile()).fileName();
        if (!feed.needPublicPhotos.isEmpty()) {
            // Photos on this computer stay out of the file: the marketplace loads photos by address.
            QStringList titles;
            for (const QString& title : feed.needPublicPhotos)
                titles << QStringLiteral("«%1»").arg(title);
            text +=
                QStringLiteral(". Фото с компьютера в файл не попали; нужны фото по публичным адресам: ") +
                titles.join(QStringLiteral(", "));
            MessageBar::instance().show(text, messageColors::kError);
            // The export did happen, so the result is true even though the message uses the error
            // colour; false is returned only when the export throws.
            return true;
        }
        MessageBar::instance().show(text, messageColors::kSuccess);
        return true;
    } catch (...) {
        MessageBar::instance().show(currentErrorText(), messageColors::kError);
        return false;
    }
}

QStringList ItemsScreenState::statusTitles() const {
    QStringList titles;
    for (const StatusEntry& e : kStatusEntries)
        titles << QString::fromUtf8(e.title);
    return titles;
}

int ItemsScreenState::statusIndex() const {
    // Returns the filter's place in kStatusEntries; a code not in the list reads as the first
    // entry, all.
    for (size_t i = 0; i < kStatusEntries.size(); ++i) {
        if (m_statusFilter == QLatin1String(kStatusEntries[i].code))
            return int(i);
    }
    return 0;
}

void ItemsScreenState::start(const QVariantMap& args) {
    if (!beginStart())
        return;
    setLoading(true);
    resolveAndLoad(args.value(QStringLiteral("account")).toString());
}

void ItemsScreenState::accountSwitched() {
    // Pages still arriving for the previous account carry an older serial and are dropped; the
    // emptied model and the shownChanged signal reset the counts.
    ++m_loadSerial;
    m_model.setRows({});
    Q_EMIT shownChanged();
}

void ItemsScreenState::reload() {
    reloadAccount();
}

void ItemsScreenState::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    filterItems();
}

void ItemsScreenState::chooseStatus(int index) {
    // An index outside the drop-down resets the filter to all.
    if (index >= 0 && index < int(kStatusEntries.size()))
        _setStatusFilter(QString::fromLatin1(kStatusEntries[size_t(index)].code));
    else
        _setStatusFilter(QStringLiteral("all"));
}

void ItemsScreenState::_setStatusFilter(const QString& code) {
    // A repeated choice neither emits a signal nor filters again.
    if (code == m_statusFilter)
        return;
    m_statusFilter = code;
    Q_EMIT statusFilterChanged();
    filterItems();
}

void ItemsScreenState::filterItems() {
    m_model.setShown(rules::filterItems(m_model.rows(), m_searchText, m_statusFilter));
    Q_EMIT shownChanged();
}

void ItemsScreenState::setReadingMore(bool value) {
    if (value == m_readingMore)
        return;
    m_readingMore = value;
    Q_EMIT readingMoreChanged();
}

void ItemsScreenState::setWaitingText(const QString& text) {
    if (text == m_waitingText)
        return;
    m_waitingText = text;
    Q_EMIT waitingTextChanged();
}

QCoro::Task<> ItemsScreenState::_loadItems() {
    // guard(this) gives a pointer that turns null if the screen is destroyed during the load, and
    // every resumption checks it.
    QPointer<ItemsScreenState> self = guard(this);
    const int serial = ++m_loadSerial;
    setLoading(true);
    setError(std::nullopt);
    setWaitingText(QString());
    const QString account = clientId(); // the load's own, whatever the selector does next
    // first stays true until a page has been put in as the start of the list; the callbacks below
    // share it by reference.
    bool first = true;
    try {
        // A named operation: GCC 12 destroys a temporary made inside a co_await twice.
        const std::function<QCoro::Task<int>(Session)> fetch = [self, serial, &first](Session s) {
            // A rerun (after a refused token) reads from page 1 again: its first page replaces
            // what the refused attempt had shown.
            first = true;
            const std::function<void(const QVariantList&)> onPage = [self, serial,
                                                                     &first](const QVariantList& page) {
                // A page from a superseded load, or one that arrives after the screen is gone, is
                // dropped without touching the model.
                if (!self || serial != self->m_loadSerial)
                    return;
                // Each page is cached so that listingLookup::find can answer without another read.
                listingLookup::remember(self->clientId(), page);
                QList<rules::ItemRow> rows;
                rows.reserve(page.size());
                for (const QVariant& v : page)
                    rows.append(rules::makeItemRow(v.toMap()));
                if (first) {
                    // The list replaces what was held; the first cards show at once.
                    rows = self->draftRows() + rows;
                    self->m_model.setRows(std::move(rows));
                    first = false;
                    self->setReadingMore(true);
                    self->setLoading(false);
                } else {
                    self->m_model.appendRows(std::move(rows));
                }
                self->setWaitingText(QString());
                // Recomputes the shown indexes so that appended rows matching the search and
                // status appear.
                self->filterItems();
            };
            return avito::fetchItems(s.token, onPage);
        };
        const int count = co_await AccountSessions::instance().withSession<int>(account, fetch);
        // A newer load or an account switch took over while the pages were being read, so its
        // state is left alone.
        if (!self || serial != m_loadSerial)
            co_return;
        console::line(QStringLiteral("Загружено объявлений: %1").arg(count));
        // If no page came in at all, the list is just the account's drafts.
        if (first) {
            m_model.setRows(draftRows());
            filterItems();
        }
        setWaitingText(QString());
        setReadingMore(false);
        setLoading(false);
        refreshBody();
    } catch (...) {
        const QString error = currentErrorText();
        // A stale failure is dropped the same way as stale pages.
        if (!self || serial != m_loadSerial)
            co_return;
        console::line(QStringLiteral("Ошибка загрузки объявлений: ") + error);
        setWaitingText(QString());
        // The rows held so far stay; only the error, reading and loading states change.
        setError(error);
        setReadingMore(false);
        setLoading(false);
    }
}

QVariantMap ItemsScreenState::itemAt(int position) const {
    const rules::ItemRow* row = m_model.shownRow(position);
    return row ? row->item : QVariantMap();
}

QString ItemsScreenState::detailTitle(int position) const {
    const rules::ItemRow* row = m_model.shownRow(position);
    return row && !row->title.isEmpty() ? row->title : QStringLiteral("Объявление");
}

QStringList ItemsScreenState::detailLines(int position) const {
    const rules::ItemRow* row = m_model.shownRow(position);
    if (!row)
        return {};
    const QVariantMap& item = row->item;
    QStringList lines;
    lines << QStringLiteral("ID: ") + rules::plainNumber(item.value(QStringLiteral("id")));
    lines << QStringLiteral("Цена: ") +
                 rules::rublesOf(item.value(QStringLiteral("price")).toMap().value(QStringLiteral("value")));
    // The status in words, as its chip says it ("Активно"), never the marketplace's code.
    lines << QStringLiteral("Статус: ") + rules::statusChip(item.contains(QStringLiteral("status"))
                                                                ? row->status
                                                                : QStringLiteral("unknown"))
                                              .label;
    // The optional lines appear only when the listing has that key, in the order description,
    // category, location.
    if (item.contains(QStringLiteral("description")))
        lines << QStringLiteral("Описание: ") + item.value(QStringLiteral("description")).toString();
    if (item.contains(QStringLiteral("category")))
        lines << QStringLiteral("Категория: ") + row->categoryName;
    if (item.contains(QStringLiteral("location")))
        lines << QStringLiteral("Локация: ") +
                     item.value(QStringLiteral("location")).toMap().value(QStringLiteral("name")).toString();
    return lines;
}

bool ItemsScreenState::hasUrl(int position) const {
    return !itemAt(position).value(QStringLiteral("url")).toString().isEmpty();
}

void ItemsScreenState::openOnMarketplace(int position) {
    const QString url = itemAt(position).value(QStringLiteral("url")).toString();
    // An empty address does nothing, and a failed launch is reported in the message bar.
    if (!url.isEmpty() && !urlLauncher::open(url))
        MessageBar::instance().show(QStringLiteral("Не удалось открыть браузер"));
}

void ItemsScreenState::handleItemAction(const QString& action, int position) {
    const QVariantMap item = itemAt(position);
    // A position outside the shown list gives an empty map and no action.
    if (item.isEmpty())
        return;
    // Every screen opened below receives the whole listing and this screen's account.
    const QVariantMap args{{QStringLiteral("item"), item}, {QStringLiteral("account"), clientId()}};
    if (action == QLatin1String("delete")) {
        try {
            // Drafts are removed by their draftId, not by the listing id; a failure is shown in
            // the message bar.
            DraftStore::instance().remove(clientId(), item.value(QStringLiteral("draftId")).toString());
        } catch (...) {
            MessageBar::instance().show(currentErrorText(), messageColors::kError);
        }
        return;
    }
    if (action == QLatin1String("edit"))
        Router::instance().push(QStringLiteral("CreateItemScreen"), args);
    else if (action == QLatin1String("stats"))
        Router::instance().push(QStringLiteral("ItemStatsScreen"), args);
    else if (action == QLatin1String("promote"))
        Router::instance().push(QStringLiteral("PromotionScreen"), args);
}

void ItemsScreenState::createItem() {
    // A new listing has no item, so the editor gets only the account.
    Router::instance().push(QStringLiteral("CreateItemScreen"), {{QStringLiteral("account"), clientId()}});
}
