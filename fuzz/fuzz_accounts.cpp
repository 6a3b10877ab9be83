// The stored account list: whatever the store hands back is decoded; what decodes must
// survive being saved and read again unchanged, keys in their order, and read the same.
#include "fuzz_common.h"

#include "core/accounts/account_record.h"
#include "core/exception.h"

#include <array>

namespace {

constexpr std::array kKeys = {accountKey::clientId,
                              accountKey::clientSecret,
                              accountKey::accessToken,
                              accountKey::name,
                              accountKey::id,
                              accountKey::email,
                              accountKey::phone,
                              accountKey::avatar,
                              accountKey::authType,
                              accountKey::isAuthorized,
                              accountKey::lastActive,
                              accountKey::oauthAccessToken,
                              accountKey::oauthRefreshToken,
                              accountKey::oauthTokenExpiresAt,
                              accountKey::canSendMessages};

bool sameOrder(const AccountRecord& a, const AccountRecord& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->key() != j->key())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    std::vector<AccountRecord> accounts;
    try {
        accounts = decodeAccounts(fuzz::bytes(data, size));
    } catch (const Exception&) {
        return 0; // a load failure: the stored value is left as it is
    }

    const QByteArray stored = encodeAccounts(accounts);
    std::vector<AccountRecord> again;
    try {
        again = decodeAccounts(stored);
    } catch (const Exception&) {
        FUZZ_CHECK(!"a saved list does not read back");
    }
    FUZZ_CHECK(again == accounts);
    for (size_t i = 0; i < accounts.size(); ++i) {
        FUZZ_CHECK(sameOrder(accounts[i], again[i]));
        for (std::string_view key : kKeys) {
            FUZZ_CHECK(textOf(accounts[i], key) == textOf(again[i], key));
            FUZZ_CHECK(isTrue(accounts[i], key) == isTrue(again[i], key));
            FUZZ_CHECK(optionalText(accounts[i], key) == optionalText(again[i], key));
        }
    }
    // Saving what was read back writes the very same bytes.
    FUZZ_CHECK(encodeAccounts(again) == stored);
    return 0;
}
