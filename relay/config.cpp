/*
 * Builds the relay's Config from an optional file of key = value lines, with QUILLO_RELAY_<KEY>
 * environment variables overriding the file. Any key outside kKeys is rejected before anything is
 * parsed. Endpoints, bounded numbers, base URLs, secrets and comma lists are then parsed one after
 * another, and the first problem found is returned as text instead of a Config. Keys left unset
 * keep whatever Config starts with, except public_base and the secret, which must be given.
 */
#include "config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace relay {

namespace {

// Strips spaces, tabs and carriage returns from both ends but keeps newlines. An all-blank string
// gives an empty result.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::optional<Endpoint> parseEndpoint(const std::string& text) {
    // The last colon splits host from port, so "[::1]:8080" keeps the host's inner colons. No
    // colon, or a colon at the start (an empty host), fails.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    // strtol must consume the whole rest of the text, so "h:80x" fails. Port 0 is accepted.
    if (*end != '\0' || port < 0 || port > 65535)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    // Brackets are removed only when both are present with something between them, so "[::1]"
    // becomes "::1" and "[]" stays as it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return Endpoint{host, static_cast<std::uint16_t>(port)};
}

// Accepts only a whole decimal number within [min, max]. Empty text is rejected on its own,
// because strtol reads "" as 0 and leaves end on the terminator.
std::optional<long> parseNumber(const std::string& text, long min, long max) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

// Each key also names an environment variable, upper-cased behind the QUILLO_RELAY_ prefix; a file
// key not listed here is an error.
const char* const kKeys[] = {"listen",
                             "public_base",
                             "secret",
                             "secret_file",
                             "redis",
                             "marketplace",
                             "instance",
                             "max_subscriptions",
                             "max_frames_per_second",
                             "idle_timeout_ms",
                             "shutdown_grace_ms",
                             "marketplace_timeout_ms",
                             "max_webhook_body",
                             "max_connections",
                             "stream_retention_ms",
                             "stream_max_length",
                             "redis_timeout_ms",
                             "max_outbox_bytes",
                             "write_timeout_ms",
                             "max_pending_connections",
                             "request_timeout_ms",
                             "refused_token_memory_ms",
                             "socket_send_buffer",
                             "drain_ms",
                             "redis_user",
                             "redis_password",
                             "redis_password_file",
                             "previous_secrets",
                             "previous_public_bases",
                             "metrics_listen",
                             "redis_sentinels",
                             "redis_master_name"};

} // namespace

std::optional<BaseUrl> parseBaseUrl(const std::string& input) {
    BaseUrl url;
    std::string rest;
    if (input.rfind("https://", 0) == 0) {
        url.tls = true;
        rest = input.substr(8);
    } else if (input.rfind("http://", 0) == 0) {
        rest = input.substr(7);
    } else {
        return std::nullopt;
    }
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    url.prefix = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!url.prefix.empty() && url.prefix.back() == '/')
        url.prefix.pop_back();
    const auto colon = authority.rfind(':');
    // A colon counts as a port separator only when no ']' follows it, so a bracketed IPv6 host
    // without a port keeps its colons. Here the port must be 1 to 65535, unlike parseEndpoint,
    // which allows 0.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const auto port = parseNumber(authority.substr(colon + 1), 1, 65535);
        if (!port)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(*port);
        authority = authority.substr(0, colon);
    } else {
        url.port = url.tls ? 443 : 80;
    }
    if (authority.empty())
        return std::nullopt;
    url.host = authority;
    // The text keeps the input as given, brackets and port included, minus any trailing slashes.
    url.text = input;
    while (!url.text.empty() && url.text.back() == '/')
        url.text.pop_back();
    return url;
}

