/*
 * Answers whether a tray icon can be shown: a value set by tests when there is one, otherwise
 * whether the program is a QApplication on a desktop that offers a system tray.
 */
#include "system_tray.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace systemTray {
namespace {
std::optional<bool> g_availableForTests;
} // namespace

bool isWidgetsApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool available() {
    if (g_availableForTests)
        return *g_availableForTests;
    return isWidgetsApplication() && QSystemTrayIcon::isSystemTrayAvailable();
}

void setAvailableForTests(std::optional<bool> available) {
    g_availableForTests = available;
}

} // namespace systemTray
