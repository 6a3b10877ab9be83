// The sandbox over real HTTP on loopback, driven by QNetworkAccessManager as the
// program drives the marketplace.
#include "chat_fixtures.h"
#include "routes.h"
#include "sandbox_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <memory>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0: no HTTP answer at all
    QByteArray contentType;
    QByteArray body;
    qint64 elapsedMs = 0;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Builds an x-www-form-urlencoded body for the client_credentials grant. The id and the secret are
// percent-encoded so that '&', '=' or '+' inside them cannot split or change the form's fields;
// for example the secret "a&b" goes out as "a%26b".
QByteArray form(const QString& clientId, const QString& clientSecret) {
    return "grant_type=client_credentials&client_id=" + QUrl::toPercentEncoding(clientId) +
           "&client_secret=" + QUrl::toPercentEncoding(clientSecret);
}

// The initial is drawn in white on a coloured circle.
bool hasWhite(const QImage& image) {
    // Scans every pixel and stops at the first fully opaque one whose red, green and blue are all
    // above 240. An empty image has no pixels, so the result is false.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240)
                return true;
        }
    }
    return false;
}

// What one raw request got back on the wire: the head, the body bytes after it, and
// whether the server ended the connection within the wait.
struct Wire {
    // Everything before the first blank line, keeping the CRLF that ends the last header line but
    // not the blank line itself.
    QByteArray head;
    QByteArray body;
    // Also set when the socket reports an error, so a reset connection counts as closed just like
    // an orderly close.
    bool closed = false;
};

