#pragma once

// The program's root loaded against the sandbox with two stored accounts and one buyer's
// message waiting, and a way to show any of its screens with its loading over: for the tests
// that go through every screen alike (what a screen reader reads, the keyboard, text sizes).
#include "../integration/accounts_fixture.h"
#include "core/sync_wait.h"
#include "platform/account_vault.h"
#include "services/settings_service.h"
#include "ui_fixture.h"

namespace uitest {

struct ScreenTour {
    static inline const QString kMaria = QStringLiteral("demo_maria_client");
    static inline const QString kAlexey = QStringLiteral("demo_alexey_client");

    std::unique_ptr<AccountsFixture> f;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QString chatId; // the chat with the buyer's message

    // False when something could not be set up.
    bool start() {
        f = std::make_unique<AccountsFixture>();
        f->startWithSaved();
        chatId = f->sandbox.addBuyerMessage(kMaria, 0, QStringLiteral("Ещё актуально?"))
                     .value("chat_id")
                     .toString();
        window = loadRoot(engine);
        if (window) {
            window->resize(1300, 900);
        }
        return !chatId.isEmpty() && window;
    }
    void stop() {
        Router::instance().go(QStringLiteral("/accounts"));
        engine.reset();
        f.reset();
    }

    // The screen at a location (or a screen without one, by its name), its loading over.
    QQuickItem* show(const QString& location) {
        if (location.startsWith(QLatin1Char('/'))) {
            Router::instance().go(location);
        } else {
            Router::instance().go(QStringLiteral("/accounts"));
            Router::instance().push(location, {});
        }
        QQuickItem* page = currentPage(window);
        if (!page) {
            return nullptr;
        }
        QObject* state = page->property("state").value<QObject*>();
        for (const char* busy : {"loading", "refreshing"}) {
            if (state && state->property(busy).isValid()) {
                if (!QTest::qWaitFor([&] { return !state->property(busy).toBool(); }, 15000)) {
                    return nullptr;
                }
            }
        }
        // Rows and pictures laid out.
        QTest::qWait(300);
        return page;
    }

    // The main screens: a location (or a pushed screen's name) and a name for test rows.
    QList<std::pair<const char*, QString>> screens() const {
        const QString account = QStringLiteral("?account=") + kMaria;
        return {
            {"hub", "/accounts"},
            {"chat list", "/chats" + account},
            {"merged inbox", "/all-chats"},
            {"conversation", "/chat/" + chatId + account},
            {"listings", "/items" + account},
            {"settings", "/settings"},
            {"statistics", "/statistics" + account},
            {"analytics", "/analytics" + account},
            {"profile", "/profile" + account},
            {"new listing", "/create-item" + account},
            {"listing statistics", "/item-stats/1" + account},
            {"promotion", "/promotion/1" + account},
            {"onboarding", "/onboarding"},
            {"personal sign-in", "OAuthScreen"},
        };
    }
};

} // namespace uitest
