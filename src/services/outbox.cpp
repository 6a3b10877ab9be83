#include "outbox.h"

#include "core/avito/http.h"
#include "core/console.h"
#include "core/exception.h"
#include "store_service.h"

#include <QSet>

#include <functional>

namespace {

constexpr qint64 kMsPerSecond = 1000;

// The entries this run stored: their sends are in flight here and settled by their own bubble,
// never by the start-up settle (which would send a text that has not arrived yet a second time).
QSet<qint64>& ownEntries() {
    static QSet<qint64> ids;
    return ids;
}

} // namespace

namespace outbox {

QCoro::Task<avito::SendResult> sendTextOnce(Session s, QString chatId, QString text) {
    avito::SendResult result = co_await avito::sendTextMessageWithOutcome(s.token, s.userId, chatId, text);
    if (result.outcome == avito::SendOutcome::Failed && http::refusesToken(result.status))
        throw http::Refused(result.error, result.status);
    co_return result;
}

QCoro::Task<qint64> remember(QString clientId, QString chatId, QString text, qint64 createdSecs) {
    StoreService& service = StoreService::instance();
    LocalStore* store = service.store();
    const auto key = service.keyOf(clientId);
    if (!store || !key)
        co_return 0;
    try {
        const store::AccountKey account = *key;
        const QString noImage;
        const qint64 created = createdSecs * kMsPerSecond;
        const qint64 id = co_await store->enqueueOutgoing(account, chatId, text, noImage, created);
        ownEntries().insert(id);
        if (LocalStore* s = StoreService::instance().store())
            co_await s->setOutboxState(id, store::OutboxState::Sending);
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

void settle(qint64 id, avito::SendOutcome outcome) {
    LocalStore* store = StoreService::instance().store();
    if (id <= 0 || !store)
        return;
    if (outcome != avito::SendOutcome::Unknown)
        ownEntries().remove(id);
    const auto done = [](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            console::line(
                QStringLiteral(
                    "⚠️ Не удалось обновить локальную очередь: ") +
                currentErrorText());
        }
    };
    if (outcome == avito::SendOutcome::Unknown)
        done(store->setOutboxState(id, store::OutboxState::Unknown));
    else
        done(store->removeOutgoing(id));
}

QCoro::Task<int> settleLeftovers() {
    LocalStore* store = StoreService::instance().store();
    if (!store)
        co_return 0;
    QList<store::OutboxEntry> pending;
    try {
        pending = co_await store->pendingOutgoing();
    } catch (...) {
        console::line(
            QStringLiteral(
                "⚠️ Не удалось прочитать локальную очередь: ") +
            currentErrorText());
        co_return 0;
    }
    int sent = 0;
    for (const store::OutboxEntry& entry : std::as_const(pending)) {
        if (!entry.imagePath.isEmpty() || ownEntries().contains(entry.localId))
            continue; // pictures, and this run's own sends, are settled from their bubbles
        const QString chatId = entry.chatId;
        const QString text = entry.text;
        const qint64 after = entry.created / kMsPerSecond - kClockMarginSecs;
        try {
            // Whether it arrived is read first; only a text the history does not hold goes.
            const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> read =
                [chatId](Session s) { return avito::fetchMessages(s.token, s.userId, chatId); };
            const QList<avito::MessageObject> history =
                co_await AccountSessions::instance().withSession<QList<avito::MessageObject>>(
                    entry.account.clientId, read);
            avito::SendOutcome outcome = avito::SendOutcome::Sent;
            if (!avito::historyContainsSentText(history, text, after)) {
                const std::function<QCoro::Task<avito::SendResult>(Session)> post =
                    [chatId, text](Session s) { return sendTextOnce(std::move(s), chatId, text); };
                const avito::SendResult result =
                    co_await AccountSessions::instance().withSession<avito::SendResult>(
                        entry.account.clientId, post, AccountSessions::Effect::Once);
                outcome = result.outcome;
                if (outcome == avito::SendOutcome::Sent) {
                    ++sent;
                    console::line(QStringLiteral("✅ Отправлено сообщение из очереди в чат ") + chatId);
                }
            } else {
                console::line(QStringLiteral("✅ Сообщение из очереди уже доставлено в чат ") + chatId);
            }
            if (LocalStore* s = StoreService::instance().store()) {
                if (outcome == avito::SendOutcome::Sent)
                    co_await s->removeOutgoing(entry.localId);
                else if (outcome == avito::SendOutcome::Unknown)
                    co_await s->setOutboxState(entry.localId, store::OutboxState::Unknown);
                else
                    co_await s->setOutboxState(entry.localId, store::OutboxState::Failed);
            }
        } catch (...) {
            // Unreachable now: the entry stays for the next start.
            console::line(
                QStringLiteral(
                    "⚠️ Сообщение из очереди пока не отправлено: ") +
                currentErrorText());
        }
    }
    co_return sent;
}

} // namespace outbox
