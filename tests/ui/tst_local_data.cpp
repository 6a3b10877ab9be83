// What the seller sees of the local store, with a real store file in a temporary folder: its
// size, retention and clearing on the settings screen, an account's rows going with the
// account, and reply times on the statistics screen computed from stored conversations.
#include "../integration/accounts_fixture.h"
#include "core/preferences_store.h"
#include "core/rules/formats.h"
#include "core/sync_wait.h"
#include "features/chats/quick_replies.h"
#include "features/reports/statistics_screen.h"
#include "features/settings/settings_screen.h"
#include "platform/account_vault.h"
#include "services/chat_prefs.h"
#include "services/store_service.h"
#include "services/store_upkeep.h"
#include "ui_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

// Client ids of the two saved accounts the fixture starts with; keyOf maps each to the store key
// its rows are filed under.
const QString kMaria = QStringLiteral("demo_maria_client");
const QString kAlexey = QStringLiteral("demo_alexey_client");

// Reads the page's "state" property and casts it to the screen's state class, so a page whose
// state is of another type also gives nullptr.
template <typename T> T* stateOf(QQuickItem* page) {
    return page ? qobject_cast<T*>(page->property("state").value<QObject*>()) : nullptr;
}

// Builds one stored message whose time is kept in milliseconds since the epoch, with text
// "сообщение <id>" and a raw payload carrying the same id. For example, id "7" gives the payload
// {"id":"7"}. The direction is passed as "in" or "out".
store::MessageRecord stored(const QString& id, const QString& chat, const QDateTime& at,
                            const char* direction) {
    return store::MessageRecord{id,
                                chat,
                                at.toMSecsSinceEpoch(),
                                QString::fromLatin1(direction),
                                QStringLiteral("text"),
                                QStringLiteral("сообщение ") + id,
                                QByteArray(R"({"id":")") + id.toUtf8() + R"("})"};
}

} // namespace

// One fixture, QML engine and window serve every test; init reopens and empties the store before
// each one, so rows never carry over between tests.
class TestLocalData : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;

    QQuickItem* page() { return uitest::currentPage(m_window); }
    QQuickItem* item(QQuickItem* root, const char* name) { return uitest::namedItems(root, name).value(0); }
    void click(QObject* o) { QMetaObject::invokeMethod(o, "clicked"); }
    QString subtitleOf(QQuickItem* i) { return item(i, "subtitle")->property("text").toString(); }
    // Looks in the dialog's contentItem first, then its footer, and returns the first item with
    // that name; nullptr when neither holds it.
    QQuickItem* inPopup(QObject* dialog, const QString& name) {
        for (const char* part : {"contentItem", "footer"}) {
            if (QQuickItem* found =
                    uitest::namedItems(dialog->property(part).value<QQuickItem*>(), name).value(0))
                return found;
        }
        return nullptr;
    }
    bool shows(const QString& text) { return uitest::visibleTexts(page()).contains(text); }

    LocalStore* store() { return StoreService::instance().store(); }
    // Opens the store file in the fixture's temporary folder with the keyring turned off, so the
    // key lives in the file beside it. Anything but Unavailable counts as opened, as long as the
    // service then hands out a store.
    bool openStore() {
        const auto opened = syncWait(StoreService::instance().open(
            f->dir.filePath("store"),
            store::KeyOptions{.keyringEnabled = false, .keyFilePath = f->dir.filePath("store.key")}));
        return opened.status != LocalStore::OpenStatus::Unavailable && store();
    }
    store::AccountKey keyOf(const QString& clientId) {
        // Relies on the key being known, which initTestCase waits for before any test runs.
        return StoreService::instance().keyOf(clientId).value();
    }
    QStringList messageIds(const QString& clientId, const QString& chat) {
        QStringList ids;
        // At most 100 rows are read per chat. A count of 100 therefore means "still there", not
        // the number of rows stored.
        for (const store::MessageRecord& m : syncWait(store()->messages(keyOf(clientId), chat, 100)))
            ids << m.messageId;
        return ids;
    }
    SettingsScreenState* openSettings() {
        Router::instance().go("/settings");
        return stateOf<SettingsScreenState>(page());
    }

