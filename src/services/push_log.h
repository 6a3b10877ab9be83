#pragma once

#include <QLoggingCategory>
#include <QString>

#include <boost/json/value.hpp>

// The push channel's own levelled diagnostics, category "quillo.push". Development builds
// only: a release build compiles every level out. Every entry passes through redact() first,
// so no bearer token reaches a log, whatever the relay or the caller put in the text.
Q_DECLARE_LOGGING_CATEGORY(lcPush)

namespace pushlog {

inline const QString kMask = QStringLiteral("***");

// The token an account was subscribed with; its text is masked wherever it turns up later. A
// renewed token replaces the account's earlier one, and only the accounts seen most recently
// are kept (kMaxSecrets), so the list does not grow over a long run.
inline constexpr qsizetype kMaxSecrets = 256;
void rememberSecret(const QString& owner, const QString& token);
qsizetype secretCount();
void forgetSecrets(); // tests only

// The value with every "access_token" member, at any depth, replaced by the mask.
boost::json::value masked(boost::json::value v);
// Compact JSON of masked(v), then redact().
QString maskedJson(const boost::json::value& v);
// The text with every remembered token replaced by the mask.
QString redact(QString text);

void debug(const QString& text);
void info(const QString& text);
void warning(const QString& text);
void error(const QString& text);

} // namespace pushlog
