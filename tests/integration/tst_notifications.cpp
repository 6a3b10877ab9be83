// Notifications end to end: the service and its D-Bus backend against a small
// org.freedesktop.Notifications server on the private session bus of dbus-run-session.
#include "core/console.h"
#include "notification_doubles.h"
#include "notification_server.h"
#include "platform/sound_player.h"
#include "services/notification_service.h"

#include <QAudioDevice>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QMediaDevices>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Taken from the fake server so the tests call the same bus name and object path that the server
// publishes on its own connection.
const QString kService = FakeNotificationServer::kService;
const QString kPath = FakeNotificationServer::kPath;

// A facility that never comes up.
class DeadBackend : public NotificationBackend {
public:
    // Counts calls to initialize; the retry test expects 2 after two notifications, which shows a
    // failed initialisation is tried again on the next notification rather than remembered.
    int attempts = 0;
    // Returning nullopt is reported on the console as the result "null", followed by the failure
    // line, and the service then shows nothing and plays no sound.
    QCoro::Task<std::optional<bool>> initialize(TapCallback) override {
        ++attempts;
        co_return std::nullopt;
    }
    // A no-op: the test that uses this backend fails at initialisation first.
    QCoro::Task<> show(qint32, const QString&, const QString&, const QString&) override { co_return; }
};

} // namespace

// Per-test state (server call log, sound record, console lines) is cleared in init, while the bus
// connection, the published server and the console sink stay up for the whole run.
class TestNotifications : public QObject {
    Q_OBJECT

    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-server");
    // Published on m_bus in initTestCase; calls logs every Notify with its arguments and the id
    // returned, and open holds the ids the server still shows.
    FakeNotificationServer m_server;
    // Filled by the RecordingPlayer that init installs: sounds lists each URL asked for, and
    // setting soundFails makes the next play fail with the player's own error text.
    NotificationRecord m_record;
    // Filled by the console sink installed in initTestCase, one entry per line the service prints,
    // in order.
    QStringList m_lines;
    // A reference to the process-wide service, so backend and sound player must be replaced in
    // init or one test's state would leak into the next.
    NotificationService& svc = globalNotificationService();

    // Blocks on the service coroutine with QCoro::waitFor, so the Notify call has returned when
    // this does; sender defaults to a fixed name, label and account id to empty.
    void show(const QString& chatId, const QString& title, const QString& text,
              std::optional<QString> sender = QStringLiteral("Иван"), const QString& label = {},
              const QString& accountId = {}) {
        QCoro::waitFor(svc.showNewMessageNotification(chatId, title, text, sender, label, accountId));
    }

    // A call to the server and back: whatever it signalled before answering has arrived.
    void roundTrip() {
        // Uses the default session connection, not m_bus. The reply comes from the server's
        // connection after anything it sent earlier, so when it arrives a prior NotificationClosed
        // has been delivered too.
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"))));
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        // Five seconds bounds a hung bus; a timeout fails the calling test.
        QVERIFY(finished.wait(5000));
        // An error reply would mean the server name is not registered or the call was refused.
        QVERIFY(!watcher.isError());
    }

private Q_SLOTS:
    // Runs once: without dbus-run-session there is no private session bus and every later test
    // would fail less clearly.
    void initTestCase() {
        QVERIFY2(m_bus.isConnected(), "no session bus: run under dbus-run-session");
        QVERIFY(m_server.publish(m_bus));
        // The sink captures this, so it is cleared in cleanupTestCase before the fixture goes
        // away.
        console::setSink([this](const QString& line) { m_lines << line; });
    }

    // Drops the sink so no later console output reaches a destroyed fixture.
    void cleanupTestCase() { console::setSink(nullptr); }

    // The name is registered again here because missingServerStillSoundsAndLogs unregisters it. A
    // fresh platform backend starts every test uninitialised, which consoleLinesInOrder relies on
    // for its first three lines.
    void init() {
        if (!m_bus.interface()->isServiceRegistered(kService)) {
            QVERIFY(m_bus.registerService(kService));
        }
        svc.setBackend(createPlatformNotificationBackend());
        svc.setSoundPlayer(std::make_unique<RecordingPlayer>(m_record));
        m_record = {};
        m_server.calls.clear();
        m_server.open.clear();
        m_lines.clear();
    }

