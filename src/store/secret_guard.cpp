#include "secret_guard.h"

#include "core/exception.h"

#include <boost/json.hpp>

#include <array>

namespace store {

namespace {

Exception refused(const QString& why) {
    return Exception(QStringLiteral("Локальное хранилище не принимает учётные данные: ") + why);
}

void walk(const boost::json::value& value, int depth) {
    if (depth > 64) {
        throw refused(QStringLiteral("слишком глубокая запись"));
    }
    if (const auto* object = value.if_object()) {
        for (const auto& field : *object) {
            const QString name = QString::fromUtf8(field.key().data(), qsizetype(field.key().size()));
            if (isSecretName(name)) {
                throw refused(name);
            }
            walk(field.value(), depth + 1);
        }
    } else if (const auto* array = value.if_array()) {
        for (const auto& item : *array) {
            walk(item, depth + 1);
        }
    } else if (const auto* text = value.if_string()) {
        if (text->size() > 7 && QByteArray(text->data(), 7).compare("bearer ", Qt::CaseInsensitive) == 0) {
            throw refused(QStringLiteral("значение Bearer"));
        }
    }
}

} // namespace

bool isSecretName(const QString& name) {
    QString folded;
    folded.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber()) {
            folded += c.toLower();
        }
    }
    static const std::array<QLatin1StringView, 6> parts{
        QLatin1StringView("token"),         QLatin1StringView("secret"), QLatin1StringView("password"),
        QLatin1StringView("authorization"), QLatin1StringView("apikey"), QLatin1StringView("credential")};
    for (const auto part : parts) {
        if (folded.contains(part)) {
            return true;
        }
    }
    return folded.startsWith(QLatin1StringView("oauth"));
}

void rejectSecrets(const QByteArray& record) {
    if (record.isEmpty()) {
        return;
    }
    boost::system::error_code error;
    const boost::json::value value =
        boost::json::parse(boost::json::string_view(record.constData(), size_t(record.size())), error);
    if (error || !value.is_object()) {
        throw Exception(QStringLiteral("Локальное хранилище: запись не является объектом JSON"));
    }
    walk(value, 0);
}

} // namespace store
