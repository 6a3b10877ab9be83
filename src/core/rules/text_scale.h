#pragma once

#include <QString>

#include <optional>

// How much larger than the design the program's text is drawn. The design's sizes are those
// Material assumes (14 px body text); a desktop whose general font the user made larger than
// that gets text larger by the same ratio. The whole interface growing with the display
// (QT_SCALE_FACTOR, Xft.dpi, Windows' display scaling) is Qt's device pixel ratio and comes on
// top of this, not through it.
namespace rules {

// The smallest and the largest scale: text is never drawn smaller than the design, and past
// three times no screen has room for a single line.
inline constexpr double kMinTextScale = 1.0;
inline constexpr double kMaxTextScale = 3.0;

// The scale for a desktop font of desktopPixels logical pixels, where referencePixels is what
// the design is drawn at; rounded to hundredths, within the bounds above. 1.0 for sizes not
// given (zero or less).
double textScaleFor(double desktopPixels, double referencePixels);

// An explicit scale ("1.5", "1,5", "150%"), within the bounds; nothing for a text that is no
// positive number.
std::optional<double> parseTextScale(const QString& text);

} // namespace rules
