// The chat list's load as the program makes it, against a marketplace at --api-base (the
// external sandbox in bench/load.sh): for each round a fresh chat list screen is started on
// the account and timed until its first cards are in the model and until the whole list is.
// The first round (token, profile, the sandbox building the seller's chats) is a warm-up and
// is not reported, so every timed round asks only for chat pages, as curl does in the script.
//
// Usage: bench_load --api-base URL --client-id ID --client-secret SECRET [--rounds N]
//                   [--server-pid PID] [--trace]
// Prints one line per round: "round N first_cards_ms F whole_ms W chats C"; with
// --server-pid (a sandbox on this machine) also "server_run_ms R server_wait_ms Q": the time
// that process's threads spent on a core and runnable but waiting for one during the round.
// --trace adds, per round, one line per request and per page (stderr), in ms from the
// round's start: asked, head (status line and headers read), done (body read), parsed
// (the page's chats out of the answer), rows (the page's rows in the model).
#include "core/accounts/account_record.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/json/json_util.h"
#include "core/network.h"
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "features/chats/chat_list_screen.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"
#include "services/account_registry.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>
#include <map>
#include <optional>
#include <utility>

namespace {

// Time stamps of one round's requests and pages, from the round's start.
struct Trace {
    QElapsedTimer* clock = nullptr;
    struct Request {
        double asked = -1, head = -1, done = -1;
    };
    struct Page {
        double parsed = -1, rows = -1;
    };
    std::map<int, Request> requests; // by page, from the offset asked
    std::map<int, Page> pages;
    int lastPage = 0;
    double now() const { return clock ? double(clock->nsecsElapsed()) / 1e6 : -1; }
};
Trace* g_trace = nullptr;

// Watches the replies the program's network manager creates: they are its children.
class ReplyWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ChildAdded || !g_trace)
            return QObject::eventFilter(watched, event);
        const double asked = g_trace->now();
        // The child is not a reply yet while its constructor runs; its signals come from the
        // network thread only after this queued call.
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QMetaObject::invokeMethod(
            this,
            [child, asked] {
                auto* reply = qobject_cast<QNetworkReply*>(child.data());
                if (!reply || !g_trace || !reply->url().path().endsWith(QLatin1String("/chats")))
                    return;
                const int page =
                    QUrlQuery(reply->url()).queryItemValue(QStringLiteral("offset")).toInt() / 100 + 1;
                g_trace->requests[page].asked = asked;
                QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [page] {
                    if (g_trace && g_trace->requests[page].head < 0)
                        g_trace->requests[page].head = g_trace->now();
                });
                QObject::connect(reply, &QNetworkReply::finished, reply, [page] {
                    if (g_trace)
                        g_trace->requests[page].done = g_trace->now();
                });
            },
            Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

// Nanoseconds a process's threads have run and waited to run (Linux; zeros elsewhere).
std::pair<qint64, qint64> schedTimes(const QString& pid) {
    qint64 run = 0, wait = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + '/' + tid + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = f.readAll().split(' ');
        if (fields.size() >= 2) {
            run += fields[0].toLongLong();
            wait += fields[1].toLongLong();
        }
    }
    return {run, wait};
}

void printTrace(const Trace& t) {
    std::fprintf(stderr, "%4s %8s %8s %8s %8s %8s\n", "page", "asked", "head", "done", "parsed", "rows");
    for (int page = 1; page <= 11; ++page) {
        const auto r = t.requests.find(page);
        const auto p = t.pages.find(page);
        const Trace::Request req = r == t.requests.end() ? Trace::Request{} : r->second;
        const Trace::Page pg = p == t.pages.end() ? Trace::Page{} : p->second;
        std::fprintf(stderr, "%4d %8.2f %8.2f %8.2f %8.2f %8.2f\n", page, req.asked, req.head, req.done,
                     pg.parsed, pg.rows);
    }
}

struct Round {
    double firstCardsMs = -1;
    double wholeMs = -1;
    int chats = 0;
};

