#pragma once

#include "account_sessions.h"
#include "core/avito/messenger_api.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Text sends kept in the local store while they are on their way, so a send the program did
// not see through (closed, killed, or no clear answer) is settled at the next start: by reading
// the chat's history first, and going out once only when the history does not hold it.
namespace outbox {

// The peer's clock and this computer's may differ this much: a history is searched for a sent
// text from this long before the send began.
inline constexpr qint64 kClockMarginSecs = 120;

// While the marketplace cannot be reached, a chat's queue is tried again this often.
inline constexpr std::chrono::milliseconds kOfflineRetry = std::chrono::milliseconds(15000);

// One POST per message. A refusal of the token is thrown, so the session renews it and asks
// once more: the peer did not read a text it refused. Every other outcome is final.
QCoro::Task<avito::SendResult> sendTextOnce(Session s, QString chatId, QString text);

// Tells every list that the chat's last message is now the seller's: the peer's stored copy
// when it answered one, else the local one (the lists need its time and direction).
void publishSent(const QString& clientId, const QString& chatId, const avito::MessageObject& answered,
                 const avito::MessageObject& local);

// At start: what earlier runs left, handed to the queue (the history is read before each goes).
// Gives how many texts went out now.
QCoro::Task<int> settleLeftovers();

} // namespace outbox

// Every text the seller sends goes through here: stored first, then sent in the order it was
// written, one at a time per chat, so a text typed while another is on its way waits behind
// it ("В очереди"). A send that could not reach the marketplace at all stays queued and is
// tried again until the account is reachable; a send whose outcome is unclear is never sent
// again from here (the conversation reads its history, or the next start does).
class OutboxQueue : public QObject {
    Q_OBJECT
public:
    // Unknown: the request may have gone and no answer said so; only a history read settles it
    // (`resolve`), never a second send from here.
    enum class State { Queued, Sending, Failed, Unknown };

    struct Job {
        quint64 ticket = 0;
        qint64 storeId = 0; // its entry in the local store; 0 when none could be kept
        QString clientId;
        QString chatId;
        QString text;
        qint64 createdSecs = 0;
        State state = State::Queued;
        // An earlier run may have sent it: the chat's history is read before it goes.
        bool readFirst = false;
        QString error;        // Failed: why, as the seller reads it
        bool storing = false; // its store write has not answered yet; it waits for it
        bool offline = false; // its last try found no network
    };

    static OutboxQueue& instance();

    // Queues a text behind the chat's earlier ones and starts sending; gives its ticket.
    quint64 submit(const QString& clientId, const QString& chatId, const QString& text);
    // A failed text sent again (its stored entry kept); false when the ticket is not a failed one.
    bool retry(quint64 ticket);
    // What a history read found for a text of unknown outcome: there, it is done; absent, it
    // failed and waits for the seller (after a restart too), never sent again by itself.
    void resolve(quint64 ticket, bool arrived);
    // The chat's texts not yet sent, oldest first: queued, on the way, or failed.
    QList<Job> jobsOf(const QString& clientId, const QString& chatId) const;
    std::optional<Job> job(quint64 ticket) const;

    // Takes over a text an earlier run left in the store; false when it is already here.
    // A failed one waits for the seller's retry; any other is read back and sent when absent.
    bool adopt(qint64 storeId, const QString& clientId, const QString& chatId, const QString& text,
               qint64 createdSecs, bool failed);
    // Tries every queued chat now and waits for those runs; gives how many texts went out.
    QCoro::Task<int> flush();

    // Forgets this run's jobs (tests start each case empty).
    void clearForTests();

Q_SIGNALS:
    // Queued <-> sending.
    void stateChanged(quint64 ticket, OutboxQueue::State state);
    // The send ended with an outcome the seller should see; the ticket is gone from the queue
    // unless the outcome is Failed (it waits for a retry) or Unknown (it waits for `resolve`).
    void finished(quint64 ticket, const avito::SendResult& result);
    // A chat's run of sends stopped (all sent, or waiting for the network).
    void drainEnded(const QString& key);

private:
    // What one attempt came to, and whether a request went for it (a text an earlier run left
    // may turn out to be in the history already).
    struct Attempt {
        avito::SendResult result;
        bool posted = false;
    };

    explicit OutboxQueue(QObject* parent = nullptr);
    // The store was emptied: the texts still held here are stored again.
    QCoro::Task<> _restore();

    static QString chatKey(const QString& clientId, const QString& chatId);
    quint64 add(Job job);
    // Drops a job from the queue and its chat's order.
    void forget(quint64 ticket);
    void setState(Job& job, State state);
    void retryLater(const QString& key);
    // Sends the chat's queued texts in order until one cannot reach the marketplace; gives how
    // many went out.
    QCoro::Task<int> _drain(QString key);
    QCoro::Task<Attempt> _sendOne(Job job);
    QCoro::Task<> _storeThenDrain(quint64 ticket);
    // Stores the text before its request goes; gives its entry (0: no store this run).
    QCoro::Task<qint64> _remember(Job job);

    quint64 m_nextTicket = 1;
    QHash<quint64, Job> m_jobs;
    QHash<QString, QList<quint64>> m_order; // chat -> its tickets, oldest first
    QSet<QString> m_running;
    QSet<QString> m_retryScheduled;
    QSet<qint64> m_ownStoreIds; // entries this run stored: never taken over as leftovers
};
