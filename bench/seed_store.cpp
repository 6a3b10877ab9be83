// A preferences folder as a big seller leaves it: a plain account list in quillo.ini and a local
// store holding every account's chats, written through the same records the program stores.
// For bench/cold_start.sh. Usage:
//   bench_seed_store SETTINGS_DIR KEY_FILE [accounts] [chats per account]
// The key file is where the program looks for the store's key (its data folder); the program
// takes the account list as written and seals it on its first save.
#include "chat_fixtures.h"
#include "chat_store.h"
#include "core/avito/messenger_api.h"
#include "core/sync_wait.h"
#include "services/store_service.h"
#include "store/local_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cstdio>

namespace {

constexpr qint64 kFirstUserId = 10000100;
// The list pages are stored a page at a time, as the chat lists write them.
constexpr qsizetype kPage = 100;

QList<avito::ChatObject> accountChats(const QJsonObject& seller, int count, qint64 nowSecs) {
    QJsonArray chats;
    for (const sandbox::SandboxChat& chat : sandbox::generateChats(seller, count, nowSecs))
        chats.append(sandbox::ChatStore::chatJson(chat));
    return avito::chatsFromAnswer(
        QJsonDocument(QJsonObject{{"chats", chats}}).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: bench_seed_store SETTINGS_DIR KEY_FILE [accounts] [chats]\n", stderr);
        return 2;
    }
    const QString settingsDir = args.at(1);
    const int accounts = args.size() > 3 ? args.at(3).toInt() : 10;
    const int perAccount = args.size() > 4 ? args.at(4).toInt() : 1100;
    QDir().mkpath(settingsDir);

    LocalStore store;
    LocalStore::Options options;
    options.folder = settingsDir;
    options.key.keyringEnabled = false;
    options.key.keyFilePath = args.at(2);
    const LocalStore::OpenResult opened = syncWait(store.open(options));
    if (opened.status == LocalStore::OpenStatus::Unavailable) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.message));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    QJsonArray saved;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int a = 0; a < accounts; ++a) {
        const QString userId = QString::number(kFirstUserId + a);
        const QString clientId = QStringLiteral("seed_client_%1").arg(a);
        const QString name = QStringLiteral("Магазин %1").arg(a + 1);
        const QJsonObject seller{{"id", kFirstUserId + a}, {"name", name}};
        const QList<avito::ChatObject> chats = accountChats(seller, perAccount, now - a * 37);
        const store::AccountKey key{clientId, userId};
        for (qsizetype from = 0; from < chats.size(); from += kPage) {
            QList<store::ChatRecord> records;
            for (const avito::ChatObject& chat : chats.mid(from, kPage))
                records.push_back(StoreService::chatRecord(chat, userId));
            syncWait(store.putChats(key, records));
        }
        saved.append(
            QJsonObject{{"clientId", clientId},
                        {"clientSecret", QStringLiteral("seed-secret-%1").arg(a)},
                        {"accessToken", ""},
                        {"name", name},
                        {"id", userId},
                        {"email", ""},
                        {"phone", ""},
                        {"avatar", QJsonValue::Null},
                        {"authType", "clientCredentials"},
                        {"isAuthorized", true},
                        {"lastActive", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")}});
    }
    QSettings ini(QDir(settingsDir).filePath(QStringLiteral("quillo.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("saved_accounts"),
                 QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
    ini.sync();
    std::printf("%d accounts x %d chats stored in %lld ms, %.1f MB\n", accounts, perAccount,
                static_cast<long long>(timer.elapsed()), double(store.sizeOnDisk()) / 1e6);
    return 0;
}
