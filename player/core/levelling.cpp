#include "levelling.h"

#include <algorithm>

namespace player {

namespace {
// The engine's meter reports -70 LUFS and below until it has heard enough to gate.
constexpr double measuredFloorLufs = -69;
} // namespace

void Levelling::setAddress(const QString &address) {
    if (!playing.isEmpty())
        remembered.insert(playing, current);
    playing = address;
    current = remembered.value(address, 0);
}

double Levelling::take(const Loudness &measured, double seconds) {
    if (measured.integrated <= measuredFloorLufs)
        return gain();
    const double ceiling = std::clamp(-headroomDb - measured.peak, -mostGainDb, mostGainDb);
    const double wanted = std::clamp(targetLufs - measured.integrated, -mostGainDb, ceiling);
    const double step = stepDbPerSecond * std::clamp(seconds, 0.0, 1.0);
    // A sample louder than the gain leaves room for brings it down at once, as a limiter's
    // attack would: slowly, the loudest sound would go past full scale for seconds.
    current = std::min(std::clamp(wanted, current - step, current + step), ceiling);
    remembered.insert(playing, current);
    return gain();
}

} // namespace player
