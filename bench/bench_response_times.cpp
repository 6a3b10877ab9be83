// Reply times of one big shop over 90 days: the store's read of its message times (on the
// reader thread, as the statistics screen asks) and the rule over what it gives, which runs on
// the interface thread. QUILLO_BENCH_REPLY_MESSAGES sets the messages stored (default 200,000,
// over 1,100 chats); the store is built once in a temporary folder, with the key file fallback.
#include "core/rules/response_times.h"
#include "core/sync_wait.h"
#include "store/local_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace {

const store::AccountKey kShop{QStringLiteral("bench-client"), QStringLiteral("1")};
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

struct History {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    qint64 now = 0;
    int messages = 0;
};

// Buyer and seller taking turns at random, a few minutes to a few hours apart, over 90 days.
History& history() {
    static History h;
    if (h.store)
        return h;
    h.messages = qEnvironmentVariableIntValue("QUILLO_BENCH_REPLY_MESSAGES");
    if (h.messages <= 0)
        h.messages = 200000;
    h.now = QDateTime::currentMSecsSinceEpoch();
    h.store = std::make_unique<LocalStore>();
    LocalStore::Options o;
    o.folder = h.dir.filePath("store");
    o.key.keyringEnabled = false;
    o.key.keyFilePath = h.dir.filePath("store.key");
    syncWait(h.store->open(o));
    QRandomGenerator random(7);
    const int chats = 1100;
    const int perChat = h.messages / chats;
    QList<store::MessageRecord> page;
    for (int c = 0; c < chats; ++c) {
        qint64 at = h.now - 90 * kDayMs + random.bounded(kDayMs);
        for (int i = 0; i < perChat; ++i) {
            at += 60000LL * (1 + random.bounded(240));
            const QString id = QStringLiteral("%1-%2").arg(c).arg(i);
            page.append({id, QStringLiteral("chat%1").arg(c), at,
                         random.bounded(2) ? QStringLiteral("in") : QStringLiteral("out"),
                         QStringLiteral("text"), QStringLiteral("текст"),
                         R"({"id":")" + id.toUtf8() + R"("})"});
            if (page.size() == 5000) {
                syncWait(h.store->putMessages(kShop, page));
                page.clear();
            }
        }
    }
    syncWait(h.store->putMessages(kShop, page));
    return h;
}

QList<rules::TimedMessage> timed(const QList<store::MessageTime>& stored) {
    QList<rules::TimedMessage> out;
    out.reserve(stored.size());
    for (const store::MessageTime& m : stored)
        out.append({m.chatId, m.created, m.direction == QLatin1String("out")});
    return out;
}

void BM_StoreReadsMessageTimes(benchmark::State& state) {
    History& h = history();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<store::MessageTime> read = syncWait(h.store->messageTimes(kShop, h.now - 97 * kDayMs));
        rows = read.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_StoreReadsMessageTimes)->Unit(benchmark::kMillisecond);

void BM_ReplyTimesRule(benchmark::State& state) {
    History& h = history();
    const QList<rules::TimedMessage> messages =
        timed(syncWait(h.store->messageTimes(kShop, h.now - 97 * kDayMs)));
    for (auto _ : state) {
        const rules::ResponseTimes r = rules::responseTimes(messages, h.now - 90 * kDayMs, h.now, h.now, 10);
        benchmark::DoNotOptimize(r.total.waits);
    }
    state.counters["messages"] = double(messages.size());
}
BENCHMARK(BM_ReplyTimesRule)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
