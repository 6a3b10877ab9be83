// The messenger requests against the sandbox over loopback: each caller's paging, the
// history shapes, the send fallback, marking read, UTF-8 on the wire.
#include "core/app_config.h"
#include "core/avito/auth_api.h"
#include "core/avito/messenger_api.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/rules/chat_rules.h"
#include "sandbox_server.h"

#include <QEventLoop>
#include <QSet>
#include <QTest>

#include <qcoro/qcorotask.h>

using avito::ChatPaging;

Q_DECLARE_METATYPE(ChatPaging::Caller)
Q_DECLARE_METATYPE(SandboxServer::Override)

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");
const QString kMariaId = QStringLiteral("10000001");
const QString kAlexey = QStringLiteral("demo_alexey_client");
const QString kAlexeyId = QStringLiteral("10000002");

QString secretOf(const QString& clientId) {
    return QString(clientId).replace("_client", "_secret");
}

// QCoro::waitFor (0.8) never returns when the task throws; this one hands the exception on.
template <typename T> T sync(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto running = runner();
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

SandboxServer::Override answer(int status, const QByteArray& body = "{}") {
    SandboxServer::Override o;
    o.status = status;
    o.body = body;
    return o;
}

SandboxServer::Override dropped() {
    SandboxServer::Override o;
    o.drop = true;
    return o;
}

} // namespace

class TestMessengerApi : public QObject {
    Q_OBJECT

    SandboxServer server;
    QStringList lines;

    QString tokenOf(const QString& clientId) {
        return sync(avito::getAccessToken(clientId, secretOf(clientId)));
    }

    QList<SandboxServer::Request> requestsTo(const QString& pathPart) const {
        QList<SandboxServer::Request> found;
        for (const SandboxServer::Request& r : server.requests()) {
            if (r.path.contains(pathPart))
                found.append(r);
        }
        return found;
    }

