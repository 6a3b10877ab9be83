#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

// Key-by-key reading shared by the frames and the message text. A key is present when it exists
// and its value is not null.
namespace wire::detail {

inline const boost::json::value* present(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

inline const boost::json::object* recordAt(const boost::json::object& o, std::string_view key) {
    const boost::json::value* v = o.if_contains(key);
    return v ? v->if_object() : nullptr;
}

// A value's ordinary textual form: strings as they are, numbers as digits (whole doubles
// without a fraction), true/false, null empty, records and lists as compact JSON.
std::string asText(const boost::json::value& v);

} // namespace wire::detail
