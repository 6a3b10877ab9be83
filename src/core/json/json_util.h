#pragma once

#include <QByteArray>
#include <QString>

#include <boost/json.hpp>

#include <optional>
#include <string_view>

// Small helpers over Boost.JSON records: text conversion, typed look-ups, decoding.
namespace json {

inline QString toQString(boost::json::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline boost::json::string toJson(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return boost::json::string(utf8.constData(), size_t(utf8.size()));
}

// The value under key when it is a string.
std::optional<QString> stringAt(const boost::json::object& o, std::string_view key);
// A string or a number as text (ids come as either); nothing for other kinds or absence.
std::optional<QString> idText(const boost::json::value& v);
std::optional<QString> idTextAt(const boost::json::object& o, std::string_view key);

// Compact encoding; non-ASCII written as is.
QByteArray encode(const boost::json::value& v);

// Decodes UTF-8 JSON text; throws Exception when the bytes are not UTF-8 or not JSON.
boost::json::value decode(QByteArrayView bytes);
// As decode(), and the root must be an object.
boost::json::object decodeObject(QByteArrayView bytes);

// Formats a number for display without the "1.5E0" style of the serializer.
QString numberText(const boost::json::value& v);

} // namespace json
