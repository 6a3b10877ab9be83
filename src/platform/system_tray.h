#pragma once

#include <optional>

// Whether the desktop shows a tray: a widgets application on a desktop that has one. The
// settings screen and the shell ask it without reaching into the tray icon itself.
namespace systemTray {

bool available();
// Tests decide whether a tray exists; nullopt asks the desktop again.
void setAvailableForTests(std::optional<bool> available);
// The program runs as a widgets application (the tray icon and its menu are widgets).
bool isWidgetsApplication();

} // namespace systemTray
