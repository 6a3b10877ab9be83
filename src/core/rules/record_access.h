#pragma once

#include <QString>

#include <boost/json.hpp>

#include <cstring>
#include <initializer_list>
#include <string_view>

// Key-by-key reading of decoded records, shared by the rules. A key is present when it
// exists and its value is not null.
namespace rules::detail {

// The value under a key, or null. Records are small, and every row reads a few dozen keys:
// a walk that compares lengths first and the few equal-length keys inline (the keys are
// literals) costs less than the library's look-up, which calls memcmp for each candidate.
inline const boost::json::value* valueAt(const boost::json::object& o, std::string_view key) {
    for (const boost::json::key_value_pair& kv : o) {
        const boost::json::string_view k = kv.key();
        if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
            return &kv.value();
    }
    return nullptr;
}

inline const boost::json::value* present(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = valueAt(o, key);
    return v && !v->is_null() ? v : nullptr;
}

inline const boost::json::object* recordAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = valueAt(o, key);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// The record at the end of a path of records; null when any step is missing or not a record.
inline const boost::json::object* recordPath(const boost::json::object& o,
                                             std::initializer_list<std::string_view> path) {
    const boost::json::object* at = &o;
    for (std::string_view key : path) {
        at = recordAt(*at, key);
        if (!at)
            return nullptr;
    }
    return at;
}

// A value's ordinary textual form: strings as they are, numbers as digits, null empty,
// records and lists as compact JSON.
QString asText(const boost::json::value& v);

// The integer value of a whole-number JSON value (int64 or uint64 that fits).
bool wholeNumber(const boost::json::value& v, qint64& out);

// Ids compare as text, so 42 and "42" name the same user.
bool sameId(const boost::json::value& v, const QString& id);

} // namespace rules::detail
