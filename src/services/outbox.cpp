/*
 * Keeps every outgoing text in a per-chat queue, stores it in the local store before it is sent,
 * and sends each chat's texts one at a time in order. `submit` and `adopt` add jobs, and `_drain`
 * sends them through `_sendOne` and then settles each outcome in the store before it emits
 * `finished`. `m_running` makes sure only one drain runs per chat. `m_ownStoreIds` keeps this
 * run's store entries apart from those an earlier run left, which `settleLeftovers` hands over at
 * start. Emptying the store triggers `_restore`, which writes the held jobs to it again.
 */
#include "outbox.h"

#include "chat_events.h"
#include "core/avito/http.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/message_records.h"
#include "core/timing.h"
#include "store_service.h"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <functional>

namespace {

constexpr qint64 kMsPerSecond = 1000;

// Maps the queue's states onto the store's states one to one; the return after the switch covers
// values outside the enum and gives Queued.
store::OutboxState storedState(OutboxQueue::State state) {
    switch (state) {
    case OutboxQueue::State::Queued:
        return store::OutboxState::Queued;
    case OutboxQueue::State::Sending:
        return store::OutboxState::Sending;
    case OutboxQueue::State::Failed:
        return store::OutboxState::Failed;
    case OutboxQueue::State::Unknown:
        return store::OutboxState::Unknown;
    }
    return store::OutboxState::Queued;
}

} // namespace

namespace outbox {

void publishSent(const QString& clientId, const QString& chatId, const avito::MessageObject& answered,
                 const avito::MessageObject& local) {
    // Starts from the peer's answer and fills only the keys it lacks from the local copy.
    // Direction is then forced to "out" whatever either copy said.
    avito::MessageObject last = answered;
    for (const char* key : {"created", "direction", "type", "content"}) {
        if (!last.contains(key) && local.contains(key))
            last[key] = local.at(key);
    }
    last["direction"] = "out";
    ChatEvents::instance().publishSent(clientId, chatId, last);
}

QCoro::Task<avito::SendResult> sendTextOnce(Session s, QString chatId, QString text) {
    avito::SendResult result = co_await avito::sendTextMessageWithOutcome(s.token, s.userId, chatId, text);
    // Only a Failed outcome whose status refuses the token becomes an exception. Every other
    // result, Unknown and offline ones included, is returned as it is.
    if (result.outcome == avito::SendOutcome::Failed && http::refusesToken(result.status))
        throw http::Refused(result.error, result.status);
    co_return result;
}

QCoro::Task<int> settleLeftovers() {
    LocalStore* store = StoreService::instance().store();
    // With no store open there is nothing to settle, so nothing is sent.
    if (!store)
        co_return 0;
    QList<store::OutboxEntry> left;
    try {
        // Any read failure is logged and gives 0, so start-up goes on.
        left = co_await store->unsentOutgoing(true);
    } catch (...) {
        console::line(
            QStringLiteral(
                "⚠️ Не удалось прочитать локальную очередь: ") +
            currentErrorText());
        co_return 0;
    }
    OutboxQueue& queue = OutboxQueue::instance();
    for (const store::OutboxEntry& entry : std::as_const(left)) {
        if (!entry.imagePath.isEmpty())
            continue; // pictures are not kept for a later run
        // The store keeps milliseconds and the queue keeps seconds: 90500 ms becomes 90 s. Entries
        // stored as Failed are adopted as Failed and wait for the seller.
        queue.adopt(entry.localId, entry.account.clientId, entry.chatId, entry.text,
                    entry.created / kMsPerSecond, entry.state == store::OutboxState::Failed);
    }
    const int sent = co_await queue.flush();
    co_return sent;
}

} // namespace outbox

OutboxQueue::OutboxQueue(QObject* parent) : QObject(parent) {
    // Runs `_restore` every time the store reports it was cleared.
    connect(&StoreService::instance(), &StoreService::cleared, this, [this] { _restore(); });
}

QCoro::Task<> OutboxQueue::_restore() {
    // Iterates over a snapshot of tickets, because jobs can be forgotten while each `_remember` is
    // awaited. The job is looked up again after the await for the same reason.
    const QList<quint64> tickets = m_jobs.keys();
    for (const quint64 ticket : tickets) {
        const auto it = m_jobs.constFind(ticket);
        // Jobs without an entry are not written again.
        if (it == m_jobs.constEnd() || it->storeId <= 0)
            continue;
        const Job job = *it;
        const qint64 storeId = co_await _remember(job);
        if (const auto again = m_jobs.find(ticket); again != m_jobs.end()) {
            // Any non-positive answer is kept as -1, so the job counts as having no entry and
            // later store writes skip it.
            again->storeId = storeId > 0 ? storeId : -1;
            // A job being sent has its state written by its own drain. For the others, setState
            // writes their current state onto the new entry.
            if (storeId > 0 && again->state != State::Sending)
                setState(*again, again->state);
        }
    }
}

