#include "account_record.h"

#include "core/exception.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

std::tm localCalendar(std::time_t seconds) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &seconds);
#else
    localtime_r(&seconds, &tm);
#endif
    return tm;
}

QString fromJsonString(const boost::json::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// This Boost's parser does not always round a decimal to the nearest double, so a number
// written back can read as a neighbouring value (or two values can swap at every save). A
// number read from the store settles on the smallest value of that cycle, so every later save
// and read gives the same value and the same bytes.
double readBack(double number) {
    boost::system::error_code error;
    const boost::json::value again =
        boost::json::parse(boost::json::serialize(boost::json::value(number)), error);
    return !error && again.is_double() ? again.get_double() : number;
}

void settleNumbers(boost::json::value& value) {
    if (value.is_double() && !std::isfinite(value.get_double())) {
        // Beyond a double's range it was read as infinity, which JSON cannot write back:
        // kept, it would make the whole saved list unreadable.
        value = nullptr;
    } else if (value.is_double()) {
        std::vector<double> seen{value.get_double()};
        for (int step = 0; step < 16; ++step) {
            const double next = readBack(seen.back());
            const auto repeated = std::find(seen.begin(), seen.end(), next);
            if (repeated != seen.end()) {
                value = *std::min_element(repeated, seen.end());
                return;
            }
            seen.push_back(next);
        }
    } else if (value.is_array()) {
        for (boost::json::value& item : value.get_array()) {
            settleNumbers(item);
        }
    } else if (value.is_object()) {
        for (auto& member : value.get_object()) {
            settleNumbers(member.value());
        }
    }
}

} // namespace

QString localDateTimeText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(when.time_since_epoch());
    // floor, not truncation, so instants before 1970 keep a non-negative fraction.
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const int micros = int((sinceEpoch - seconds).count());
    const std::tm tm = localCalendar(std::time_t(seconds.count()));

    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros / 1000);
    if (micros % 1000 != 0) {
        text += QString::asprintf("%03d", micros % 1000);
    }
    return text;
}

QString nowLocalDateTimeText() {
    return localDateTimeText(std::chrono::system_clock::now());
}

QByteArray encodeAccounts(const std::vector<AccountRecord>& accounts) {
    boost::json::array list;
    list.reserve(accounts.size());
    for (const AccountRecord& record : accounts) {
        list.emplace_back(record);
    }
    const std::string json = boost::json::serialize(list);
    return QByteArray(json.data(), qsizetype(json.size()));
}

std::vector<AccountRecord> decodeAccounts(QByteArrayView json) {
    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(std::string_view(json.data(), size_t(json.size())), error);
    if (error) {
        throw Exception(QStringLiteral("Сохранённые аккаунты повреждены: это не JSON (%1)")
                            .arg(QString::fromStdString(error.message())));
    }
    if (!parsed.is_array()) {
        throw Exception(QStringLiteral("Сохранённые аккаунты повреждены: ожидался список аккаунтов"));
    }
    settleNumbers(parsed);
    std::vector<AccountRecord> accounts;
    accounts.reserve(parsed.get_array().size());
    for (boost::json::value& item : parsed.get_array()) {
        if (!item.is_object()) {
            throw Exception(
                QStringLiteral("Сохранённые аккаунты повреждены: элемент списка не является записью"));
        }
        accounts.push_back(std::move(item.get_object()));
    }
    return accounts;
}

QString textOf(const AccountRecord& record, std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    return value && value->is_string() ? fromJsonString(value->get_string()) : QString();
}

bool isTrue(const AccountRecord& record, std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

std::optional<QString> optionalText(const AccountRecord& record, std::string_view key) {
    const boost::json::value* value = record.if_contains(key);
    if (value && value->is_string()) {
        return fromJsonString(value->get_string());
    }
    return std::nullopt;
}
