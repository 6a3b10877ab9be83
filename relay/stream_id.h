#pragma once

#include <charconv>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

// A Redis stream entry id, "<milliseconds>-<sequence>": the position of one event in a user's
// stream, which desktops hand back to resume after it.
struct StreamId {
    std::uint64_t ms = 0;
    std::uint64_t seq = 0;

    auto operator<=>(const StreamId&) const = default;
    bool isZero() const { return ms == 0 && seq == 0; }
    std::string text() const { return std::to_string(ms) + "-" + std::to_string(seq); }

    // Both parts are required: a desktop's id comes back exactly as the relay wrote it.
    static std::optional<StreamId> parse(std::string_view text) {
        const auto dash = text.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == text.size() || text.size() > 41)
            return std::nullopt;
        StreamId id;
        const char* end = text.data() + text.size();
        auto [p1, e1] = std::from_chars(text.data(), text.data() + dash, id.ms);
        if (e1 != std::errc() || p1 != text.data() + dash)
            return std::nullopt;
        auto [p2, e2] = std::from_chars(text.data() + dash + 1, end, id.seq);
        if (e2 != std::errc() || p2 != end)
            return std::nullopt;
        return id;
    }
};

} // namespace relay