// One load of the list by a new screen, as opening it from the hub starts one.
Round loadOnce(const QString& clientId) {
    Round round;
    ChatListScreenState screen;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&screen, &ChatListScreenState::shownChanged, &loop, [&] {
        if (round.firstCardsMs < 0 && screen.chats()->shownCount() > 0)
            round.firstCardsMs = double(clock.nsecsElapsed()) / 1e6;
        // Each page's rows end with this signal, after its "loaded" console line.
        if (g_trace && g_trace->lastPage > 0 && g_trace->pages[g_trace->lastPage].rows < 0)
            g_trace->pages[g_trace->lastPage].rows = g_trace->now();
    });
    if (g_trace)
        g_trace->clock = &clock;
    QObject::connect(&screen, &ScreenState::loadingChanged, &loop, [&] {
        if (!screen.loading())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, [&loop] {
        std::fputs("bench_load: the list did not load within 60 s\n", stderr);
        loop.quit();
    });
    clock.start();
    screen.start(
        {{QStringLiteral("account"), clientId}, {QStringLiteral("accountName"), QStringLiteral("bench")}});
    if (screen.loading())
        loop.exec();
    round.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    round.chats = int(screen.chats()->rows().size());
    return round;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption apiBase(QStringLiteral("api-base"), QStringLiteral("Marketplace address."),
                                     QStringLiteral("URL"));
    const QCommandLineOption clientId(QStringLiteral("client-id"), QStringLiteral("The seller's client id."),
                                      QStringLiteral("ID"));
    const QCommandLineOption clientSecret(QStringLiteral("client-secret"),
                                          QStringLiteral("The seller's client secret."),
                                          QStringLiteral("SECRET"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Timed loads."),
                                    QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption serverPid(QStringLiteral("server-pid"),
                                       QStringLiteral("The sandbox's process, whose time is told."),
                                       QStringLiteral("PID"));
    const QCommandLineOption trace(
        QStringLiteral("trace"), QStringLiteral("Time stamps of each round's requests and pages (stderr)."));
    parser.addOptions({apiBase, clientId, clientSecret, rounds, serverPid, trace});
    parser.process(app);
    if (!parser.isSet(apiBase) || !parser.isSet(clientId) || !parser.isSet(clientSecret)) {
        std::fputs("bench_load: --api-base, --client-id and --client-secret are needed\n", stderr);
        return 2;
    }

    QTemporaryDir settings;
    preferences::setLocation(settings.path());
    DataProtection::instance().setKeyringEnabled(false);
    DataProtection::instance().setKeyFilePath(settings.filePath(QStringLiteral("accounts.key")));
    AppConfig::instance().apiBase = parser.value(apiBase);
    // The list's console lines would only slow the rounds down with terminal output; the
    // trace takes the time each page was parsed from them.
    static const QRegularExpression pageLoaded(QStringLiteral("^✅ Загружено \\d+ чатов со страницы (\\d+)$"));
    console::setSink([](const QString& line) {
        if (!g_trace)
            return;
        const QRegularExpressionMatch m = pageLoaded.match(line);
        if (m.hasMatch()) {
            g_trace->lastPage = m.captured(1).toInt();
            g_trace->pages[g_trace->lastPage].parsed = g_trace->now();
        }
    });
    ReplyWatch watch;
    if (parser.isSet(trace))
        networkManager().installEventFilter(&watch);

    // The account as the hub stores one added with its client credentials.
    AccountRecord r;
    r[accountKey::clientId] = json::toJson(parser.value(clientId));
    r[accountKey::clientSecret] = json::toJson(parser.value(clientSecret));
    r[accountKey::accessToken] = "";
    r[accountKey::name] = "bench";
    r[accountKey::id] = "";
    r[accountKey::email] = "";
    r[accountKey::phone] = "";
    r[accountKey::avatar] = nullptr;
    r[accountKey::authType] = "clientCredentials";
    r[accountKey::isAuthorized] = true;
    r[accountKey::lastActive] = "";
    syncWait(writeSavedAccounts(encodeAccounts({r})));
    syncWait(AccountRegistry::instance().ensureLoaded());

    const Round warm = loadOnce(parser.value(clientId));
    if (warm.chats == 0) {
        std::fputs("bench_load: the warm-up load listed no chats\n", stderr);
        return 1;
    }
    const int n = parser.value(rounds).toInt();
    for (int i = 1; i <= n; ++i) {
        Trace roundTrace;
        if (parser.isSet(trace))
            g_trace = &roundTrace;
        const auto serverBefore = schedTimes(parser.value(serverPid));
        const Round round = loadOnce(parser.value(clientId));
        const auto serverAfter = schedTimes(parser.value(serverPid));
        g_trace = nullptr;
        if (parser.isSet(trace))
            printTrace(roundTrace);
        std::printf("round %d first_cards_ms %.2f whole_ms %.2f chats %d", i, round.firstCardsMs,
                    round.wholeMs, round.chats);
        if (parser.isSet(serverPid))
            std::printf(" server_run_ms %.2f server_wait_ms %.2f",
                        double(serverAfter.first - serverBefore.first) / 1e6,
                        double(serverAfter.second - serverBefore.second) / 1e6);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
