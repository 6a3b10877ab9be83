/*
 * Derives the text scale either from the desktop's font size or from text the user typed. Both
 * paths round to hundredths and clamp through bounded.
 */
#include "text_scale.h"

#include <algorithm>
#include <cmath>

namespace rules {

namespace {
double bounded(double scale) {
    // Rounds before clamping. 16 / 14 = 1.142857… gives 1.14, and 10 / 14 gives 0.71, which is
    // raised to 1.0.
    return std::clamp(std::round(scale * 100.0) / 100.0, kMinTextScale, kMaxTextScale);
}
} // namespace

double textScaleFor(double desktopPixels, double referencePixels) {
    // Written as negated comparisons so a NaN size is rejected along with zero and negatives.
    if (!(desktopPixels > 0.0) || !(referencePixels > 0.0)) {
        return 1.0;
    }
    return bounded(desktopPixels / referencePixels);
}

std::optional<double> parseTextScale(const QString& text) {
    QString t = text.trimmed();
    double divisor = 1.0;
    // "150%" becomes 150 divided by 100, giving 1.5. A comma is then accepted as the decimal
    // point.
    if (t.endsWith(QLatin1Char('%'))) {
        t.chop(1);
        t = t.trimmed();
        divisor = 100.0;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0) {
        return std::nullopt;
    }
    return bounded(value / divisor);
}

} // namespace rules
