// The settings screen offscreen: its cards, the interval dialog, the switches and what they
// set going, the tests of notification and sound, the documents, the about box and licences.
#include "../integration/accounts_fixture.h"
#include "core/exception.h"
#include "core/rules/formats.h"
#include "core/sync_wait.h"
#include "features/settings/settings_screen.h"
#include "platform/account_vault.h"
#include "platform/notification_backend.h"
#include "platform/sound_player.h"
#include "providers/url_launcher.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QDir>

namespace {
// The desktop and the speaker, counted.
struct Desktop {
    // Counts calls to the backend's initialize, so a test can tell whether switching notifications
    // on set the service up again.
    int initializations = 0;
    // Tests compare against the last entry or check only that the list grew.
    QStringList shown; // "title|body"
    // Incremented only when the player does not throw.
    int sounds = 0;
    // When true, initialize reports false, which the screen must show as notifications being
    // unavailable.
    bool refuses = false; // the notification server does not start
    QString soundFailure; // why the speaker does not play; empty: it plays
    QString showFailure;  // why the server refuses a notification; empty: it shows it
};
class CountingBackend : public NotificationBackend {
public:
    explicit CountingBackend(Desktop& d) : m_d(d) {}
    // The tap callback is unnamed and never stored, so no tap can come from this desktop; the
    // optional always holds a value here.
    QCoro::Task<std::optional<bool>> initialize(TapCallback) override {
        ++m_d.initializations;
        co_return !m_d.refuses;
    }
    // Throws before recording, so a refused notification never adds to shown; the id and the last
    // string argument are not used.
    QCoro::Task<> show(qint32, const QString& title, const QString& body, const QString&) override {
        if (!m_d.showFailure.isEmpty()) {
            throw Exception(m_d.showFailure);
        }
        m_d.shown << title + "|" + body;
        co_return;
    }

private:
    Desktop& m_d;
};
class CountingPlayer : public SoundPlayer {
public:
    explicit CountingPlayer(Desktop& d) : m_d(d) {}
    // A failure throws with the reason text, which the screen is expected to show after a colon,
    // as the rows of testsSayWhatHappened spell out.
    QCoro::Task<> play(QUrl) override {
        if (!m_d.soundFailure.isEmpty()) {
            throw Exception(m_d.soundFailure);
        }
        ++m_d.sounds;
        co_return;
    }

private:
    Desktop& m_d;
};
} // namespace

