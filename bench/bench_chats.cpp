// A seller with 1000+ chats must never wait on the list: one load's ingest (parse the
// answer, derive every row's display values and search key) and one search keystroke
// over the precomputed rows, on chats as the sandbox generates them.
#include "chats_answer.h"
#include "core/avito/messenger_api.h"
#include "core/rules/chat_row.h"

#include <benchmark/benchmark.h>

#include <optional>
#ifdef QUILLO_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using bench::chatsAnswer;
using bench::kOwnUserId;

// What a list model does with a load: records out of the answer, one row each.
QList<rules::ChatRow> ingest(const QByteArray& body, const QDateTime& now) {
    return rules::makeChatRows(avito::chatsFromAnswer(body), kOwnUserId, rules::Variant::ChatList, now);
}

void BM_IngestChats(benchmark::State& state) {
    const QByteArray body = chatsAnswer(int(state.range(0)));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        QList<rules::ChatRow> rows = ingest(body, now);
        benchmark::DoNotOptimize(rows.constData());
        // Releasing the rows is measured on its own below.
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_IngestChats)->Arg(1100)->Unit(benchmark::kMillisecond);

#ifdef QUILLO_BENCH_SIMDJSON
// A yardstick for the ingest: simdjson's DOM parse of the same bytes (the DOM parser builds
// the whole document, nothing is left to a later step). Its documentation reuses one parser
// for many documents; a fresh parser per answer also pays for its buffers. The body is
// copied once into the padded storage simdjson reads.
void BM_SimdjsonParse(benchmark::State& state, bool reuseParser) {
    const QByteArray body = chatsAnswer(int(state.range(0)));
    const simdjson::padded_string padded(body.constData(), size_t(body.size()));
    std::optional<simdjson::dom::parser> kept;
    if (reuseParser)
        kept.emplace();
    std::size_t chats = 0;
    for (auto _ : state) {
        std::optional<simdjson::dom::parser> fresh;
        simdjson::dom::parser& parser = reuseParser ? *kept : fresh.emplace();
        simdjson::dom::element answer;
        simdjson::dom::array list;
        if (parser.parse(padded).get(answer) != simdjson::SUCCESS ||
            answer["chats"].get(list) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson found no chats list");
            break;
        }
        chats = list.size();
        benchmark::DoNotOptimize(chats);
    }
    if (chats == 0)
        state.SkipWithError("the answer had no chats");
    state.counters["chats"] = double(chats);
}
BENCHMARK_CAPTURE(BM_SimdjsonParse, reused_parser, true)->Arg(1100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimdjsonParse, fresh_parser, false)->Arg(1100)->Unit(benchmark::kMillisecond);
#endif

// The parse alone (the program's: one arena for the page), the part of the ingest that a
// faster JSON library could take over.
void BM_ParseChats(benchmark::State& state) {
    const QByteArray body = chatsAnswer(int(state.range(0)));
    qsizetype chats = 0;
    for (auto _ : state) {
        QList<avito::ChatObject> records = avito::chatsFromAnswer(body);
        chats = records.size();
        benchmark::DoNotOptimize(records.constData());
        state.PauseTiming();
        records = {};
        state.ResumeTiming();
    }
    if (chats != state.range(0))
        state.SkipWithError("the answer's chats were not all read");
}
BENCHMARK(BM_ParseChats)->Arg(1100)->Unit(benchmark::kMillisecond);

// What a reload pays besides the ingest: the previous rows and their records released.
void BM_ReleaseRows(benchmark::State& state) {
    const QByteArray body = chatsAnswer(int(state.range(0)));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        QList<rules::ChatRow> rows = ingest(body, now);
        state.ResumeTiming();
        rows = {};
    }
}
BENCHMARK(BM_ReleaseRows)->Arg(1100)->Unit(benchmark::kMillisecond);

// One keystroke: the chat list's filter and search over every row.
void BM_SearchKeystroke(benchmark::State& state, const char* query, rules::ChatFilter filter) {
    const QDateTime now = QDateTime::currentDateTime();
    const QList<rules::ChatRow> rows = ingest(chatsAnswer(int(state.range(0))), now);
    const QString text = QString::fromUtf8(query);
    qsizetype shown = 0;
    for (auto _ : state) {
        const QList<int> found = rules::filterRows(rows, filter, text, now);
        shown = found.size();
        benchmark::DoNotOptimize(found.constData());
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK_CAPTURE(BM_SearchKeystroke, common_word, "дива", rules::ChatFilter::all)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, no_match, "холодильник", rules::ChatFilter::all)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, unread_and_text, "а", rules::ChatFilter::unread)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);

// The minute tick: every row's relative time label again.
void BM_RefreshTimeLabels(benchmark::State& state) {
    const QDateTime now = QDateTime::currentDateTime();
    QList<rules::ChatRow> rows = ingest(chatsAnswer(int(state.range(0))), now);
    qint64 minutes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rules::refreshTimeLabels(rows, now.addSecs(60 * ++minutes)));
}
BENCHMARK(BM_RefreshTimeLabels)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
