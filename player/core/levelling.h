#pragma once

#include "player/core/engine.h"

#include <QHash>
#include <QString>

namespace player {

// Every channel at about the same loudness, beneath the viewer's own volume. The engine's
// meter measures the sound as it plays, with no look-ahead, so a switch waits for nothing;
// the gain moves slowly towards what brings the channel to the target, within limits. It
// never takes the loudest sample heard past the ceiling below full scale: a louder one cuts
// the gain at once. A channel pressed again starts from the gain it had.
class Levelling {
public:
    // -16 LUFS: what streaming services and the AES recommend for listening on any device;
    // most internet radio and TV is louder, so levelling mostly lowers, and a quiet channel
    // mastered for broadcast (-23) is raised without nearing full scale.
    static constexpr double targetLufs = -16;
    static constexpr double mostGainDb = 12;
    static constexpr double headroomDb = 1;      // below full scale at the loudest sample
    static constexpr double stepDbPerSecond = 2; // slow enough not to be heard as pumping

    void setAddress(const QString &address); // the gain it had before, else none
    // The gain after a new measurement, dB, seconds after the one before.
    double take(const Loudness &measured, double seconds);
    double gain() const { return on ? current : 0; }
    void setOn(bool levelling) { on = levelling; }
    bool isOn() const { return on; }

private:
    QString playing;
    double current = 0;
    bool on = true;
    QHash<QString, double> remembered;
};

} // namespace player
