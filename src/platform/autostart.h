#pragma once

#include <QString>
#include <QStringList>

// The entry that starts the program with the user's session, so monitoring begins without
// opening it by hand: an XDG autostart file on Linux, the per-user Run key on Windows.
namespace autostart {

// Linux: $XDG_CONFIG_HOME/autostart/<desktop file name>.desktop.
QString entryPath();
bool isEnabled();
// Writes the entry starting this executable with args, or removes it. False when the
// entry could not be written or removed.
bool setEnabled(bool enabled, const QStringList& args);
// One Exec argument quoted as the desktop entry format wants it ("%" doubled, quotes
// around anything with a blank or a reserved character, \ " ` $ escaped inside them).
QString quoteExecArg(const QString& arg);

} // namespace autostart
