/*
 * Runs the cross-account store search behind a text field and works out what the view should show.
 * Both setQuery and the store's opened signal go through schedule, which sets m_running and starts
 * at most one run per event-loop turn. run awaits the store's search; if the text changed
 * meanwhile, it starts itself again instead of showing the old answer. m_hits, m_answered and
 * m_failed are written only in run, and status derives the shown state from them, the current
 * query and whether a store is open.
 */
#include "store_search.h"

#include "core/console.h"
#include "core/exception.h"
#include "providers/router_provider.h"
#include "services/store_service.h"

#include <QPointer>
#include <QTimer>

StoreSearchState::StoreSearchState(QObject* parent) : QObject(parent) {
    // A store opened after the dialog: what is typed is looked up now.
    connect(&StoreService::instance(), &StoreService::opened, this, [this] {
        // Emitted here as well because schedule stays silent while a search is already running,
        // and the view must still leave the Unavailable state.
        Q_EMIT statusChanged();
        schedule();
    });
}

void StoreSearchState::setQuery(const QString& query) {
    // Writing back the same text neither notifies nor searches, so a view echoing its value causes
    // no extra search.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    schedule();
}

StoreSearchState::Status StoreSearchState::status() const {
    // Checks go in priority order: blank text is Idle even with no store, and a missing store or a
    // failed last search outranks any hits still in the model.
    if (m_query.trimmed().isEmpty())
        return Status::Idle;
    if (!StoreService::instance().store() || m_failed)
        return Status::Unavailable;
    if (m_hits.rowCount() > 0)
        return Status::Results;
    // With no hits, the state depends on whether the last answer was for exactly this text: with
    // "ab" typed and an answer held for "a", this is Searching; once run answers "ab" with
    // nothing, it is NoResults.
    return m_answered == m_query ? Status::NoResults : Status::Searching;
}

QString StoreSearchState::statusText() const {
    switch (status()) {
    case Status::Idle:
        return QStringLiteral("Имя покупателя, объявление или слова из переписки — во всех аккаунтах");
    case Status::Unavailable:
        return QStringLiteral("Поиск недоступен: локальное хранилище не открыто");
    case Status::Searching:
        return QStringLiteral("Ищем…");
    case Status::NoResults:
        return QStringLiteral("Ничего не найдено");
    case Status::Results:
        // No text for Results, because the hits list takes that place.
        break;
    }
    return {};
}

void StoreSearchState::schedule() {
    // The running (or about to run) search looks again for the latest text when it ends; the
    // keys of one turn of the event loop are asked as one text.
    if (m_running)
        return;
    // m_running stays set until run finishes with the current text, so later keystrokes are only
    // picked up by the comparison at the end of run.
    m_running = true;
    Q_EMIT statusChanged();
    // The zero-delay timer waits for the next event-loop turn; tied to this, it is dropped if the
    // object is destroyed first.
    QTimer::singleShot(0, this, [this] { run(); });
}

QCoro::Task<> StoreSearchState::run() {
    // After any await, the object may be gone; members are touched only while this still holds it.
    QPointer<StoreSearchState> self(this);
    const QString asked = m_query;
    LocalStore* store = StoreService::instance().store();
    // Blank text or no store: the model is emptied and m_answered is recorded without a search, so
    // status reads Idle or Unavailable.
    if (asked.trimmed().isEmpty() || !store) {
        m_running = false;
        m_hits.setRows({});
        m_answered = asked;
        Q_EMIT statusChanged();
        co_return;
    }
    QList<store::SearchHit> found;
    bool failed = false;
    try {
        found = co_await store->search(asked, kLimit);
    } catch (...) {
        console::line(QStringLiteral("❌ Ошибка поиска: ") + currentErrorText());
        failed = true;
    }
    if (!self)
        co_return;
    if (asked != m_query) {
        // Typed meanwhile: this answer is of an older text.
        run();
        co_return;
    }
    m_running = false;
    m_failed = failed;
    // One timestamp for the whole batch, so every row is formatted against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QList<SearchHitModel::Row> rows;
    rows.reserve(found.size());
    for (store::SearchHit& hit : found)
        rows.append(SearchHitModel::rowOf(std::move(hit), now));
    m_hits.setRows(std::move(rows));
    m_answered = asked;
    Q_EMIT statusChanged();
    // Sent after statusChanged, once the model already holds these hits.
    Q_EMIT answered(asked);
}

QVariantMap StoreSearchState::argsAt(int position) const {
    if (position < 0 || position >= m_hits.rows().size())
        return {};
    const store::SearchHit& hit = m_hits.rows()[position].hit;
    QVariantMap args{{QStringLiteral("chatId"), hit.chatId},
                     {QStringLiteral("account"), hit.account.clientId}};
    if (!hit.messageId.isEmpty())
        args.insert(QStringLiteral("messageId"), hit.messageId);
    return args;
}

void StoreSearchState::open(int position) {
    const QVariantMap args = argsAt(position);
    if (!args.isEmpty())
        Router::instance().push(QStringLiteral("ChatScreen"), args);
}
