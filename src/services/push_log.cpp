#include "push_log.h"

#include "core/json/json_util.h"
#include "recent_keys.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPush, "quillo.push")

// The root build defines both for Release; there the logger writes nothing at any level.
#if defined(QT_NO_DEBUG_OUTPUT) && defined(QT_NO_INFO_OUTPUT)
#define QUILLO_PUSH_LOG_SILENT 1
#endif

namespace pushlog {

namespace {
struct Secrets {
    RecentKeys owners{kMaxSecrets};
    QHash<QString, QString> tokenOf; // owner -> token
    QStringList longestFirst;        // so a token containing another is masked whole

    void resort() {
        longestFirst = tokenOf.values();
        longestFirst.removeDuplicates();
        std::stable_sort(longestFirst.begin(), longestFirst.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
};
Secrets& secrets() {
    static Secrets s;
    return s;
}
} // namespace

void rememberSecret(const QString& owner, const QString& token) {
    if (token.isEmpty()) {
        return;
    }
    Secrets& s = secrets();
    const std::optional<QString> evicted = s.owners.insert(owner);
    if (evicted) {
        s.tokenOf.remove(*evicted);
    }
    if (s.tokenOf.value(owner) == token && !evicted) {
        return;
    }
    s.tokenOf.insert(owner, token);
    s.resort();
}

qsizetype secretCount() {
    return secrets().longestFirst.size();
}

void forgetSecrets() {
    secrets() = Secrets{};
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
    for (const QString& token : std::as_const(secrets().longestFirst)) {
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