ConfigResult loadConfig(const std::string& path) {
    std::map<std::string, std::string> values;
    // An empty path skips the file, so every setting can come from the environment.
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in)
            return {std::nullopt, "cannot read the configuration file " + path};
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // '#' starts a comment anywhere on the line, so no value can contain '#'.
            const auto hash = line.find('#');
            line = trim(hash == std::string::npos ? line : line.substr(0, hash));
            if (line.empty())
                continue;
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                return {std::nullopt, path + ":" + std::to_string(number) + ": expected key = value"};
            // Only the first '=' splits the line, so a value may contain '='. A repeated key keeps
            // its last value.
            values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    // The environment wins over the file. For example, max_subscriptions is read from
    // QUILLO_RELAY_MAX_SUBSCRIPTIONS, and a variable that is set but empty still overrides.
    for (const char* key : kKeys) {
        std::string name = "QUILLO_RELAY_";
        for (const char* c = key; *c; ++c)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        if (const char* v = std::getenv(name.c_str()))
            values[key] = v;
    }
    // Only file keys can fail here, since the environment loop writes known keys only.
    for (const auto& entry : values) {
        const std::string& key = entry.first;
        if (std::find_if(std::begin(kKeys), std::end(kKeys), [&key](const char* k) { return key == k; }) ==
            std::end(kKeys))
            return {std::nullopt, "unknown configuration key " + key};
    }

    Config c;
    // Each helper leaves the default alone when its key is absent and returns a message when the
    // value is present but invalid. An empty string means no problem.
    auto endpoint = [&](const char* key, Endpoint& out) -> std::string {
        if (!values.count(key))
            return {};
        const auto e = parseEndpoint(values[key]);
        if (!e)
            return std::string(key) + " must be host:port";
        out = *e;
        return {};
    };
    auto number = [&](const char* key, long min, long max, auto& out) -> std::string {
        if (!values.count(key))
            return {};
        const auto v = parseNumber(values[key], min, max);
        if (!v)
            return std::string(key) + " must be a number from " + std::to_string(min) + " to " +
                   std::to_string(max);
        // The checked long is converted to whatever type the target field has.
        out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
        return {};
    };
    // The durations are copied into longs, because number writes a plain number through its
    // reference. They are written back only after every check has passed.
    long idle = c.idleTimeout.count(), grace = c.shutdownGrace.count(),
         timeout = c.marketplaceTimeout.count(), retention = c.streamRetention.count(),
         redisTimeout = c.redisTimeout.count(), writeTimeout = c.writeTimeout.count(),
         requestTimeout = c.requestTimeout.count(), refusedMemory = c.refusedTokenMemory.count(),
         drain = c.drain.count();
    // Every call in the braced list runs before the loop inspects any result, so valid fields are
    // already stored even when a later key fails. The first message in list order is the one
    // returned. stream_retention_ms tops out at 7 × 24 × 3,600,000 = 604,800,000 ms.
    for (const std::string& problem :
         {endpoint("listen", c.listen), endpoint("redis", c.redis),
          number("max_subscriptions", 1, 1000, c.maxSubscriptions),
          number("max_frames_per_second", 1, 10000, c.maxFramesPerSecond),
          number("idle_timeout_ms", 10, 3'600'000, idle), number("shutdown_grace_ms", 0, 600'000, grace),
          number("marketplace_timeout_ms", 100, 120'000, timeout),
          number("max_webhook_body", 1024, 16 * 1024 * 1024, c.maxWebhookBody),
          number("max_connections", 1, 10'000'000, c.maxConnections),
          number("stream_retention_ms", 1000, 7 * 24 * 3'600'000L, retention),
          number("stream_max_length", 10, 1'000'000, c.streamMaxLength),
          number("redis_timeout_ms", 50, 60'000, redisTimeout),
          number("max_outbox_bytes", 16 * 1024, 256 * 1024 * 1024, c.maxOutboxBytes),
          number("write_timeout_ms", 50, 600'000, writeTimeout),
          number("max_pending_connections", 1, 1'000'000, c.maxPendingConnections),
          number("request_timeout_ms", 50, 600'000, requestTimeout),
          number("refused_token_memory_ms", 0, 3'600'000, refusedMemory),
          number("socket_send_buffer", 0, 64 * 1024 * 1024, c.socketSendBuffer),
          number("drain_ms", 0, 600'000, drain)}) {
        if (!problem.empty())
            return {std::nullopt, problem};
    }
    c.idleTimeout = std::chrono::milliseconds(idle);
    c.shutdownGrace = std::chrono::milliseconds(grace);
    c.marketplaceTimeout = std::chrono::milliseconds(timeout);
    c.streamRetention = std::chrono::milliseconds(retention);
    c.redisTimeout = std::chrono::milliseconds(redisTimeout);
    c.writeTimeout = std::chrono::milliseconds(writeTimeout);
    c.requestTimeout = std::chrono::milliseconds(requestTimeout);
    c.refusedTokenMemory = std::chrono::milliseconds(refusedMemory);
    c.drain = std::chrono::milliseconds(drain);

    // public_base has no default: an absent key reads as an empty string here, which parseBaseUrl
    // rejects.
    const auto publicBase = parseBaseUrl(values["public_base"]);
    if (!publicBase)
        return {std::nullopt, "public_base must be the relay's public http(s) address"};
    c.publicBase = *publicBase;
    // When unset, marketplace falls back to the built-in https address.
    const auto marketplace =
        parseBaseUrl(values.count("marketplace") ? values["marketplace"] : "https://api.avito.ru");
    if (!marketplace)
        return {std::nullopt, "marketplace must be an http(s) address"};
    c.marketplace = *marketplace;
    if (values.count("instance") && !values["instance"].empty())
        c.instance = values["instance"];

    // An inline secret wins, and secret_file is read only when secret is empty. trim keeps
    // newlines, so the loop that follows strips the trailing ones.
    c.secret = values["secret"];
    if (c.secret.empty() && !values["secret_file"].empty()) {
        std::ifstream in(values["secret_file"]);
        if (!in)
            return {std::nullopt, "cannot read secret_file"};
        std::stringstream s;
        s << in.rdbuf();
        c.secret = trim(s.str());
        while (!c.secret.empty() && c.secret.back() == '\n')
            c.secret.pop_back();
    }
    // Every instance must share the secret: it is what makes another instance's paths valid.
    if (c.secret.size() < 32)
        return {std::nullopt, "secret (or secret_file) must hold at least 32 characters"};

    // Splits on commas, trims each item and drops empty ones, so "a, ,b," gives two items.
    auto list = [](const std::string& text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) {
            item = trim(item);
            if (!item.empty())
                out.push_back(item);
        }
        return out;
    };
    c.previousSecrets = list(values["previous_secrets"]);
    // Each previous secret needs the same 32-character minimum as the current one.
    for (const std::string& old : c.previousSecrets) {
        if (old.size() < 32)
            return {std::nullopt, "previous_secrets must each hold at least 32 characters"};
    }
    // A single unparsable previous base fails the whole load.
    for (const std::string& base : list(values["previous_public_bases"])) {
        const auto parsed = parseBaseUrl(base);
        if (!parsed)
            return {std::nullopt, "previous_public_bases must be http(s) addresses"};
        c.previousPublicBases.push_back(*parsed);
    }
    // An empty or absent metrics_listen leaves the default metrics endpoint as it is.
    if (!values["metrics_listen"].empty()) {
        const auto e = parseEndpoint(values["metrics_listen"]);
        if (!e)
            return {std::nullopt, "metrics_listen must be host:port"};
        c.metricsListen = *e;
    }
    for (const std::string& address : list(values["redis_sentinels"])) {
        const auto e = parseEndpoint(address);
        if (!e)
            return {std::nullopt, "redis_sentinels must be host:port addresses"};
        c.redisSentinels.push_back(*e);
    }
    if (!values["redis_master_name"].empty())
        c.redisMasterName = values["redis_master_name"];
    // The Redis user and password are taken as given, empty when absent. The password file is read
    // the same way as secret_file, and only when no inline password is set.
    c.redisUser = values["redis_user"];
    c.redisPassword = values["redis_password"];
    if (c.redisPassword.empty() && !values["redis_password_file"].empty()) {
        std::ifstream in(values["redis_password_file"]);
        if (!in)
            return {std::nullopt, "cannot read redis_password_file"};
        std::stringstream text;
        text << in.rdbuf();
        c.redisPassword = trim(text.str());
        while (!c.redisPassword.empty() && c.redisPassword.back() == '\n')
            c.redisPassword.pop_back();
    }
    // Success returns the Config with an empty error text.
    return {c, {}};
}

} // namespace relay