OutboxQueue& OutboxQueue::instance() {
    static OutboxQueue queue;
    return queue;
}

QString OutboxQueue::chatKey(const QString& clientId, const QString& chatId) {
    // The newline separator keeps clientId "a" with chatId "bc" apart from "ab" with "c", as long
    // as neither id holds a newline.
    return clientId + QLatin1Char('\n') + chatId;
}

quint64 OutboxQueue::add(Job job) {
    // Tickets only grow, so a ticket is never reused during a run. A chat's order list is the
    // order in which tickets were added.
    job.ticket = m_nextTicket++;
    const QString key = chatKey(job.clientId, job.chatId);
    m_order[key].append(job.ticket);
    const quint64 ticket = job.ticket;
    m_jobs.insert(ticket, std::move(job));
    return ticket;
}

quint64 OutboxQueue::submit(const QString& clientId, const QString& chatId, const QString& text) {
    Job job;
    job.clientId = clientId;
    job.chatId = chatId;
    job.text = text;
    job.createdSecs = QDateTime::currentSecsSinceEpoch();
    // `storing` keeps `_drain` from sending this text, and every later queued one in the chat,
    // until its store write answers.
    job.storing = true;
    const quint64 ticket = add(std::move(job));
    // Not awaited. The ticket is returned at once while storing and sending go on.
    _storeThenDrain(ticket);
    return ticket;
}

QCoro::Task<> OutboxQueue::_storeThenDrain(quint64 ticket) {
    // Stored at once, before its request goes and whatever waits ahead of it: a text this run
    // does not see through is settled at the next start.
    const Job toStore = m_jobs.value(ticket);
    const qint64 storeId = co_await _remember(toStore);
    const auto it = m_jobs.find(ticket);
    if (it == m_jobs.end())
        co_return;
    // Any non-positive answer becomes -1: the job is sent without a store entry.
    it->storeId = storeId > 0 ? storeId : -1;
    it->storing = false;
    _drain(chatKey(it->clientId, it->chatId));
}

bool OutboxQueue::retry(quint64 ticket) {
    auto it = m_jobs.find(ticket);
    if (it == m_jobs.end() || it->state != State::Failed)
        return false;
    it->error.clear();
    it->offline = false;
    // Behind whatever the chat holds now: the seller chose to send it again at this point.
    const QString key = chatKey(it->clientId, it->chatId);
    // Removing the ticket and appending it again moves it to the end of its chat's order.
    m_order[key].removeOne(ticket);
    m_order[key].append(ticket);
    // The error and the offline mark are cleared first, so the new try starts as a fresh queued
    // send.
    setState(*it, State::Queued);
    _drain(key);
    return true;
}

void OutboxQueue::resolve(quint64 ticket, bool arrived) {
    auto it = m_jobs.find(ticket);
    // Only Unknown jobs can be resolved. Any other state, or a missing ticket, is ignored.
    if (it == m_jobs.end() || it->state != State::Unknown)
        return;
    if (!arrived) {
        // Setting the job to Failed also writes Failed to its store entry. It then waits for
        // `retry`, across a restart as well.
        it->error.clear();
        setState(*it, State::Failed);
        return;
    }
    // Once the text is found, its store entry is removed and the job leaves the queue. No
    // `finished` signal is emitted here.
    if (const qint64 storeId = it->storeId; storeId > 0)
        StoreService::instance().write([storeId](LocalStore& s) { return s.removeOutgoing(storeId); },
                                       QStringLiteral("очередь"));
    forget(ticket);
}

void OutboxQueue::forget(quint64 ticket) {
    const auto it = m_jobs.constFind(ticket);
    if (it == m_jobs.constEnd())
        return;
    const QString key = chatKey(it->clientId, it->chatId);
    m_jobs.erase(it);
    m_order[key].removeOne(ticket);
    // Empty order lists are dropped, so `flush` only walks chats that still hold jobs.
    if (m_order[key].isEmpty())
        m_order.remove(key);
}

QList<OutboxQueue::Job> OutboxQueue::jobsOf(const QString& clientId, const QString& chatId) const {
    QList<Job> out;
    for (quint64 ticket : m_order.value(chatKey(clientId, chatId)))
        out.append(m_jobs.value(ticket));
    return out;
}

std::optional<OutboxQueue::Job> OutboxQueue::job(quint64 ticket) const {
    const auto it = m_jobs.constFind(ticket);
    if (it == m_jobs.constEnd())
        return std::nullopt;
    return *it;
}

