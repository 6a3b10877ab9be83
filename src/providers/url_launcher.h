#pragma once

#include <QString>

#include <functional>

// Opens addresses in the user's browser. Tests install a handler so that nothing is
// launched on the machine that runs them.
namespace urlLauncher {

// Gives whether the address was handed to the browser.
bool open(const QString& address);

// nullptr restores the system's browser.
using Handler = std::function<bool(const QString&)>;
void setHandler(Handler handler);

} // namespace urlLauncher
