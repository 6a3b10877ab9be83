// Personal authorization without the network: the address, the encodings, the request
// bodies, the token set and what a pasted text yields.
#include "core/accounts/account_record.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/oauth/oauth_api.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

class TestOAuth : public QObject {
    Q_OBJECT

    static oauth::Registration registration() {
        // By their use below, the four values are the client id, client secret, redirect address
        // and authorization endpoint. They are fixed so that the expected addresses and bodies can
        // be written out literally.
        return {QStringLiteral("AbCdEfGhIj0123456789"),
                QStringLiteral("s3cr3t-with_chars_0123456789abcdefghijklm"),
                QStringLiteral("https://quillo.app/oauth/callback.php"),
                QStringLiteral("https://avito.ru/oauth")};
    }

private Q_SLOTS:
    // formComponent writes a space as "+" and escapes !*'(), while uriComponent writes "%20" and
    // leaves those marks as they are. Both keep letters, digits and -._~, escape :,/=&+?, and
    // encode non-ASCII text as UTF-8 bytes.
    void encodings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("unreserved") << "aZ09-._~" << QByteArray("aZ09-._~") << QByteArray("aZ09-._~");
        QTest::newRow("space") << "a b" << QByteArray("a+b") << QByteArray("a%20b");
        QTest::newRow("marks") << "!*'()" << QByteArray("%21%2A%27%28%29") << QByteArray("!*'()");
        QTest::newRow("separators") << "a:b,c/d=e&f+g?" << QByteArray("a%3Ab%2Cc%2Fd%3De%26f%2Bg%3F")
                                    << QByteArray("a%3Ab%2Cc%2Fd%3De%26f%2Bg%3F");
        QTest::newRow("utf-8") << "код" << QByteArray("%D0%BA%D0%BE%D0%B4")
                               << QByteArray("%D0%BA%D0%BE%D0%B4");
    }
    void encodings() {
        QFETCH(QString, text);
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, uri);
        QCOMPARE(oauth::formComponent(text), form);
        QCOMPARE(oauth::uriComponent(text), uri);
    }

    void stateIsFreshUrlSafeBase64Of32Bytes() {
        const QString a = oauth::generateState();
        const QString b = oauth::generateState();
        // 32 bytes in base64 take 43 characters plus one "=" of padding, giving 44 characters in
        // total, with only the URL-safe alphabet before the "=".
        QCOMPARE(a.size(), 44);
        QVERIFY(a.endsWith(QLatin1Char('=')) && !a.endsWith(QStringLiteral("==")));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}=$")).match(a).hasMatch());
        QCOMPARE(QByteArray::fromBase64(a.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        // Two calls must differ, so the state is fresh on each call rather than constant.
        QVERIFY(a != b);
    }

    void authorizationAddress() {
        const QString state = oauth::generateState();
        const QString url = oauth::authorizationUrl(registration(), oauth::scopes(), state);
        // The scope list has 17 entries in a fixed order, and the address joins them with commas,
        // escaping every ":" and ",".
        QCOMPARE(oauth::scopes().size(), 17);
        const QString scope = QStringLiteral(
            "messenger%3Aread%2Cmessenger%3Awrite%2Citems%3Ainfo%2Cstats%3Aread%2Cuser%3Aread%2Cah%3Aaccess%2C"
            "cpa-auction%3Abids%2Cautoload%3Areports%2Citems%3Aapply_vas%2Cjob%3Aapplications%2Cjob%3Acv%2C"
            "job%3Avacancy%2Cjob%3Awrite%2Cshort_term_rent%3Aread%2Cshort_term_rent%3Awrite%2C"
            "user_balance%3Aread%2Cuser_operations%3Aread");
        const QString expected =
            QStringLiteral("https://avito.ru/oauth?response_type=code&client_id=AbCdEfGhIj0123456789"
                           "&redirect_uri=https%3A%2F%2Fquillo.app%2Foauth%2Fcallback.php&scope=") +
            scope + QStringLiteral("&state=") + state.chopped(1) + QStringLiteral("%3D");
        QCOMPARE(url, expected);
        QVERIFY(url.endsWith(QStringLiteral("%3D")));
        // A browser reads the same values back.
        const QUrlQuery query{QUrl(url)};
        QCOMPARE(query.queryItemValue("state", QUrl::FullyDecoded), state);
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded).split(','), oauth::scopes());
    }

    void tokenRequestBodies() {
        // Both bodies use a fixed key order and send the client secret in the body. The code "a
        // b+c(1)" becomes "a%20b%2Bc(1)", following uriComponent: space as %20, "+" escaped and
        // parentheses kept.
        QCOMPARE(oauth::exchangeBody(registration(), QStringLiteral("a b+c(1)")),
                 QByteArray("grant_type=authorization_code&client_id=AbCdEfGhIj0123456789"
                            "&client_secret=s3cr3t-with_chars_0123456789abcdefghijklm&code=a%20b%2Bc(1)"
                            "&redirect_uri=https%3A%2F%2Fquillo.app%2Foauth%2Fcallback.php"));
        QCOMPARE(
            oauth::refreshBody(registration(), QStringLiteral("r/t=")),
            QByteArray("grant_type=refresh_token&client_id=AbCdEfGhIj0123456789"
                       "&client_secret=s3cr3t-with_chars_0123456789abcdefghijklm&refresh_token=r%2Ft%3D"));
    }

    // fromJson accepts keys in any order, and toJson writes them in a fixed order with missing
    // optional fields as null. An explicit null counts as missing, and 3600.0 is read back as the
    // integer 3600.
    void tokenSet_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("json"); // toJson(), expires_at left out; empty: an error
        QTest::addColumn<bool>("expires");
        QTest::newRow("full") << QByteArray(
                                     R"({"access_token":"A","expires_in":86400,"refresh_token":"R",)"
                                     R"("scope":"messenger:read,messenger:write","token_type":"Bearer"})")
                              << QByteArray(
                                     R"({"access_token":"A","refresh_token":"R","token_type":"Bearer",)"
                                     R"("expires_in":86400,"scope":"messenger:read,messenger:write"})")
                              << true;
        QTest::newRow("access token only")
            << QByteArray(R"({"access_token":"A"})")
            << QByteArray(
                   R"({"access_token":"A","refresh_token":null,"token_type":null,"expires_in":null,"scope":null})")
            << false;
        QTest::newRow("nulls count as missing")
            << QByteArray(R"({"access_token":"A","expires_in":null,"scope":null,"refresh_token":null})")
            << QByteArray(
                   R"({"access_token":"A","refresh_token":null,"token_type":null,"expires_in":null,"scope":null})")
            << false;
        QTest::newRow("whole number written as real")
            << QByteArray(R"({"access_token":"A","expires_in":3600.0})")
            << QByteArray(
                   R"({"access_token":"A","refresh_token":null,"token_type":null,"expires_in":3600,"scope":null})")
            << true;
        // access_token is required and must be text; without it, or when it is a number, fromJson
        // throws Exception.
        QTest::newRow("no access token") << QByteArray(R"({"refresh_token":"R"})") << QByteArray() << false;
        QTest::newRow("access token not text")
            << QByteArray(R"({"access_token":5})") << QByteArray() << false;
        // expires_in must be a whole JSON number and scope must be text, so "3600", 1.5 and ["a"]
        // are all rejected with an exception.
        QTest::newRow("lifetime as text")
            << QByteArray(R"({"access_token":"A","expires_in":"3600"})") << QByteArray() << false;
        QTest::newRow("lifetime fractional")
            << QByteArray(R"({"access_token":"A","expires_in":1.5})") << QByteArray() << false;
        QTest::newRow("scope as list")
            << QByteArray(R"({"access_token":"A","scope":["a"]})") << QByteArray() << false;
    }
    void tokenSet() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, json);
        QFETCH(bool, expires);
        // The current time is passed in so expires_at can be checked exactly: it must equal
        // localDateTimeText of now plus expires_in seconds, e.g. one day after now for 86400.
        const auto now = std::chrono::system_clock::now();
        if (json.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Exception, OAuthToken::fromJson(json::decodeObject(answer), now));
            return;
        }
        const OAuthToken token = OAuthToken::fromJson(json::decodeObject(answer), now);
        boost::json::object out = token.toJson();
        // expires_at is kept aside before it is erased, because its value depends on the clock
        // while the rest of out is compared byte for byte with a fixed string.
        const boost::json::value expiresAt = out["expires_at"];
        // Keys in their documented order, expires_at between expires_in and scope.
        QStringList keys;
        for (const auto& member : out) {
            keys << QString::fromUtf8(member.key().data(), qsizetype(member.key().size()));
        }
        QCOMPARE(keys, QStringList({"access_token", "refresh_token", "token_type", "expires_in", "expires_at",
                                    "scope"}));
        out.erase("expires_at");
        QCOMPARE(json::encode(out), json);
        // With a lifetime, the variant map carries the same expires_at text as the JSON; without
        // one, expires_at is null in both.
        if (expires) {
            QCOMPARE(json::toQString(expiresAt.as_string()),
                     localDateTimeText(now + std::chrono::seconds(*token.expiresIn)));
            QCOMPARE(token.toVariantMap().value("expires_at").toString(),
                     json::toQString(expiresAt.as_string()));
        } else {
            QVERIFY(expiresAt.is_null());
            QVERIFY(token.toVariantMap().value("expires_at").isNull());
        }
    }

    // readPasted accepts either a bare code or a whole callback address and reports which one it
    // found in fromAddress.
    void pastedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("address");
        QTest::addColumn<QString>("state"); // "-": none
        QTest::newRow("bare code") << "abc123"
                                   << "abc123" << false << "-";
        QTest::newRow("empty") << ""
                               << "" << false << "-";
        // Values from an address are percent-decoded: "c%2B1" gives "c+1", not "c 1", so "+" is
        // not read as a space, and "-" and "_" in the state pass through.
        QTest::newRow("redirect address") << "https://quillo.app/oauth/callback.php?code=c%2B1&state=xy-_z%3D"
                                          << "c+1" << true << "xy-_z=";
        // Neither host nor path is checked, since a loopback address on port 5 and the path /cb
        // are read alike. An address without a code gives an empty code while fromAddress stays
        // true.
        QTest::newRow("address without state") << "http://127.0.0.1:5/oauth/callback.php?code=c"
                                               << "c" << true << "-";
        QTest::newRow("address without code") << "https://quillo.app/cb?state=s"
                                              << "" << true << "s";
        // Text with colons but no address form is not treated as an address and is returned whole
        // as the code.
        QTest::newRow("not an address") << "code:with:colons"
                                        << "code:with:colons" << false << "-";
    }
    void pastedText() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(bool, address);
        QFETCH(QString, state);
        const oauth::PastedCode pasted = oauth::readPasted(text);
        QCOMPARE(pasted.code, code);
        QCOMPARE(pasted.fromAddress, address);
        // A missing state is an empty optional, mapped to "-" so that one string column covers
        // both cases.
        QCOMPARE(pasted.state.value_or(QStringLiteral("-")), state);
    }

    // refusalStatus reads the number between the colon and " - " in an error message, such as 400
    // or 503. Text without that pattern yields 0.
    void refusalStatusIsReadFromTheMessage() {
        QCOMPARE(oauth::refusalStatus(QStringLiteral("Ошибка обновления токена: 400 - {}")), 400);
        QCOMPARE(oauth::refusalStatus(QStringLiteral("Ошибка получения токена: 503 - ")), 503);
        QCOMPARE(oauth::refusalStatus(QStringLiteral("Connection refused")), 0);
    }
};

QTEST_GUILESS_MAIN(TestOAuth)
#include "tst_oauth.moc"
