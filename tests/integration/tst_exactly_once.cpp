// Writes against a peer made hostile: it refuses the token a write was made with, answers late,
// fails after acting, never answers, or closes the connection once it has read the body. A
// write that must happen once reaches it at most once per action, and one that may be
// repeated goes again only when its own request was refused.
#include "accounts_fixture.h"
#include "core/avito/items_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "platform/account_vault.h"
#include "scratch_store.h"
#include "services/outbox.h"
#include "services/store_service.h"

#include <QTimer>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
// Мария's first listing (active) and a service her wallet can pay for.
constexpr qint64 kItem = 1001000;
const QString kSlug = QStringLiteral("highlight");

enum class Fault { OwnRefused, OtherRefused, MarginCrossed, Success, ServerError, Timeout, ClosedAfterBody };

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestExactlyOnce : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    QDateTime m_now;

    int requestsTo(const QString& method, const QString& path) {
        int n = 0;
        for (const auto& r : f->sandbox.requests())
            n += r.method == method && r.path.startsWith(path) ? 1 : 0;
        return n;
    }

    QCoro::Task<QString> purchase() {
        const std::function<QCoro::Task<avito::PurchaseResult>(Session)> apply = [](Session s) {
            return avito::applyPromotion(s.token, kItem, kSlug);
        };
        try {
            const avito::PurchaseResult r = co_await f->sessions->withSession<avito::PurchaseResult>(
                kMaria, apply, AccountSessions::Effect::Once);
            switch (r.outcome) {
            case avito::PurchaseOutcome::Applied:
                co_return QStringLiteral("done");
            case avito::PurchaseOutcome::Unknown:
                co_return QStringLiteral("unknown");
            case avito::PurchaseOutcome::Failed:
                break;
            }
        } catch (const Exception&) {
        }
        co_return QStringLiteral("failed");
    }

    QCoro::Task<QString> setPrice() {
        const std::function<QCoro::Task<bool>(Session)> update = [](Session s) -> QCoro::Task<bool> {
            co_await avito::updatePrice(s.token, kItem, 777);
            co_return true;
        };
        try {
            co_await f->sessions->withSession<bool>(kMaria, update, AccountSessions::Effect::Repeatable);
            co_return QStringLiteral("done");
        } catch (const Exception&) {
        }
        co_return QStringLiteral("failed");
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QUILLO_TIME_SCALE"))
            timing::setScale(0.01);
    }
    void init() {
        f = std::make_unique<AccountsFixture>();
        AccountRecord r;
        r[accountKey::clientId] = json::toJson(kMaria);
        r[accountKey::clientSecret] = json::toJson(f->seller(kMaria).clientSecret);
        syncWait(writeSavedAccounts(encodeAccounts({r})));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_VERIFY(f->monitor->isIdle());
        m_now = QDateTime::currentDateTimeUtc();
        f->sessions->setClock([this] { return m_now; });
        syncWait(f->sessions->authorize(kMaria));
        f->sandbox.clearRequests();
    }
    void cleanup() { f.reset(); }

    // A text whose send an earlier run did not see through (closed mid-send, or no clear
    // answer) is settled at the next start by the chat's history: it goes out once when the
    // history does not hold it, never when it does, and stays queued while the peer cannot be
    // reached.
    void unsettledSendIsSettledAfterARestart_data() {
        QTest::addColumn<bool>("arrived");             // the first run's request reached the peer
        QTest::addColumn<bool>("unreachable");         // the peer cannot be reached at the next start
        QTest::addColumn<int>("posts");                // send requests the next start makes
        QTest::addColumn<store::OutboxState>("state"); // as the first run left it
        QTest::newRow("never arrived") << false << false << 1 << store::OutboxState::Unknown;
        QTest::newRow("arrived, answer lost") << true << false << 0 << store::OutboxState::Unknown;
        QTest::newRow("peer unreachable") << false << true << 0 << store::OutboxState::Unknown;
        QTest::newRow("typed offline") << false << false << 1 << store::OutboxState::Queued;
        QTest::newRow("typed offline, still offline") << false << true << 0 << store::OutboxState::Queued;
    }
    void unsettledSendIsSettledAfterARestart() {
        QFETCH(bool, arrived);
        QFETCH(bool, unreachable);
        QFETCH(int, posts);
        QFETCH(store::OutboxState, state);
        OutboxQueue::instance().clearForTests();
        ScratchStore scratch;
        StoreService& local = StoreService::instance();
        const QString chatId = f->sandbox.addBuyerMessage(kMaria, 2, "Можно посмотреть сегодня?")
                                   .value("chat_id")
                                   .toVariant()
                                   .toString();
        const QString text = QStringLiteral("Да, приезжайте к 18:00 🙂");
        const store::AccountKey account{kMaria,
                                        QString::number(f->seller(kMaria).profile.value("id").toInteger())};
        const auto sendsTo = [&] {
            int n = 0;
            for (const auto& r : f->sandbox.requests())
                n += r.method == "POST" && r.path.contains(chatId) && r.path.endsWith("/messages");
            return n;
        };

        // The first run: stored, then (perhaps) sent, then gone before the answer was read.
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        const qint64 created = QDateTime::currentMSecsSinceEpoch();
        const qint64 id = syncWait(local.store()->enqueueOutgoing(account, chatId, text, QString(), created));
        syncWait(local.store()->setOutboxState(id, state));
        if (arrived) {
            const std::function<QCoro::Task<avito::SendResult>(Session)> post = [chatId, text](Session s) {
                return avito::sendTextMessageWithOutcome(s.token, s.userId, chatId, text);
            };
            QCOMPARE(syncWait(f->sessions->withSession<avito::SendResult>(kMaria, post)).outcome,
                     avito::SendOutcome::Sent);
        }
        scratch.close();

        // The next start.
        f->freshSessions();
        f->sandbox.clearRequests();
        SandboxServer::Override lost;
        lost.drop = true;
        if (unreachable) {
            f->sandbox.setOverride("GET", "/*", lost);
            f->sandbox.setOverride("POST", "/*", lost);
        }
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Opened);
        QCOMPARE(syncWait(outbox::settleLeftovers()), posts);
        QCOMPARE(sendsTo(), posts);
        const QList<store::OutboxEntry> left = syncWait(local.store()->pendingOutgoing());
        QCOMPARE(left.size(), unreachable ? 1 : 0);

        // Back online, a queued text goes once; nothing goes twice.
        f->sandbox.clearOverrides();
        f->freshSessions();
        syncWait(outbox::settleLeftovers());
        syncWait(outbox::settleLeftovers());
        QCOMPARE(sendsTo(), unreachable ? 1 : posts);
        int copies = 0;
        const std::function<QCoro::Task<QList<avito::MessageObject>>(Session)> read = [chatId](Session s) {
            return avito::fetchMessages(s.token, s.userId, chatId);
        };
        for (const avito::MessageObject& m :
             syncWait(f->sessions->withSession<QList<avito::MessageObject>>(kMaria, read)))
            if (const boost::json::value* content = m.if_contains("content"); content && content->is_object())
                copies += json::stringAt(content->get_object(), "text").value_or(QString()) == text;
        QCOMPARE(copies, 1);
    }

    // A text the marketplace refused in an earlier run is shown failed in its chat after the
    // next start and goes only when the seller asks again.
    void failedLeftoverWaitsForTheSeller() {
        OutboxQueue& queue = OutboxQueue::instance();
        queue.clearForTests();
        ScratchStore scratch;
        StoreService& local = StoreService::instance();
        const QString chatId =
            f->sandbox.addBuyerMessage(kMaria, 3, "Торг уместен?").value("chat_id").toVariant().toString();
        const store::AccountKey account{kMaria,
                                        QString::number(f->seller(kMaria).profile.value("id").toInteger())};
        QCOMPARE(scratch.open(), LocalStore::OpenStatus::Created);
        const qint64 id = syncWait(
            local.store()->enqueueOutgoing(account, chatId, QStringLiteral("Нет, цена окончательная"),
                                           QString(), QDateTime::currentMSecsSinceEpoch()));
        syncWait(local.store()->setOutboxState(id, store::OutboxState::Failed));
        f->sandbox.clearRequests();

        QCOMPARE(syncWait(outbox::settleLeftovers()), 0);
        QCOMPARE(f->sandbox.requests().size(), 0);
        const QList<OutboxQueue::Job> shown = queue.jobsOf(kMaria, chatId);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].state, OutboxQueue::State::Failed);
        // Taken over once however often the start-up settle runs.
        QCOMPARE(syncWait(outbox::settleLeftovers()), 0);
        QCOMPARE(queue.jobsOf(kMaria, chatId).size(), 1);

        QSignalSpy finished(&queue, &OutboxQueue::finished);
        QVERIFY(queue.retry(shown[0].ticket));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].value<avito::SendResult>().outcome, avito::SendOutcome::Sent);
        QVERIFY(queue.jobsOf(kMaria, chatId).isEmpty());
        QTRY_VERIFY(syncWait(local.store()->unsentOutgoing(true)).isEmpty());
        int posts = 0;
        for (const auto& r : f->sandbox.requests())
            posts += r.method == "POST" && r.path.endsWith(chatId + "/messages");
        QCOMPARE(posts, 1);
    }

    void writeReachesThePeer_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("once");
        QTest::addColumn<int>("sent");        // write requests that reached the peer
        QTest::addColumn<QString>("outcome"); // as the caller learns it
        const struct {
            const char* name;
            Fault fault;
            int sent;
            const char* onceOutcome;
            const char* repeatableOutcome;
        } rows[] = {
            // The peer refused the write itself unread: asked again with a new token.
            {"own request refused", Fault::OwnRefused, 2, "done", "done"},
            // Another request's refusal renews the session; the write that went through stays done.
            {"another request refused", Fault::OtherRefused, 1, "done", "done"},
            {"renewal margin crossed", Fault::MarginCrossed, 1, "done", "done"},
            {"success", Fault::Success, 1, "done", "done"},
            // The peer may have acted: a purchase is unknown, never retried.
            {"5xx after sending", Fault::ServerError, 1, "unknown", "failed"},
            {"timeout after sending", Fault::Timeout, 1, "unknown", "failed"},
            {"closed after the body", Fault::ClosedAfterBody, 1, "unknown", "failed"},
        };
        for (const auto& row : rows) {
            QTest::addRow("%s, once", row.name) << row.fault << true << row.sent << QString(row.onceOutcome);
            QTest::addRow("%s, repeatable", row.name)
                << row.fault << false << row.sent << QString(row.repeatableOutcome);
        }
    }
    void writeReachesThePeer() {
        QFETCH(Fault, fault);
        QFETCH(bool, once);
        QFETCH(int, sent);
        QFETCH(QString, outcome);
        const QString method = once ? QStringLiteral("PUT") : QStringLiteral("POST");
        const QString path = once ? QStringLiteral("/core/v2/items/%1/vas").arg(kItem)
                                  : QStringLiteral("/core/v1/items/%1/update_price").arg(kItem);

        SandboxServer::Override o;
        o.times = 1;
        switch (fault) {
        case Fault::OwnRefused:
            o.revoke = SandboxServer::Override::Revoke::Before;
            break;
        case Fault::OtherRefused:
            // Carried out, then the token is revoked and the answer comes late.
            o.act = true;
            o.revoke = SandboxServer::Override::Revoke::After;
            o.delayMs = 600;
            break;
        case Fault::MarginCrossed:
            o.act = true;
            o.delayMs = 400;
            break;
        case Fault::Success:
            break;
        case Fault::ServerError:
            o.act = true;
            o.status = 502;
            o.body = R"({"error":{"code":502,"message":"Bad gateway"}})";
            break;
        case Fault::Timeout:
            o.act = true;
            o.stall = true;
            break;
        case Fault::ClosedAfterBody:
            o.act = true;
            o.drop = true;
            break;
        }
        if (fault != Fault::Success)
            f->sandbox.setOverride(method, path, o);

        // Meanwhile: another request with the same token (as the monitor's poll), or the
        // clock passing the renewal margin.
        std::optional<QCoro::Task<double>> other;
        // Bound to this row: a row over before 200 ms takes its timer with it (the lambda holds
        // this row's locals by reference).
        QObject row;
        QTimer::singleShot(200, &row, [&] {
            if (fault == Fault::OtherRefused) {
                const std::function<QCoro::Task<double>(Session)> balance = [](Session s) {
                    return avito::fetchBalance(s.token, s.userId);
                };
                other = f->sessions->withSession<double>(kMaria, balance);
            } else if (fault == Fault::MarginCrossed) {
                m_now = m_now.addSecs(AccountSessions::kTokenLifetimeSecs);
            }
        });
        const QString got = syncWait(once ? purchase() : setPrice());
        QCOMPARE(got, outcome);
        if (other) {
            // The other request was renewed and made again on its own.
            QVERIFY(syncWait(std::move(*other)) > 0);
        }
        QCOMPARE(requestsTo(method, path), sent);
        if (once)
            QCOMPARE(f->sandbox.purchases(kMaria).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestExactlyOnce)
#include "tst_exactly_once.moc"
