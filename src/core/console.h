#pragma once

#include <QString>

#include <functional>

// The console is the program's diagnostic channel: plain lines on standard output.
// Callers must never pass a token, a secret or an authorization code here.
namespace console {

void line(const QString& text);

// Answers and records echoed on a line are cut to this many characters, then "...".
inline constexpr qsizetype kEchoLimit = 2000;
// text itself when it fits, else its first `limit` characters (never half of a surrogate
// pair) followed by "...".
QString cut(const QString& text, qsizetype limit = kEchoLimit);

// Tests capture lines by installing a sink; nullptr restores standard output.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);

} // namespace console