    // Rows give the service arguments and the exact summary and body expected from the server's
    // Notify log.
    void shownAsComposed_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // A QVariant lets a row tell a missing sender (null) apart from an empty one ("").
        QTest::addColumn<QVariant>("sender"); // null: no sender
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");

        const QString emoji = QStringLiteral("😀"); // two UTF-16 units
        QTest::newRow("sender") << "Диван"
                                << "Привет" << QVariant("Иван") << "Иван в Диван"
                                << "Привет";
        QTest::newRow("no sender") << "Диван"
                                   << "Привет" << QVariant() << "Диван"
                                   << "Привет";
        // An empty sender still takes the "sender in title" form and leaves a leading space,
        // unlike a missing sender.
        QTest::newRow("empty sender") << "Диван"
                                      << "Привет" << QVariant("") << " в Диван"
                                      << "Привет";
        // Bodies are limited to 100 UTF-16 units: 100 pass whole, 101 become the first 100 plus
        // "...".
        QTest::newRow("100 shown whole")
            << "Т" << QString(100, 'a') << QVariant() << "Т" << QString(100, 'a');
        QTest::newRow("101 cut") << "Т" << QString(101, 'a') << QVariant() << "Т"
                                 << QString(100, 'a') + "...";
        QTest::newRow("101 Cyrillic cut")
            << "Т" << QString(101, QChar(u'я')) << QVariant() << "Т" << QString(100, QChar(u'я')) + "...";
        // Each emoji is two units, so 50 of them are exactly 100 units and pass uncut.
        QTest::newRow("50 emoji are 100 units")
            << "Т" << emoji.repeated(50) << QVariant() << "Т" << emoji.repeated(50);
        // 101 units: the cut at 100 falls between the 50th emoji and "!", so all 50 emoji stay and
        // "..." replaces the rest.
        QTest::newRow("50 emoji and one more")
            << "Т" << emoji.repeated(50) + "!" << QVariant() << "Т" << emoji.repeated(50) + "...";
        // The cut would split the emoji: it goes whole rather than as half a character.
        QTest::newRow("emoji across the cut")
            << "Т" << QString(99, 'a') + emoji << QVariant() << "Т" << QString(99, 'a') + "...";
    }
    // The null variant becomes nullopt; any other value, including "", becomes a present sender.
    void shownAsComposed() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QVariant, sender);
        QFETCH(QString, summary);
        QFETCH(QString, body);

        show(QStringLiteral("u2i-1"), title, text,
             sender.isNull() ? std::nullopt : std::optional<QString>(sender.toString()));
        QCOMPARE(m_server.calls.size(), 1);
        const auto& call = m_server.calls.first();
        QCOMPARE(call.summary, summary);
        QCOMPARE(call.body, body);
        // Zero because no notification for this chat is open yet in this test.
        QCOMPARE(call.replacesId, 0u);
        // No icon, no hints, the server's default expiry; "default" is the click on the body.
        QCOMPARE(call.appIcon, QString());
        QVERIFY(call.hints.isEmpty());
        // -1 leaves the expiry to the server, as the Notifications specification defines it.
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.actions.value(0), QStringLiteral("default"));
        // The sound plays once per notification shown, from the bundled resource.
        QCOMPARE(m_record.sounds, QList<QUrl>{QUrl("qrc:/assets/sounds/notif.wav")});
    }

    // The first notification initialises the backend and logs three lines for it; the second shows
    // initialisation is not repeated, and that a sound failure is logged between the show line and
    // the success line without stopping the send.
    void consoleLinesInOrder() {
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        QCOMPARE(m_lines,
                 (QStringList{"🔔 Уведомления не инициализированы, инициализируем...",
                              "🔔 Инициализация уведомлений...", "🔔 Результат инициализации уведомлений: true",
                              "🔔 Показываем уведомление: Диван - Привет", "🔊 Воспроизводим звук уведомления",
                              "✅ Уведомление отправлено успешно"}));
        m_lines.clear();
        // The error text in the expected line comes from the recording player, prefixed by the
        // service with "Exception: ".
        m_record.soundFails = true;
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Ещё"));
        QCOMPARE(m_lines, (QStringList{"🔔 Показываем уведомление: Диван - Ещё",
                                       "❌ Ошибка воспроизведения звука: Exception: нет звукового устройства",
                                       "✅ Уведомление отправлено успешно"}));
    }

    // A repeat for the same chat passes the open id as replacesId and the server keeps it, so one
    // chat never has two bubbles; another chat gets a new one, leaving two open.
    void sameChatReplacesOtherChatsStandBeside() {
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Первое"));
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Второе"));
        show(QStringLiteral("u2i-2"), QStringLiteral("Стул"), QStringLiteral("Третье"));
        QCOMPARE(m_server.calls.size(), 3);
        const uint first = m_server.calls[0].id;
        QCOMPARE(m_server.calls[1].replacesId, first);
        QCOMPARE(m_server.calls[1].id, first);
        QCOMPARE(m_server.calls[2].replacesId, 0u);
        QVERIFY(m_server.calls[2].id != first);
        QCOMPARE(m_server.open.size(), 2);
        // The id is derived from the chat id alone: the same chat always maps to the same
        // non-negative number.
        QCOMPARE(NotificationService::notificationId("u2i-1"), NotificationService::notificationId("u2i-1"));
        QVERIFY(NotificationService::notificationId("u2i-1") >= 0);

        // Once the server has closed it, the chat's next notification starts afresh.
        m_server.CloseNotification(first);
        // Without the round trip the next show could run before the service learns of the close
        // and would still pass the old id.
        roundTrip();
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Четвёртое"));
        QCOMPARE(m_server.calls[3].replacesId, 0u);
        QVERIFY(m_server.calls[3].id != first);
    }

    // Two notifications are open so the click must be matched to the right one; the tapped signal
    // carries the payload, which without an account is just the chat id.
    void clickReachesTheCallbackWithThePayload() {
        QSignalSpy taps(&svc, &NotificationService::tapped);
        show(QStringLiteral("u2i-77"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        show(QStringLiteral("u2i-78"), QStringLiteral("Стул"), QStringLiteral("Привет"));
        const uint id = m_server.calls.first().id;
        m_lines.clear();
        // Another action key and another program's notification are not clicks on ours.
        Q_EMIT m_server.ActionInvoked(id, QStringLiteral("other"));
        Q_EMIT m_server.ActionInvoked(9999, QStringLiteral("default"));
        Q_EMIT m_server.ActionInvoked(id, QStringLiteral("default"));
        // QTRY_COMPARE polls the event loop because ActionInvoked reaches the service
        // asynchronously over the bus.
        QTRY_COMPARE(taps.size(), 1);
        QCOMPARE(taps.first().first().toString(), QStringLiteral("u2i-77"));
        QCOMPARE(m_lines, QStringList{"Уведомление нажато: u2i-77"});
        QCOMPARE(m_server.calls.size(), 2); // a click shows nothing new
    }

    // With the name unregistered, Notify fails. Initialisation and sound still happen (six lines,
    // the sound on the fifth), and the last line is the send error, whose D-Bus detail varies, so
    // only its prefix is checked.
    void missingServerStillSoundsAndLogs() {
        QVERIFY(m_bus.unregisterService(kService));
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        QCOMPARE(m_record.sounds.size(), 1);
        QVERIFY(m_server.calls.isEmpty());
        QCOMPARE(m_lines.size(), 6);
        QCOMPARE(m_lines[4], QStringLiteral("🔊 Воспроизводим звук уведомления"));
        QVERIFY2(m_lines[5].startsWith("❌ Ошибка отправки уведомления: "), qPrintable(m_lines[5]));
        QVERIFY(!m_lines.contains("✅ Уведомление отправлено успешно"));
    }

    void failedInitialisationDropsSilentlyAndRetries() {
        auto dead = std::make_unique<DeadBackend>();
        // The raw pointer is taken before ownership moves to the service, so attempts can be read
        // afterwards.
        DeadBackend* backend = dead.get();
        svc.setBackend(std::move(dead));
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        QCOMPARE(m_lines,
                 (QStringList{"🔔 Уведомления не инициализированы, инициализируем...",
                              "🔔 Инициализация уведомлений...", "🔔 Результат инициализации уведомлений: null",
                              "❌ Не удалось инициализировать уведомления"}));
        // A failed initialisation stops before the sound, unlike a failed Notify.
        QVERIFY(m_record.sounds.isEmpty());
        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        QCOMPARE(backend->attempts, 2);
    }

    // With several accounts the body names the account; a chat titled with the buyer's name
    // does not name the buyer twice.
    void accountLabelAndTitle_data() {
        // The label is the account name shown when several accounts exist; empty means none.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QVariant>("sender"); // null: no sender
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");

        QTest::newRow("sender is the title") << "Павел Д." << QVariant("Павел Д.") << ""
                                             << "Привет"
                                             << "Павел Д."
                                             << "Привет";
        QTest::newRow("sender differs") << "Диван" << QVariant("Павел Д.") << ""
                                        << "Привет"
                                        << "Павел Д. в Диван"
                                        << "Привет";
        QTest::newRow("label leads the body") << "Диван" << QVariant() << "Мария"
                                              << "Привет"
                                              << "Диван"
                                              << "Мария: Привет";
        // "Мария: " is 7 units, so 93 characters of text make exactly 100 and pass whole.
        QTest::newRow("label, 100 in all") << "Т" << QVariant() << "Мария" << QString(93, 'a') << "Т"
                                           << "Мария: " + QString(93, 'a');
        // With 94 characters the body is 101 units; the label stays and the text loses its last
        // character to "...".
        QTest::newRow("label counts toward the cut")
            << "Т" << QVariant() << "Мария" << QString(94, 'a') << "Т"
            << "Мария: " + QString(93, 'a') + "...";
        QTest::newRow("label and the buyer's chat") << "Павел Д." << QVariant("Павел Д.") << "Алексей"
                                                    << "Торг?"
                                                    << "Павел Д."
                                                    << "Алексей: Торг?";
    }
    // Same sender mapping as shownAsComposed, now with the label passed on.
    void accountLabelAndTitle() {
        QFETCH(QString, title);
        QFETCH(QVariant, sender);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(QString, summary);
        QFETCH(QString, body);

        show(QStringLiteral("u2i-1"), title, text,
             sender.isNull() ? std::nullopt : std::optional<QString>(sender.toString()), label);
        QCOMPARE(m_server.calls.size(), 1);
        QCOMPARE(m_server.calls.first().summary, summary);
        QCOMPARE(m_server.calls.first().body, body);
        // The console line keeps the arguments as received.
        QVERIFY(m_lines.contains(QStringLiteral("🔔 Показываем уведомление: ") + title + " - " + text));
    }

    // Each row is checked both ways: composePayload must give the exact text, and parsePayload
    // must get back both ids.
    void payloadForms_data() {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("payload");

        // Without an account id the payload is the chat id unchanged, whatever characters it
        // holds.
        QTest::newRow("chat alone") << "u2i-PbbW~r0N9"
                                    << ""
                                    << "u2i-PbbW~r0N9";
        // With an account id the payload is compact JSON, keys in the order chat_id then
        // account_id.
        QTest::newRow("chat and account") << "u2i-1"
                                          << "client-7"
                                          << R"({"chat_id":"u2i-1","account_id":"client-7"})";
        QTest::newRow("quotes and non-ASCII survive")
            << "u2i-\"x\""
            << "клиент"
            << "{\"chat_id\":\"u2i-\\\"x\\\"\",\"account_id\":\"клиент\"}";
    }
    void payloadForms() {
        QFETCH(QString, chatId);
        QFETCH(QString, accountId);
        QFETCH(QString, payload);
        QCOMPARE(NotificationService::composePayload(chatId, accountId), payload);
        const NotificationService::TapTarget target = NotificationService::parsePayload(payload);
        QCOMPARE(target.chatId, chatId);
        QCOMPARE(target.accountId, accountId);
    }

    // JSON whose chat_id is not a string and text that is not JSON both come back whole as the
    // chat id, with no account.
    void aBrokenPayloadIsTakenAsAChatId() {
        const QString odd = QStringLiteral(R"({"chat_id":5})");
        QCOMPARE(NotificationService::parsePayload(odd).chatId, odd);
        QCOMPARE(NotificationService::parsePayload("{not json").chatId, QStringLiteral("{not json"));
        QVERIFY(NotificationService::parsePayload("{not json").accountId.isEmpty());
    }

    // chatTapped carries (accountId, chatId) in that order, empty for a notification shown without
    // an account; tapped still gets the raw payload, while the console logs only the chat id.
    void clickCarriesTheAccount() {
        QSignalSpy taps(&svc, &NotificationService::tapped);
        QSignalSpy chats(&svc, &NotificationService::chatTapped);
        show(QStringLiteral("u2i-77"), QStringLiteral("Диван"), QStringLiteral("Привет"),
             QStringLiteral("Иван"), QString(), QStringLiteral("client-7"));
        show(QStringLiteral("u2i-78"), QStringLiteral("Стул"), QStringLiteral("Привет"));
        m_lines.clear();
        Q_EMIT m_server.ActionInvoked(m_server.calls[0].id, QStringLiteral("default"));
        Q_EMIT m_server.ActionInvoked(m_server.calls[1].id, QStringLiteral("default"));
        QTRY_COMPARE(chats.size(), 2);
        QCOMPARE(chats[0], (QVariantList{"client-7", "u2i-77"}));
        QCOMPARE(chats[1], (QVariantList{"", "u2i-78"}));
        QCOMPARE(taps[0].first().toString(),
                 QStringLiteral(R"({"chat_id":"u2i-77","account_id":"client-7"})"));
        QCOMPARE(taps[1].first().toString(), QStringLiteral("u2i-78"));
        QCOMPARE(m_lines, (QStringList{"Уведомление нажато: u2i-77", "Уведомление нажато: u2i-78"}));
    }

    // The real speaker: "🔊" only when the sound is playing, the reason when it cannot be.
    // Without an output device (as on a build machine) the failure is what is checked; with one
    // (a PulseAudio server) every sound gets its own effect and none outlives its sound.
    void realSpeakerSaysWhetherItPlays() {
        // The pointer is kept to read liveEffects after the service owns the player.
        auto owned = std::make_unique<EffectSoundPlayer>();
        EffectSoundPlayer* player = owned.get();
        svc.setSoundPlayer(std::move(owned));
        // Whether an output device exists decides which half of the test runs; it is logged so the
        // run shows which one did.
        const bool device = !QMediaDevices::defaultAudioOutput().isNull();
        qInfo() << "audio output:" << (device ? QMediaDevices::defaultAudioOutput().description() : "none");

        show(QStringLiteral("u2i-1"), QStringLiteral("Диван"), QStringLiteral("Привет"));
        // The notification is sent whether or not the sound can play.
        QCOMPARE(m_server.calls.size(), 1); // shown either way
        const QString played = QStringLiteral("🔊 Воспроизводим звук уведомления");
        if (!device) {
            QVERIFY(!m_lines.contains(played));
            QVERIFY(m_lines.contains(
                QStringLiteral("❌ Ошибка воспроизведения звука: Exception: нет устройства вывода звука")));
            // A failed play leaves no effect alive.
            QCOMPARE(player->liveEffects(), 0);
            return;
        }
        QVERIFY2(m_lines.contains(played), qPrintable(m_lines.join('\n')));
        // Sounds in quick succession, as a burst of messages makes them: each one plays.
        for (int i = 0; i < 10; ++i) {
            m_lines.clear();
            QCoro::waitFor(svc.playTestSound());
            QCOMPARE(m_lines, QStringList{played});
            // Ten plays 100 ms apart must each log the play line, with never more than
            // kMaxLiveEffects effects alive at once.
            QVERIFY(player->liveEffects() <= EffectSoundPlayer::kMaxLiveEffects);
            QTest::qWait(100);
        }
        // Every effect must be released once its sound ends; ten seconds covers the last one.
        QTRY_COMPARE_WITH_TIMEOUT(player->liveEffects(), 0, 10000);
        // Puts the recording player back so nothing after this test plays on the real device.
        svc.setSoundPlayer(std::make_unique<RecordingPlayer>(m_record));
    }
};

// QTEST_MAIN gives the tests an application and event loop, which the bus and the coroutines need.
QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