bool OutboxQueue::adopt(qint64 storeId, const QString& clientId, const QString& chatId, const QString& text,
                        qint64 createdSecs, bool failed) {
    // This run's own entries are settled by their own sends (a text whose outcome is unclear
    // is read back by its conversation, never sent again from here).
    if (storeId <= 0 || m_ownStoreIds.contains(storeId))
        return false;
    for (const Job& j : std::as_const(m_jobs)) {
        if (j.storeId == storeId)
            return false;
    }
    Job job;
    job.storeId = storeId;
    job.clientId = clientId;
    job.chatId = chatId;
    job.text = text;
    job.createdSecs = createdSecs;
    // `readFirst` makes `_sendOne` check the chat's history before posting.
    job.readFirst = true;
    job.state = failed ? State::Failed : State::Queued;
    add(std::move(job));
    return true;
}

QCoro::Task<int> OutboxQueue::flush() {
    int sent = 0;
    // Works on a snapshot of the chat keys, because drains add and forget jobs while they run.
    const QStringList keys = m_order.keys();
    for (const QString& key : keys) {
        // A run already under way (a retry's timer) is waited for, then the chat is tried again.
        while (m_running.contains(key))
            co_await qCoro(this, &OutboxQueue::drainEnded);
        sent += co_await _drain(key);
    }
    co_return sent;
}

void OutboxQueue::clearForTests() {
    m_jobs.clear();
    m_order.clear();
    m_ownStoreIds.clear();
}

void OutboxQueue::setState(Job& job, State state) {
    job.state = state;
    // The store write is started and not awaited, and happens only when the job has an entry. The
    // signal is emitted in every case.
    if (const qint64 storeId = job.storeId; storeId > 0)
        StoreService::instance().write([storeId, stored = storedState(state)](
                                           LocalStore& s) { return s.setOutboxState(storeId, stored); },
                                       QStringLiteral("очередь"));
    Q_EMIT stateChanged(job.ticket, state);
}

void OutboxQueue::retryLater(const QString& key) {
    // Only one retry timer is set per chat at a time; further calls before it fires do nothing.
    if (m_retryScheduled.contains(key))
        return;
    m_retryScheduled.insert(key);
    QTimer::singleShot(timing::scaledMs(outbox::kOfflineRetry), this, [this, key] {
        m_retryScheduled.remove(key);
        _drain(key);
    });
}

QCoro::Task<qint64> OutboxQueue::_remember(Job job) {
    StoreService& service = StoreService::instance();
    LocalStore* store = service.store();
    const auto key = service.keyOf(job.clientId);
    // Gives 0 when there is no store or no account key for the client, so the job is sent without
    // an entry.
    if (!store || !key)
        co_return 0;
    try {
        const store::AccountKey account = *key;
        const QString noImage;
        const qint64 created = job.createdSecs * kMsPerSecond;
        const qint64 id = co_await store->enqueueOutgoing(account, job.chatId, job.text, noImage, created);
        // The id is recorded so that `adopt` never takes this entry over as a leftover.
        m_ownStoreIds.insert(id);
        co_return id;
    } catch (...) {
        // The send goes on without it: a store failure must not keep a message back.
        console::line(
            QStringLiteral(
                "⚠️ Не удалось сохранить отправку локально: ") +
            currentErrorText());
        co_return 0;
    }
}

