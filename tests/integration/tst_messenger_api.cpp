// The messenger requests against the sandbox over loopback: each caller's paging, the
// history shapes, the send fallback, marking read, UTF-8 on the wire; and the faults of the
// wire: answers that never come, break off or are too large, 429, a send that must go once.
#include "core/app_config.h"
#include "core/avito/auth_api.h"
#include "core/avito/http.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/network.h"
#include "core/rules/chat_rules.h"
#include "core/timing.h"
#include "sandbox_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

using avito::ChatPaging;

// Registers these types with Qt's meta-type system, so the data tables below can carry them in
// QTest::addColumn and read them back with QFETCH; those calls need a registered type for each
// column.
Q_DECLARE_METATYPE(ChatPaging::Caller)
Q_DECLARE_METATYPE(SandboxServer::Override)
Q_DECLARE_METATYPE(SandboxServer::BodyCut)
Q_DECLARE_METATYPE(avito::SendOutcome)

namespace {

// Two seeded sandbox clients, each given as a client id for the token request and as the account
// id used in the messenger paths, such as "/accounts/10000001/chats" for Maria.
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kMariaId = QStringLiteral("10000001");
const QString kAlexey = QStringLiteral("demo_alexey_client");
const QString kAlexeyId = QStringLiteral("10000002");

// Builds the secret from the client id by text substitution, for example "demo_maria_client"
// becomes "demo_maria_secret". The argument is copied first because QString::replace changes the
// string it is called on.
QString secretOf(const QString& clientId) {
    return QString(clientId).replace("_client", "_secret");
}

// QCoro::waitFor (0.8) never returns when the task throws; this one hands the exception on.
template <typename T> T sync(QCoro::Task<T> task) {
    // The coroutine below writes into these locals by reference. That is sound only because sync
    // does not return until the coroutine has ended or the watchdog has aborted the process.
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            // The task is move-only, so it is moved into the co_await. A value or an exception is
            // captured, and then loop.quit wakes the exec below.
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    // Calling the lambda starts the coroutine at once, and it may end before this line returns.
    // The returned task is kept in a named local so it stays alive while the loop runs.
    auto running = runner();
    // If the task has already finished, its quit came before exec. exec would then wait for a quit
    // that never comes, so the loop is entered only while neither a value nor an error is set.
    if (!value && !error) {
        // A request that never ends is a fault of its own: say so instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // qFatal aborts the whole test run with this message. A stuck request fails loudly rather
        // than blocking every later test.
        QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("a request did not end within 30 s"); });
        watchdog.start(30000);
        loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    // The value is certain to be present here: the loop only ends by quit, after the runner has
    // set either the value or the error, and the error case was rethrown above.
    return std::move(*value);
}

// Builds a fixed answer with a status and a body, "{}" unless a body is given. Every other
// Override field keeps its default.
SandboxServer::Override answer(int status, const QByteArray& body = "{}") {
    SandboxServer::Override o;
    o.status = status;
    o.body = body;
    return o;
}

// An override that sets only drop. The tests use it for a connection that closes with no answer,
// which callers see as status 0.
SandboxServer::Override dropped() {
    SandboxServer::Override o;
    o.drop = true;
    return o;
}

// An override that sets only stall. The tests use it for a request whose answer never comes, which
// ends by the request time limit.
SandboxServer::Override stalled() {
    SandboxServer::Override o;
    o.stall = true;
    return o;
}

// Converts the chrono delay to whole milliseconds for the sandbox. For example, 250 ms becomes
// delayMs 250.
SandboxServer::Override delayed(std::chrono::milliseconds by) {
    SandboxServer::Override o;
    o.delayMs = int(by.count());
    return o;
}

// Describes an answer that breaks off after the given number of body bytes, either by reset or by
// close. The body is optional, and an empty one leaves the sandbox's own content in place.
SandboxServer::Override cutOff(SandboxServer::BodyCut cut, int after, const QByteArray& body = {}) {
    SandboxServer::Override o;
    o.cut = cut;
    o.cutAfter = after;
    o.body = body;
    return o;
}

// A 429 whose JSON body carries the message "Too many requests", which later shows up as
// SendResult::error. The Retry-After header is added only when a value is given, so an empty value
// tests the default wait. times is the number of 429s before the normal answer, and -1 means every
// answer.
SandboxServer::Override tooManyRequests(const QByteArray& retryAfter, int times) {
    SandboxServer::Override o = answer(429, R"({"error":{"code":429,"message":"Too many requests"}})");
    if (!retryAfter.isEmpty())
        o.headers = {{"Retry-After", retryAfter}};
    o.times = times;
    return o;
}

// Maria's chat list path, used as an exact override key by the timeout, cut-off, oversize and
// rate-limit tests.
const QString kMariaChats = QStringLiteral("/messenger/v2/accounts/10000001/chats");
// A chats answer whose text runs past ASCII, to be broken off at chosen bytes.
const QByteArray kCutBody = R"({"chats":[{"id":"u2i-1","title":"Привет, как дела?"}]})";

// Turns the outcome into a name so that a failing QCOMPARE prints readable text instead of a bare
// enum value. The final return covers values outside the three cases.
QString outcomeName(avito::SendOutcome o) {
    switch (o) {
    case avito::SendOutcome::Sent:
        return QStringLiteral("Sent");
    case avito::SendOutcome::Failed:
        return QStringLiteral("Failed");
    case avito::SendOutcome::Unknown:
        return QStringLiteral("Unknown");
    }
    return {};
}

} // namespace

// Integration tests that run the avito messenger calls against a sandbox HTTP server on loopback.
// The server is started once and stays up for the whole run. Each test function gets a cleared set
// of overrides, recorded requests and console lines, then checks both what reached the wire and
// what the console received.
class TestMessengerApi : public QObject {
    Q_OBJECT

    SandboxServer server;
    // Console lines captured through the sink set in initTestCase. init clears them, and loadList
    // clears them before each load.
    QStringList lines;

    // Asks the sandbox for a fresh token on each call. The recorded "/token" request does not
    // match the "/chats" or "/messages" filters used by the checks.
    QString tokenOf(const QString& clientId) {
        return sync(avito::getAccessToken(clientId, secretOf(clientId)));
    }

    // Filters by substring, not by equality. "/chats" therefore also matches
    // "/chats/<id>/messages" requests, so each test picks a filter that fits the calls it makes.
    QList<SandboxServer::Request> requestsTo(const QString& pathPart) const {
        QList<SandboxServer::Request> found;
        for (const SandboxServer::Request& r : server.requests()) {
            if (r.path.contains(pathPart))
                found.append(r);
        }
        return found;
    }

    // The sandbox's count of streamed bytes once an earlier, refused stream has stopped.
    qint64 settledOversizeBytes() {
        // Starts at -1, so there is at least one 50 ms wait. It returns only when two readings 50
        // ms apart agree, so bytes still flowing from a refused stream are not counted against the
        // next request.
        qint64 last = -1;
        while (last != server.oversizeBytesWritten()) {
            last = server.oversizeBytesWritten();
            QTest::qWait(50);
        }
        return last;
    }

