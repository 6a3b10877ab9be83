/*
 * Holds one process-wide time factor and multiplies fixed delays by it. The factor is first read
 * from QUILLO_TIME_SCALE; a value that does not parse, or is zero or less, gives 1.0.
 */
#include "timing.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace {
double initialScale() {
    bool ok = false;
    const double v = qEnvironmentVariable("QUILLO_TIME_SCALE").toDouble(&ok);
    return ok && v > 0 ? v : 1.0;
}
double& factor() {
    // A function-local static, so the environment is read once, on first use.
    static double f = initialScale();
    return f;
}
} // namespace

namespace timing {

double scale() {
    return factor();
}
void setScale(double f) {
    factor() = f > 0 ? f : 1.0;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds d) {
    const auto ms = static_cast<long long>(double(d.count()) * factor());
    // The product is truncated and never falls below 1 ms. 500 ms at a factor of 0.001 gives 0,
    // which becomes 1, so a scaled delay is never zero.
    return std::chrono::milliseconds(std::max(1LL, ms));
}

int scaledMs(std::chrono::milliseconds d) {
    return int(scaled(d).count());
}

} // namespace timing
