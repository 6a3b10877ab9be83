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

// Tokens handed to the channel; their text is masked wherever it turns up later.
void rememberSecret(const QString& token);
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