    // One chat list load of Алексей's chats as the caller sees it.
    struct Load {
        // Ids come from the per-page callback when one is set, and also from the returned list.
        // Both ways of delivery are compared against each other the same way.
        QStringList ids;  // in the order given, handed by page or returned
        QList<int> pages; // the pages handed on, in order
        // loaded and bounded are copied from ChatPages only when the fetch succeeds. On failure
        // they keep 0 and false.
        int loaded = 0;
        bool bounded = false;
        QStringList lines;
        QString error; // the exception's text, when one came
    };
    // Runs one chat list load of Alexey's account with the given number of requests in flight,
    // optionally with per-page delivery. It returns everything a caller could observe, so that
    // loads with different settings can be compared field by field.
    Load loadList(const QString& token, int inFlight, bool byPage,
                  const std::function<void(int)>& onPage = {}) {
        lines.clear();
        Load load;
        ChatPaging paging = ChatPaging::chatList();
        paging.inFlight = inFlight;
        if (byPage) {
            // The callback holds load and onPage by reference. This is valid because sync blocks
            // until the fetch ends. It records the page number before the page's chats, so pages
            // and ids stay in step.
            paging.onPage = [&load, &onPage](int page, QList<avito::ChatObject>&& chats) {
                if (onPage)
                    onPage(page);
                load.pages.append(page);
                for (const avito::ChatObject& chat : chats)
                    load.ids.append(rules::chatOpenId(chat));
            };
        }
        try {
            const avito::ChatPages pages = sync(avito::fetchChatPages(token, kAlexeyId, paging));
            for (const avito::ChatObject& chat : pages.chats)
                load.ids.append(rules::chatOpenId(chat));
            load.loaded = pages.loaded;
            load.bounded = pages.bounded;
        } catch (const Exception& e) {
            load.error = e.displayText();
        }
        // The lines are copied when the fetch returns, before the wait below, so the comparison
        // covers what the load wrote while it ran.
        load.lines = lines;
        // Pages asked ahead of the end still reach the sandbox: let them, before counting.
        qsizetype seen = -1;
        // Polls until the request count holds for 150 ms. Requests for pages asked ahead then land
        // before askedOffsets counts them, and not after the next test step's clearRequests.
        while (seen != server.requests().size()) {
            seen = server.requests().size();
            QTest::qWait(150);
        }
        return load;
    }

    // The offsets asked for Алексей's chats, in the order they came.
    QList<int> askedOffsets() const {
        QList<int> offsets;
        // The static regex is compiled once for all calls. A query without an offset gives an
        // empty capture, which toInt turns into 0.
        static const QRegularExpression offset(QStringLiteral("offset=(\\d+)"));
        for (const SandboxServer::Request& r : requestsTo("/accounts/10000002/chats"))
            offsets.append(offset.match(r.query).captured(1).toInt());
        return offsets;
    }

    // Uses the quiet fetch, so a failure gives an empty list and an empty id rather than an
    // exception.
    QString firstChatId(const QString& token, const QString& userId) {
        const QList<avito::ChatObject> chats = sync(avito::fetchChatsQuietly(token, userId));
        return chats.isEmpty() ? QString() : rules::chatOpenId(chats.first());
    }

private slots:
    void initTestCase() {
        // Run by hand, the request time limit would be the real 30 s.
        if (qEnvironmentVariableIsEmpty("QUILLO_TIME_SCALE"))
            timing::setScale(0.01);
        // Every request in the program is then sent to the sandbox's loopback URL through
        // AppConfig's apiBase.
        QVERIFY(server.start());
        AppConfig::instance().apiBase = server.baseUrl();
        // The sink appends console output to lines. The lambda captures this, so cleanupTestCase
        // removes it.
        console::setSink([this](const QString& line) { lines.append(line); });
    }

    // Clears the sink before the test object is destroyed, so the console never calls into a dead
    // object.
    void cleanupTestCase() { console::setSink(nullptr); }

    // Runs before every test function and every data row, so overrides, recorded requests and
    // lines from one row never reach the next.
    void init() {
        server.clearOverrides();
        server.clearRequests();
        lines.clear();
    }

    // One row per paging case: the chats seeded, the chats expected, the chat requests expected,
    // and whether the limit warning is written.
    void pagingStopsPerCaller_data() {
        QTest::addColumn<ChatPaging::Caller>("caller");
        QTest::addColumn<int>("chatCount");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("limitWarning");
        const auto list = ChatPaging::Caller::ChatList;
        const auto stats = ChatPaging::Caller::Statistics;
        // A page of fewer than 100 chats ends the list. With 200 chats, offsets 0 and 100 come
        // full and offset 200 comes empty, which makes three requests.
        QTest::newRow("list, 37: one short page") << list << 37 << 37 << 1 << false;
        QTest::newRow("list, 200: empty third page") << list << 200 << 200 << 3 << false;
        QTest::newRow("list, 0") << list << 0 << 0 << 1 << false;
        // The offset bound (1000) stops the chat list after page 11.
        QTest::newRow("list, 1300") << list << 1300 << 1100 << 11 << true;
        // 1100 chats fill eleven full pages, from offset 0 to offset 1000. The bound stops paging
        // there and writes the warning, even though page 11 was full.
        QTest::newRow("list, 1100 in full pages") << list << 1100 << 1100 << 11 << true;
        // With 1099 chats, page 11 holds 99, so the short page ends the list and no warning is
        // written.
        QTest::newRow("list, 1099: page 11 short") << list << 1099 << 1099 << 11 << false;
        // The statistics caller stops after ten pages: 1000 chats and no warning line. The chat
        // list, by contrast, goes on to offset 1000.
        QTest::newRow("statistics, 1300: ten pages") << stats << 1300 << 1000 << 10 << false;
        QTest::newRow("statistics, 99") << stats << 99 << 99 << 1 << false;
    }
    void pagingStopsPerCaller() {
        QFETCH(ChatPaging::Caller, caller);
        QFETCH(int, chatCount);
        QFETCH(int, loaded);
        QFETCH(int, requests);
        QFETCH(bool, limitWarning);
        // Sets how many chats the sandbox serves for Alexey in this row.
        server.setChatCount(kAlexey, chatCount);
        const ChatPaging paging =
            caller == ChatPaging::Caller::ChatList ? ChatPaging::chatList() : ChatPaging::statistics();
        // tokenOf runs its own sync before fetchChats starts, so the two loops never nest.
        const QList<avito::ChatObject> chats = sync(avito::fetchChats(tokenOf(kAlexey), kAlexeyId, paging));

        QCOMPARE(chats.size(), loaded);
        QSet<QString> ids;
        for (const avito::ChatObject& chat : chats)
            ids.insert(rules::chatOpenId(chat));
        // The set removes duplicates, so a page served twice would give fewer ids than chats.
        QCOMPARE(ids.size(), loaded); // every page a different window

        const QList<SandboxServer::Request> asked = requestsTo("/chats");
        QCOMPARE(asked.size(), requests);
        // Checks the exact query text of each request in order. Request p asks offset p*100 with
        // limit 100 and both chat types.
        for (int p = 0; p < asked.size(); ++p)
            QCOMPARE(asked[p].query, QStringLiteral("limit=100&offset=%1&chat_types=u2i,u2u").arg(p * 100));
        QCOMPARE(
            lines.contains(QStringLiteral(
                "⚠️ Загрузка ограничена 11 страницами (1100 чатов)")),
            limitWarning);
        // The total line differs by caller, and it must be the last thing written.
        const QString total = caller == ChatPaging::Caller::ChatList
                                  ? QStringLiteral("📊 Всего загружено чатов для аккаунта %1: %2")
                                  : QStringLiteral("📊 Всего загружено чатов для статистики аккаунта %1: %2");
        QCOMPARE(lines.last(), total.arg(kAlexeyId).arg(loaded));
    }

    // A failing page ends the list but keeps what came before it. Here page 3, at offset 200,
    // answers 500, so the result is the 200 chats of pages 1 and 2 after three requests. The
    // failure is written to the console, and nothing reaches the caller as an exception.
    void failedPageKeepsEarlierPages() {
        server.setChatCount(kAlexey, 1300);
        // The trailing * in the key lets the override match page 3's query whatever comes after
        // "offset=200".
        server.setOverride("GET", "/messenger/v2/accounts/10000002/chats?limit=100&offset=200*",
                           answer(500, R"({"error":{"code":500,"message":"Internal error"}})"));
        const QList<avito::ChatObject> chats =
            sync(avito::fetchChats(tokenOf(kAlexey), kAlexeyId, ChatPaging::chatList()));
        QCOMPARE(chats.size(), 200);
        QCOMPARE(requestsTo("/chats").size(), 3);
        QVERIFY(lines.contains(QStringLiteral(
            R"(❌ Ошибка загрузки страницы 3: 500 - {"error":{"code":500,"message":"Internal error"}})")));
    }

