#pragma once

#include "core/app_config.h"
#include "core/console.h"
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"
#include "providers/message_bar.h"
#include "sandbox_server.h"
#include "services/account_registry.h"
#include "services/account_sessions.h"
#include "services/announcer.h"
#include "services/chat_events.h"
#include "services/message_monitor_service.h"
#include "services/notification_service.h"
#include "services/settings_service.h"
#include "services/websocket_service.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh preferences file, the sandbox on loopback, and the console and message bar captured.
struct AccountsFixture {
    QTemporaryDir dir;
    SandboxServer sandbox;
    QStringList lines;
    QStringList messages;
    QMetaObject::Connection messageConnection;
    // Each test has its own account list, sessions and monitor, as the program has one.
    std::unique_ptr<AccountRegistry> registry;
    std::unique_ptr<AccountSessions> sessions;
    std::unique_ptr<MessageMonitorService> monitor;
    // Decides what the monitor and the push channel find is shown, as the program's does.
    Announcer announcer{ChatEvents::instance(), globalWebSocketService(), globalNotificationService(),
                        globalSettingsService()};

    AccountsFixture() {
        preferences::setLocation(dir.path());
        preferences::resetForTests();
        DataProtection::instance().setKeyringEnabled(false);
        DataProtection::instance().setKeyFilePath(dir.filePath("accounts.key"));
        sandbox.start();
        AppConfig::instance().apiBase = sandbox.baseUrl();
        console::setSink([this](const QString& l) { lines << l; });
        freshRegistry();
        MessageBar::instance().clear();
        messageConnection = QObject::connect(&MessageBar::instance(), &MessageBar::shown,
                                             [this](const QString& m) { messages << m; });
        // Every message of a test is seen at once, without waiting four seconds each.
        QObject::connect(&MessageBar::instance(), &MessageBar::shown, &MessageBar::instance(), [] {
            QMetaObject::invokeMethod(&MessageBar::instance(), "dismiss", Qt::QueuedConnection);
        });
    }
    ~AccountsFixture() {
        // The registry hands accounts to the monitor; its token requests end before the sandbox does.
        QTRY_VERIFY(monitor->isIdle());
        monitor.reset();
        sessions.reset();
        registry.reset();
        console::setSink(nullptr);
        QObject::disconnect(messageConnection);
        QObject::disconnect(&MessageBar::instance(), &MessageBar::shown, &MessageBar::instance(), nullptr);
        MessageBar::instance().clear();
    }

    // A new account list that has not read the store yet, as at the program's start.
    void freshRegistry() {
        monitor.reset();
        sessions.reset();
        registry.reset();
        registry = std::make_unique<AccountRegistry>();
        sessions = std::make_unique<AccountSessions>(registry.get());
        monitor = std::make_unique<MessageMonitorService>(*registry, *sessions);
    }

    // The demo's two sellers as the program saves them.
    static QByteArray twoSellers() {
        return QByteArrayLiteral(
            R"([{"clientId":"demo_maria_client","clientSecret":"demo_maria_secret","name":"Мария Иванова"},)"
            R"({"clientId":"demo_alexey_client","clientSecret":"demo_alexey_secret","name":"Алексей Петров"}])");
    }
    // Saved accounts read by a fresh registry, and the settings ready: where the tests that go
    // over many screens start.
    void startWithSaved(const QByteArray& saved = twoSellers()) {
        syncWait(writeSavedAccounts(saved));
        freshRegistry();
        syncWait(registry->_loadAccounts());
        syncWait(globalSettingsService().initialize());
    }

    // No token held any more; the monitor asks the new sessions from its next look on.
    void freshSessions() {
        auto next = std::make_unique<AccountSessions>(registry.get());
        monitor->useSessions(*next);
        sessions = std::move(next);
    }

    QByteArray settingsBytes() {
        preferences::openNow()->sync();
        QFile f(dir.filePath("quillo.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    const SandboxServer::Seller& seller(const QString& clientId) {
        for (const auto& s : sandbox.sellers()) {
            if (s.clientId == clientId) {
                return s;
            }
        }
        qFatal("no such seller");
    }
};
