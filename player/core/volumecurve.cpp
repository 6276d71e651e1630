/*
 * Clamps percent before the power: 50 gives about 0.315, 150 gives 1.
 */
#include "volumecurve.h"

#include <algorithm>
#include <cmath>

namespace player {

double amplitudeFor(double percent) {
    return std::pow(std::clamp(percent, 0.0, 100.0) / 100.0, 5.0 / 3.0);
}

} // namespace player