    // Pages asked four at a time give what asking one after another gives: the same chats
    // in the same order, the same bound, the same console lines; no page asked twice or
    // past the offset bound.
    void pagesInFlightMatchOneAfterAnother_data() {
        // Each row pairs the seeded count with the chats a load should return. The counts span
        // empty, single-page, multi-page and bounded lists.
        QTest::addColumn<int>("chatCount");
        QTest::addColumn<int>("loaded");
        for (const auto& [count, loaded] : {std::pair{1300, 1100},
                                            {1100, 1100},
                                            {1099, 1099},
                                            {450, 450},
                                            {200, 200},
                                            {100, 100},
                                            {37, 37},
                                            {0, 0}})
            QTest::addRow("%d chats", count) << count << loaded;
    }
    void pagesInFlightMatchOneAfterAnother() {
        QFETCH(int, chatCount);
        QFETCH(int, loaded);
        server.setChatCount(kAlexey, chatCount);
        const QString token = tokenOf(kAlexey);
        // The reference run, with one request in flight. Its ids and asked offsets are what the
        // four-in-flight runs must match.
        const Load oneByOne = loadList(token, 1, false);
        QCOMPARE(oneByOne.ids.size(), loaded);
        const QList<int> readOneByOne = askedOffsets();
        for (const bool byPage : {false, true}) {
            server.clearRequests();
            const Load ahead = loadList(token, 4, byPage);
            QVERIFY(ahead.error.isEmpty());
            QCOMPARE(ahead.ids, oneByOne.ids);
            QCOMPARE(ahead.loaded, loaded);
            QCOMPARE(ahead.bounded, oneByOne.bounded);
            QCOMPARE(ahead.lines, oneByOne.lines);
            if (byPage) {
                // One page is handed on per 100 loaded chats, rounded up. 450 chats give five
                // pages, and 0 chats give none. The empty page that ends a list is not handed on.
                QCOMPARE(ahead.pages.size(), (loaded + 99) / 100);
                for (int i = 0; i < ahead.pages.size(); ++i)
                    QCOMPARE(ahead.pages[i], i + 1);
            }
            const QList<int> offsets = askedOffsets();
            // The set of offsets is as large as the list, so no page was asked twice.
            QCOMPARE(QSet<int>(offsets.begin(), offsets.end()).size(), offsets.size());
            // offsets is never empty, because the first page is always asked. max_element is
            // therefore safe here.
            QVERIFY(*std::max_element(offsets.begin(), offsets.end()) <= 1000);
            // Every page read one after another, and at most three beyond the last of them.
            for (int o : readOneByOne)
                QVERIFY(offsets.contains(o));
            // Looking ahead may ask at most three pages past the last one the reference read, and
            // never more than 11. With 37 chats, the reference reads offset 0 only, so at most 4
            // requests may go out.
            QVERIFY(offsets.size() <= std::min(11, int(readOneByOne.size()) + 3));
        }
    }

    // A page that fails, comes short or empty ends the list there even when the pages after
    // it came first: they are dropped and none of their lines is written.
    void middlePageEndsTheList_data() {
        // Each row gives page 3's answer, the chats a load should return (or -1), and a line the
        // console must contain.
        QTest::addColumn<SandboxServer::Override>("page3");
        QTest::addColumn<int>("loaded"); // -1: the load fails
        QTest::addColumn<QString>("line");
        SandboxServer::Override failed = answer(500, R"({"error":{"code":500,"message":"Internal error"}})");
        SandboxServer::Override shortPage = answer(200, R"({"chats":[{"id":"u2i-short"}]})");
        SandboxServer::Override empty = answer(200, R"({"chats":[]})");
        SandboxServer::Override broken = dropped();
        // Only page 3 is delayed. Pages 4 and later are answered while page 3 is still awaited, so
        // the code must drop results that arrived first.
        for (SandboxServer::Override* o : {&failed, &shortPage, &empty, &broken})
            o->delayMs = 400; // later pages are answered first
        QTest::newRow("500")
            << failed << 200
            << R"(❌ Ошибка загрузки страницы 3: 500 - {"error":{"code":500,"message":"Internal error"}})";
        // One chat on page 3 makes it short, so the list ends at 200 + 1 = 201 chats.
        QTest::newRow("short") << shortPage << 201 << "✅ Загружено 1 чатов со страницы 3";
        QTest::newRow("empty") << empty << 200 << "📄 Загружаем страницу 3 для аккаунта 10000002";
        QTest::newRow("connection dropped") << broken << -1 << "📄 Загружаем страницу 3 для аккаунта 10000002";
    }
    void middlePageEndsTheList() {
        QFETCH(SandboxServer::Override, page3);
        QFETCH(int, loaded);
        QFETCH(QString, line);
        server.setChatCount(kAlexey, 1300);
        server.setOverride("GET", "/messenger/v2/accounts/10000002/chats?limit=100&offset=200*", page3);
        const QString token = tokenOf(kAlexey);
        // Reference load with one request in flight and per-page delivery. The four-in-flight load
        // must match it in error, ids, pages and lines.
        const Load oneByOne = loadList(token, 1, true);
        server.clearRequests();
        const Load ahead = loadList(token, 4, true);
        QCOMPARE(ahead.error.isEmpty(), loaded >= 0);
        QCOMPARE(ahead.error, oneByOne.error);
        QCOMPARE(ahead.ids, oneByOne.ids);
        QCOMPARE(ahead.pages, oneByOne.pages);
        QCOMPARE(ahead.lines, oneByOne.lines);
        if (loaded >= 0) {
            QCOMPARE(ahead.ids.size(), loaded);
            // Page 3 is handed on only when it added chats. In the "short" row, 201 gives {1, 2,
            // 3}; in the "500" and "empty" rows, 200 gives {1, 2}.
            QCOMPARE(ahead.pages, (QList<int>{1, 2, 3}).first(loaded > 200 ? 3 : 2));
            QCOMPARE(ahead.lines.last(),
                     QStringLiteral("📊 Всего загружено чатов для аккаунта 10000002: %1").arg(loaded));
        }
        QVERIFY(ahead.lines.contains(line));
        // Pages 4 and 5 were asked while page 3 was awaited, and are nowhere to be seen.
        QVERIFY(askedOffsets().contains(400));
        // Extracts a page number from page-related lines. A line without a match captures nothing,
        // which reads as 0 and passes, so only numbered lines about pages past 3 fail.
        static const QRegularExpression pageOf(QStringLiteral("страниц[уы] (\\d+)"));
        for (const QString& l : ahead.lines)
            QVERIFY2(pageOf.match(l).captured(1).toInt() <= 3, qPrintable(l));
    }

