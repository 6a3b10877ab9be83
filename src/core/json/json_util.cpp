/*
 * Reads typed values out of Boost.JSON objects, turns ids and numbers into display text, and
 * encodes or decodes JSON bytes. Decoding checks UTF-8 before parsing and raises the program's
 * Exception on bad encoding, bad syntax or a non-object root, so callers see one error type.
 */
#include "json_util.h"

#include "core/exception.h"

#include <QStringDecoder>

#include <cmath>

namespace json {

std::optional<QString> stringAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_string()) {
        return toQString(v->get_string());
    }
    return std::nullopt;
}

// Doubles go through numberText, so an id sent as 12345.0 reads "12345"; booleans, null, arrays
// and objects give nothing.
std::optional<QString> idText(const boost::json::value& v) {
    if (v.is_string()) {
        return toQString(v.get_string());
    }
    if (v.is_int64()) {
        return QString::number(v.get_int64());
    }
    if (v.is_uint64()) {
        return QString::number(v.get_uint64());
    }
    if (v.is_double()) {
        return numberText(v);
    }
    return std::nullopt;
}

std::optional<QString> idTextAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v ? idText(*v) : std::nullopt;
}

QByteArray encode(const boost::json::value& v) {
    const std::string s = boost::json::serialize(v);
    return QByteArray(s.data(), qsizetype(s.size()));
}

boost::json::value decode(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    if (utf8.hasError()) {
        throw Exception(QStringLiteral("Ответ не в кодировке UTF-8"));
    }
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(std::string_view(bytes.data(), size_t(bytes.size())), ec);
    if (ec) {
        throw Exception(QStringLiteral("Некорректный JSON: ") + QString::fromStdString(ec.message()));
    }
    return v;
}

boost::json::object decodeObject(QByteArrayView bytes) {
    boost::json::value v = decode(bytes);
    if (!v.is_object()) {
        throw Exception(QStringLiteral("Ожидался JSON-объект"));
    }
    // Moving out of v avoids copying the whole object tree.
    return std::move(v.get_object());
}

QString numberText(const boost::json::value& v) {
    if (v.is_int64()) {
        return QString::number(v.get_int64());
    }
    if (v.is_uint64()) {
        return QString::number(v.get_uint64());
    }
    if (v.is_double()) {
        const double d = v.get_double();
        // Whole numbers print without a fraction, as ids and counters are expected to. The
        // range is checked first: converting a double outside qint64 (1e300, inf) is undefined.
        if (qAbs(d) < 9.0e15 && d == std::trunc(d)) {
            return QString::number(qint64(d));
        }
        // Fractions and large values land here: 0.1 gives "0.1", and 1e20, being past the 9e15
        // bound, gives "1e+20".
        return QString::number(d, 'g', 15);
    }
    // Strings, booleans, null and containers give an empty string.
    return QString();
}

} // namespace json
