#pragma once

#include <QByteArray>
#include <QString>

namespace sandbox {

// A small PNG: a coloured circle (the colour picked by number) with the name's first
// letter, so avatars show in demo mode without the network. Without a QGuiApplication
// there are no fonts, and the circle comes without the letter.
QByteArray avatarPng(qint64 number, const QString& name);

} // namespace sandbox
