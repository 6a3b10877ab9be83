#include "demo_host.h"

#include "core/accounts/account_record.h"
#include "core/app_config.h"
#include "core/console.h"
#include "core/exception.h"
#include "core/json/json_util.h"
#include "core/preferences_store.h"
#include "core/sync_wait.h"
#include "core/timing.h"
#include "platform/account_vault.h"
#include "platform/data_protection.h"

#include <vector>

DemoSandbox::~DemoSandbox() {
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        m_home.get(), [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool DemoSandbox::start() {
    m_thread.setObjectName(QStringLiteral("sandbox"));
    m_thread.start();
    m_home = std::make_unique<QObject>();
    m_home->moveToThread(&m_thread);
    bool started = false;
    QMetaObject::invokeMethod(
        m_home.get(),
        [this, &started] {
            m_server = std::make_unique<SandboxServer>();
            // Nothing here reads the sandbox's request and frame logs; kept, they grow all demo long.
            m_server->setLogLimit(0);
            // A fixed port lets scripts point other programs (a relay) at the demo's marketplace.
            if (m_server->start(quint16(qEnvironmentVariableIntValue("QUILLO_SANDBOX_PORT"))) == 0)
                return;
            started = true;
            m_baseUrl = m_server->baseUrl();
            m_sellers = m_server->sellers();
            m_demoApplication = m_server->demoApplication();
            // A buyer of the demo sellers writes now and then, so alerts can be seen arriving.
            m_server->startScriptedBuyer({m_sellers.at(0).clientId, m_sellers.at(1).clientId},
                                         timing::scaledMs(std::chrono::seconds(20)),
                                         timing::scaledMs(std::chrono::seconds(40)));
        },
        Qt::BlockingQueuedConnection);
    return started;
}

namespace demo {
namespace {

// The demo starts with two of the sandbox's sellers on the hub; the hub refreshes them.
QCoro::Task<> seedAccounts(QList<SandboxServer::Seller> sellers) {
    if (co_await readSavedAccounts()) {
        co_return;
    }
    std::vector<AccountRecord> records;
    for (const SandboxServer::Seller& seller : sellers.mid(0, 2)) {
        AccountRecord r;
        r[accountKey::clientId] = json::toJson(seller.clientId);
        r[accountKey::clientSecret] = json::toJson(seller.clientSecret);
        r[accountKey::accessToken] = "";
        r[accountKey::name] = json::toJson(seller.profile.value(QStringLiteral("name")).toString());
        r[accountKey::id] = "";
        r[accountKey::email] = "";
        r[accountKey::phone] = "";
        r[accountKey::avatar] = nullptr;
        r[accountKey::authType] = "clientCredentials";
        r[accountKey::isAuthorized] = true;
        r[accountKey::lastActive] = json::toJson(nowLocalDateTimeText());
        records.push_back(std::move(r));
    }
    co_await writeSavedAccounts(encodeAccounts(records));
}

} // namespace

std::unique_ptr<DemoSandbox> start(AppConfig& config, bool relayNamed, QVariantMap& tourAccount) {
    auto sandbox = std::make_unique<DemoSandbox>();
    if (!sandbox->start()) {
        console::line(QStringLiteral("❌ Не удалось запустить песочницу"));
        return nullptr;
    }
    config.apiBase = sandbox->baseUrl();
    // A relay named explicitly (scripts/relay-demo.sh) is kept; otherwise the sandbox's own.
    if (!relayNamed)
        config.relayBase = sandbox->baseUrl();
    // Personal authorization runs against the sandbox's own pages and registration.
    config.authUrl = sandbox->baseUrl() + QStringLiteral("/oauth");
    config.redirectUri = sandbox->baseUrl() + QStringLiteral("/oauth/callback.php");
    config.clientId = sandbox->demoApplication().clientId;
    config.clientSecret = sandbox->demoApplication().clientSecret;
    console::line(QStringLiteral("🧪 Демо-режим: песочница %1, настройки %2")
                      .arg(sandbox->baseUrl(), preferences::location()));
    // The demo holds only the sandbox's own credentials: a key file beside its preferences
    // protects them, and no keyring prompt can hold up a headless run.
    DataProtection::instance().setKeyringEnabled(false);
    tourAccount = {{QStringLiteral("account"), sandbox->sellers().at(0).clientId}};
    try {
        syncWait(seedAccounts(sandbox->sellers()));
    } catch (...) {
        console::line(QStringLiteral("❌ Не удалось подготовить демо-аккаунты: ") + currentErrorText());
    }
    return sandbox;
}

} // namespace demo
