#include "accounts_fixture.h"
#include "core/app_config.h"
#include "core/avito/messenger_api.h"
#include "core/json/json_util.h"
#include "core/sync_wait.h"
#include "notification_doubles.h"
#include "services/chat_events.h"
#include "services/chat_prefs.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

// Whether a new message is announced, and how often, whichever source hears of it first: the
// monitor's polling and the relay's push, against the sandbox, counted on the desktop double.
class TestAnnouncer : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    NotificationRecord record;
    const QString kMaria = QStringLiteral("demo_maria_client");

    void cycle() { syncWait(f->monitor->_checkForNewMessages()); }

    // Runs until the push channel has handed the frame on.
    void pushed(const std::function<void()>& send) {
        QSignalSpy changes(&ChatEvents::instance(), &ChatEvents::chatChanged);
        send();
        QTRY_COMPARE(changes.count(), 1);
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<AccountsFixture>();
        record = {};
        syncWait(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<RecordingBackend>(record));
        globalNotificationService().setSoundPlayer(std::make_unique<RecordingPlayer>(record));
        globalWebSocketService().resetForTests();
        AppConfig::instance().relayBase = f->sandbox.baseUrl();
        ChatPrefs::instance().reload();
    }
    void cleanup() {
        globalWebSocketService().resetForTests();
        f.reset();
    }

    // Steps in order: "sent" (the seller sends the message from here, as the chat screen does;
    // it stands first), "push" (the relay announces it), "blank" (the relay announces it with no
    // title, sender or text), "poll" (a polling cycle); then how many notifications have been
    // shown after each step.
    void shownOnceOrNotAtAll_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("notificationsOn");
        QTest::newRow("poll alone") << "poll"
                                    << "1" << false << true;
        QTest::newRow("push alone") << "push"
                                    << "1" << false << true;
        QTest::newRow("push, then poll") << "push poll"
                                         << "1 1" << false << true;
        QTest::newRow("poll, then push") << "poll push"
                                         << "1 1" << false << true;
        QTest::newRow("push, poll, push again") << "push poll push"
                                                << "1 1 1" << false << true;
        QTest::newRow("muted chat") << "push poll"
                                    << "0 0" << true << true;
        QTest::newRow("notifications off") << "push poll"
                                           << "0 0" << false << false;
        QTest::newRow("notifications off, polled first") << "poll push"
                                                         << "0 0" << false << false;
        // A blank push would be an empty popup: polling shows the message with what the chat says.
        QTest::newRow("blank push, then poll") << "blank poll"
                                               << "0 1" << false << true;
        // The seller's own message is announced as any other, by the poll that reads it back.
        QTest::newRow("sent here, then poll") << "sent poll"
                                              << "0 1" << false << true;
    }
    void shownOnceOrNotAtAll() {
        QFETCH(QString, steps);
        QFETCH(QString, counts);
        QFETCH(bool, muted);
        QFETCH(bool, notificationsOn);

        globalWebSocketService().connect();
        QTRY_VERIFY(globalWebSocketService().isConnected());
        const auto added = syncWait(f->registry->_addAccountWithInfo(kMaria, f->seller(kMaria).clientSecret));
        QCOMPARE(added, AccountRegistry::AddResult::Added);
        QTRY_VERIFY(f->monitor->isIdle());
        QTRY_COMPARE(f->sandbox.relaySubscriptions().size(), 1);
        cycle(); // the first look only records

        const QStringList script = steps.split(QLatin1Char(' '));
        const QStringList expected = counts.split(QLatin1Char(' '));
        QCOMPARE(expected.size(), script.size());
        QString chatId;
        QString messageId;
        QJsonObject buyerMessage;
        avito::MessageObject sent;
        if (script.first() == QLatin1String("sent")) {
            const Session session = syncWait(f->sessions->authorize(kMaria));
            const auto chats = syncWait(avito::fetchChatsQuietly(session.token, session.userId));
            QVERIFY(!chats.isEmpty());
            chatId = json::idTextAt(chats.first(), "id").value_or(QString());
            sent = syncWait(avito::sendTextMessage(session.token, session.userId, chatId, "Да, продаю"));
            messageId = json::idTextAt(sent, "id").value_or(QString());
            QVERIFY(!messageId.isEmpty());
        } else {
            buyerMessage = f->sandbox.addBuyerMessage(kMaria, 2, "Ещё продаёте? 🙂");
            chatId = buyerMessage.value("chat_id").toString();
            messageId = buyerMessage.value("id").toString();
        }
        ChatPrefs::instance().setMuted(kMaria, chatId, muted);
        syncWait(globalSettingsService().setNotificationsEnabled(notificationsOn));

        for (qsizetype i = 0; i < script.size(); ++i) {
            const QString& step = script[i];
            if (step == QLatin1String("sent")) {
                pushed([&] { ChatEvents::instance().publishSent(kMaria, chatId, sent); });
            } else if (step == QLatin1String("push")) {
                pushed(
                    [&] { QCOMPARE(f->sandbox.relayAnnounceBuyerMessage(kMaria, chatId, buyerMessage), 1); });
            } else if (step == QLatin1String("blank")) {
                pushed([&] {
                    f->sandbox.relaySendRaw(
                        QStringLiteral(R"({"type":"message_new","data":{"chat_id":"%1","message_id":"%2"}})")
                            .arg(chatId, messageId));
                });
            } else {
                QCOMPARE(step, QStringLiteral("poll"));
                cycle();
            }
            QVERIFY2(record.shown.size() == expected[i].toInt(),
                     qPrintable(QStringLiteral("after %1: %2 shown").arg(step).arg(record.shown.size())));
        }
        QCOMPARE(record.sounds.size(), record.shown.size());
        for (const ShownNotification& n : std::as_const(record.shown)) {
            QCOMPARE(NotificationService::parsePayload(n.payload).chatId, chatId);
        }
        // Nothing more comes of it later.
        const qsizetype shown = record.shown.size();
        cycle();
        QCOMPARE(record.shown.size(), shown);
        ChatPrefs::instance().setMuted(kMaria, chatId, false);
        syncWait(globalSettingsService().setNotificationsEnabled(true));
    }
};

QTEST_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
