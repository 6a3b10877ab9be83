/*
 * Builds each event as one line (UTC timestamp with milliseconds, instance name, event name, then
 * key=value fields) and writes it to standard error with a single fwrite. The instance name is
 * process-wide state: setInstance stores it and every later event reads it.
 */
#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace relay::log {

namespace {
std::string g_instance = "relay";

void appendValue(std::string& line, const std::string& value) {
    // Values that are empty or hold a blank, tab, quote or equals sign are wrapped in quotes. So
    // `a b` becomes "a b", and an empty value shows as "".
    const bool quote = value.empty() || value.find_first_of(" \t\"=") != std::string::npos;
    if (quote)
        line += '"';
    for (char c : value) {
        if (c == '"' || c == '\\')
            line += '\\';
        // A line stays one line whatever a peer sent.
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    if (quote)
        line += '"';
}
} // namespace

void setInstance(std::string name) {
    g_instance = std::move(name);
}

void event(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // The remainder is the milliseconds within the current second, printed as three digits after
    // the seconds.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    std::string line = stamp;
    line += " instance=";
    appendValue(line, g_instance);
    line += " event=";
    line += name;
    for (const auto& [key, value] : fields) {
        line += ' ';
        line += key;
        line += '=';
        appendValue(line, value);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace relay::log
