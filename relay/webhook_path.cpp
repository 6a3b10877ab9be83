/*
 * Derives each user's webhook path and each event's signature from HMAC-SHA256 keyed with the
 * relay secret. An incoming path is checked by recomputing the MAC for the user id it names, so no
 * table of issued paths is needed.
 */
#include "webhook_path.h"

#include <sodium.h>

#include <array>

namespace relay {

namespace {

constexpr std::string_view kPrefix = "/webhook/";

// The secret is the HMAC key and the given text is the message. The init call takes a key of any
// length.
std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac(std::string_view secret,
                                                            std::string_view userId) {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> out{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(userId.data()),
                                  userId.size());
    crypto_auth_hmacsha256_final(&state, out.data());
    return out;
}

// Only 1 to 32 ASCII digits count as a user id, so a path cannot name an id containing slashes,
// dots or letters.
bool isUserId(std::string_view id) {
    if (id.empty() || id.size() > 32)
        return false;
    for (char c : id) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string eventSignature(std::string_view secret, std::string_view event) {
    // Another text than a path's user id is signed: "event:" keeps the two apart.
    const auto m = mac(secret, std::string("event:").append(event));
    // The 32 MAC bytes become 64 lowercase hex digits, followed by the terminator that
    // sodium_bin2hex writes.
    char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, m.data(), m.size());
    return hex;
}

std::string webhookPath(std::string_view secret, std::string_view userId) {
    const auto m = mac(secret, userId);
    char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, m.data(), m.size());
    return std::string(kPrefix) + std::string(userId) + "/" + hex;
}

std::optional<std::string> userOfWebhookPath(std::string_view secret, std::string_view path) {
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    path.remove_prefix(kPrefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view userId = path.substr(0, slash);
    const std::string_view hex = path.substr(slash + 1);
    // The tag must be exactly 64 characters, and the conversion below must yield all 32 bytes, so
    // a stray non-hex character is refused.
    if (!isUserId(userId) || hex.size() != crypto_auth_hmacsha256_BYTES * 2)
        return std::nullopt;
    unsigned char given[crypto_auth_hmacsha256_BYTES];
    size_t length = 0;
    if (sodium_hex2bin(given, sizeof given, hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
        length != sizeof given)
        return std::nullopt;
    const auto expected = mac(secret, userId);
    // sodium_memcmp takes the same time wherever the bytes differ, unlike a comparison that stops
    // at the first mismatch.
    if (sodium_memcmp(given, expected.data(), sizeof given) != 0)
        return std::nullopt;
    return std::string(userId);
}

} // namespace relay
