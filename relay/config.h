#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace relay {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// An http or https base address: scheme, host, port, path prefix (no trailing slash).
struct BaseUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string prefix;
    std::string text; // as configured, without a trailing slash
};
std::optional<BaseUrl> parseBaseUrl(const std::string& text);

struct Config {
    Endpoint listen{"127.0.0.1", 8080};
    BaseUrl publicBase; // where the marketplace reaches this relay's webhook paths
    std::string secret; // keys the webhook paths; never logged
    Endpoint redis{"127.0.0.1", 6379};
    // Redis Sentinel: when given, the primary is whatever these name for `redisMasterName`
    // (asked at every connection), and `redis` is not used.
    std::vector<Endpoint> redisSentinels;
    std::string redisMasterName = "quillo";
    BaseUrl marketplace; // the marketplace API
    std::string instance = "relay";
    int maxSubscriptions = 20;   // per connection
    int maxFramesPerSecond = 20; // per connection, with a burst of twice as many
    std::chrono::milliseconds idleTimeout{90'000};
    std::chrono::milliseconds shutdownGrace{5'000};
    // Redis AUTH (ACL user optional); empty: none.
    std::string redisUser;
    std::string redisPassword; // never logged
    // Rotation: webhook addresses made with these secrets or under these bases are this relay's
    // own (re-registered under the current ones); deliveries to them are still taken meanwhile.
    std::vector<std::string> previousSecrets;
    std::vector<BaseUrl> previousPublicBases;
    // Prometheus text at GET /metrics, on its own (internal) address; none: off.
    std::optional<Endpoint> metricsListen;
    // On SIGTERM, how long /healthz fails while everything else is still served: long enough
    // for the balancer to notice (its check interval times the failures it needs).
    std::chrono::milliseconds drain{10'000};
    std::chrono::milliseconds marketplaceTimeout{10'000};
    std::size_t maxWebhookBody = 64 * 1024;
    int maxConnections = 50'000;
    // Each user's stream keeps its events this long and at most this many (approximately, as
    // Redis trims whole nodes): the window in which a reconnecting desktop gets what it missed.
    std::chrono::milliseconds streamRetention{600'000};
    int streamMaxLength = 1000;
    // A Redis command unanswered this long marks the link unhealthy and drops it.
    std::chrono::milliseconds redisTimeout{2'000};
    // A desktop's frames waiting to be written, in bytes, and how long one write may take: a
    // desktop that stops reading is cut off by whichever comes first.
    std::size_t maxOutboxBytes = 1024 * 1024;
    std::chrono::milliseconds writeTimeout{10'000};
    // The kernel's send buffer per desktop (0: the system's, which grows to megabytes): what a
    // desktop that stopped reading can hold beyond the outbox.
    int socketSendBuffer = 64 * 1024;
    // Connections that have not finished their request (or upgrade): how many, and for how long.
    int maxPendingConnections = 1000;
    std::chrono::milliseconds requestTimeout{10'000};
    // A token the marketplace refused is refused again without asking for this long.
    std::chrono::milliseconds refusedTokenMemory{60'000};
};

// Reads `key = value` lines ('#' starts a comment), then QUILLO_RELAY_<KEY> environment values
// over them. Gives the configuration or the reason it cannot be used (never quoting the secret).
struct ConfigResult {
    std::optional<Config> config;
    std::string error;
};
ConfigResult loadConfig(const std::string& path);

} // namespace relay