QCoro::Task<int> OutboxQueue::_drain(QString key) {
    // A second drain of a chat that is already running gives 0 at once. The running drain sends
    // whatever has been queued.
    if (m_running.contains(key))
        co_return 0;
    m_running.insert(key);
    int sent = 0;
    for (;;) {
        quint64 ticket = 0;
        // Picks the first Queued ticket in the chat's order. Failed and Unknown jobs are skipped
        // and do not hold back the ones behind them.
        for (quint64 t : m_order.value(key)) {
            if (m_jobs.value(t).state == State::Queued) {
                ticket = t;
                break;
            }
        }
        // Not stored yet: the store's answer starts the chat's run again.
        if (!ticket || m_jobs.value(ticket).storing)
            break;
        auto it = m_jobs.find(ticket);
        // A text waiting for the network stays "В очереди" while the network is tried again.
        if (!it->offline)
            setState(*it, State::Sending);
        const Job job = *it;
        const Attempt attempt = co_await _sendOne(job);
        // Looked up again after the await: the job may have been forgotten, and the hash may have
        // changed. If it is gone, the loop picks the next queued text.
        it = m_jobs.find(ticket);
        if (it == m_jobs.end())
            continue;
        const avito::SendResult& result = attempt.result;
        if (result.offline) {
            // Nothing reached the marketplace: it waits, in its place, for the next try.
            it->offline = true;
            setState(*it, State::Queued);
            console::line(QStringLiteral("⏳ Нет связи, сообщение ждёт в очереди: ") + job.chatId);
            // An offline result ends this run. The retry timer starts the chat again later, and
            // texts behind this one wait in order.
            retryLater(key);
            break;
        }
        it->offline = false;
        LocalStore* store = StoreService::instance().store();
        // Read again: an emptied store may have given the text a new entry meanwhile.
        const qint64 storeId = it->storeId;
        const bool kept = store && storeId > 0;
        switch (result.outcome) {
        case avito::SendOutcome::Sent:
            // When the history already held the text, nothing was posted. It is then not counted
            // and nothing is published, but it is still treated as sent.
            if (attempt.posted) {
                ++sent;
                outbox::publishSent(
                    job.clientId, job.chatId, result.message,
                    rules::localSentMessage(job.text, QDateTime::currentSecsSinceEpoch(), QString()));
            }
            if (job.readFirst)
                console::line((attempt.posted
                                   ? QStringLiteral("✅ Отправлено сообщение из очереди в чат ")
                                   : QStringLiteral("✅ Сообщение из очереди уже доставлено в чат ")) +
                              job.chatId);
            break;
        case avito::SendOutcome::Unknown:
            // Assigned directly rather than through setState: the store entry is set to Unknown by
            // the awaited write below, and no stateChanged is emitted.
            it->state = State::Unknown;
            break;
        case avito::SendOutcome::Failed:
            it->error = result.error;
            setState(*it, State::Failed);
            break;
        }
        if (result.outcome != avito::SendOutcome::Sent) {
            console::line(QStringLiteral(
                "Ошибка отправки сообщения: Exception: Не удалось отправить сообщение через API"));
            if (!result.error.isEmpty())
                console::line(QStringLiteral("Причина: ") + result.error);
        }
        // Settled in the store before anyone is told: a sent text is gone from it; an unknown
        // one stays as unknown, for the history to settle, never for a second send.
        try {
            // Entries are removed for Sent and set to Unknown for Unknown. Failed was already
            // written by setState.
            if (kept && result.outcome == avito::SendOutcome::Sent)
                co_await store->removeOutgoing(storeId);
            else if (kept && result.outcome == avito::SendOutcome::Unknown)
                co_await store->setOutboxState(storeId, store::OutboxState::Unknown);
        } catch (...) {
            // A store failure is only logged. The outcome is still reported and the drain goes on.
            console::line(
                QStringLiteral(
                    "⚠️ Не удалось обновить локальную очередь: ") +
                currentErrorText());
        }
        if (result.outcome == avito::SendOutcome::Sent)
            forget(ticket);
        // Emitted for every outcome that is not offline. The drain then moves on to the chat's
        // next queued text.
        Q_EMIT finished(ticket, result);
    }
    m_running.remove(key);
    // Emitted when the chat has no sendable queued text left, when its first queued text is still
    // being stored, or when it is waiting for the network.
    Q_EMIT drainEnded(key);
    co_return sent;
}

QCoro::Task<OutboxQueue::Attempt> OutboxQueue::_sendOne(Job job) {
    // Copied out so that the lambdas capture plain strings and not the job.
    const QString chatId = job.chatId;
    const QString text = job.text;
    Attempt attempt;
    try {
        if (job.readFirst) {
            // Whether an earlier run's text arrived is read first; only one the history does
            // not hold goes.
            const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> read =
                [chatId](Session s) { return avito::fetchMessages(s.token, s.userId, chatId); };
            const QList<avito::MessageObject> history =
                co_await AccountSessions::instance().withSession<QList<avito::MessageObject>>(job.clientId,
                                                                                              read);
            // The history is searched from `kClockMarginSecs` before the text was created, so a
            // clock gap of up to that much still finds it.
            if (avito::historyContainsSentText(history, text, job.createdSecs - outbox::kClockMarginSecs)) {
                attempt.result.outcome = avito::SendOutcome::Sent;
                co_return attempt;
            }
        }
        const std::function<QCoro::Task<avito::SendResult>(Session)> post = [chatId, text](Session s) {
            return outbox::sendTextOnce(std::move(s), chatId, text);
        };
        attempt.result = co_await AccountSessions::instance().withSession<avito::SendResult>(
            job.clientId, post, AccountSessions::Effect::Once);
        attempt.posted = attempt.result.outcome == avito::SendOutcome::Sent;
    } catch (...) {
        // No session (or no history): nothing went out. Unreachable, it waits for the network.
        attempt.posted = false;
        attempt.result.outcome = avito::SendOutcome::Failed;
        attempt.result.error = currentErrorText();
        // Only a transport error marks the attempt offline, which keeps it queued. Any other
        // exception becomes a plain Failed outcome.
        attempt.result.offline = http::caughtTransportError();
    }
    co_return attempt;
}
