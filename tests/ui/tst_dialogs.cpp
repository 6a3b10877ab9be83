// Every screen the program can open, the dialogs on it and every file dialog it opens, loaded
// with the QML modules this machine has. A module the install list or the package forgot
// (Qt Quick's own file dialog needs Qt.labs.folderlistmodel) fails here, not at the user's click.
// The file dialogs name their buttons in Russian, and a save dialog says it saves.
#include "../integration/accounts_fixture.h"
#include "core/routing/route_table.h"
#include "core/sync_wait.h"
#include "features/feature_routes.h"
#include "platform/account_vault.h"
#include "providers/url_launcher.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

#include <QFont>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString kMaria = QStringLiteral("demo_maria_client");

// What Qt writes when a QML module or its plug-in cannot be loaded.
const QRegularExpression kMissingModule(QStringLiteral(
    R"(is not installed|plugin cannot be loaded|Failed to load non-native|module .* not found)"));

QList<QObject*> descendantsOf(QObject* root, const char* className) {
    QList<QObject*> out;
    for (QObject* o : root->findChildren<QObject*>())
        if (o->inherits(className))
            out << o;
    return out;
}

// Buttons (of any kind) under an item, through the visual tree.
void collectButtons(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickAbstractButton"))
        out << item;
    for (QQuickItem* child : item->childItems())
        collectButtons(child, out);
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QString m_chatId;

    QQuickItem* open(const QString& screen, const QVariantMap& args) {
        Router::instance().push(screen, args);
        return uitest::currentPage(m_window);
    }

private Q_SLOTS:
    void initTestCase() {
        f = std::make_unique<AccountsFixture>();
        // The authorization screen opens a browser page; none here.
        urlLauncher::setHandler([](const QString&) { return true; });
        syncWait(writeSavedAccounts(
            QStringLiteral(R"([{"clientId":"%1","clientSecret":"demo_maria_secret","name":"Мария Иванова"}])")
                .arg(kMaria)
                .toUtf8()));
        f->freshRegistry();
        syncWait(f->registry->_loadAccounts());
        syncWait(globalSettingsService().initialize());
        m_chatId =
            f->sandbox.addBuyerMessage(kMaria, 0, QStringLiteral("Добрый день")).value("chat_id").toString();
        QVERIFY(!m_chatId.isEmpty());
        m_window = uitest::loadRoot(m_engine);
        QVERIFY(m_window);
    }
    void cleanupTestCase() {
        Router::instance().go("/accounts");
        m_engine.reset();
        f.reset();
    }
    void init() {
        QTest::failOnWarning(kMissingModule);
        Router::instance().go("/accounts");
    }

    // Each screen of the route table, then each popup declared on it opened and closed.
    void everyScreenAndItsDialogsLoad_data() {
        QTest::addColumn<QVariantMap>("args");
        const QVariantMap account{{"account", kMaria}, {"accountName", "Мария Иванова"}};
        const QVariantMap item{{"id", 42}, {"title", "Объявление"}};
        const QHash<QString, QVariantMap> args{
            {"ChatListScreen", account},
            {"ChatScreen", {{"chatId", "c-unknown"}, {"account", kMaria}}},
            {"StatisticsScreen", account},
            {"UserProfileScreen", account},
            {"ItemsScreen", account},
            {"AnalyticsScreen", account},
            {"ItemStatsScreen", {{"item", item}, {"account", kMaria}}},
            {"PromotionScreen", {{"item", item}, {"account", kMaria}}},
        };
        // Every screen the program knows, so a new one is covered the day it is added.
        features::registerRoutes();
        QVERIFY(RouteTable::screens().size() >= 15);
        for (const RouteTable::Screen& s : RouteTable::screens())
            QTest::newRow(qPrintable(s.name)) << args.value(s.name);
    }
    void everyScreenAndItsDialogsLoad() {
        QFETCH(QVariantMap, args);
        const QString screen = QString::fromUtf8(QTest::currentDataTag());
        QQuickItem* page = open(screen, args);
        QVERIFY(page);
        QCOMPARE(page->objectName(), screen);
        for (QObject* popup : descendantsOf(page, "QQuickPopup")) {
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));
            QTRY_VERIFY(popup->property("opened").toBool());
            QVERIFY(QMetaObject::invokeMethod(popup, "close"));
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
    }

    // Each file dialog of the program, as its button opens it.
    void fileDialogs_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("accept");
        const QVariantMap account{{"account", kMaria}, {"accountName", "Мария Иванова"}};
        QTest::newRow("photo to a chat")
            << "ChatScreen" << QVariantMap{{"chatId", m_chatId}, {"account", kMaria}} << "attachButton"
            << "Открыть";
        QTest::newRow("photos of a listing") << "CreateItemScreen" << QVariantMap{} << "choosePhotosButton"
                                             << "Открыть";
        QTest::newRow("chat statistics to CSV") << "StatisticsScreen" << account << "exportButton"
                                                << "Сохранить";
        QTest::newRow("wallet operations to CSV") << "AnalyticsScreen" << account << "exportButton"
                                                  << "Сохранить";
        QTest::newRow("drafts to a feed file") << "ItemsScreen" << account << "exportButton"
                                               << "Сохранить";
        QTest::newRow("quick replies out") << "SettingsScreen" << QVariantMap{} << "quickReplyExport"
                                           << "Сохранить";
        QTest::newRow("quick replies in") << "SettingsScreen" << QVariantMap{} << "quickReplyImport"
                                          << "Открыть";
    }
    void fileDialogs() {
        QFETCH(QString, screen);
        QFETCH(QVariantMap, args);
        QFETCH(QString, button);
        QFETCH(QString, accept);
        QQuickItem* page = open(screen, args);
        QVERIFY(page);
        QObject* trigger = page->findChild<QObject*>(button);
        QVERIFY2(trigger, qPrintable(button));
        // The handler runs whether or not the button is shown yet (exports wait for data).
        QVERIFY(QMetaObject::invokeMethod(trigger, "clicked"));
        const QList<QObject*> dialogs = descendantsOf(page, "QQuickFileDialog");
        QCOMPARE(dialogs.size(), 1);
        QPointer<QObject> dialog = dialogs.first();
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("acceptLabel").toString(), accept);
        QCOMPARE(dialog->property("rejectLabel").toString(), QString("Отмена"));

        // Qt Quick's own dialog (no platform one offscreen): its buttons as they are drawn.
        QList<QQuickItem*> buttons;
        collectButtons(m_window->contentItem(), buttons);
        QStringList shown;
        for (QQuickItem* b : buttons) {
            const QString text = b->property("text").toString();
            const auto caps = b->property("font").value<QFont>().capitalization();
            shown << (caps == QFont::AllUppercase ? text.toUpper() : text);
        }
        QVERIFY2(shown.contains(accept) && shown.contains("Отмена"), qPrintable(shown.join(", ")));
        const QStringList texts = uitest::visibleTexts(m_window->contentItem()) + shown;
        for (const QString english : {"Open", "Save", "Cancel", "File name", "Filter"})
            QVERIFY2(!texts.contains(english, Qt::CaseInsensitive), qPrintable(english));

        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