    QString firstChatId(const QString& token, const QString& userId) {
        const QList<avito::ChatObject> chats = sync(avito::fetchChatsQuietly(token, userId));
        return chats.isEmpty() ? QString() : rules::chatOpenId(chats.first());
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start());
        AppConfig::instance().apiBase = server.baseUrl();
        console::setSink([this](const QString& line) { lines.append(line); });
    }

    void cleanupTestCase() { console::setSink(nullptr); }

    void init() {
        server.clearOverrides();
        server.clearRequests();
        lines.clear();
    }

    void pagingStopsPerCaller_data() {
        QTest::addColumn<ChatPaging::Caller>("caller");
        QTest::addColumn<int>("chatCount");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("limitWarning");
        const auto list = ChatPaging::Caller::ChatList;
        const auto stats = ChatPaging::Caller::Statistics;
        QTest::newRow("list, 37: one short page") << list << 37 << 37 << 1 << false;
        QTest::newRow("list, 200: empty third page") << list << 200 << 200 << 3 << false;
        QTest::newRow("list, 0") << list << 0 << 0 << 1 << false;
        // The offset bound (1000) stops the chat list after page 11.
        QTest::newRow("list, 1300") << list << 1300 << 1100 << 11 << true;
        QTest::newRow("list, 1100 in full pages") << list << 1100 << 1100 << 11 << true;
        QTest::newRow("list, 1099: page 11 short") << list << 1099 << 1099 << 11 << false;
        QTest::newRow("statistics, 1300: ten pages") << stats << 1300 << 1000 << 10 << false;
        QTest::newRow("statistics, 99") << stats << 99 << 99 << 1 << false;
    }
    void pagingStopsPerCaller() {
        QFETCH(ChatPaging::Caller, caller);
        QFETCH(int, chatCount);
        QFETCH(int, loaded);
        QFETCH(int, requests);
        QFETCH(bool, limitWarning);
        server.setChatCount(kAlexey, chatCount);
        const ChatPaging paging =
            caller == ChatPaging::Caller::ChatList ? ChatPaging::chatList() : ChatPaging::statistics();
        const QList<avito::ChatObject> chats = sync(avito::fetchChats(tokenOf(kAlexey), kAlexeyId, paging));

        QCOMPARE(chats.size(), loaded);
        QSet<QString> ids;
        for (const avito::ChatObject& chat : chats)
            ids.insert(rules::chatOpenId(chat));
        QCOMPARE(ids.size(), loaded); // every page a different window

        const QList<SandboxServer::Request> asked = requestsTo("/chats");
        QCOMPARE(asked.size(), requests);
        for (int p = 0; p < asked.size(); ++p)
            QCOMPARE(asked[p].query, QStringLiteral("limit=100&offset=%1&chat_types=u2i,u2u").arg(p * 100));
        QCOMPARE(
            lines.contains(QStringLiteral(
                "⚠️ Загрузка ограничена 11 страницами (1100 чатов)")),
            limitWarning);
        const QString total = caller == ChatPaging::Caller::ChatList
                                  ? QStringLiteral("📊 Всего загружено чатов для аккаунта %1: %2")
                                  : QStringLiteral("📊 Всего загружено чатов для статистики аккаунта %1: %2");
        QCOMPARE(lines.last(), total.arg(kAlexeyId).arg(loaded));
    }

    void failedPageKeepsEarlierPages() {
        server.setChatCount(kAlexey, 1300);
        server.setOverride("GET", "/messenger/v2/accounts/10000002/chats?limit=100&offset=200*",
                           answer(500, R"({"error":{"code":500,"message":"Internal error"}})"));
        const QList<avito::ChatObject> chats =
            sync(avito::fetchChats(tokenOf(kAlexey), kAlexeyId, ChatPaging::chatList()));
        QCOMPARE(chats.size(), 200);
        QCOMPARE(requestsTo("/chats").size(), 3);
        QVERIFY(lines.contains(QStringLiteral(
            R"(❌ Ошибка загрузки страницы 3: 500 - {"error":{"code":500,"message":"Internal error"}})")));
    }

    void answerWithoutChatsEndsPaging() {
        server.setOverride("GET", "/messenger/v2/accounts/10000001/chats", answer(200, R"({"result":[]})"));
        const auto chats = sync(avito::fetchChats(tokenOf(kMaria), kMariaId, ChatPaging::statistics()));
        QCOMPARE(chats.size(), 0);
        QCOMPARE(requestsTo("/chats").size(), 1);
    }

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
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchChats(token, kMariaId, ChatPaging::chatList())));
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchChatsPage(token, kMariaId, 1)));
        // The monitor's form never throws.
        int answered = -1;
        QCOMPARE(sync(avito::fetchChatsQuietly(token, kMariaId, &answered)).size(), 0);
        QCOMPARE(answered, override.drop ? 0 : 200);
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ Ошибка получения чатов: Exception: ")));
    }

    void allChatsPage_data() {
        QTest::addColumn<int>("chatCount");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("status"); // of the page's answer
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("hasMore"); // -1: no mark (leave it as it was)
        QTest::addColumn<int>("requests");
        QTest::newRow("exactly 100") << 100 << 1 << 200 << 100 << 1 << 1;
        QTest::newRow("99") << 99 << 1 << 200 << 99 << 0 << 1;
        QTest::newRow("empty page 2") << 100 << 2 << 200 << 0 << 0 << 1;
        QTest::newRow("page 11: the offset bound") << 1300 << 11 << 200 << 100 << 0 << 1;
        QTest::newRow("page 12 is never asked") << 1300 << 12 << 200 << 0 << 0 << 0;
        QTest::newRow("403") << 1300 << 1 << 403 << 0 << -1 << 1;
    }
    void allChatsPage() {
        QFETCH(int, chatCount);
        QFETCH(int, page);
        QFETCH(int, status);
        QFETCH(int, loaded);
        QFETCH(int, hasMore);
        QFETCH(int, requests);
        server.setChatCount(kAlexey, chatCount);
        if (status != 200)
            server.setOverride("GET", "/messenger/v2/accounts/10000002/chats", answer(status));
        const avito::ChatsPage result = sync(avito::fetchChatsPage(tokenOf(kAlexey), kAlexeyId, page));
        QCOMPARE(result.chats.size(), loaded);
        QCOMPARE(result.hasMore.has_value() ? int(*result.hasMore) : -1, hasMore);
        QCOMPARE(requestsTo("/chats").size(), requests);
    }

    void monitorFirstPage_data() {
        QTest::addColumn<int>("status"); // 0: the sandbox's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("loaded");
        QTest::newRow("seeded, user-to-user chats included") << 0 << QByteArray() << 37;
        QTest::newRow("500") << 500 << QByteArray("{}") << 0;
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
        QCOMPARE(answered, status ? status : 200);
        QCOMPARE(requestsTo("/chats").last().query, QStringLiteral("chat_types=u2i,u2u"));
    }

    void historyShapes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("loaded"); // -1: the operation fails
        QTest::addColumn<QString>("line");
        QTest::newRow("messages") << 200 << QByteArray(R"({"messages":[{"id":"a"},{"id":"b"}]})") << 2
                                  << "Найдено сообщений в messages: 2";
        QTest::newRow("messages not a list, data empty")
            << 200 << QByteArray(R"({"messages": {}, "data": []})") << 0 << "Найдено сообщений в data: 0";
        QTest::newRow("result") << 200 << QByteArray(R"({"result":[{"id":"a"}]})") << 1
                                << "Найдено сообщений в result: 1";
        QTest::newRow("root array") << 200 << QByteArray(R"([{"id":"a"},{"id":"b"},{"id":"c"}])") << 3
                                    << "Найдено сообщений в корневом массиве: 3";
        QTest::newRow("items") << 200 << QByteArray(R"({"items":[{"id":"a"}]})") << -1
                               << "Неожиданный формат ответа: object";
        QTest::newRow("403") << 403 << QByteArray(R"({"error":{"code":403}})") << -1
                             << R"(Ошибка 403: {"error":{"code":403}})";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << -1 << "Исключение: Exception: ";
    }
    void historyShapes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, loaded);
        QFETCH(QString, line);
        const QString token = tokenOf(kMaria);
        server.setOverride("GET", "/messenger/v3/accounts/10000001/chats/c1/messages", answer(status, body));
        if (loaded < 0) {
            try {
                sync(avito::fetchMessages(token, kMariaId, "c1"));
                QFAIL("the history should have failed");
            } catch (const Exception& e) {
                QCOMPARE(e.displayText(),
                         QStringLiteral("Exception: Все эндпоинты для истории сообщений недоступны"));
            }
        } else {
            QCOMPARE(sync(avito::fetchMessages(token, kMariaId, "c1")).size(), loaded);
        }
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(line); }),
            qPrintable(lines.join('\n')));
    }

    void historyFromTheSandbox() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        const QList<avito::MessageObject> messages = sync(avito::fetchMessages(token, kMariaId, chatId));
        QVERIFY(!messages.isEmpty());
        const SandboxServer::Request asked = requestsTo("/messages").last();
        QVERIFY(asked.path.endsWith("/messages/"));
        QCOMPARE(asked.headers.value("accept"), QStringLiteral("application/json"));
        QCOMPARE(asked.headers.value("content-type"), QStringLiteral("application/json"));
        QCOMPARE(asked.headers.value("user-agent"), QStringLiteral("Quillo/1.0"));
        QCOMPARE(asked.headers.value("authorization"), "Bearer " + token);
    }

    void sendFallback_data() {
        QTest::addColumn<int>("v1"); // 0: the sandbox's own answer, -1: dropped
        QTest::addColumn<int>("v2");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("triedV2");
        QTest::newRow("201 on v1") << 201 << 0 << true << false;
        QTest::newRow("404 then 200") << 404 << 0 << true << true;
        QTest::newRow("v1 dropped") << -1 << 0 << true << true;
        QTest::newRow("both fail") << 500 << 503 << false << true;
    }
    void sendFallback() {
        QFETCH(int, v1);
        QFETCH(int, v2);
        QFETCH(bool, sent);
        QFETCH(bool, triedV2);
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        const QString path = QStringLiteral("/messenger/%1/accounts/10000001/chats/%2/messages");
        if (v1)
            server.setOverride("POST", path.arg("v1", chatId), v1 < 0 ? dropped() : answer(v1));
        if (v2)
            server.setOverride("POST", path.arg("v2", chatId), answer(v2));
        try {
            sync(avito::sendTextMessage(token, kMariaId, chatId, QStringLiteral("Добрый день!")));
            QVERIFY(sent);
        } catch (const Exception& e) {
            QVERIFY(!sent);
            QCOMPARE(e.message(), QStringLiteral("Не удалось отправить сообщение через API"));
        }
        // (The network manager itself may resend a request once when a reused connection drops.)
        QVERIFY(!requestsTo(path.arg("v1", chatId)).isEmpty());
        QCOMPARE(requestsTo(path.arg("v2", chatId)).size(), triedV2 ? 1 : 0);
        QCOMPARE(lines.contains(QStringLiteral("✅ Сообщение отправлено успешно!")), sent);
    }

    void sendRoundTripsUtf8() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        const QString text = QStringLiteral("Здравствуйте! Доставка завтра 🚚✨ — «ёлка» \"в кавычках\"");
        const avito::MessageObject stored = sync(avito::sendTextMessage(token, kMariaId, chatId, text));
        QCOMPARE(rules::getMessageText(stored, rules::Variant::ChatScreen), text);

        const SandboxServer::Request asked = requestsTo("/messages").last();
        // Non-ASCII goes as UTF-8 bytes, unescaped; only the quotes are escaped.
        const QByteArray expected = QByteArray("{\"message\":{\"text\":\"") +
                                    text.toUtf8().replace("\"", "\\\"") + "\"},\"type\":\"text\"}";
        QCOMPARE(asked.body, expected);
        QCOMPARE(asked.headers.value("content-type"), QStringLiteral("application/json"));

        // The next history and the chat list show it.
        const auto history = sync(avito::fetchMessages(token, kMariaId, chatId));
        QCOMPARE(rules::getMessageText(history.first(), rules::Variant::ChatScreen), text);
        const auto chats = sync(avito::fetchChatsQuietly(token, kMariaId));
        QCOMPARE(rules::chatOpenId(chats.first()), chatId);
        QCOMPARE(rules::getLastMessageText(chats.first(), rules::Variant::ChatList), text);
    }

    void messageLengthLimit() {
        const QString token = tokenOf(kMaria);
        const QString chatId = firstChatId(token, kMariaId);
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::sendTextMessage(token, kMariaId, chatId,
                                                                        QString(1001, QLatin1Char('a')))));
        QCOMPARE(requestsTo("/messages").size(), 0);
        // 1000 emoji are 1000 characters to the marketplace too.
        QString emoji;
        for (int i = 0; i < avito::kMaxMessageLength; ++i)
            emoji += QStringLiteral("🙂");
        sync(avito::sendTextMessage(token, kMariaId, chatId, emoji));
        QCOMPARE(requestsTo("/messages").size(), 1);
    }

    void markRead() {
        const QString token = tokenOf(kMaria);
        const QJsonObject written = server.addBuyerMessage(kMaria, 3, QStringLiteral("Ещё актуально?"));
        const QString chatId = written.value("chat_id").toString();
        auto newest = [&] { return sync(avito::fetchMessages(token, kMariaId, chatId)).first(); };
        QCOMPARE(newest().at("is_read").as_bool(), false);
        QVERIFY(sync(avito::markChatRead(token, kMariaId, chatId)));
        QCOMPARE(newest().at("is_read").as_bool(), true);

        QVERIFY(!sync(avito::markChatRead(token, kMariaId, QStringLiteral("no-such-chat"))));
        QVERIFY(lines.last().startsWith(QStringLiteral("❌ Ошибка отметки чата как прочитанного: 404 - ")));
    }

    void pathSegmentsAreEncoded() {
        const QString token = tokenOf(kMaria);
        QVERIFY_THROWS_EXCEPTION(Exception, sync(avito::fetchMessages(token, kMariaId, "a/b c?d")));
        QCOMPARE(requestsTo("/messages").last().path,
                 QStringLiteral("/messenger/v3/accounts/10000001/chats/a%2Fb%20c%3Fd/messages/"));
        // The sandbox took the whole id as one segment: its answer is "no such chat".
        QVERIFY(lines.contains(
            QStringLiteral(R"(Ошибка 404: {"error":{"code":404,"message":"Chat not found"}})")));
    }
};

QTEST_GUILESS_MAIN(TestMessengerApi)
#include "tst_messenger_api.moc"
