// The inbox of a seller with ten accounts must keep up with typing and with buyers: the
// merge of ten first pages into one newest-first list with display rows, a search
// keystroke over ten accounts' full lists (11,000 rows), and one incoming message moving
// its chat to the top of such a list, all on chats as the sandbox generates them.
#include "chat_fixtures.h"
#include "core/avito/messenger_api.h"
#include "core/rules/chat_row.h"
#include "features/inbox/all_chats_screen.h"
#include "routes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

// One account's chats as decoded from its answer, with the keys the screen adds.
QList<avito::ChatObject> accountChats(int account, int count) {
    const qint64 id = 10000100 + account;
    const QJsonObject seller{{"id", id}, {"name", QStringLiteral("Продавец %1").arg(account)}};
    QJsonArray chats;
    for (const sandbox::SandboxChat& chat :
         sandbox::generateChats(seller, count, QDateTime::currentSecsSinceEpoch() - account * 37))
        chats.append(sandbox::ChatStore::chatJson(chat));
    const QByteArray body = QJsonDocument(QJsonObject{{"chats", chats}}).toJson(QJsonDocument::Compact);
    QList<avito::ChatObject> out = avito::chatsFromAnswer(body);
    const std::string name = QStringLiteral("Продавец %1").arg(account).toStdString();
    const std::string clientId = QStringLiteral("client_%1").arg(account).toStdString();
    for (avito::ChatObject& c : out) {
        c["account_name"] = name;
        c["client_id"] = clientId;
    }
    return out;
}

QList<rules::ChatRow> mergedRows(int accounts, int perAccount) {
    QList<rules::ChatRow> rows;
    for (int a = 0; a < accounts; ++a)
        rules::mergeRows(rows, rules::makeChatRows(accountChats(a, perAccount), QString::number(10000100 + a),
                                                   rules::Variant::AllChats, QDateTime::currentDateTime()));
    return rows;
}

void BM_MergeAccounts(benchmark::State& state) {
    const int accounts = int(state.range(0));
    const int perAccount = int(state.range(1));
    std::vector<QList<avito::ChatObject>> pages;
    for (int a = 0; a < accounts; ++a)
        pages.push_back(accountChats(a, perAccount));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QList<avito::ChatObject>> copies = pages;
        // Deep copies here: a list still shared with `pages` would be copied record by record
        // when the rows take its records, inside the timed part (the program's lists are its own).
        for (QList<avito::ChatObject>& copy : copies)
            copy.detach();
        state.ResumeTiming();
        QList<rules::ChatRow> all;
        for (int a = 0; a < accounts; ++a)
            all.append(rules::makeChatRows(std::move(copies[size_t(a)]), QString::number(10000100 + a),
                                           rules::Variant::AllChats, now));
        QList<rules::ChatRow> rows;
        rules::mergeRows(rows, std::move(all));
        benchmark::DoNotOptimize(rows.constData());
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeAccounts)->Args({10, 100})->Unit(benchmark::kMillisecond);

// One keystroke: the screen's filter over every row, the model told the difference.
void BM_FilterKeystroke(benchmark::State& state, const char* a, const char* b) {
    AllChatsScreenState screen;
    screen.chats()->setRows(mergedRows(10, 1100));
    const QString first = QString::fromUtf8(a);
    const QString second = QString::fromUtf8(b);
    bool flip = false;
    for (auto _ : state) {
        screen.setSearchText(flip ? second : first);
        flip = !flip;
        benchmark::DoNotOptimize(screen.shownCount());
    }
    state.counters["rows"] = double(screen.chats()->rows().size());
}
BENCHMARK_CAPTURE(BM_FilterKeystroke, common_word, "дива", "див")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, no_match, "холодильник", "холодильни")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, account_name, "продавец 7", "продавец 3")
    ->Unit(benchmark::kMicrosecond);

// One incoming message: a chat deep in the list moves to the top, as one row move.
void BM_IncomingMessage(benchmark::State& state) {
    ChatListModel model;
    model.setRows(mergedRows(10, 1100));
    const qint64 start = QDateTime::currentSecsSinceEpoch() + 60;
    qint64 n = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        // Always the row now at the end: the longest way to the top.
        const rules::ChatRow& last = model.rows().last();
        const QString chatId = last.chatId;
        const QString account = last.accountKey;
        const std::string text = "сообщение " + std::to_string(n);
        const boost::json::object message{{"id", "m" + std::to_string(n)},
                                          {"created", start + n},
                                          {"direction", "in"},
                                          {"content", boost::json::object{{"text", text}}}};
        ++n;
        state.ResumeTiming();
        const int at =
            model.applyChange(account, chatId, message, nullptr, rules::Variant::AllChats, now, {});
        benchmark::DoNotOptimize(at);
    }
    state.counters["rows"] = double(model.rows().size());
}
BENCHMARK(BM_IncomingMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
