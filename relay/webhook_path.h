#pragma once

#include <optional>
#include <string>
#include <string_view>

// Each user's webhook path: "/webhook/<user id>/<HMAC-SHA256 of the user id, hex>" keyed with the
// relay's secret. Any instance checks a path without shared state, and nobody without the secret can
// make one up.
namespace relay {

std::string webhookPath(std::string_view secret, std::string_view userId);
// The user id of a valid path; nothing for any other path.
std::optional<std::string> userOfWebhookPath(std::string_view secret, std::string_view path);

// What an instance signs each event it keeps in Redis with, so another instance delivers only
// events made by a holder of the secret (not by anyone who can write to Redis).
std::string eventSignature(std::string_view secret, std::string_view event);

} // namespace relay