// One engine and root window are loaded once for all tests, and the services are global, so each
// test sets the settings it depends on instead of inheriting them.
class TestSettingsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    // Reset in cleanupTestCase before the fixture, the reverse of setup order.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    Desktop m_desktop;
    // Addresses handed to the URL launcher, in click order.
    QStringList m_launched;

    // Navigates by location and returns whatever page ends up on top, null included; it only
    // warns, so a wrong page fails at the caller's own checks.
    QQuickItem* openSettings() {
        Router::instance().go("/settings");
        QQuickItem* page = uitest::currentPage(m_window);
        if (!page || page->objectName() != "SettingsScreen") {
            qWarning("the settings screen did not open");
        }
        return page;
    }
    // value(0) on an empty list gives nullptr, so a missing name yields null rather than an error.
    QQuickItem* item(QQuickItem* page, const char* name) { return uitest::namedItems(page, name).value(0); }
    // Invokes the member named clicked by name, as a user click would trigger it, without
    // synthesising mouse events.
    void click(QObject* o) { QMetaObject::invokeMethod(o, "clicked"); }
    // Assumes the item has a child named subtitle.
    QString subtitleOf(QQuickItem* i) { return item(i, "subtitle")->property("text").toString(); }
    // A dialog of the settings page on top (a page being replaced may still hold its own).
    QObject* popup(const char* name) { return uitest::currentPage(m_window)->findChild<QObject*>(name); }
    // An item of an open dialog, in its body or its buttons.
    QQuickItem* inPopup(QObject* dialog, const QString& name) {
        // Searches the dialog body first, then the footer where its buttons live.
        for (const char* part : {"contentItem", "footer"}) {
            if (QQuickItem* found =
                    uitest::namedItems(dialog->property(part).value<QQuickItem*>(), name).value(0)) {
                return found;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    // Settings are initialised before the fake backend and player are installed, and the launch
    // handler is set before the root is loaded.
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        syncWait(globalSettingsService().initialize());
        globalNotificationService().setBackend(std::make_unique<CountingBackend>(m_desktop));
        globalNotificationService().setSoundPlayer(std::make_unique<CountingPlayer>(m_desktop));
        // Returning false reports that opening the address failed; testsHelpAndDocuments checks
        // that this stays silent.
        urlLauncher::setHandler([this](const QString& address) {
            m_launched << address;
            return false; // no browser on this machine
        });
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    // Clears the handler, which captures this, then destroys the engine before the fixture.
    void cleanupTestCase() {
        urlLauncher::setHandler(nullptr);
        m_engine.reset();
        f.reset();
    }

    void everyItemIsShown() {
        // 900 seconds is shown as "15 минут", one of the expected texts.
        syncWait(globalSettingsService().setRefreshInterval(900));
        const QStringList texts = uitest::visibleTexts(openSettings());
        for (const char* text : {"Настройки",
                                 "Уведомления",
                                 "Включить уведомления",
                                 "Получать уведомления о новых сообщениях",
                                 "Тестовое уведомление",
                                 "Проверить работу уведомлений",
                                 "Тестовый звук",
                                 "Проверить звук уведомления",
                                 "Автообновление",
                                 "Автоматически проверять новые сообщения",
                                 "Интервал обновления",
                                 "15 минут",
                                 "Приложение",
                                 "О приложении",
                                 "Версия 1.0.0",
                                 "Помощь",
                                 "Правовая информация",
                                 "Политика конфиденциальности",
                                 "Как мы используем ваши данные",
                                 "Пользовательское соглашение",
                                 "Условия использования приложения",
                                 "Все юридические документы"}) {
            // Each expected text is compared verbatim, and a missing one is named in the failure
            // message.
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        }
    }

    // The interval is stored in seconds but shown and offered in minutes; 900 s appears as 15.
    void intervalDialog() {
        syncWait(globalSettingsService().setRefreshInterval(900));
        QQuickItem* page = openSettings();
        QQuickItem* interval = item(page, "intervalItem");
        QCOMPARE(subtitleOf(interval), QString("15 минут"));
        click(interval);
        QObject* dialog = popup("intervalDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Choices are named interval followed by the minutes, for example interval30.
        const auto choice = [&](int minutes) {
            return inPopup(dialog, QStringLiteral("interval%1").arg(minutes));
        };
        // One minute, the default, stays on offer once another interval was chosen.
        const QList<int> offered{1, 5, 10, 15, 20, 25, 30};
        // Each choice's text must come from the same formatter as the subtitle; with 900 s stored,
        // only the 15-minute choice is checked.
        for (int minutes : offered) {
            QVERIFY(choice(minutes));
            QCOMPARE(choice(minutes)->property("text").toString(), rules::minutesText(minutes));
            QCOMPARE(choice(minutes)->property("checked").toBool(), minutes == 15);
        }
        QCOMPARE(choice(1)->property("text").toString(), QString("1 минута"));
        // Thirty minutes is stored as 30 × 60 = 1800 seconds, and choosing closes the dialog.
        click(choice(30));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(globalSettingsService().refreshInterval(), 1800);
        QCOMPARE(subtitleOf(interval), QString("30 минут"));
        click(interval);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // One minute is stored as 60 seconds.
        click(choice(1));
        QTRY_COMPARE(globalSettingsService().refreshInterval(), 60);
        QCOMPARE(subtitleOf(interval), QString("1 минута"));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // An interval that is none of the choices selects none; "Отмена" only closes.
        syncWait(globalSettingsService().setRefreshInterval(420));
        // 420 s is 7 minutes, which no choice offers, yet the subtitle still formats it.
        QCOMPARE(subtitleOf(interval), QString("7 минут"));
        click(interval);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // With 7 minutes stored, every choice must be unchecked.
        for (int minutes : {1, 5, 10, 15, 20, 25, 30}) {
            QVERIFY(!choice(minutes)->property("checked").toBool());
        }
        click(inPopup(dialog, "intervalCancelButton"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Cancelling leaves the stored 420 untouched.
        QCOMPARE(globalSettingsService().refreshInterval(), 420);
    }

    // Off only stores; on stores and sets the notification service up again.
    void switches() {
        syncWait(globalSettingsService().setNotificationsEnabled(true));
        syncWait(globalSettingsService().setAutoRefreshEnabled(true));
        QQuickItem* page = openSettings();
        QQuickItem* notifications = item(page, "notificationsItem");
        QQuickItem* autoRefresh = item(page, "autoRefreshItem");
        QQuickItem* toggle = item(notifications, "settingSwitch");
        QVERIFY(toggle->property("checked").toBool());
        // Baseline: switching off must leave this count unchanged, and switching on must raise it
        // by exactly one.
        const int inits = m_desktop.initializations;
        // The whole row takes the click, and the switch inside follows the stored value.
        click(notifications);
        QTRY_VERIFY(!globalSettingsService().notificationsEnabled());
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(m_desktop.initializations, inits);
        click(notifications);
        QTRY_VERIFY(globalSettingsService().notificationsEnabled());
        QTRY_COMPARE(m_desktop.initializations, inits + 1);
        QVERIFY(toggle->property("checked").toBool());

        click(autoRefresh);
        QTRY_VERIFY(!globalSettingsService().autoRefreshEnabled());
        QVERIFY(!item(autoRefresh, "settingSwitch")->property("checked").toBool());
        // A value changed elsewhere is what the screen shows.
        syncWait(globalSettingsService().setAutoRefreshEnabled(true));
        // Checked without QTRY: once the setter has finished, the switch already reflects the
        // value.
        QVERIFY(item(autoRefresh, "settingSwitch")->property("checked").toBool());
    }

    void testsHelpAndDocuments() {
        QQuickItem* page = openSettings();
        click(item(page, "testNotificationItem"));
        // value on an empty list returns an empty string instead of failing, so QTRY can poll
        // until the message arrives.
        QTRY_COMPARE(f->messages.value(f->messages.size() - 1), QString("Тестовое уведомление отправлено"));
        // The shown entry is the service's fixed title and body, joined by a bar in the counting
        // backend.
        QCOMPARE(m_desktop.shown.last(),
                 QString("Система в Тестовый чат|Это тестовое уведомление от Quillo Desktop!"));
        const int sounds = m_desktop.sounds;
        click(item(page, "testSoundItem"));
        // last() can be used without a guard here because the previous step already left a
        // message.
        QTRY_COMPARE(f->messages.last(), QString("Тестовый звук воспроизведен"));
        // Compared with > rather than +1; the notification test also plays a sound, as the
        // "notification shown" row records.
        QVERIFY(m_desktop.sounds > sounds);
        // Help tells what the program does, where the keys come from and the shortcuts.
        click(item(page, "helpItem"));
        QObject* help = popup("helpDialog");
        QTRY_VERIFY(help->property("opened").toBool());
        const QString helpText = inPopup(help, "helpText")->property("text").toString();
        // Only fragments are checked, so the help wording can change around them.
        for (const char* part : {"Client ID", "Для профессионалов", "Esc", "Ctrl+F", "уведомления"}) {
            QVERIFY2(helpText.contains(QString::fromUtf8(part)), part);
        }
        click(inPopup(help, "helpCloseButton"));
        QTRY_VERIFY(!help->property("visible").toBool());

        // No browser: the documents are asked for and nothing is said.
        const int messages = int(f->messages.size());
        // Cleared so that only the three clicks below are compared.
        m_launched.clear();
        for (const char* name : {"privacyItem", "termsItem", "legalItem"}) {
            click(item(page, name));
        }
        // The expected addresses are built from the configured base, in the same order as the
        // clicks.
        const QString base = AppConfig::instance().legalBase;
        QCOMPARE(m_launched, QStringList({base + "/privacy-policy.html", base + "/terms-of-service.html",
                                          base + "/legal.html"}));
        // The handler reported failure, yet no message was added.
        QCOMPARE(int(f->messages.size()), messages);
    }

    // The tests say what happened: a notification server that did not start, or a speaker
    // that did not play, is told in red, never as sent or played.
    void testsSayWhatHappened_data() {
        // Each row gives the item to click, how the fake desktop fails, the single message
        // expected, whether a notification was recorded (only for the notification item on
        // success) and whether a sound played.
        QTest::addColumn<QString>("itemName");
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<QString>("soundFailure");
        QTest::addColumn<QString>("showFailure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("sounded");
        // Success path: the notification is shown and its sound plays.
        QTest::newRow("notification shown") << "testNotificationItem" << false << ""
                                            << ""
                                            << "Тестовое уведомление отправлено" << true << true;
        // initialize reports false, so the screen shows the fixed unavailable text, and nothing is
        // shown or played.
        QTest::newRow("notifications did not start")
            << "testNotificationItem" << true << ""
            << "" << SettingsScreenState::kNotificationsUnavailable << false << false;
        // show throws while the sound still plays, so sounded is true; the message is the prefix,
        // a colon and the thrown reason.
        QTest::newRow("notification refused")
            << "testNotificationItem" << false << ""
            << "сервер уведомлений не ответил"
            << "Тестовое уведомление не показано: сервер уведомлений не ответил" << false << true;
        QTest::newRow("sound played") << "testSoundItem" << false << ""
                                      << ""
                                      << "Тестовый звук воспроизведен" << true << true;
        // The player throws; the reason follows the prefix after a colon, and no sound is counted.
        QTest::newRow("no output device")
            << "testSoundItem" << false << "нет устройства вывода звука"
            << ""
            << "Тестовый звук не воспроизведен: нет устройства вывода звука" << false << false;
    }
    // The desktop failure flags are reset at the end so that later tests see a working desktop.
    void testsSayWhatHappened() {
        QFETCH(QString, itemName);
        QFETCH(bool, refuses);
        QFETCH(QString, soundFailure);
        QFETCH(QString, showFailure);
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(bool, sounded);
        // A fresh backend is not initialised yet, so the test finds out whether it starts.
        globalNotificationService().setBackend(std::make_unique<CountingBackend>(m_desktop));
        m_desktop.refuses = refuses;
        m_desktop.soundFailure = soundFailure;
        m_desktop.showFailure = showFailure;
        // Baselines, since earlier tests have already shown notifications and played sounds.
        const int shown = int(m_desktop.shown.size());
        const int sounds = m_desktop.sounds;
        QQuickItem* page = openSettings();
        // Cleared after opening the page so that only this click's messages count.
        f->messages.clear();
        click(item(page, itemName.toUtf8().constData()));
        // value(0) stays empty until the first message arrives, so QTRY polls it.
        QTRY_COMPARE(f->messages.value(0), message);
        // Exactly one message per click: the result, never both a success and an error.
        QCOMPARE(f->messages.size(), 1);
        const bool notification = itemName == "testNotificationItem";
        // A notification is recorded only when the notification item was clicked and the row
        // expects success; the sound item never adds one.
        QCOMPARE(int(m_desktop.shown.size()) > shown, notification && success);
        QCOMPARE(m_desktop.sounds > sounds, sounded);
        // Restores a working desktop for the tests that follow.
        m_desktop.refuses = false;
        m_desktop.soundFailure.clear();
        m_desktop.showFailure.clear();
    }

    void aboutAndLicences() {
        QQuickItem* page = openSettings();
        click(item(page, "aboutItem"));
        QObject* about = popup("aboutDialog");
        QTRY_VERIFY(about->property("opened").toBool());
        // Only the dialog body is searched, not its footer.
        const QStringList texts =
            uitest::visibleTexts(qvariant_cast<QQuickItem*>(about->property("contentItem")));
        QVERIFY(texts.contains("Quillo Desktop"));
        QVERIFY(texts.contains("Quillo Desktop - Менеджер аккаунтов Авито для настольных компьютеров"));
        // Opening the licences dialog must also close the about dialog, which is checked below.
        click(inPopup(about, "licencesButton"));
        QObject* licences = popup("licencesDialog");
        QTRY_VERIFY(licences->property("opened").toBool());
        QVERIFY(!about->property("visible").toBool());

        // The page's state object provides the licences list and licenceText(int).
        QObject* state = page->property("state").value<QObject*>();
        const QVariantList list = state->property("licences").toList();
        // Order matters: entry i must start with the name and contain the text fragment, compared
        // case-insensitively.
        QList<std::pair<QString, QString>> expected = {{"Qt 6", "GNU LESSER GENERAL PUBLIC LICENSE"},
                                                       {"QCoro", "Permission is hereby granted"},
                                                       {"Boost", "Boost Software License - Version 1.0"},
                                                       {"QtKeychain", "Redistribution and use"},
                                                       {"libsodium", "Permission to use, copy, modify"},
                                                       {"Material Icons", "Apache License"},
                                                       {"Noto Sans", "SIL OPEN FONT LICENSE"},
                                                       {"Noto Color Emoji", "SIL OPEN FONT LICENSE"}};
#ifdef QUILLO_WITH_SANDBOX
        // The demo's marketplace imitation is part of this build.
        expected.insert(1, {"Qt HTTP Server", "GNU GENERAL PUBLIC LICENSE"});
#endif
        // The count is compared first, so an extra or missing entry fails here rather than as a
        // mismatch by index.
        QCOMPARE(list.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(list[i].toMap().value("name").toString().startsWith(expected[i].first),
                     qPrintable(expected[i].first));
            QString text;
            // licenceText is called by index through the meta-object, the same way QML would call
            // it.
            QMetaObject::invokeMethod(state, "licenceText", Q_RETURN_ARG(QString, text), Q_ARG(int, int(i)));
            QVERIFY2(text.contains(expected[i].second, Qt::CaseInsensitive), qPrintable(expected[i].first));
        }
        auto* shownText = inPopup(licences, "licenceText");
        QVERIFY(shownText);
        // The dialog opens on the first entry, whose text is the LGPL of Qt 6.
        QVERIFY(shownText->property("text").toString().contains("GNU LESSER GENERAL PUBLIC LICENSE"));
        click(inPopup(licences, "licencesCloseButton"));
        QTRY_VERIFY(!licences->property("visible").toBool());
    }

    // Back goes to the hub, opened over it or at "/settings" alike.
    void backLeadsToTheAccounts() {
        // Runs once with settings pushed over the hub and once with settings opened at
        // "/settings".
        for (bool overHub : {true, false}) {
            if (overHub) {
                Router::instance().go("/accounts");
                Router::instance().push("SettingsScreen");
                // Depth 2 means the hub sits under settings.
                QTRY_COMPARE(uitest::stackDepth(m_window), 2);
            } else {
                openSettings();
            }
            QTRY_COMPARE(uitest::currentPageName(m_window), QString("SettingsScreen"));
            auto* bar = uitest::currentPage(m_window)->property("header").value<QQuickItem*>();
            // Back is triggered through the header's signal, the same one its button would emit.
            QMetaObject::invokeMethod(bar, "backClicked");
            QTRY_COMPARE(uitest::currentPageName(m_window), QString("AccountsScreen"));
            // Depth 1 in both cases: from "/settings" alone, back replaces the page with the hub
            // instead of popping to an empty stack.
            QCOMPARE(uitest::stackDepth(m_window), 1);
        }
    }

    // A new interval counts from now: the next check comes after the new period, not after
    // what was left of the old one.
    void newIntervalReschedulesTheNextCheck() {
        QQuickItem* page = openSettings();
        syncWait(globalSettingsService().setAutoRefreshEnabled(true));
        syncWait(globalSettingsService().setRefreshInterval(3600)); // 36 s at this scale
        // The monitor watches one account.
        syncWait(writeSavedAccounts(
            QStringLiteral(R"([{"clientId":"demo_maria_client","clientSecret":"%1","name":"Мария"}])")
                .arg(f->seller("demo_maria_client").clientSecret)
                .toUtf8()));
        // A fresh registry reads the account file that was just written.
        f->freshRegistry();
        syncWait(f->registry->ensureLoaded());
        QTRY_VERIFY(!f->registry->refreshing());
        // Waiting until the monitor is idle before spying keeps an earlier cycle out of the count.
        QTRY_VERIFY(f->monitor->isIdle());
        QSignalSpy checks(f->monitor.get(), &MessageMonitorService::cycleFinished);
        f->monitor->startMonitoring();
        QObject* state = page->property("state").value<QObject*>();
        // Calls the state's chooseInterval directly; 5 minutes is stored as 300 seconds.
        QMetaObject::invokeMethod(state, "chooseInterval", Q_ARG(int, 5)); // 3 s at this scale
        QTRY_COMPARE(globalSettingsService().refreshInterval(), 300);
        // The 10 s limit is shorter than the old 36 s period but longer than the new 3 s one, so a
        // finished cycle within it shows the timer counted again from the new choice.
        QTRY_VERIFY_WITH_TIMEOUT(checks.count() >= 1, 10000);
    }

    // A store that cannot be written says so, instead of a switch quietly going back.
    void unwritableStoreIsTold() {
        // A folder named like the ini file makes writing that file fail.
        QDir dir(f->dir.filePath("unwritable"));
        QVERIFY(dir.mkpath("quillo.ini")); // where the file should be, a folder
        // Order matters: detach the service, move the store, reset it, then initialise again so
        // the service uses the unwritable location.
        globalSettingsService().detachForTests();
        preferences::setLocation(dir.path());
        preferences::resetForTests();
        syncWait(globalSettingsService().initialize());
        QQuickItem* page = openSettings();
        click(item(page, "autoRefreshItem"));
        // The message starts with the prefix, followed by the reason.
        QTRY_VERIFY(!f->messages.isEmpty() && f->messages.last().startsWith("Ошибка сохранения настроек: "));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
