// The own profile answer: parsed, read for the fields an account takes from it, and the
// account made of it stored and read back, as adding an account does.
#include "fuzz_common.h"

#include "core/accounts/account_record.h"
#include "core/avito/auth_api.h"
#include "core/exception.h"
#include "core/json/json_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    boost::json::object profile;
    try {
        profile = avito::profileFromAnswer(fuzz::bytes(data, size));
    } catch (const Exception&) {
        return 0; // the add or the refresh fails with this text
    }

    const QString id = avito::userIdOf(profile);
    FUZZ_CHECK(id == json::idTextAt(profile, "id").value_or(QString()));
    const std::optional<QString> name = json::stringAt(profile, "name");
    const std::optional<QString> email = json::stringAt(profile, "email");
    const std::optional<QString> phone = json::stringAt(profile, "phone");
    std::optional<QString> picture = json::stringAt(profile, "avatar");
    if (!picture)
        picture = json::stringAt(profile, "profile_image");

    AccountRecord record;
    record[accountKey::clientId] = "client";
    record[accountKey::name] = json::toJson(name.value_or(QStringLiteral("Аккаунт 1")));
    record[accountKey::id] = json::toJson(id);
    record[accountKey::email] = json::toJson(email.value_or(QString()));
    record[accountKey::phone] = json::toJson(phone.value_or(QString()));
    record[accountKey::avatar] = picture ? boost::json::value(json::toJson(*picture)) : boost::json::value();

    const std::vector<AccountRecord> read = decodeAccounts(encodeAccounts({record}));
    FUZZ_CHECK(read.size() == 1);
    FUZZ_CHECK(textOf(read[0], accountKey::id) == id);
    FUZZ_CHECK(textOf(read[0], accountKey::name) == name.value_or(QStringLiteral("Аккаунт 1")));
    FUZZ_CHECK(textOf(read[0], accountKey::email) == email.value_or(QString()));
    FUZZ_CHECK(optionalText(read[0], accountKey::avatar) == picture);
    // The id goes into the messenger's paths; a numeric id reads as its digits.
    if (const boost::json::value* raw = profile.if_contains("id"); raw && raw->is_int64())
        FUZZ_CHECK(id == QString::number(raw->get_int64()));
    return 0;
}
