#include "json_text.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>

namespace wire::detail {

std::string asText(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::string:
        return std::string(v.get_string());
    case boost::json::kind::int64:
        return std::to_string(v.get_int64());
    case boost::json::kind::uint64:
        return std::to_string(v.get_uint64());
    case boost::json::kind::double_: {
        const double d = v.get_double();
        // Ids and counters sent as doubles read as whole numbers. The range is checked first:
        // converting a double outside int64 (1e300, inf) is undefined.
        if (std::fabs(d) < 9.0e15 && d == std::trunc(d))
            return std::to_string(static_cast<long long>(d));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.15g", d);
        return buffer;
    }
    case boost::json::kind::bool_:
        return v.get_bool() ? "true" : "false";
    case boost::json::kind::null:
        return {};
    default:
        return boost::json::serialize(v);
    }
}

} // namespace wire::detail