    // Each page is handed on as soon as it is read, with at most four requests out: when
    // page p is handed on, pages past p + 3 have not been asked.
    void pagesComeAheadFourAtATime() {
        // Every chat page is delayed 250 ms, so the number of requests at each hand-over shows how
        // far the loader had asked ahead.
        server.setChatCount(kAlexey, 1300);
        server.setOverride("GET", "/messenger/v2/accounts/10000002/chats?limit=100&offset=*",
                           delayed(std::chrono::milliseconds(250)));
        const QString token = tokenOf(kAlexey);
        QList<int> askedAtPage;
        const Load load =
            loadList(token, 4, true, [&](int) { askedAtPage.append(int(askedOffsets().size())); });
        QCOMPARE(load.ids.size(), 1100);
        QVERIFY(load.bounded);
        QCOMPARE(askedAtPage.size(), 11);
        QCOMPARE(askedAtPage[0], 1); // nothing asked ahead before the first page came full
        // Right after page 1, the loader asks pages 2 to 5 together: five requests in all.
        QCOMPARE(askedAtPage[1], 5); // then four at once
        for (int p = 1; p <= 11; ++p)
            QVERIFY2(askedAtPage[p - 1] <= std::min(p + 3, 11), qPrintable(QString::number(p)));
        QCOMPARE(askedOffsets().size(), 11);
    }

    // An answer with no "chats" key counts as the end of the list. The result is no chats and no
    // second request.
    void answerWithoutChatsEndsPaging() {
        server.setOverride("GET", "/messenger/v2/accounts/10000001/chats", answer(200, R"({"result":[]})"));
        const auto chats = sync(avito::fetchChats(tokenOf(kMaria), kMariaId, ChatPaging::statistics()));
        QCOMPARE(chats.size(), 0);
        QCOMPARE(requestsTo("/chats").size(), 1);
    }

