/*
 * Builds the sandbox's five fixed sellers, each with its client id and secret and a profile
 * object. Every profile starts from baseProfile's shared fields, and the fields added, replaced or
 * left out afterwards give each seller a different profile shape for the client to handle. They
 * are appended in the order written here.
 */
#include "fixtures.h"

#include <QJsonArray>

namespace sandbox {

namespace {

QString avatarPath(qint64 id) {
    return QStringLiteral("/static/avatar/%1.png").arg(id);
}

// The fields every profile has, as UserInfoSelf describes them.
QJsonObject baseProfile(qint64 id, const QString& email, const QString& phone, const QString& profileKey) {
    // profile_url is built from profileKey, not from the numeric id, and phones starts as a
    // one-item list holding phone.
    return QJsonObject{
        {"id", id},
        {"email", email},
        {"phone", phone},
        {"phones", QJsonArray{phone}},
        {"profile_url", QStringLiteral("https://www.avito.ru/user/%1/profile").arg(profileKey)},
    };
}

} // namespace

QList<SandboxServer::Seller> seedSellers() {
    QList<SandboxServer::Seller> sellers;

    QJsonObject maria =
        baseProfile(10000001, "maria.ivanova@example.com", "79161234501", "3f9c2a7d51e84b06a1c2d3e4f5a6b7c8");
    maria.insert("name", QStringLiteral("Мария Иванова"));
    maria.insert("avatar", avatarPath(10000001));
    sellers.append({"demo_maria_client", "demo_maria_secret", maria});

    QJsonObject alexey =
        baseProfile(10000002, "a.petrov@example.com", "79261234502", "8b1e0d4c6a2f49e7b3d5c7a9e1f3b5d7");
    alexey.insert("name", QStringLiteral("Алексей Петров"));
    // Overwrites baseProfile's one-item phones; phone stays the first number alone.
    alexey.insert("phones", QJsonArray{"79261234502", "79031234502"});
    alexey.insert("avatar", avatarPath(10000002));
    sellers.append({"demo_alexey_client", "demo_alexey_secret", alexey});

    // The marketplace may leave the name out; the program must cope.
    const QJsonObject noName = baseProfile(10000003, "seller10000003@example.com", "79371234503",
                                           "c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9");
    // No name is inserted, so main prints "(no name)" for this seller.
    sellers.append({"demo_noname_client", "demo_noname_secret", noName});

    // Some profiles carry the picture as "profile_image" instead of "avatar".
    QJsonObject olga =
        baseProfile(10000004, "olga.smirnova@example.com", "79471234504", "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    olga.insert("name", QStringLiteral("Ольга Смирнова"));
    olga.insert("profile_image", avatarPath(10000004));
    sellers.append({"demo_image_client", "demo_image_secret", olga});

    QJsonObject refused =
        baseProfile(10000005, "i.kuznetsov@example.com", "79571234505", "f0e1d2c3b4a5968778695a4b3c2d1e0f");
    refused.insert("name", QStringLiteral("Игорь Кузнецов"));
    // The trailing true sets the seller's refused flag, which main marks as "[refused]".
    sellers.append({"demo_refused_client", "demo_refused_secret", refused, true});

    return sellers;
}

} // namespace sandbox
