/*
 * Turns decoded JSON values into text, whole numbers and id comparisons for the rules.
 */
#include "record_access.h"

#include "core/json/json_util.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace rules::detail {

QString asText(const boost::json::value& v) {
    // Numbers go through json::numberText, booleans become "true" or "false" and null is empty;
    // records and lists fall to the default and are encoded back as compact JSON.
    switch (v.kind()) {
    case boost::json::kind::string:
        return json::toQString(v.get_string());
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return json::numberText(v);
    case boost::json::kind::bool_:
        return v.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case boost::json::kind::null:
        return QString();
    default:
        return QString::fromUtf8(json::encode(v));
    }
}

// Doubles are never taken, even 3.0; a uint64 above qint64's maximum gives false and leaves `out`
// unchanged.
bool wholeNumber(const boost::json::value& v, qint64& out) {
    if (v.is_int64()) {
        out = v.get_int64();
        return true;
    }
    if (v.is_uint64() && v.get_uint64() <= quint64(std::numeric_limits<qint64>::max())) {
        out = qint64(v.get_uint64());
        return true;
    }
    return false;
}

bool sameId(const boost::json::value& v, const QString& id) {
    // An empty id never matches, not even an empty string value.
    if (id.isEmpty())
        return false;
    // Every row asks this of each participant: ASCII ids and whole numbers are compared
    // where they are, without making their text.
    const auto sameText = [&id](const char* p, size_t n) { return id == QLatin1StringView(p, qsizetype(n)); };
    if (v.is_string()) {
        const boost::json::string& s = v.get_string();
        // Only all-ASCII strings take the fast path, since a Latin-1 view matches the UTF-16 id
        // only for bytes below 0x80; other strings go on to json::idText.
        if (std::all_of(s.begin(), s.end(), [](char c) { return uchar(c) < 0x80; }))
            return sameText(s.data(), s.size());
    } else if (v.is_int64() || v.is_uint64()) {
        // 24 characters hold the longest 64-bit integer: 20 digits, or 19 and a minus sign.
        char digits[24];
        const std::to_chars_result r = v.is_int64()
                                           ? std::to_chars(digits, digits + sizeof digits, v.get_int64())
                                           : std::to_chars(digits, digits + sizeof digits, v.get_uint64());
        return sameText(digits, size_t(r.ptr - digits));
    }
    // Doubles, non-ASCII strings and other kinds compare by json::idText's text; no text means no
    // match.
    const std::optional<QString> text = json::idText(v);
    return text && *text == id;
}

} // namespace rules::detail
