#pragma once

#include <QByteArray>

namespace sandbox {

// A picture standing in for a listing's or a message's photo: a soft two-colour scene
// picked by number, drawn at the asked size, as PNG. Needs no fonts.
QByteArray photoPng(int number, int width, int height);

} // namespace sandbox
