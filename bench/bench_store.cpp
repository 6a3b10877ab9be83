// The local store under a big seller's history: ingest of message pages, each keystroke of a
// search across every account (through the store's reader thread, as a screen would ask), the
// same rows scanned with a plain LIKE as the anchor, and the file's size per 100,000 messages;
// and a big seller's chat list stored, next to the same list parsed without a store.
// QUILLO_BENCH_STORE_MESSAGES sets the corpus (default 200,000; the figure in the README is for
// 1,000,000). The store is built once in a temporary folder, with the key file fallback;
// QUILLO_BENCH_STORE_DIR names a folder to keep it in instead, and a later run with the same
// folder and count opens it (migrated, when the schema moved on) without building it again.
#include "chats_answer.h"
#include "core/avito/messenger_api.h"
#include "core/sync_wait.h"
#include "services/store_service.h"
#include "store/local_store.h"
#include "store/sqlite_db.h"
#include "store/store_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QStringList kWords{"здравствуйте", "добрый",     "день",        "диван",     "диваны",     "угловой",
                         "ещё",          "продаётся",  "актуально",   "цена",      "скидка",     "торг",
                         "доставка",     "самовывоз",  "москва",      "завтра",    "сегодня",    "вечером",
                         "утром",        "адрес",      "размер",      "цвет",      "серый",      "чёрный",
                         "белый",        "новый",      "б/у",         "состояние", "отличное",   "фото",
                         "пришлите",     "пожалуйста", "спасибо",     "можно",     "посмотреть", "когда",
                         "удобно",       "телефон",    "перезвоните", "оплата",    "картой",     "наличными",
                         "гарантия",     "чек",        "коробка",     "iphone",    "13",         "pro",
                         "шкаф",         "стол"};

QString phrase(QRandomGenerator& random) {
    QStringList words;
    const int n = 3 + random.bounded(12);
    for (int i = 0; i < n; ++i) {
        words << kWords[random.bounded(int(kWords.size()))];
    }
    return words.join(QLatin1Char(' '));
}

QList<store::MessageRecord> page(QRandomGenerator& random, int first, int count) {
    QList<store::MessageRecord> out;
    for (int i = first; i < first + count; ++i) {
        const QString id = QString::number(i);
        const QString text = phrase(random);
        out.append(
            {id, QStringLiteral("chat%1").arg(i % 1100), 1700000000000LL + i * 1000LL,
             i % 3 ? QStringLiteral("in") : QStringLiteral("out"), QStringLiteral("text"), text,
             R"({"id":")" + id.toUtf8() + R"(","type":"text","content":{"text":")" + text.toUtf8() + "\"}}"});
    }
    return out;
}

struct Corpus {
    QTemporaryDir scratch;
    QString folder = qEnvironmentVariable("QUILLO_BENCH_STORE_DIR", scratch.path());
    std::unique_ptr<LocalStore> store;
    int messages = 0;
    double ingestSeconds = 0;
    double openSeconds = 0;
    QString path() const { return store->path(); }
    LocalStore::Options options() const {
        LocalStore::Options o;
        o.folder = folder + "/store-" + QString::number(messages);
        o.key.keyringEnabled = false;
        o.key.keyFilePath = folder + "/keys/quillo-store.key";
        // The check of every page (half a gigabyte at a million messages) is not what is timed.
        o.deferPageCheck = true;
        return o;
    }
};

Corpus& corpus() {
    static Corpus c;
    if (c.store) {
        return c;
    }
    c.messages = qEnvironmentVariableIntValue("QUILLO_BENCH_STORE_MESSAGES");
    if (c.messages <= 0) {
        c.messages = 200000;
    }
    c.store = std::make_unique<LocalStore>();
    QElapsedTimer opening;
    opening.start();
    const LocalStore::OpenResult opened = syncWait(c.store->open(c.options()));
    c.openSeconds = opening.elapsed() / 1000.0;
    if (opened.status == LocalStore::OpenStatus::Opened) {
        // Kept from an earlier run. QUILLO_BENCH_STORE_MERGE=1 first merges the index's word
        // lists into one b-tree each ("optimize"), to see what fewer segments give a search.
        if (qEnvironmentVariableIntValue("QUILLO_BENCH_STORE_MERGE") == 1) {
            store::Database db;
            store::openConnection(db, c.path(), syncWait(store::obtainKey(c.options().key)).key, true);
            QElapsedTimer merging;
            merging.start();
            db.exec("INSERT INTO message_index(message_index) VALUES('optimize')");
            std::printf("index merged in %.1f s\n", merging.elapsed() / 1000.0);
        }
        return c;
    }
    QRandomGenerator random(1);
    QElapsedTimer timer;
    timer.start();
    // Ten accounts, pages of 100 as the history arrives.
    for (int i = 0; i < c.messages; i += 100) {
        const store::AccountKey account{QStringLiteral("client_%1").arg(i % 10),
                                        QString::number(1000 + i % 10)};
        syncWait(c.store->putMessages(account, page(random, i, std::min(100, c.messages - i))));
    }
    c.ingestSeconds = timer.elapsed() / 1000.0;
    return c;
}

// What a seller types, one keystroke at a time.
const QStringList kKeystrokes{"д",  "ди",  "див",  "дива",  "диван", "диван у",  "диван уг", "диван угл", "с",
                              "ск", "ски", "скид", "скидк", "еще",   "еще прод", "iph",      "iphone 13"};