private Q_SLOTS:
    // The profiles must finish refreshing before the keys exist. The QML root is loaded only after
    // both keys are known.
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        f->startWithSaved();
        // The profiles give the marketplace's user ids the stored rows are filed under.
        QTRY_VERIFY(!f->registry->refreshing());
        QTRY_VERIFY(StoreService::instance().keyOf(kMaria) && StoreService::instance().keyOf(kAlexey));
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    // The screens go before the store is closed, and the fixture with its temporary folder goes
    // last.
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        StoreService::instance().close();
        f.reset();
    }
    // Reopens the store as well, because one test closes it. The retention setting goes back to
    // keeping everything, and the recorded messages are cleared so checks on f->messages see only
    // this test's messages.
    void init() {
        QVERIFY(openStore());
        syncWait(store()->clearAll());
        syncWait(globalSettingsService().setStoreRetention(SettingsService::Retention::All));
        f->messages.clear();
    }

    // 3000 rows, each one second older than the last; odd numbers are "in" and even numbers "out".
    // This is enough to push the file past 100 KiB so the size can visibly drop after clearing.
    void settingsShowTheSizeAndClearTheStore() {
        QList<store::MessageRecord> many;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 3000; ++i)
            many << stored(QString::number(i), "c1", now.addSecs(-i), i % 2 ? "in" : "out");
        syncWait(store()->putMessages(keyOf(kMaria), many));

        SettingsScreenState* s = openSettings();
        QVERIFY(s);
        const qint64 before = store()->sizeOnDisk();
        QVERIFY(before > 100 * 1024);
        // The screen's text is the formatted byte size followed by " на диске".
        QCOMPARE(s->storeSizeText(), rules::byteSizeText(before) + " на диске");
        QQuickItem* size = item(page(), "storeSizeItem");
        QTRY_COMPARE(subtitleOf(size), s->storeSizeText());
        for (const char* text :
             {"Локальные данные", "Хранить сообщения", "Хранить всё", "Очистить локальные данные"})
            QVERIFY2(shows(QString::fromUtf8(text)), text);

        // Clearing asks first; "Отмена" keeps everything.
        QQuickItem* clear = item(page(), "clearStoreItem");
        QVERIFY(clear->isEnabled());
        QObject* confirm = page()->findChild<QObject*>("confirmClearStore");
        click(clear);
        QTRY_VERIFY(confirm->property("opened").toBool());
        click(inPopup(confirm, "confirmCancelButton"));
        QTRY_VERIFY(!confirm->property("visible").toBool());
        // Cancelling leaves all rows, so the read still hits its cap of 100.
        QCOMPARE(messageIds(kMaria, "c1").size(), 100);

        click(clear);
        QTRY_VERIFY(confirm->property("opened").toBool());
        click(inPopup(confirm, "confirmButton"));
        // Clearing runs in the background; the kStoreCleared message and storeBusy going false
        // mark its end, and the rows and size are checked only after that.
        QTRY_VERIFY(f->messages.contains(SettingsScreenState::kStoreCleared));
        QTRY_VERIFY(!s->storeBusy());
        QVERIFY(messageIds(kMaria, "c1").isEmpty());
        QVERIFY(store()->sizeOnDisk() < before);
        QCOMPARE(subtitleOf(size), rules::byteSizeText(store()->sizeOnDisk()) + " на диске");
    }

    // The choice is kept in the settings file and applied at once, and again at the next start.
    void retentionRemovesOldMessages() {
        // Seeds three messages 10, 100 and 400 days old. Choosing "90 дней" keeps only the 10-day
        // one.
        const QDateTime now = QDateTime::currentDateTime();
        const auto seed = [&] {
            QList<store::MessageRecord> messages;
            for (int days : {10, 100, 400})
                messages << stored(QStringLiteral("%1d").arg(days), "c1", now.addDays(-days), "in");
            syncWait(store()->putMessages(keyOf(kMaria), messages));
        };
        seed();
        SettingsScreenState* s = openSettings();
        QVERIFY(s);
        QQuickItem* retention = item(page(), "retentionItem");
        QCOMPARE(subtitleOf(retention), QString("Хранить всё"));
        click(retention);
        QObject* dialog = page()->findChild<QObject*>("retentionDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(inPopup(dialog, "retention2")->property("text").toString(), QString("90 дней"));
        QVERIFY(inPopup(dialog, "retention0")->property("checked").toBool());
        click(inPopup(dialog, "retention2"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(messageIds(kMaria, "c1"), QStringList{"10d"});
        QCOMPARE(subtitleOf(retention), QString("90 дней"));
        // The choice is written to the settings file in the form "90d".
        QCOMPARE(f->settingsBytes().contains("local_store_retention=90d"), true);

        // At start-up the stored choice is applied to whatever the store holds.
        syncWait(globalSettingsService().setStoreRetention(SettingsService::Retention::Year));
        seed();
        // After the reseed the store holds 10d, 100d and 400d. Retention set to a year removes
        // only 400d, so the count is 1.
        QCOMPARE(syncWait(storeUpkeep::applyRetention(now)), 1);
        QCOMPARE(messageIds(kMaria, "c1"), (QStringList{"100d", "10d"}));
    }

    // With the store closed, the section shows its notice, disables both actions, and
    // clearLocalData posts no message.
    void withoutAStoreTheSectionSaysSoAndOffersNothing() {
        StoreService::instance().close();
        SettingsScreenState* s = openSettings();
        QVERIFY(s);
        QVERIFY(!s->storeAvailable());
        QTRY_COMPARE(subtitleOf(item(page(), "storeSizeItem")),
                     QString("Локальные данные недоступны в этом запуске: всё читается из сети"));
        QVERIFY(!item(page(), "retentionItem")->isEnabled());
        QVERIFY(!item(page(), "clearStoreItem")->isEnabled());
        s->clearLocalData(); // refused, not a crash
        QVERIFY(f->messages.isEmpty());
        // A store opened later (start-up is slower than this screen) enables them.
        QVERIFY(openStore());
        // The open page enables its items once the store opens, without being reopened.
        QTRY_VERIFY(item(page(), "clearStoreItem")->isEnabled());
    }

    // Reply times for the screen's account and period, from what was stored.
    void statisticsShowReplyTimesFromTheStore() {
        // Chat c1: buyer at 10:00, seller at 10:07, a 7 min wait. Chat c2: buyer at 10:01, seller
        // at 11:06, a 65 min wait. Chat c3: buyer 3 h 30 s ago, unanswered, so it is an open wait
        // shown as "3 ч". The median of 7 and 65 gives 36. Only the 7 min reply counts within 15
        // and within 60 min, which is 1 of 2 on that day (50,0 %) and 1 of 3 over the period (33,3
        // %).
        const QDateTime day = QDateTime(QDate::currentDate().addDays(-2), QTime(10, 0));
        const QDateTime now = QDateTime::currentDateTime();
        syncWait(store()->putMessages(
            keyOf(kMaria),
            {stored("a1", "c1", day, "in"), stored("a2", "c1", day.addSecs(7 * 60), "out"),
             stored("b1", "c2", day.addSecs(60), "in"), stored("b2", "c2", day.addSecs(60 + 65 * 60), "out"),
             stored("c1", "c3", now.addSecs(-3 * 3600 - 30), "in")}));
        Router::instance().push("StatisticsScreen", {{"account", kMaria}, {"accountName", "Мария Иванова"}});
        auto* s = stateOf<StatisticsScreenState>(page());
        QVERIFY(s);
        // The statistics are computed in the background, so this waits up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(s->body() == ScreenState::Body::List && !s->responseLoading(), 15000);
        QCOMPARE(s->responseNote(), QString());
        const QVariantList days = s->responseDays();
        QCOMPARE(days.size(), 2);
        // Days are listed newest first: index 0 is the day of the unanswered c3 message and index
        // 1 the older day.
        const QVariantMap twoDaysAgo = days[1].toMap();
        QCOMPARE(twoDaysAgo.value("date").toString(), rules::shortDate(day.date()));
        QCOMPARE(twoDaysAgo.value("waits").toString(), QString("2"));
        QCOMPARE(twoDaysAgo.value("median").toString(), QString("36 мин")); // (7 + 65) / 2
        QCOMPARE(twoDaysAgo.value("within15").toString(), QString("50,0 %"));
        QCOMPARE(twoDaysAgo.value("within60").toString(), QString("50,0 %"));
        QCOMPARE(s->responseSummary(),
                 QString("3 обращения, медиана 36 мин, за 15 мин 33,3 %, за час 33,3 %"));
        QCOMPARE(s->openWaits().size(), 1);
        QCOMPARE(s->openWaits()[0].toMap().value("waiting").toString(), QString("3 ч"));
        QTRY_VERIFY(shows("Время ответа"));
        QVERIFY(shows("36 мин"));
        QVERIFY(shows("3 ч"));
        QCOMPARE(uitest::namedItems(page(), "responseDayRow").size(), 2);
        QCOMPARE(uitest::namedItems(page(), "openWaitRow").size(), 1);
        // The CSV uses semicolons and CRLF line ends. Percentages are quoted because of the
        // decimal comma, and an unanswered day has an empty median.
        const QString csv = QString::fromUtf8(s->csv());
        QVERIFY2(
            csv.contains("\r\nВремя ответа;Обращений;Отвечено;Медиана (мин);За 15 мин (%);За час (%)\r\n" +
                         rules::shortDate(now.addSecs(-3 * 3600 - 30).date()) + ";1;0;;\"0,0\";\"0,0\"\r\n" +
                         rules::shortDate(day.date()) + ";2;2;36;\"50,0\";\"50,0\"\r\n"),
            qPrintable(csv));
        QVERIFY(csv.contains("\r\nВесь период;3;2;36;\"33,3\";\"33,3\"\r\n"));

        // Another account has nothing stored: the section says so.
        Router::instance().push("StatisticsScreen", {{"account", kAlexey}});
        auto* other = stateOf<StatisticsScreenState>(page());
        QVERIFY(other && other != s);
        QTRY_VERIFY_WITH_TIMEOUT(other->body() == ScreenState::Body::List && !other->responseLoading(),
                                 15000);
        QCOMPARE(other->responseNote(), StatisticsScreenState::kNoResponseData);
        QTRY_VERIFY(shows(StatisticsScreenState::kNoResponseData));
        QVERIFY(uitest::namedItems(page(), "responseDayRow").isEmpty());
    }

    // Last: the account list changes.
    // Drafts, mutes and quick replies move from the settings file (plain text) into the store
    // once; later runs read them there and new values are written there. What the store cannot
    // file yet (an account it has no user id for) stays in the file.
    void preferencesMoveIntoTheStoreOnce() {
        // Seeds the old file entries. Drafts are JSON keyed by client id, "\n" and chat id, and
        // "unknown_client" has no user id, so the store cannot file its draft. Mutes are a JSON
        // array of the same keys, and quick replies are a JSON array of title and text.
        QSettings* settings = preferences::openNow();
        QVERIFY(settings);
        const QString draftKey = kMaria + "\nc1";
        settings->setValue(
            ChatPrefs::kDraftsKey,
            QString::fromUtf8(QJsonDocument(QJsonObject{{draftKey, "Черновик ответа 🙂"},
                                                        {"unknown_client\nc9", "без аккаунта"}})
                                  .toJson(QJsonDocument::Compact)));
        settings->setValue(ChatPrefs::kMutedKey, QString("[\"%1\\nc2\"]").arg(kMaria));
        settings->setValue(QuickReplies::kStoreKey,
                           QString(R"([{"title":"Привет","text":"Здравствуйте!"}])"));
        settings->sync();
        ChatPrefs& prefs = ChatPrefs::instance();
        QuickReplies& replies = QuickReplies::instance();

        // The second pass reloads and reads from the store. The counts of 1 afterwards show the
        // move did not run twice.
        for (const char* run : {"first run", "next run"}) {
            prefs.reload();
            replies.reload();
            syncWait(prefs.useStore());
            syncWait(replies.useStore());
            QCOMPARE(prefs.draft(kMaria, "c1"), QStringLiteral("Черновик ответа 🙂"));
            QCOMPARE(prefs.draft("unknown_client", "c9"), QStringLiteral("без аккаунта"));
            QVERIFY2(prefs.isMuted(kMaria, "c2"), run);
            QVERIFY(!prefs.isMuted(kAlexey, "c2"));
            QCOMPARE(replies.count(), 1);
            QCOMPARE(replies.replies().value(0).text, QStringLiteral("Здравствуйте!"));
        }
        QCOMPARE(syncWait(store()->drafts(keyOf(kMaria))).size(), 1);
        QCOMPARE(syncWait(store()->chatPreferences(keyOf(kMaria))).size(), 1);
        // std::nullopt selects the quick replies that belong to the program rather than to one
        // account.
        QCOMPARE(syncWait(store()->quickReplies(std::nullopt)).size(), 1);
        // The file keeps only what the store could not take.
        settings->sync();
        QVERIFY(!settings->value(ChatPrefs::kDraftsKey).toString().contains(draftKey));
        QVERIFY(!settings->contains(ChatPrefs::kMutedKey));
        QVERIFY(!settings->contains(QuickReplies::kStoreKey));
        // Only the draft without an account stays in the file.
        QVERIFY(settings->value(ChatPrefs::kDraftsKey).toString().contains("unknown_client"));

        // Written to the store from now on, not to the file.
        prefs.setDraft(kAlexey, "c5", QStringLiteral("Завтра в 10"));
        // Unmuting removes Maria's only chat preference row, so her list in the store becomes
        // empty.
        prefs.setMuted(kMaria, "c2", false);
        QVERIFY(replies.add(QStringLiteral("Адрес"), QStringLiteral("Москва, ул. Ленина, 1")));
        QTRY_COMPARE(syncWait(store()->drafts(keyOf(kAlexey))).value(0).text, QStringLiteral("Завтра в 10"));
        QTRY_VERIFY(syncWait(store()->chatPreferences(keyOf(kMaria))).isEmpty());
        QTRY_COMPARE(syncWait(store()->quickReplies(std::nullopt)).size(), 2);
        settings->sync();
        QVERIFY(!settings->value(ChatPrefs::kDraftsKey).toString().contains(kAlexey));
        QVERIFY(!settings->contains(QuickReplies::kStoreKey));

        // Clearing the local data empties the marketplace's copy, not what the seller wrote.
        syncWait(StoreService::instance().clear());
        QTRY_COMPARE(syncWait(store()->drafts(keyOf(kAlexey))).value(0).text, QStringLiteral("Завтра в 10"));
        QTRY_COMPARE(syncWait(store()->drafts(keyOf(kMaria))).size(), 1);
        QTRY_COMPARE(syncWait(store()->quickReplies(std::nullopt)).size(), 2);
        prefs.reload();
        replies.reload();
    }

    // The store key is taken before the account is removed, so Maria's rows can still be queried
    // afterwards. Alexey's row in a chat with the same id must stay.
    void removingAnAccountRemovesItsRowsOnly() {
        const QDateTime at = QDateTime::currentDateTime();
        syncWait(store()->putMessages(keyOf(kMaria), {stored("m1", "c1", at, "in")}));
        syncWait(store()->putMessages(keyOf(kAlexey), {stored("a1", "c1", at, "in")}));
        const store::AccountKey maria = keyOf(kMaria);
        QVERIFY(syncWait(f->registry->_remove(f->registry->indexOf(kMaria), kMaria)));
        QVERIFY(syncWait(store()->messages(maria, "c1", 10)).isEmpty());
        QCOMPARE(messageIds(kAlexey, "c1"), QStringList{"a1"});
    }
};

QTEST_MAIN(TestLocalData)
#include "tst_local_data.moc"
