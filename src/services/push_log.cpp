#include "push_log.h"

#include "core/json/json_util.h"

#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPush, "quillo.push")

// The root build defines both for Release; there the logger writes nothing at any level.
#if defined(QT_NO_DEBUG_OUTPUT) && defined(QT_NO_INFO_OUTPUT)
#define QUILLO_PUSH_LOG_SILENT 1
#endif

namespace pushlog {

namespace {
QStringList& secrets() {
    static QStringList list; // longest first, so a token containing another is masked whole
    return list;
}
} // namespace

void rememberSecret(const QString& token) {
    if (token.isEmpty() || secrets().contains(token)) {
        return;
    }
    QStringList& list = secrets();
    list.append(token);
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void forgetSecrets() {
    secrets().clear();
}

boost::json::value masked(boost::json::value v) {
    if (auto* o = v.if_object()) {
        for (auto& member : *o) {
            if (member.key() == "access_token") {
                member.value() = json::toJson(kMask);
            } else {
                member.value() = masked(std::move(member.value()));
            }
        }
    } else if (auto* a = v.if_array()) {
        for (auto& item : *a) {
            item = masked(std::move(item));
        }
    }
    return v;
}

QString maskedJson(const boost::json::value& v) {
    return redact(QString::fromUtf8(json::encode(masked(v))));
}

QString redact(QString text) {
    for (const QString& token : secrets()) {
        text.replace(token, kMask);
    }
    return text;
}

#ifdef QUILLO_PUSH_LOG_SILENT
void debug(const QString&) {}
void info(const QString&) {}
void warning(const QString&) {}
void error(const QString&) {}
#else
void debug(const QString& text) {
    qCDebug(lcPush).noquote() << redact(text);
}
void info(const QString& text) {
    qCInfo(lcPush).noquote() << redact(text);
}
void warning(const QString& text) {
    qCWarning(lcPush).noquote() << redact(text);
}
void error(const QString& text) {
    qCCritical(lcPush).noquote() << redact(text);
}
#endif

} // namespace pushlog