void BM_StoreSearchKeystrokes(benchmark::State& state) {
    Corpus& c = corpus();
    std::vector<double> times;
    for (auto _ : state) {
        for (const QString& typed : kKeystrokes) {
            QElapsedTimer t;
            t.start();
            const auto hits = syncWait(c.store->search(typed, 50));
            times.push_back(t.nsecsElapsed() / 1e6);
            benchmark::DoNotOptimize(hits.size());
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["messages"] = c.messages;
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
}

// Each keystroke alone, to see which ones cost.
void BM_StoreSearchKeystroke(benchmark::State& state) {
    Corpus& c = corpus();
    const QString typed = kKeystrokes[int(state.range(0))];
    for (auto _ : state) {
        benchmark::DoNotOptimize(syncWait(c.store->search(typed, 50)).size());
    }
    state.SetLabel(typed.toStdString());
}

// The anchor: the same keystrokes as a LIKE scan over the same rows (no index can serve it).
void BM_StoreLikeScanKeystrokes(benchmark::State& state) {
    Corpus& c = corpus();
    store::Database db;
    store::openConnection(db, c.path(), syncWait(store::obtainKey(c.options().key)).key, false);
    std::vector<double> times;
    for (auto _ : state) {
        for (const QString& typed : kKeystrokes) {
            QElapsedTimer t;
            t.start();
            store::Statement s =
                db.prepare("SELECT id FROM messages WHERE text LIKE ? ORDER BY id DESC LIMIT 50");
            s.bind(1, QLatin1Char('%') + typed + QLatin1Char('%'));
            int rows = 0;
            while (s.step()) {
                ++rows;
            }
            times.push_back(t.nsecsElapsed() / 1e6);
            benchmark::DoNotOptimize(rows);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
}

// One history page of 100 messages into the store, committed.
void BM_StoreIngestPage(benchmark::State& state) {
    Corpus& c = corpus();
    QRandomGenerator random(2);
    int next = c.messages + 1;
    const store::AccountKey account{"client_bench", "99"};
    for (auto _ : state) {
        state.PauseTiming();
        auto messages = page(random, next, 100);
        next += 100;
        state.ResumeTiming();
        syncWait(c.store->putMessages(account, messages));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// A big seller's list (1,100 chats, as the sandbox answers them) parsed, as the list does
// without a store: the anchor of the ingest below.
void BM_ParseChatPages(benchmark::State& state) {
    const QByteArray body = bench::chatsAnswer(int(state.range(0)));
    for (auto _ : state) {
        QList<avito::ChatObject> chats = avito::chatsFromAnswer(body);
        benchmark::DoNotOptimize(chats.constData());
        state.PauseTiming();
        chats = {};
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(body.size());
}

// The same list stored as the program stores a list it read: parsed, each chat made into its
// store record (the columns lists and search need, the JSON) on the interface thread, then
// written and committed on the writer thread (rows and the names' index), awaited here. Each
// round stores a seller the store has not seen (inserts, not updates). `ui_ms` is the
// interface thread's share: the parse and the records.
void BM_IngestChatPagesIntoStore(benchmark::State& state) {
    static QTemporaryDir dir;
    static LocalStore store;
    if (!store.isOpen()) {
        LocalStore::Options o;
        o.folder = dir.filePath("ingest");
        o.key.keyringEnabled = false;
        o.key.keyFilePath = dir.filePath("keys/ingest.key");
        syncWait(store.open(o));
    }
    const QByteArray body = bench::chatsAnswer(int(state.range(0)));
    static int seller = 0;
    double uiMs = 0;
    for (auto _ : state) {
        QElapsedTimer ui;
        ui.start();
        const QList<avito::ChatObject> chats = avito::chatsFromAnswer(body);
        QList<store::ChatRecord> records;
        records.reserve(chats.size());
        for (const avito::ChatObject& chat : chats)
            records.push_back(StoreService::chatRecord(chat, bench::kOwnUserId));
        uiMs += ui.nsecsElapsed() / 1e6;
        ++seller;
        syncWait(store.putChats({QStringLiteral("seller_%1").arg(seller), QString::number(seller)}, records));
    }
    state.counters["ui_ms"] = uiMs / double(state.iterations());
}

void BM_StoreFigures(benchmark::State& state) {
    Corpus& c = corpus();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.store->sizeOnDisk());
    }
    state.counters["messages"] = c.messages;
    state.counters["open_s"] = c.openSeconds; // with the migration, when one ran
    if (c.ingestSeconds > 0) {
        state.counters["ingest_s"] = c.ingestSeconds;
        state.counters["ingest_msg_per_s"] = c.messages / c.ingestSeconds;
    }
    state.counters["MB_per_100k"] = c.store->sizeOnDisk() / 1e6 * 100000.0 / c.messages;
    // How many b-trees of word lists a search reads a word's list from.
    store::Database db;
    store::openConnection(db, c.path(), syncWait(store::obtainKey(c.options().key)).key, false);
    state.counters["index_segments"] = double(db.scalar("SELECT count(*) FROM message_index_segdir"));
}

} // namespace

BENCHMARK(BM_ParseChatPages)->Arg(1100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IngestChatPagesIntoStore)->Arg(1100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFigures)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchKeystrokes)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchKeystroke)->DenseRange(0, 16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLikeScanKeystrokes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreIngestPage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
