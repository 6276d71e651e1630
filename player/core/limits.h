#pragma once

// How far the player lets a stream go, in one place. Tests shrink the times.

#include <QtGlobal>

namespace player {

// The engine gives up on a server that accepted the connection but sends nothing after this.
constexpr int networkTimeoutSeconds = 10;
// 8K UHD: a larger picture would take gigabytes. The player refuses a stream that announces
// one; the engine's decoder never allocates one meanwhile.
constexpr qint64 maxPicturePixels = 7680 * 4320;
// Characters of an address the player opens. Servers answer longer request lines with an
// error or cut them (the engine sends about 4 KB of a line), and a name that long only
// crowds the status line.
constexpr int maxAddressLength = 2048;

// The time-shift window of a live stream, bounded by time and by bytes, whichever comes
// first: half an hour covers the usual interruption (a call, the door, a meal served); 512 MiB
// holds that of a channel up to about 2.3 Mbit/s, an HD channel's twenty minutes or so, and a
// radio's half hour is a few tens of MB.
struct ShiftLimits {
    double seconds = 30 * 60;
    qint64 bytes = qint64(512) << 20;
};

// How far one open may go before it is given up. Tests shrink the times.
struct Limits {
    int openMs = 25000;         // from the request to the first picture or sound
    int liveBufferingMs = 3000; // a live stream waiting for its cache: see rescueLiveStream()
    int liveSettlingMs = 3000;  // a live stream's first moments: see settleLiveStream()
    int stallMs = 8000;         // "playing" without the position moving
    int listDepth = 3;          // lists naming lists
    int listEntries = 30;       // entries of lists tried in one open
    qint64 maxPixels = maxPicturePixels;
    qint64 oneThreadPixels = 1920 * 1080; // larger pictures get the engine's decoding threads
    // An HLS programme steps between its variants at most once in this long, and up only
    // after this long without a wait for the cache: see VariantChooser.
    int variantStepMs = 10000;
    int variantStableMs = 10000;
    int variantOpeningMs = 3000; // a variant's first moments: see VariantChooser::judgeWait()
    // An open over HTTP still without a picture or sound after this long is looked at by the
    // player too: see PlaybackSession::peekAtSlowOpen().
    int slowOpenMs = 3000;
    int firstRetryMs = 250; // pauses before opening a lost stream again: see retry.h
    int longestRetryMs = 4000;
    ShiftLimits shift;
};

} // namespace player