    // Three ways a page answer can be unusable: no answer, a body that is not JSON, and a body
    // with a byte that is not valid UTF-8.
    void pagingFailuresReachTheCaller_data() {
        QTest::addColumn<SandboxServer::Override>("override");
        QTest::newRow("dropped connection") << dropped();
        QTest::newRow("not JSON") << answer(200, "<html>");
        QTest::newRow("not UTF-8") << answer(200, "{\"chats\":[{\"id\":\"\xff\"}]}");
    }
    void pagingFailuresReachTheCaller() {
        QFETCH(SandboxServer::Override, override);
        const QString token = tokenOf(kMaria);
        server.setOverride("GET", "/messenger/v2/accounts/10000001/chats", override);
        // Both the paging fetch and the single-page fetch must raise an exception for the same
        // answer.
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchChats(token, kMariaId, ChatPaging::chatList())));
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchChatsPage(token, kMariaId, 1)));
        // The monitor's form never throws.
        int answered = -1;
        // The quiet form returns an empty list and reports the status through answered. A dropped
        // connection gives 0, and the other rows got a 200 with a bad body.
        QCOMPARE(sync(avito::fetchChatsQuietly(token, kMariaId, &answered)).size(), 0);
        QCOMPARE(answered, override.drop ? 0 : 200);
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ Ошибка получения чатов: Exception: ")));
    }

    // hasMore uses -1 for an empty optional, and 0 or 1 for false or true. requests counts the
    // chat requests sent.
    void allChatsPage_data() {
        QTest::addColumn<int>("chatCount");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("status"); // of the page's answer
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("hasMore"); // -1: no mark (leave it as it was)
        QTest::addColumn<int>("requests");
        // Exactly 100 chats fill page 1, so more may follow. 99 chats make a short page, so
        // nothing follows.
        QTest::newRow("exactly 100") << 100 << 1 << 200 << 100 << 1 << 1;
        QTest::newRow("99") << 99 << 1 << 200 << 99 << 0 << 1;
        QTest::newRow("empty page 2") << 100 << 2 << 200 << 0 << 0 << 1;
        // Page 11 is offset 1000, the bound. It is read, but hasMore is false even though 200 more
        // chats exist.
        QTest::newRow("page 11: the offset bound") << 1300 << 11 << 200 << 100 << 0 << 1;
        // Page 12 would be offset 1100, past the bound. It gives an empty result with no request
        // at all.
        QTest::newRow("page 12 is never asked") << 1300 << 12 << 200 << 0 << 0 << 0;
        // A 500 gives an empty page and leaves hasMore unset, so the caller cannot mistake a
        // failed read for the end of the list.
        QTest::newRow("500") << 1300 << 1 << 500 << 0 << -1 << 1;
    }
    void allChatsPage() {
        QFETCH(int, chatCount);
        QFETCH(int, page);
        QFETCH(int, status);
        QFETCH(int, loaded);
        QFETCH(int, hasMore);
        QFETCH(int, requests);
        server.setChatCount(kAlexey, chatCount);
        // Only failing rows install an override. Successful rows read the sandbox's seeded chats.
        if (status != 200)
            server.setOverride("GET", "/messenger/v2/accounts/10000002/chats", answer(status));
        const avito::ChatsPage result = sync(avito::fetchChatsPage(tokenOf(kAlexey), kAlexeyId, page));
        QCOMPARE(result.chats.size(), loaded);
        // Maps the optional flag to -1, 0 or 1 so that one integer column can describe all three
        // states.
        QCOMPARE(result.hasMore.has_value() ? int(*result.hasMore) : -1, hasMore);
        QCOMPARE(requestsTo("/chats").size(), requests);
        // Checked only in the 500 row: a 403 for the same page must raise http::Refused rather
        // than come back as an empty page.
        if (status == 500) {
            // A refused token is no empty page: the session renews it and asks again.
            server.setOverride("GET", "/messenger/v2/accounts/10000002/chats", answer(403));
            QVERIFY_THROWS_EXCEPTION(http::Refused,
                                     sync(avito::fetchChatsPage(tokenOf(kAlexey), kAlexeyId, page)));
        }
    }

    // status 0 means no override, and the quiet form then gets the sandbox's 37 seeded chats for
    // Maria, user-to-user chats included.
    void monitorFirstPage_data() {
        QTest::addColumn<int>("status"); // 0: the sandbox's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("loaded");
        QTest::newRow("seeded, user-to-user chats included") << 0 << QByteArray() << 37;
        QTest::newRow("500") << 500 << QByteArray("{}") << 0;
        // A root array and a null "chats" are accepted as answers that give no chats. A 500 also
        // gives none.
        QTest::newRow("root array") << 200 << QByteArray("[]") << 0;
        QTest::newRow("chats null") << 200 << QByteArray(R"({"chats":null})") << 0;
    }
    void monitorFirstPage() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, loaded);
        const QString token = tokenOf(kMaria);
        if (status)
            server.setOverride("GET", "/messenger/v2/accounts/10000001/chats", answer(status, body));
        int answered = -1;
        QCOMPARE(sync(avito::fetchChatsQuietly(token, kMariaId, &answered)).size(), loaded);
        // The quiet form reports the status it saw. Without an override, that is the sandbox's
        // 200.
        QCOMPARE(answered, status ? status : 200);
        // The quiet form asks once with only the chat types: no limit and no offset.
        QCOMPARE(requestsTo("/chats").last().query, QStringLiteral("chat_types=u2i,u2u"));
    }

    void historyShapes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // -1 means fetchMessages must throw. line is a prefix that one console line must start
        // with.
        QTest::addColumn<int>("loaded"); // -1: the operation fails
        QTest::addColumn<QString>("line");
        QTest::newRow("messages") << 200 << QByteArray(R"({"messages":[{"id":"a"},{"id":"b"}]})") << 2
                                  << "Найдено сообщений в messages: 2";
        // "messages" that is not a list is skipped, and the code goes on to look under "data",
        // which holds an empty list here.
        QTest::newRow("messages not a list, data empty")
            << 200 << QByteArray(R"({"messages": {}, "data": []})") << 0 << "Найдено сообщений в data: 0";
        QTest::newRow("result") << 200 << QByteArray(R"({"result":[{"id":"a"}]})") << 1
                                << "Найдено сообщений в result: 1";
        QTest::newRow("root array") << 200 << QByteArray(R"([{"id":"a"},{"id":"b"},{"id":"c"}])") << 3
                                    << "Найдено сообщений в корневом массиве: 3";
        // An object with none of the keys the code looks for fails, and the log names the JSON
        // type it got.
        QTest::newRow("items") << 200 << QByteArray(R"({"items":[{"id":"a"}]})") << -1
                               << "Неожиданный формат ответа: object";
        QTest::newRow("403") << 403 << QByteArray(R"({"error":{"code":403}})") << -1
                             << R"(Ошибка 403: {"error":{"code":403}})";
        // A body that is not JSON fails as well. The line is only a prefix, because the
        // exception's own text follows it.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << -1 << "Исключение: Exception: ";
    }
    void historyShapes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, loaded);
        QFETCH(QString, line);
        const QString token = tokenOf(kMaria);
        // Overrides the v3 history address for chat "c1". Every row answers it with the given
        // status and body.
        server.setOverride("GET", "/messenger/v3/accounts/10000001/chats/c1/messages", answer(status, body));
        if (loaded < 0) {
            try {
                sync(avito::fetchMessages(token, kMariaId, "c1"));
                QFAIL("the history should have failed");
            } catch (const Exception& e) {
                // Every failure reaches the caller as the same message, whatever the cause. The
                // cause shows only in the console lines checked below.
                QCOMPARE(e.displayText(),
                         QStringLiteral("Exception: Все эндпоинты для истории сообщений недоступны"));
            }
        } else {
            QCOMPARE(sync(avito::fetchMessages(token, kMariaId, "c1")).size(), loaded);
        }
        // startsWith lets rows give only a fixed prefix. All captured lines are printed if no line
        // matches.
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(line); }),
            qPrintable(lines.join('\n')));
    }

    void historyFromTheSandbox() {
        const QString token = tokenOf(kMaria);
        // The first chat from the quiet list is a chat the sandbox knows, so the history request
        // is answered from seeded data.
        const QString chatId = firstChatId(token, kMariaId);
        const QList<avito::MessageObject> messages = sync(avito::fetchMessages(token, kMariaId, chatId));
        QVERIFY(!messages.isEmpty());
        const SandboxServer::Request asked = requestsTo("/messages").last();
        // The history path ends with a slash after "messages".
        QVERIFY(asked.path.endsWith("/messages/"));
        QCOMPARE(asked.headers.value("accept"), QStringLiteral("application/json"));
        QCOMPARE(asked.headers.value("content-type"), QStringLiteral("application/json"));
        QCOMPARE(asked.headers.value("user-agent"), QStringLiteral("Quillo/1.0"));
        // The token goes into the Authorization header as a Bearer value.
        QCOMPARE(asked.headers.value("authorization"), "Bearer " + token);
    }

    // v2 is asked only when v1 says the address does not exist (404, 405); any other answer
    // from v1 may mean the text is there already (see sendGoesOutOnce).
    void sendFallback_data() {
        // 0 means no override, so the sandbox's own send succeeds. triedV2 says whether the v2
        // address should have been asked.
        QTest::addColumn<int>("v1"); // 0: the sandbox's own answer
        QTest::addColumn<int>("v2");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("triedV2");
        QTest::newRow("201 on v1") << 201 << 0 << true << false;
        QTest::newRow("404 then 200") << 404 << 0 << true << true;
        QTest::newRow("405 then 200") << 405 << 0 << true << true;
        QTest::newRow("both fail") << 404 << 405 << false << true;
        QTest::newRow("v1 refuses: 403") << 403 << 0 << false << false;
    }
    void sendFallback() {
        QFETCH(int, v1);
        QFETCH(int, v2);
        QFETCH(bool, sent);
        QFETCH(bool, triedV2);
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        // The address takes the API version and the chat id. The two overrides are set per row for
        // v1 and for v2.
        const QString path = QStringLiteral("/messenger/%1/accounts/10000001/chats/%2/messages");
        if (v1)
            server.setOverride("POST", path.arg("v1", chatId), answer(v1));
        if (v2)
            server.setOverride("POST", path.arg("v2", chatId), answer(v2));
        try {
            sync(avito::sendTextMessage(token, kMariaId, chatId, QStringLiteral("Добрый день!")));
            // Reaching this line means the send did not throw, which the row must allow.
            QVERIFY(sent);
        } catch (const Exception& e) {
            QVERIFY(!sent);
            QCOMPARE(e.message(), QStringLiteral("Не удалось отправить сообщение через API"));
        }
        // v1 is asked exactly once in every row, so no answer makes the code repeat it.
        QCOMPARE(requestsTo(path.arg("v1", chatId)).size(), 1);
        QCOMPARE(requestsTo(path.arg("v2", chatId)).size(), triedV2 ? 1 : 0);
        // The success line is written only when the send succeeded.
        QCOMPARE(lines.contains(QStringLiteral("✅ Сообщение отправлено успешно!")), sent);
    }

    void sendRoundTripsUtf8() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        // Mixes Cyrillic, emoji, typographic quotes, a dash and plain double quotes, so the
        // encoding and the JSON escaping are both tested on the wire.
        const QString text = QStringLiteral("Здравствуйте! Доставка завтра 🚚✨ — «ёлка» \"в кавычках\"");
        const avito::MessageObject stored = sync(avito::sendTextMessage(token, kMariaId, chatId, text));
        // The send returns the stored message, and its text must equal the input exactly.
        QCOMPARE(rules::getMessageText(stored, rules::Variant::ChatScreen), text);

        const SandboxServer::Request asked = requestsTo("/messages").last();
        // Non-ASCII goes as UTF-8 bytes, unescaped; only the quotes are escaped.
        const QByteArray expected = QByteArray("{\"message\":{\"text\":\"") +
                                    text.toUtf8().replace("\"", "\\\"") + "\"},\"type\":\"text\"}";
        QCOMPARE(asked.body, expected);
        QCOMPARE(asked.headers.value("content-type"), QStringLiteral("application/json"));

        // The next history and the chat list show it.
        const auto history = sync(avito::fetchMessages(token, kMariaId, chatId));
        // The first message of the history is the one just sent.
        QCOMPARE(rules::getMessageText(history.first(), rules::Variant::ChatScreen), text);
        const auto chats = sync(avito::fetchChatsQuietly(token, kMariaId));
        // The chat stays first in the list and shows the sent text as its last message.
        QCOMPARE(rules::chatOpenId(chats.first()), chatId);
        QCOMPARE(rules::getLastMessageText(chats.first(), rules::Variant::ChatList), text);
    }

    void messageLengthLimit() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        // A 1001-character text throws before any request is made. firstChatId only touched
        // "/chats", so the count of "/messages" requests is 0.
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::sendTextMessage(token, kMariaId, chatId,
                                                                        QString(1001, QLatin1Char('a')))));
        QCOMPARE(requestsTo("/messages").size(), 0);
        // 1000 emoji are 1000 characters to the marketplace too.
        QString emoji;
        // Each 🙂 is a surrogate pair, so QString::size() is twice the count. The send must count
        // characters, not UTF-16 units, for this text to go out.
        for (int i = 0; i < avito::kMaxMessageLength; ++i)
            emoji += QStringLiteral("🙂");
        sync(avito::sendTextMessage(token, kMariaId, chatId, emoji));
        QCOMPARE(requestsTo("/messages").size(), 1);
    }

    void markRead() {
        const QString token = tokenOf(kMaria);
        // Adds an unread buyer message through the sandbox. The JSON it returns names the chat it
        // went to.
        const QJsonObject written = server.addBuyerMessage(kMaria, 3, QStringLiteral("Ещё актуально?"));
        const QString chatId = written.value("chat_id").toString();
        // Re-reads the history each time, so the second call sees the state after markChatRead.
        auto newest = [&] { return sync(avito::fetchMessages(token, kMariaId, chatId)).first(); };
        QCOMPARE(newest().at("is_read").as_bool(), false);
        QVERIFY(sync(avito::markChatRead(token, kMariaId, chatId)));
        QCOMPARE(newest().at("is_read").as_bool(), true);

        // An unknown chat returns false instead of throwing, and the sandbox's 404 is written with
        // its status.
        QVERIFY(!sync(avito::markChatRead(token, kMariaId, QStringLiteral("no-such-chat"))));
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ Ошибка отметки чата как прочитанного: 404 - ")));
    }

    // An answer that does not come in time fails the request exactly as a dropped
    // connection does, for the raising callers and the monitor alike.
    void unansweredRequestsFailLikeDroppedOnes_data() {
        // timesOut marks the rows that must take the full request time limit and carry the timeout
        // message.
        QTest::addColumn<SandboxServer::Override>("override");
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("dropped") << dropped() << false;
        QTest::newRow("never answered") << stalled() << true;
        // The answer comes twice as late as the limit allows, so the client must give up first.
        QTest::newRow("answered after the limit") << delayed(http::requestTimeout() * 2) << true;
    }
    void unansweredRequestsFailLikeDroppedOnes() {
        QFETCH(SandboxServer::Override, override);
        QFETCH(bool, timesOut);
        const QString token = tokenOf(kMaria);
        server.setOverride("GET", kMariaChats, override);
        QElapsedTimer clock;
        clock.start();
        try {
            sync(avito::fetchChats(token, kMariaId, ChatPaging::chatList()));
            QFAIL("the chats should have failed");
        } catch (const http::TransportError& e) {
            // Status 0 with requestSent set: the request went out and no status line came back.
            QCOMPARE(e.status(), 0);
            QVERIFY(e.requestSent());
            if (timesOut)
                QCOMPARE(e.message(), QStringLiteral("Сервер не ответил за 30 с"));
        }
        // Qt's coarse timers may fire up to 5 % early.
        if (timesOut)
            QVERIFY2(clock.elapsed() >= http::requestTimeout().count() * 95 / 100,
                     qPrintable(QString::number(clock.elapsed())));
        // Every row must end within the limit plus 5 s, so nothing waits for the stalled or
        // delayed answer itself.
        QVERIFY(clock.elapsed() < http::requestTimeout().count() + 5000);

        // The override stays in place, so the quiet form meets the same fault. It returns nothing
        // with status 0 and logs an Exception line.
        int answered = -1;
        QCOMPARE(sync(avito::fetchChatsQuietly(token, kMariaId, &answered)).size(), 0);
        QCOMPARE(answered, 0);
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ Ошибка получения чатов: Exception: ")));
    }

    void slowAnswerWithinTheLimitIsKept() {
        const QString token = tokenOf(kMaria);
        // A delay of a quarter of the limit is slow but on time, and the 37 seeded chats still
        // arrive.
        server.setOverride("GET", kMariaChats, delayed(http::requestTimeout() / 4));
        QCOMPARE(sync(avito::fetchChats(token, kMariaId, ChatPaging::chatList())).size(), 37);
    }

    // The status line came, then the connection broke: a connection failure, not a
    // malformed document, wherever the body happened to stop.
    void answerBrokenOffIsAConnectionFailure_data() {
        QTest::addColumn<SandboxServer::BodyCut>("cut");
        QTest::addColumn<int>("after");
        // Each Cyrillic letter is two bytes in UTF-8, so one byte past the start of the word cuts
        // between the two bytes of its first letter.
        const int inLetter = int(kCutBody.indexOf("Привет")) + 1; // between the two bytes of "П"
        // Byte 12 falls within the ASCII part of the JSON. Reset and Close are each tried at both
        // cut points.
        QTest::newRow("reset inside the JSON") << SandboxServer::BodyCut::Reset << 12;
        QTest::newRow("reset inside a letter") << SandboxServer::BodyCut::Reset << inLetter;
        QTest::newRow("truncated inside the JSON") << SandboxServer::BodyCut::Close << 12;
        QTest::newRow("truncated inside a letter") << SandboxServer::BodyCut::Close << inLetter;
    }
    void answerBrokenOffIsAConnectionFailure() {
        QFETCH(SandboxServer::BodyCut, cut);
        QFETCH(int, after);
        const QString token = tokenOf(kMaria);
        // Recognises the wording of a decode failure. A broken-off answer must not be reported as
        // bad JSON or bad UTF-8.
        const auto isDecodingText = [](const QString& text) {
            return text.contains(QStringLiteral("Некорректный JSON")) ||
                   text.contains(QStringLiteral("UTF-8"));
        };

        server.setOverride("GET", kMariaChats, cutOff(cut, after, kCutBody));
        try {
            sync(avito::fetchChats(token, kMariaId, ChatPaging::chatList()));
            QFAIL("the chats should have failed");
        } catch (const Exception& e) {
            QVERIFY2(!isDecodingText(e.message()), qPrintable(e.message()));
            const auto* broken = dynamic_cast<const http::TransportError*>(&e);
            QVERIFY(broken);
            // Status 200 is kept: the status line came before the break, so the error records it
            // rather than 0.
            QCOMPARE(broken->status(), 200);
        }

        // The history call meets the same cut. It throws, and its console line carries the
        // exception without decode wording.
        server.setOverride("GET", "/messenger/v3/accounts/10000001/chats/c1/messages",
                           cutOff(cut, after, kCutBody));
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchMessages(token, kMariaId, "c1")));
        // value(0) gives an empty string when no line matched. startsWith then fails, and all the
        // lines are printed.
        const QString failure = lines.filter(QStringLiteral("Исключение: ")).value(0);
        QVERIFY2(failure.startsWith(QStringLiteral("Исключение: Exception: ")) && !isDecodingText(failure),
                 qPrintable(lines.join('\n')));
    }

    // Too large an answer is refused while it arrives; the rest is never read.
    void oversizeAnswersAreRefused_data() {
        // size is how many bytes the sandbox streams. declareLength says whether a Content-Length
        // header announces it.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<bool>("refused");
        QTest::newRow("48 MB, Content-Length says so") << 48LL * 1024 * 1024 << true << true;
        // Well past the bound: what sits in socket buffers when the reply is refused must
        // not make it look as if everything had been read.
        QTest::newRow("160 MB, no length given") << 160LL * 1024 * 1024 << false << true;
        // An answer of exactly kMaxAnswerBytes is still accepted.
        QTest::newRow("exactly the bound") << http::kMaxAnswerBytes << true << false;
    }
    void oversizeAnswersAreRefused() {
        QFETCH(qint64, size);
        QFETCH(bool, declareLength);
        QFETCH(bool, refused);
        // Tens of MB pass both ends of loopback on this one thread: with the sanitizers that
        // outlasts the scaled-down request bound, and only the size bound may end these
        // requests. Here the bound is the program's own 30 s.
        const double scale = timing::scale();
        // The real time limit is used for this test. The scope guard restores the previous scale
        // on every way out, including a failing QCOMPARE, which returns early.
        timing::setScale(1.0);
        const auto restoreScale = qScopeGuard([scale] { timing::setScale(scale); });
        const QString token = tokenOf(kMaria);
        SandboxServer::Override o;
        o.oversizeBytes = size;
        o.declareLength = declareLength;
        server.setOverride("GET", kMariaChats, o);
        // Waits for any stream from an earlier row to stop, then takes the byte count as a
        // baseline. Only this request's bytes are then measured.
        const qint64 writtenBefore = settledOversizeBytes();

        int answered = -1;
        QCOMPARE(sync(avito::fetchChatsQuietly(token, kMariaId, &answered)).size(), 0);
        const qint64 written = server.oversizeBytesWritten() - writtenBefore;
        if (!refused) {
            QCOMPARE(answered, 200);
            // At the bound, the whole body is read: the bytes written equal the size.
            QCOMPARE(written, size);
            return;
        }
        QCOMPARE(answered, 0);
        QCOMPARE(lines.last(),
                 QStringLiteral("❌ Ошибка получения чатов: Exception: Ответ сервера больше 32 МБ"));
        // Declared: refused at the head; otherwise once the bound is passed (plus what
        // socket buffers and Qt's read-ahead held by then).
        QVERIFY2(written < (declareLength ? http::kMaxAnswerBytes / 2 : 3 * http::kMaxAnswerBytes),
                 qPrintable(QString::number(written)));
        // The raising caller turns the same refusal into an http::TransportError.
        QVERIFY_THROWS_EXCEPTION(http::TransportError,
                                 sync(avito::fetchChats(token, kMariaId, ChatPaging::statistics())));
    }

    // 429 is asked again after the wait the peer names, a bounded number of times, and
    // every wait is announced to the interface.
    void rateLimitedRequestsWaitAndRetry_data() {
        // "date+N" is turned into a real HTTP-date N seconds ahead before the override is set.
        QTest::addColumn<QByteArray>("retryAfter"); // "date+N": an HTTP-date N seconds ahead
        QTest::addColumn<int>("times");             // 429s before the normal answer; -1: always
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("waits"); // announced seconds
        // Two 429s with "10" lead to two announced 10 s waits and three requests, the last of
        // which succeeds.
        QTest::newRow("seconds, twice") << QByteArray("10") << 2 << 3 << 200 << QList<int>{10, 10};
        QTest::newRow("HTTP-date") << QByteArray("date+20") << 1 << 2 << 200 << QList<int>{20};
        QTest::newRow("no Retry-After: the default wait") << QByteArray() << 1 << 2 << 200 << QList<int>{5};
        // A zero wait is retried at once and announced to no one.
        QTest::newRow("zero: asked again at once") << QByteArray("0") << 1 << 2 << 200 << QList<int>{};
        // With 429 every time and a 1 s wait, the client tries 1 + kRateLimitRetries times and
        // then reports 429. The three announced waits fix kRateLimitRetries at 3.
        QTest::newRow("always 429: three retries")
            << QByteArray("1") << -1 << 1 + http::kRateLimitRetries << 429 << QList<int>{1, 1, 1};
        // A wait longer than the cap is not waited: one request, status 429, nothing announced.
        QTest::newRow("longer than the cap: no retry")
            << QByteArray("3600") << -1 << 1 << 429 << QList<int>{};
    }
    void rateLimitedRequestsWaitAndRetry() {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, times);
        QFETCH(int, requests);
        QFETCH(int, status);
        QFETCH(QList<int>, waits);
        const QString token = tokenOf(kMaria);
        if (retryAfter.startsWith("date+")) {
            // The format below drops milliseconds, which can move the date up to a second earlier.
            // The extra second keeps the wait from falling short of N. The C locale gives English
            // day and month names, as HTTP-dates require.
            const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(retryAfter.mid(5).toInt() + 1);
            retryAfter =
                QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
        }
        server.setOverride("GET", kMariaChats, tooManyRequests(retryAfter, times));
        // Each rateLimited signal carries the announced wait in seconds as its first argument.
        QSignalSpy announced(&RateLimitNotifier::instance(), &RateLimitNotifier::rateLimited);
        QElapsedTimer clock;
        clock.start();

        int answered = -1;
        const QList<avito::ChatObject> chats = sync(avito::fetchChatsQuietly(token, kMariaId, &answered));
        QCOMPARE(answered, status);
        QCOMPARE(chats.size(), status == 200 ? 37 : 0);
        QCOMPARE(requestsTo("/chats").size(), requests);
        QList<int> seconds;
        for (const QList<QVariant>& signal : announced)
            seconds << signal.at(0).toInt();
        // Only the HTTP-date row gets a one-second tolerance, because its date was built from the
        // clock.
        if (QTest::currentDataTag() == QByteArray("HTTP-date")) {
            // The date has whole seconds: the wait is the 20 asked for, give or take one.
            QCOMPARE(seconds.size(), 1);
            QVERIFY2(qAbs(seconds[0] - 20) <= 1, qPrintable(QString::number(seconds[0])));
        } else {
            QCOMPARE(seconds, waits);
        }
        int waited = 0;
        // Every announced wait must also appear as a console line with the same number of seconds.
        for (int w : seconds) {
            waited += w;
            QVERIFY(
                lines.contains(QStringLiteral("⏳ Слишком много запросов к Avito: повтор через %1 с").arg(w)));
        }
        // The time spent must cover the scaled waits, with 5 % slack. For two 10 s waits at scale
        // 0.01: 20 × 1000 × 0.01 × 0.95 = 190 ms.
        QVERIFY2(clock.elapsed() >= qint64(waited * 1000 * timing::scale() * 0.95),
                 qPrintable(QStringLiteral("%1 ms for %2 s").arg(clock.elapsed()).arg(waited)));
    }

    // The token request and the send honour 429 too; a refused send is not sent elsewhere.
    void rateLimitCoversTokenAndSend() {
        // One 429 on the token request is waited out. The token arrives on the second try without
        // an exception.
        server.setOverride("POST", "/token", tooManyRequests("1", 1));
        QString token;
        QVERIFY_THROWS_NO_EXCEPTION(token = tokenOf(kMaria));
        QCOMPARE(requestsTo("/token").size(), 2);
        const QString chatId = firstChatId(token, kMariaId);
        const QString v1 = QStringLiteral("/messenger/v1/accounts/10000001/chats/%1/messages").arg(chatId);
        const QString v2 = QStringLiteral("/messenger/v2/accounts/10000001/chats/%1/messages").arg(chatId);
        // One 429 on v1 is retried on v1 itself, and v2 is never asked, because a 429 is not an
        // address that does not exist.
        server.setOverride("POST", v1, tooManyRequests("1", 1));
        const avito::SendResult sent =
            sync(avito::sendTextMessageWithOutcome(token, kMariaId, chatId, QStringLiteral("Жду ответа")));
        QCOMPARE(outcomeName(sent.outcome), QStringLiteral("Sent"));
        QCOMPARE(requestsTo(v1).size(), 2);
        QCOMPARE(requestsTo(v2).size(), 0);

        // With 429 every time, the send fails with the status and the message from the 429 body.
        // v1 now has 2 earlier requests plus 1 + kRateLimitRetries new ones.
        server.setOverride("POST", v1, tooManyRequests("1", -1));
        const avito::SendResult refused =
            sync(avito::sendTextMessageWithOutcome(token, kMariaId, chatId, QStringLiteral("Ещё раз")));
        QCOMPARE(outcomeName(refused.outcome), QStringLiteral("Failed"));
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.error, QStringLiteral("Too many requests"));
        QCOMPARE(requestsTo(v1).size(), 2 + 1 + http::kRateLimitRetries);
        QCOMPARE(requestsTo(v2).size(), 0);
    }

    // One text reaches the peer once: whatever happens after its body went out, it is sent
    // neither again nor to the other address, and the caller learns whether it may have
    // arrived.
    void sendGoesOutOnce_data() {
        // Each row gives v1's behaviour, the outcome expected, and, when not empty, the exact
        // error text.
        QTest::addColumn<SandboxServer::Override>("v1");
        QTest::addColumn<avito::SendOutcome>("outcome");
        QTest::addColumn<QString>("error"); // "": not checked
        using avito::SendOutcome;
        // The body was read and the connection then closed, so the text may have arrived: the
        // outcome is Unknown.
        QTest::newRow("closed after reading the body") << dropped() << SendOutcome::Unknown << "";
        QTest::newRow("never answered") << stalled() << SendOutcome::Unknown << "Сервер не ответил за 30 с";
        QTest::newRow("500") << answer(500, R"({"error":{"code":500,"message":"Internal error"}})")
                             << SendOutcome::Unknown << "Internal error";
        QTest::newRow("502 page of a gateway")
            << answer(502, "<html>Bad Gateway</html>") << SendOutcome::Unknown << "Ошибка 502";
        // The status line said 200 before the break, so the send counts as Sent and carries no
        // error.
        QTest::newRow("answer broken off after 200")
            << cutOff(SandboxServer::BodyCut::Reset, 5) << SendOutcome::Sent << "";
        // The sandbox's own refusal of a blank text, in the marketplace's words.
        QTest::newRow("refused: 400") << SandboxServer::Override{} << SendOutcome::Failed
                                      << "Validation error (message.text: must not be empty)";
    }
    void sendGoesOutOnce() {
        QFETCH(SandboxServer::Override, v1);
        QFETCH(avito::SendOutcome, outcome);
        QFETCH(QString, error);
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        const QString path = QStringLiteral("/messenger/%1/accounts/10000001/chats/%2/messages");
        // Only the Failed row sends whitespace. Every other row sends real text.
        const bool blank = outcome == avito::SendOutcome::Failed;
        const QString text = blank ? QStringLiteral("   ") : QStringLiteral("Отправлю сегодня");
        server.setOverride("POST", path.arg("v1", chatId), v1);

        const avito::SendResult result =
            sync(avito::sendTextMessageWithOutcome(token, kMariaId, chatId, text));
        // One request to v1 and none to v2, whatever v1's answer was.
        QCOMPARE(requestsTo(path.arg("v1", chatId)).size(), 1);
        QCOMPARE(requestsTo(path.arg("v2", chatId)).size(), 0);
        QCOMPARE(outcomeName(result.outcome), outcomeName(outcome));
        if (!error.isEmpty())
            QCOMPARE(result.error, error);
        // The error is empty exactly when the outcome is Sent.
        QCOMPARE(result.error.isEmpty(), outcome == avito::SendOutcome::Sent);
        if (outcome == avito::SendOutcome::Sent)
            return;

        // The old form knows only success and failure; it too sends once.
        server.clearRequests();
        try {
            sync(avito::sendTextMessage(token, kMariaId, chatId, text));
            QFAIL("the send should have failed");
        } catch (const Exception& e) {
            QCOMPARE(e.message(), QStringLiteral("Не удалось отправить сообщение через API"));
        }
        // The throwing form also sends once, with the same override still in place.
        QCOMPARE(requestsTo("/messages").size(), 1);
    }

    // Qt sends a request again when a kept-alive connection closes before the answer, a
    // POST too. The one-shot body makes it fail instead; the plain body shows the setup
    // really reaches that path.
    void oneShotBodyIsNotSentAgain_data() {
        QTest::addColumn<bool>("oneShot");
        // The plain-body row checks that the setup reaches Qt's resend path. Without it, the
        // one-shot row's single request would prove nothing.
        QTest::newRow("plain body: sent again by Qt") << false;
        QTest::newRow("one-shot body") << true;
    }
    void oneShotBodyIsNotSentAgain() {
        QFETCH(bool, oneShot);
        // A local manager, so the kept-alive connection belongs to this test alone.
        QNetworkAccessManager manager;
        // Waits at most 10 s for the reply. If it has already finished, the finished signal is
        // gone and exec is skipped. The reply is handed to deleteLater once its error has been
        // read.
        const auto finish = [](QNetworkReply* reply) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            reply->deleteLater();
            return reply->error();
        };
        // A first answer leaves the connection open for the POST.
        QCOMPARE(finish(manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/nothing")))),
                 QNetworkReply::ContentNotFoundError);
        // Every POST under "/messenger/" is dropped, so the kept-alive connection closes before an
        // answer comes.
        server.setOverride("POST", "/messenger/*", dropped());
        QNetworkRequest post(QUrl(server.baseUrl() + "/messenger/v1/accounts/1/chats/2/messages"));
        const QByteArray body = R"({"message":{"text":"Один раз"},"type":"text"})";
        // The length is set by hand, so the device-based post carries the same Content-Length as
        // the byte-array post.
        post.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nullptr;
        if (oneShot) {
            QIODevice* device = http::oneShotBody(body);
            reply = manager.post(post, device);
            // Parented to the reply, the device is freed along with it.
            device->setParent(reply);
        } else {
            reply = manager.post(post, body);
        }
        QVERIFY(finish(reply) != QNetworkReply::NoError);
        const qsizetype posts = requestsTo("/messenger/").size();
        // With the one-shot body, exactly one POST reached the sandbox. With the plain body, Qt
        // sent it again.
        if (oneShot)
            QCOMPARE(posts, 1);
        else
            QVERIFY2(posts > 1, "Qt no longer sends a POST again on a closed kept-alive connection");
    }

    void refusedConnectionIsACleanFailure() {
        const QString token = tokenOf(kMaria);
        QTcpServer closed;
        // Listening and then closing gives a local port with no listener, so the connect is
        // refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        AppConfig::instance().apiBase = nowhere;
        const avito::SendResult result =
            sync(avito::sendTextMessageWithOutcome(token, kMariaId, "c1", QStringLiteral("Никуда")));
        // apiBase is set back before any check, so a failing check does not leave later tests
        // pointed at the dead port.
        AppConfig::instance().apiBase = server.baseUrl();
        // Nothing went out, so sending again is safe.
        QCOMPARE(outcomeName(result.outcome), QStringLiteral("Failed"));
        // Failed with status 0 and a non-empty error.
        QCOMPARE(result.status, 0);
        QVERIFY(!result.error.isEmpty());
    }

    // How a chat settles a send whose outcome was Unknown: the text is in the history.
    void sentTextIsFoundInTheHistory() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        // A time in seconds, taken before the send. The history check matches only messages from
        // then on.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString text = QStringLiteral("Статус доставки 🚚");
        QCOMPARE(outcomeName(sync(avito::sendTextMessageWithOutcome(token, kMariaId, chatId, text)).outcome),
                 QStringLiteral("Sent"));
        // A buyer message with different text is added after the send, so the history holds a
        // message from each side.
        server.addBuyerMessage(kMaria, chatId, QStringLiteral("Эхо"));
        const QList<avito::MessageObject> history = sync(avito::fetchMessages(token, kMariaId, chatId));

        QVERIFY(avito::historyContainsSentText(history, text, before));
        // Surrounding spaces and a trailing newline do not prevent a match, but a shorter prefix
        // of the text does.
        QVERIFY(avito::historyContainsSentText(history, QStringLiteral("  ") + text + '\n', before));
        QVERIFY(!avito::historyContainsSentText(history, QStringLiteral("Статус доставки"), before));
        // A copy from before the send does not settle this one.
        QVERIFY(!avito::historyContainsSentText(history, text, before + 3600));
        // Nor does the buyer writing the same words.
        QVERIFY(!avito::historyContainsSentText(history, QStringLiteral("Эхо"), before));
    }

    void pathSegmentsAreEncoded() {
        const QString token = tokenOf(kMaria);
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchMessages(token, kMariaId, "a/b c?d")));
        // The slash, space and question mark in the id are percent-encoded, so the id stays one
        // path segment.
        QCOMPARE(requestsTo("/messages").last().path,
                 QStringLiteral("/messenger/v3/accounts/10000001/chats/a%2Fb%20c%3Fd/messages/"));
        // The sandbox took the whole id as one segment: its answer is "no such chat".
        QVERIFY(lines.contains(
            QStringLiteral(R"(Ошибка 404: {"error":{"code":404,"message":"Chat not found"}})")));
    }
};

// Runs the tests under a QCoreApplication without a GUI. The .moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMessengerApi)
#include "tst_messenger_api.moc"