// `extra` must be whole header lines, each ending in CRLF, because only the final blank line is
// appended after it.
QByteArray rawGet(const QByteArray& path, const QByteArray& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace

// Registers BodyCut as a metatype so it can serve as a QTest data column in bodyCutOffMidway_data.
Q_DECLARE_METATYPE(SandboxServer::BodyCut)

class TestSandbox : public QObject {
    Q_OBJECT

    std::unique_ptr<SandboxServer> server;
    // A new manager is made in init and dropped in cleanup, so no pooled connection outlives the
    // server it was opened to.
    std::unique_ptr<QNetworkAccessManager> nam;

    // Sends any method through the manager and blocks on a local event loop until the reply
    // finishes or 5 seconds pass. Because the loop runs on the thread the server uses, the server
    // serves the request while the test waits.
    Answer send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                const Headers& headers = {}, int transferTimeoutMs = 0) {
        QNetworkRequest request(QUrl(server->baseUrl() + pathAndQuery));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // Zero leaves the manager's default. A positive value makes the client abandon a slow
        // transfer itself; clientGivingUpDuringDelay uses 50 ms against a 300 ms delay.
        if (transferTimeoutMs > 0)
            request.setTransferTimeout(transferTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = nam->sendCustomRequest(request, method, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The 5 s guard keeps a stalled answer from hanging the test. The timer is parented to the
        // loop, so it cannot fire after the loop is gone.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // If the reply has already finished, its quit signal came before exec, and running the
        // loop would wait the full 5 seconds for nothing.
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        // Still unfinished here means the guard ended the loop. The reply is aborted and recorded
        // as TimeoutError, so tests can tell this case apart from errors the manager reported.
        if (!reply->isFinished()) {
            reply->abort();
            a.error = QNetworkReply::TimeoutError;
        } else {
            a.error = reply->error();
        }
        // When no HTTP answer came, the attribute is invalid and toInt gives 0, which matches the
        // meaning of 0 in Answer.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.contentType = reply->rawHeader("Content-Type");
        if (reply->isOpen()) // an aborted reply has nothing to read
            a.body = reply->readAll();
        // Covers the whole exchange, including any delay the server held. The delay tests compare
        // this against the delay they set.
        a.elapsedMs = clock.elapsed();
        // Deletion is deferred to a later pass of an event loop, such as the next send's, rather
        // than done while the reply is still in use here.
        reply->deleteLater();
        return a;
    }

    // The body is passed as given, not built by form(), so rows can send malformed or hand-encoded
    // forms.
    Answer postToken(const QByteArray& body) {
        return send("POST", "/token", body, {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    // Any status other than 200 yields an empty string, which callers check with isEmpty.
    QString tokenFor(const QString& clientId, const QString& clientSecret) {
        const Answer a = postToken(form(clientId, clientSecret));
        return a.status == 200 ? a.json().value("access_token").toString() : QString();
    }

    // An empty token still sends the header, as the bare value "Bearer ".
    Answer profile(const QString& token, int transferTimeoutMs = 0) {
        return send("GET", "/core/v1/accounts/self", {}, {{"Authorization", "Bearer " + token.toUtf8()}},
                    transferTimeoutMs);
    }

    // The server runs on this thread, so the socket is driven by the event loop, not waited on.
    Wire raw(const QByteArray& request, int waitMs) {
        // Collects every byte received on a fresh TCP connection until the peer closes, the socket
        // errors, or waitMs runs out. It then splits the data at the first blank line into head
        // and body.
        QByteArray data;
        bool closed = false;
        QEventLoop loop;
        QTcpSocket socket; // goes first: closing it still reaches the handlers below
        // The request is written only once the connection is up, so the bytes go out on the
        // established socket.
        connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
        connect(&socket, &QTcpSocket::readyRead, &socket, [&] { data += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, &socket, [&] {
            closed = true;
            loop.quit();
        });
        // BodyCut::Reset ends the connection with an error instead of a disconnect; handling both
        // here lets tests treat both as the server ending the connection.
        connect(&socket, &QTcpSocket::errorOccurred, &socket, [&] {
            closed = true;
            loop.quit();
        });
        // This bounds the wait when the server keeps the connection open, as keep-alive answers
        // do. The test then gets whatever had arrived by that time.
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        loop.exec();
        // The timer can end the loop while bytes are still buffered and unread, so they are
        // drained once more if the socket is open.
        if (socket.isOpen())
            data += socket.readAll();
        Wire w;
        // Example: "HTTP/1.1 401 X\r\nA: b\r\n\r\n{}" gives the head "HTTP/1.1 401 X\r\nA: b\r\n"
        // and the body "{}". Without a blank line, all the data is head and the body is empty,
        // which is the case when nothing came at all.
        const qsizetype end = data.indexOf("\r\n\r\n");
        w.head = end < 0 ? data : data.left(end + 2);
        w.body = end < 0 ? QByteArray() : data.mid(end + 4);
        w.closed = closed;
        return w;
    }

    // Checks the server's JSON error envelope: the status, a JSON content type, error.code equal
    // to the status, and a non-empty message. A failing QCOMPARE returns only from this helper,
    // though the failure is still recorded for the test.
    static void verifyError(const Answer& a, int status) {
        QCOMPARE(a.status, status);
        QCOMPARE(a.contentType, QByteArray("application/json"));
        const QJsonObject error = a.json().value("error").toObject();
        QCOMPARE(error.value("code").toInt(), status);
        QVERIFY(!error.value("message").toString().isEmpty());
    }

private Q_SLOTS:
    // Runs before each test. A fresh server means overrides, issued tokens and logs never carry
    // over between tests, and start() must return non-zero.
    void init() {
        server = std::make_unique<SandboxServer>();
        QVERIFY(server->start() != 0);
        nam = std::make_unique<QNetworkAccessManager>();
    }

    // The manager is torn down first, while the server it talked to still exists.
    void cleanup() {
        nam.reset();
        server.reset();
    }

    // Each row gives a demo client id, the account id and name its profile must show, the field
    // expected to carry the picture address (empty when none is checked), and a field that must be
    // absent.
    void tokenThenProfile_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name"); // empty: the profile has no name
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("noPicture");

        QTest::newRow("maria") << "demo_maria_client" << 10000001LL << "Мария Иванова"
                               << "avatar"
                               << "profile_image";
        QTest::newRow("alexey") << "demo_alexey_client" << 10000002LL << "Алексей Петров"
                                << "avatar"
                                << "profile_image";
        // For this row the name key must be missing and "avatar" absent. The picture part is
        // skipped entirely, so "profile_image" is not checked either way.
        QTest::newRow("no name") << "demo_noname_client" << 10000003LL << ""
                                 << ""
                                 << "avatar";
        QTest::newRow("profile_image only") << "demo_image_client" << 10000004LL << "Ольга Смирнова"
                                            << "profile_image"
                                            << "avatar";
    }

    void tokenThenProfile() {
        QFETCH(QString, clientId);
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(QString, picture);
        QFETCH(QString, noPicture);
        // The secret is derived from the id; for example "demo_image_client" gives
        // "demo_image_secret".
        const QString secret = QString(clientId).replace("_client", "_secret");

        const Answer token = postToken(form(clientId, secret));
        QCOMPARE(token.status, 200);
        QCOMPARE(token.contentType, QByteArray("application/json"));
        const QJsonObject t = token.json();
        QVERIFY(!t.value("access_token").toString().isEmpty());
        QCOMPARE(t.value("expires_in").toInt(), 86400);
        QCOMPARE(t.value("token_type").toString(), QString("Bearer"));

        const Answer self = profile(t.value("access_token").toString());
        QCOMPARE(self.status, 200);
        const QJsonObject p = self.json();
        // QJsonValue holds every JSON number as a double. This checks that the id is sent as a
        // number rather than a string before toInteger compares it exactly.
        QVERIFY(p.value("id").isDouble());
        QCOMPARE(p.value("id").toInteger(), id);
        // The key must be present exactly when a name is expected. For an absent key, value()
        // gives an empty string, so the next comparison also holds.
        QCOMPARE(p.contains("name"), !name.isEmpty());
        QCOMPARE(p.value("name").toString(), name);
        QVERIFY(!p.value("email").toString().isEmpty());
        QVERIFY(p.value("phone").isString());
        QVERIFY(p.value("profile_url").toString().startsWith("https://"));
        QVERIFY(!p.contains(noPicture));
        if (picture.isEmpty())
            return;

        // The address is absolute on the sandbox's base URL; the part after the base is sent back
        // through send() to fetch the image.
        const QString address = p.value(picture).toString();
        QCOMPARE(address, server->baseUrl() + QStringLiteral("/static/avatar/%1.png").arg(id));
        const Answer png = send("GET", address.mid(server->baseUrl().size()));
        QCOMPARE(png.status, 200);
        QCOMPARE(png.contentType, QByteArray("image/png"));
        const QImage image = QImage::fromData(png.body, "PNG");
        QVERIFY(!image.isNull());
        // A transparent corner and an opaque point 4 pixels below the top centre show that a
        // filled circle is drawn inside an otherwise clear square.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                   // outside the circle
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, 4)), 255); // inside it
        QVERIFY2(hasWhite(image), "no letter drawn");
    }

    void errorAnswers_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");

        const QByteArray formType = "application/x-www-form-urlencoded";
        // `row` defaults the body, content type and authorization to empty, so each row sets only
        // the headers it needs. `token` fixes POST /token with the form content type.
        auto row = [](const char* name, int status, const QByteArray& method, const QString& path,
                      const QByteArray& body = {}, const QByteArray& contentType = {},
                      const QByteArray& authorization = {}) {
            QTest::newRow(name) << method << path << contentType << body << authorization << status;
        };
        auto token = [&](const char* name, int status, const QByteArray& body) {
            row(name, status, "POST", "/token", body, formType);
        };
        // Credentials that are refused, unknown or mismatched get 403. A form missing or
        // misstating a grant field gets 400.
        token("refused credentials", 403, form("demo_refused_client", "demo_refused_secret"));
        token("unknown client", 403, form("nobody", "demo_maria_secret"));
        token("wrong secret", 403, form("demo_maria_client", "demo_alexey_secret"));
        token("no grant_type", 400, "client_id=demo_maria_client&client_secret=demo_maria_secret");
        token("other grant_type", 400,
              "grant_type=refresh_token&client_id=demo_maria_client&client_secret=demo_maria_secret");
        token("no secret", 400, "grant_type=client_credentials&client_id=demo_maria_client");
        // Correct credentials sent as JSON still get 400: /token is expected to accept only the
        // form encoding.
        row("json body", 400, "POST", "/token",
            R"({"grant_type":"client_credentials","client_id":"demo_maria_client",)"
            R"("client_secret":"demo_maria_secret"})",
            "application/json");
        const QString self = "/core/v1/accounts/self";
        row("profile without token", 401, "GET", self);
        // A token the server never issued.
        row("profile with unknown token", 401, "GET", self, {}, {}, "Bearer kChqt9ewQNAcwgbHp4yFd5");
        // The Basic scheme is rejected even though a value is present; the profile route is
        // expected to take only Bearer.
        row("profile with basic auth", 401, "GET", self, {}, {}, "Basic ZGVtbzpkZW1v");
        row("unknown path", 404, "GET", "/core/v1/accounts/nothing");
        // The avatar path answers 404 for a name that does not end in .png.
        row("avatar that is not a png", 404, "GET", "/static/avatar/1.gif");
        // A known path with the wrong method gives 405, not 404.
        row("token by GET", 405, "GET", "/token");
    }

    void errorAnswers() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        // A header is added only when its row sets it, so rows with empty values test the header's
        // absence.
        Headers headers;
        if (!contentType.isEmpty())
            headers.append({"Content-Type", contentType});
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        verifyError(send(method, path, body, headers), status);
    }

    // A secret full of form delimiters reaches the sandbox intact only when encoded.
    void secretRoundTrips_data() {
        QTest::addColumn<QByteArray>("encodedSecret");
        QTest::addColumn<int>("status");

        // The secret holds every form delimiter, a percent sign, a slash and a non-ASCII letter.
        const QString secret = QStringLiteral("a&b=c+d e%/ё?");
        QTest::newRow("percent-encoded") << QUrl::toPercentEncoding(secret) << 200;
        // toPercentEncoding writes the space as %20; this row writes it as '+', which form
        // decoding also turns into a space.
        QTest::newRow("space as plus") << QByteArray("a%26b%3Dc%2Bd+e%25%2F%D1%91%3F") << 200;
        // Here the literal plus after 'c' is left bare, so it decodes as a space, the secret no
        // longer matches, and the answer is 403.
        QTest::newRow("plus left bare is a space") << QByteArray("a%26b%3Dc+d+e%25%2F%D1%91%3F") << 403;
        // A bare '&' ends client_secret at "a" and starts another field, so the secret no longer
        // matches.
        QTest::newRow("ampersand left bare splits") << QByteArray("a&b%3Dc%2Bd+e%25%2F%D1%91%3F") << 403;
    }

    void secretRoundTrips() {
        QFETCH(QByteArray, encodedSecret);
        QFETCH(int, status);
        // Registers an extra client with this id and secret, whose profile is just {"id":42}.
        // Reading the profile back proves the token belongs to this client.
        server->addSeller({"reserved_client", QStringLiteral("a&b=c+d e%/ё?"), QJsonObject{{"id", 42}}});

        const Answer token = postToken(
            "grant_type=client_credentials&client_id=reserved_client&client_secret=" + encodedSecret);
        QCOMPARE(token.status, status);
        if (status != 200)
            return;
        const Answer self = profile(token.json().value("access_token").toString());
        QCOMPARE(self.status, 200);
        QCOMPARE(self.json().value("id").toInt(), 42);
    }

    void overrideAnswersForItsTimes() {
        const QString token = tokenFor("demo_maria_client", "demo_maria_secret");
        QVERIFY(!token.isEmpty());
        // The length is given explicitly and equals the literal's 20 bytes. The body is neither
        // valid JSON nor valid UTF-8, which shows the override sends bytes exactly as given.
        const QByteArray garbage("\xff\xfe{\"error\": not json", 20);
        // Answers 503 with the garbage bytes as text/plain, with no delay and no drop, for the
        // next 2 GETs whose path matches the wildcard.
        server->setOverride("GET", "/core/v1/accounts/*", {503, garbage, "text/plain", 0, false, 2});

        // Each round also POSTs to /token, showing that a different method and path neither
        // consume the override's uses nor receive its answer.
        for (int i = 0; i < 2; ++i) {
            const Answer a = profile(token);
            QCOMPARE(a.status, 503);
            QCOMPARE(a.contentType, QByteArray("text/plain"));
            QCOMPARE(a.body, garbage);
            // Another method on the same path is not affected.
            QCOMPARE(postToken(form("demo_alexey_client", "demo_alexey_secret")).status, 200);
        }
        // After two uses the override is spent, and the route's real profile comes back.
        const Answer after = profile(token);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.json().value("id").toInteger(), 10000001);
    }

    void overrideChoiceIsTheNarrowest() {
        // Three overlapping rules: any method under /core/, an exact GET path, and GET under
        // /core/v1/.
        server->setOverride("*", "/core/*", {500, "{}"});
        server->setOverride("GET", "/core/v1/accounts/self", {502, "{}"});
        server->setOverride("GET", "/core/v1/*", {504, "{}"});
        // The exact path beats both wildcards. /core/v1/accounts/42/balance matches only the two
        // wildcard rules, and the longer one gives 504. DELETE /core/v2/x matches only the
        // any-method rule, giving 500. /unrelated matches none and falls through to the route's
        // own 404.
        QCOMPARE(send("GET", "/core/v1/accounts/self").status, 502);
        QCOMPARE(send("GET", "/core/v1/accounts/42/balance").status, 504);
        QCOMPARE(send("DELETE", "/core/v2/x").status, 500);
        QCOMPARE(send("GET", "/unrelated").status, 404);

        // Setting the same method and path again replaces the earlier answer, so 418 comes back
        // instead of 502.
        server->setOverride("GET", "/core/v1/accounts/self", {418, "{}"}); // replaces, does not stack
        QCOMPARE(send("GET", "/core/v1/accounts/self").status, 418);
        server->clearOverrides();
        // With every override cleared, the real route answers, and without a token that is 401.
        QCOMPARE(send("GET", "/core/v1/accounts/self").status, 401);
    }

    void dropGivesNetworkError_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after a delay") << 100;
    }

    void dropGivesNetworkError() {
        QFETCH(int, delayMs);
        const QString token = tokenFor("demo_maria_client", "demo_maria_secret");
        // Until cleared: the manager retries a request once when a reused connection closes.
        server->setOverride("*", "/core/*", {200, {}, {}, delayMs, true});
        const Answer dropped = profile(token);
        QVERIFY(dropped.error != QNetworkReply::NoError);
        QCOMPARE(dropped.status, 0);
        // The drop is not immediate: the client waited at least the set delay before seeing the
        // error.
        QVERIFY(dropped.elapsedMs >= delayMs);

        server->clearOverrides();
        QCOMPARE(profile(token).status, 200);
    }

    void stallNeverAnswers() {
        // A default Override with only stall set, limited to one use, holds the first matching
        // request without ever answering it.
        SandboxServer::Override stall;
        stall.stall = true;
        stall.times = 1;
        server->setOverride("GET", "/core/v1/accounts/self", stall);
        // A short 500 ms wait is enough, since nothing is expected to arrive.
        const Wire w = raw(rawGet("/core/v1/accounts/self"), 500);
        QCOMPARE(w.head, QByteArray());
        QVERIFY(!w.closed);
        // The stalled request is still logged even though it gets no answer.
        QCOMPARE(server->requests().size(), 1);
        // Only that request: the next one is answered.
        QVERIFY(raw(rawGet("/core/v1/accounts/self"), 3000).head.startsWith("HTTP/1.1 401 "));
    }

    void bodyCutOffMidway_data() {
        QTest::addColumn<SandboxServer::BodyCut>("cut");
        QTest::addColumn<bool>("canned"); // else the route's own answer is cut
        QTest::newRow("reset, canned body") << SandboxServer::BodyCut::Reset << true;
        QTest::newRow("closed, canned body") << SandboxServer::BodyCut::Close << true;
        QTest::newRow("reset, route's answer") << SandboxServer::BodyCut::Reset << false;
    }
    void bodyCutOffMidway() {
        QFETCH(SandboxServer::BodyCut, cut);
        QFETCH(bool, canned);
        SandboxServer::Override o;
        o.cut = cut;
        // Only the first 10 body bytes are written before the cut. The canned body is 10 + 89 + 1
        // = 100 bytes, so the head promises 100 while exactly "{\"chats\":[" arrives.
        o.cutAfter = 10;
        if (canned) {
            o.status = 201;
            o.body = QByteArray("{\"chats\":[") + QByteArray(89, ' ') + ']';
        }
        // /token is used because GET there is answered by the route itself with 405. In the
        // non-canned row, that error body is the one that gets cut.
        server->setOverride("GET", "/token", o);
        const Wire w = raw(rawGet("/token"), 3000);
        QVERIFY(w.closed);
        // The head promises the whole body; only its first bytes come.
        QVERIFY2(w.head.startsWith(canned ? "HTTP/1.1 201 " : "HTTP/1.1 405 "), w.head);
        // 16 is the length of "Content-Length: ", and the value runs up to the next CR. This
        // relies on the header being written in exactly this casing.
        const qsizetype promised =
            w.head.mid(w.head.indexOf("Content-Length: ") + 16).split('\r').first().toLongLong();
        QVERIFY(promised > 10);
        QCOMPARE(w.body.size(), 10);
        if (canned)
            QCOMPARE(w.body, QByteArray("{\"chats\":["));
    }

    void oversizeIsStreamed_data() {
        QTest::addColumn<bool>("declareLength");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("ended by closing") << false;
    }
    void oversizeIsStreamed() {
        QFETCH(bool, declareLength);
        // Three MiB plus 7, so the size is not a whole number of buffer-sized blocks.
        const qint64 size = 3 * 1024 * 1024 + 7;
        SandboxServer::Override o;
        o.oversizeBytes = size;
        o.declareLength = declareLength;
        server->setOverride("GET", "/big", o);
        // Without a declared length, the end is known only when the server closes, so the wait is
        // longer. With a length the connection stays open, and the loop runs until the 1500 ms
        // timer ends it.
        const Wire w = raw(rawGet("/big"), declareLength ? 1500 : 5000);
        QVERIFY2(w.head.startsWith("HTTP/1.1 200 "), w.head);
        QCOMPARE(w.head.contains("Content-Length: " + QByteArray::number(size)), declareLength);
        QCOMPARE(w.head.contains("Connection: close"), !declareLength);
        QCOMPARE(w.closed, !declareLength); // a declared body keeps the connection alive
        QCOMPARE(w.body.size(), size);
        // The streamed bytes form one JSON object: an empty chats array followed by a long padding
        // string.
        QVERIFY(w.body.startsWith("{\"chats\":[],\"pad\":\"aaa"));
        QJsonParseError error;
        QVERIFY(QJsonDocument::fromJson(w.body, &error).isObject());
        // The server's own count of oversize bytes written must match exactly what arrived.
        QCOMPARE(server->oversizeBytesWritten(), size);
    }

    void extraHeadersGoOut() {
        SandboxServer::Override o;
        o.status = 429;
        o.body = R"({"error":{"code":429,"message":"Too many requests"}})";
        o.headers = {{"Retry-After", "7"}};
        server->setOverride("GET", "/core/*", o);
        const Wire w = raw(rawGet("/core/v1/accounts/self"), 3000);
        // The server writes the standard reason phrase for 429 along with the extra header.
        QVERIFY2(w.head.startsWith("HTTP/1.1 429 Too Many Requests\r\n"), w.head);
        QVERIFY(w.head.contains("\r\nRetry-After: 7\r\n"));
        QCOMPARE(w.body, o.body);
    }

    void delayHoldsTheNormalAnswer() {
        const QString token = tokenFor("demo_maria_client", "demo_maria_secret");
        // Status 200 with no body and a 300 ms delay: the route's real answer is held back and
        // then sent, which the name in the answer shows.
        server->setOverride("GET", "/core/v1/accounts/self", {200, {}, "application/json", 300});
        const Answer late = profile(token);
        QCOMPARE(late.status, 200);
        QCOMPARE(late.json().value("name").toString(), QStringLiteral("Мария Иванова"));
        // 290 rather than 300 leaves room for timer granularity.
        QVERIFY2(late.elapsedMs >= 290, QByteArray::number(late.elapsedMs));
    }

    // The client gives up before the late answer; the sandbox must not write to the
    // socket it has lost, and keeps serving.
    void clientGivingUpDuringDelay() {
        const QString token = tokenFor("demo_maria_client", "demo_maria_secret");
        // A single use, so the following profile call is answered at once. The client's 50 ms
        // transfer timeout ends its wait well before the 300 ms delay.
        server->setOverride("GET", "/core/v1/accounts/self", {200, {}, "application/json", 300, false, 1});
        const Answer abandoned = profile(token, 50);
        QVERIFY(abandoned.error != QNetworkReply::NoError);
        // 350 ms is past the 300 ms delay, so the held answer falls due while the client is
        // already gone.
        QTest::qWait(350); // the delayed answer comes due
        QCOMPARE(profile(token).status, 200);
    }

    void expiredTokensGet401() {
        const QString before = tokenFor("demo_maria_client", "demo_maria_secret");
        QCOMPARE(profile(before).status, 200);
        // Every token issued so far stops working. A new token is different from the old one, and
        // the old one stays rejected.
        server->expireTokens();
        verifyError(profile(before), 401);

        const QString after = tokenFor("demo_maria_client", "demo_maria_secret");
        QVERIFY(after != before);
        QCOMPARE(profile(after).status, 200);
        QCOMPARE(profile(before).status, 401);
    }

    void requestLogKeepsWireDetails() {
        // The path has a trailing slash, an ASCII query value and a percent-encoded one. The
        // answer's status is not checked here; only the log entry is.
        send("POST", "/token/?x=1&name=%D0%AF", "grant_type=client_credentials",
             {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Trace", "abc"}});
        const QList<SandboxServer::Request> log = server->requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].method, QString("POST"));
        QCOMPARE(log[0].path, QString("/token/"));
        // The query is kept in its raw, still-encoded form, and header names are looked up in
        // lower case.
        QCOMPARE(log[0].query, QString("x=1&name=%D0%AF"));
        QCOMPARE(log[0].headers.value("x-trace"), QString("abc"));
        QCOMPARE(log[0].headers.value("content-type"), QString("application/x-www-form-urlencoded"));
        QCOMPARE(log[0].body, QByteArray("grant_type=client_credentials"));
        server->clearRequests();
        QVERIFY(server->requests().isEmpty());
    }

    // A demo runs for hours: the log keeps the newest requests, in order, not every one ever.
    void requestLogKeepsTheNewestOnly() {
        // 5001 requests against a limit the test only bounds between 4000 and 5000. Entry i must
        // carry n = total - size + i; for example, with 4096 entries the first is n=905.
        const int total = 5001;
        for (int i = 0; i < total; ++i)
            QCOMPARE(send("GET", QStringLiteral("/nowhere?n=%1").arg(i)).status, 404);
        const QList<SandboxServer::Request> log = server->requests();
        QVERIFY2(log.size() >= 4000 && log.size() < total, QByteArray::number(log.size()));
        for (qsizetype i = 0; i < log.size(); ++i)
            QCOMPARE(log[i].query, QStringLiteral("n=%1").arg(total - log.size() + i));
    }

    // The relay's frame log is bounded the same way.
    void relayFrameLogKeepsTheNewestOnly() {
        QWebSocket socket;
        QEventLoop loop;
        connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        // The relay is reached at /ws on the same port, with the scheme changed from http to ws.
        socket.open(QUrl(server->baseUrl().replace("http:", "ws:") + "/ws"));
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        const int total = 5001;
        for (int i = 0; i < total; ++i)
            socket.sendTextMessage(QStringLiteral(R"({"type":"ping","n":%1})").arg(i));
        const QString last = QStringLiteral(R"({"type":"ping","n":%1})").arg(total - 1);
        // Frames are logged asynchronously, so the test waits up to 20 s for the last ping to
        // appear in the log.
        QTRY_VERIFY_WITH_TIMEOUT(
            !server->relayFrames().isEmpty() && server->relayFrames().last().text == last, 20000);
        const QList<SandboxServer::RelayFrame> frames = server->relayFrames();
        QVERIFY2(frames.size() >= 4000 && frames.size() < total, QByteArray::number(frames.size()));
        // Given the bound on the size, a first frame of total - size means the kept frames are the
        // newest, contiguous tail.
        QCOMPARE(frames.first().text, QStringLiteral(R"({"type":"ping","n":%1})").arg(total - frames.size()));
    }

    // A run that reads neither log (the demo) keeps none or a few; a limit set later trims
    // what is held at once. Either way what is kept is the newest, in order.
    void logLimitBoundsRequestsAndFrames_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("none") << 0;
        QTest::newRow("a few") << 8;
    }
    void logLimitBoundsRequestsAndFrames() {
        QFETCH(int, limit);
        QWebSocket socket;
        QEventLoop loop;
        connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        socket.open(QUrl(server->baseUrl().replace("http:", "ws:") + "/ws"));
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // The relay answers every ping after logging it: the pongs tell when all are logged.
        int pongs = 0;
        connect(&socket, &QWebSocket::textMessageReceived, &socket,
                [&](const QString& text) { pongs += text.contains(QLatin1String("pong")); });
        // Each step sends one HTTP request and one ping with the same n, so both logs grow in step
        // and `sent` numbers both.
        const int batch = 30;
        int sent = 0;
        auto sendBatch = [&] {
            for (int i = 0; i < batch; ++i, ++sent) {
                QCOMPARE(send("GET", QStringLiteral("/nowhere?n=%1").arg(sent)).status, 404);
                socket.sendTextMessage(QStringLiteral(R"({"type":"ping","n":%1})").arg(sent));
            }
        };
        // Checks that no more than maxKept entries are held, that at least min(limit, sent) are
        // held, and that both logs hold a contiguous run ending at the last n sent.
        auto newestKept = [&](qsizetype maxKept) {
            const QList<SandboxServer::Request> log = server->requests();
            const QList<SandboxServer::RelayFrame> frames = server->relayFrames();
            QVERIFY2(log.size() <= maxKept && frames.size() <= maxKept,
                     qPrintable(QStringLiteral("%1 %2").arg(log.size()).arg(frames.size())));
            QVERIFY(log.size() >= qMin<qsizetype>(limit, sent) &&
                    frames.size() >= qMin<qsizetype>(limit, sent));
            for (qsizetype i = 0; i < log.size(); ++i)
                QCOMPARE(log[i].query, QStringLiteral("n=%1").arg(sent - log.size() + i));
            for (qsizetype i = 0; i < frames.size(); ++i)
                QCOMPARE(frames[i].text,
                         QStringLiteral(R"({"type":"ping","n":%1})").arg(sent - frames.size() + i));
        };
        sendBatch();
        QTRY_COMPARE(pongs, batch);
        // Before any limit is set, all 30 frames are held.
        QCOMPARE(server->relayFrames().size(), batch);
        server->setLogLimit(limit);
        newestKept(limit);
        // A failed check inside the lambda returns only from the lambda, so this stops the test
        // here instead.
        if (QTest::currentTestFailed())
            return;
        sendBatch();
        QTRY_COMPARE(pongs, 2 * batch);
        // After the second batch, the test allows a quarter more than the limit; for limit 8 up to
        // 10 entries may be held, and for limit 0 none.
        newestKept(limit + limit / 4);
    }

    // The program keeps one manager for its lifetime; the sandbox must serve a long run of
    // requests on one connection, canned answers included, without breaking the framing.
    void keepAliveServesManyRequestsOnOneConnection() {
        // Fifteen rounds of token plus profile make 30 requests. Round 7 gets a single 500 with
        // binary bytes and an empty content type, and the rounds after it show the framing still
        // holds on the same connection.
        for (int i = 0; i < 15; ++i) {
            const QString token = tokenFor("demo_alexey_client", "demo_alexey_secret");
            QVERIFY2(!token.isEmpty(), QByteArray::number(i));
            if (i == 7)
                server->setOverride("GET", "/core/v1/accounts/self",
                                    {500, QByteArray("\x00\x01\x02", 3), "", 0, false, 1});
            const Answer self = profile(token);
            QCOMPARE(self.status, i == 7 ? 500 : 200);
            if (i != 7)
                QCOMPARE(self.json().value("id").toInteger(), 10000002);
        }
        // The client-side port of each logged request. A single distinct port means a single
        // connection carried all 30.
        QSet<quint16> connections;
        for (const SandboxServer::Request& r : server->requests())
            connections.insert(r.peerPort);
        QCOMPARE(server->requests().size(), 30);
        QCOMPARE(connections.size(), 1);
    }

    // Answers get their addresses in the written text: the bytes must be those of the record
    // rewritten value by value, whatever the strings around them hold.
    void localAddressesInTextAsInTheRecord_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<int>("addresses");
        // Forty chats are generated for one seller. The expected count is every string value in
        // the compact page text that begins with "/static/".
        const QJsonObject seller{
            {"id", 10000002}, {"name", "Алексей"}, {"avatar", "/static/avatar/10000002.png"}};
        QJsonArray chats;
        for (const sandbox::SandboxChat& chat : sandbox::generateChats(seller, 40, 1765000000))
            chats.append(sandbox::ChatStore::chatJson(chat));
        const QJsonObject page{{"chats", chats}};
        const int pageAddresses = int(QJsonDocument(page).toJson(QJsonDocument::Compact).count("\"/static/"));
        QVERIFY(pageAddresses > 40);
        QTest::newRow("a page of chats") << page << pageAddresses;
        // Only whole string values beginning with "/static/" count: "/static/value", "/static/1",
        // "/static/2" and the "/static/3" in b, four in all. Keys, quoted text inside a longer
        // string, "/staticx", "static/3" and a value that only contains the path do not count.
        QTest::newRow("quoted in a text, a key, not a path")
            << QJsonObject{{"text", "see \"/static/x.png\" and \\\"/static/y"},
                           {"/static/key", "/static/value"},
                           {"a", QJsonArray{"/static/1", 2, "/static/2", "/staticx", "static/3"}},
                           {"b", QJsonObject{{"/static/k2", QJsonArray{"/static/3"}}}},
                           {"c", "тест /static/"}}
            << 4;
        QTest::newRow("none") << QJsonObject{{"id", "x"}, {"list", QJsonArray{}}} << 0;
    }
    void localAddressesInTextAsInTheRecord() {
        QFETCH(QJsonObject, record);
        QFETCH(int, addresses);
        // Any base address will do. The record is rewritten once as a JSON value tree and once as
        // serialized bytes; the two results must match byte for byte, and the base must appear
        // before exactly the expected number of "/static/" values.
        const QString base = QStringLiteral("http://127.0.0.1:41234");
        const QByteArray walked =
            QJsonDocument(sandbox::withLocalAddresses(QJsonValue(record), base).toObject())
                .toJson(QJsonDocument::Compact);
        const QByteArray text =
            sandbox::withLocalAddresses(QJsonDocument(record).toJson(QJsonDocument::Compact), base);
        QCOMPARE(text, walked);
        QCOMPARE(int(text.count(base.toUtf8() + "/static/")), addresses);
    }
};

// QTEST_MAIN runs every private slot as a test, with init and cleanup around each. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSandbox)
#include "tst_sandbox.moc"
