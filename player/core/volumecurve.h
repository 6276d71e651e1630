#pragma once

// The volume scale as people hear it. Loudness grows about as the 0.6th power of a sound's
// amplitude (Stevens' law), so an amplitude of (v/100)^(5/3) makes loudness follow the scale:
// each step is as large to the ear as the next, 50 sounds half as loud as 100 (-10 dB), 100
// is the stream's own level and 0 silence.

namespace player {

double amplitudeFor(double percent); // 0 … 1

} // namespace player
