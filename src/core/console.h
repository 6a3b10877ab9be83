#pragma once

#include <QString>

#include <functional>

// The console is the program's diagnostic channel: plain lines on standard output.
// Callers must never pass a token, a secret or an authorization code here.
namespace console {

void line(const QString& text);

// Tests capture lines by installing a sink; nullptr restores standard output.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink);

} // namespace console
