#pragma once

// The seam between the player's own rules and the engine that fetches, decodes and draws.
// The real engine is libmpv (MpvEngine); tests script a fake one. Everything here is
// asynchronous: a call only queues a request and returns, and what the engine makes of it
// comes back later as an EngineEvent on the thread that owns the player.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>

namespace player {

// What went wrong, as far as the player's rules need to tell failures apart.
enum class Failure {
    None,
    LoadingFailed, // the address could not be opened or read
    UnknownFormat, // something answered, but no demuxer could read it
    Unsupported,   // the address or the request is not one the engine takes
    NothingToPlay, // opened, but holds no track the engine can play
    Other,
};

// Why the engine stopped playing an entry of its playlist.
enum class EndReason { Eof, Stop, Quit, Error, Redirect };

// What the engine reports of the file in play, in the player's terms.
enum class Observed {
    Paused,
    WaitingForCache, // playback holds until the cache has enough
    CachePercent,    // how far that wait has got
    Seekable,
    Duration,
    Position,
    InputRate,   // bytes a second arriving from the source; 0 while none do
    StreamTitle, // the song a radio names between its packets (ICY)
    TagTitle,    // the stream's own tags (Ogg, FLAC, a film's container)
    TagArtist,
    PictureWidth, // named by the container before any picture is decoded, else the first
    PictureHeight,
    Interlaced, // the frame on screen is marked interlaced
    Tracks,     // the tracks of the file: a QList<Track>
    Loudness,   // of the sound so far: a Loudness
    Held,       // what the engine holds of the stream to go back within: a Held
    SourceSize, // the bytes the source says it sends (an HTTP length); invalid when untold
    Container,  // the format the engine found the file in, by the engine's name ("mpegts")
    Decoder,    // the hardware decoder the picture goes through ("vaapi"); "no": software
};

// What the engine's loudness meter has measured of the file's sound so far (EBU R 128).
struct Loudness {
    double integrated = -70; // LUFS; -70 or less until enough was heard
    double peak = 0;         // the highest sample so far, dBFS
};

// What the engine holds of the stream in play that playback can go back or forward within,
// in the stream's own seconds (those of Observed::Position).
struct Held {
    double start = 0;      // the oldest moment held
    double end = 0;        // the newest: for a live stream, its live edge
    qint64 bytes = 0;      // all that is held
    qint64 aheadBytes = 0; // of which is not played yet
    bool operator==(const Held &) const = default;
};

// A track of the file in play.
struct Track {
    enum class Kind { Audio, Subtitle, Video };
    Kind kind = Kind::Audio;
    qint64 id = 0;    // the engine's, within its kind; never 0
    QString language; // as the stream tags it ("ita", "en"); empty when untagged
    QString title;
    bool isDefault = false;
    bool isForced = false;
    bool isSelected = false;
    bool operator==(const Track &) const = default;
};

struct EngineEvent {
    enum class Type { Reply, FileStarted, FileEnded, PlaybackRestarted, Observed, Log };
    Type type = Type::Log;

    quint64 tag = 0; // Reply: the tag the request was queued with
    Failure failure = Failure::None;
    QString failureText; // the engine's own words for the failure

    qint64 entry = -1; // Reply (-1 when the reply names none), FileStarted, FileEnded
    EndReason reason = EndReason::Eof;

    player::Observed what = player::Observed::Paused; // Observed
    QVariant value; // Observed; invalid while the engine cannot tell

    QString text; // Log: "module: line"
};

// How the picture is decoded: on one thread, which shows the first picture soonest, or on as
// many as the engine likes, for a picture too large for one thread to keep up with.
enum class Decoding { OneThread, EngineThreads };

// How an address is opened. Every open starts out tuned for a live stream's first picture.
struct OpenRequest {
    double startAt = 0; // seconds into a film; 0 from its start or a live stream's edge
    Decoding decoding = Decoding::OneThread;
    // The tracks chosen for this address before; otherwise the engine chooses by language.
    static constexpr qint64 EngineChooses = -1;
    static constexpr qint64 None = 0;
    qint64 audioTrack = EngineChooses;
    qint64 subtitleTrack = EngineChooses;
    // An HLS playlist the player has read and chose (a variant, a media playlist). Anything
    // else the engine refuses to read as HLS: given a master, it would fetch every variant
    // it names before it plays one, so a master where none was expected fails to open, and
    // the player reads it.
    bool hls = false;
    // The engine analyses the first packets before it plays: a raw AAC radio gets the time of
    // its packets from that. A stream known to name its streams in a table of its own
    // (streamanalysis.h) is played without waiting for the analysis.
    bool analyse = true;
};

// What the file in play turned out to be, once it plays: tunes it for the rest of its play.
enum class Tuning { Live, Film };

// A queued request's result: false when the engine refused to even queue it.
struct Outcome {
    bool ok = true;
    QString error;
    static Outcome failed(const QString &text) { return {false, text}; }
};

class PlayerEngine {
public:
    using EventHandler = std::function<void(const EngineEvent &)>;
    virtual ~PlayerEngine() = default;

    virtual void setEventHandler(EventHandler handler) = 0;
    // Replaces whatever is playing; the reply carries tag and the new entry's id.
    virtual Outcome load(const QByteArray &address, const OpenRequest &request, quint64 tag) = 0;
    virtual Outcome stop() = 0;
    virtual Outcome seek(double seconds, bool relative) = 0;

    // For the file in play only; forgotten when it ends.
    virtual Outcome tuneFor(Tuning tuning) = 0;
    // A live stream whose wait for its cache would never end (its timestamps jumped back)
    // plays on without waiting.
    virtual Outcome playWithoutWaitingForCache() = 0;
    // Every open starts out playing through a cache that runs dry, without waiting for it:
    // from this call on, the file in play waits for its cache whenever it runs dry.
    virtual Outcome waitForCacheWhenDry() = 0;
    // How much of a live stream in play the engine keeps: of what was played, to go back to,
    // and of what arrived but is not played yet (all that arrives while paused).
    virtual Outcome keepForLive(qint64 behindBytes, qint64 aheadBytes) = 0;

    // Settings that hold for every file until changed.
    virtual Outcome setPaused(bool paused) = 0;
    virtual Outcome setVolume(double percent) = 0;     // as heard: volumecurve.h
    virtual Outcome setLevelling(double decibels) = 0; // a gain beneath the volume
    virtual Outcome setMuted(bool muted) = 0;
    virtual Outcome setSpeed(double rate) = 0;
    virtual Outcome setBalance(double balance) = 0;   // -1 left only, 0 both, 1 right only
    virtual Outcome setRepeats(int times) = 0;        // plays after the first; 0 plays once
    virtual Outcome setStretched(bool stretched) = 0; // fill the area, whatever the aspect
    // Pictures through the machine's video decoder where it has a safe one, else decoded in
    // software; on unless turned off. A decoder that fails falls back to software unasked.
    virtual Outcome setHardwareDecoding(bool on) = 0;
    virtual Outcome showVideo() = 0;   // the video track, chosen again
    virtual Outcome deinterlace() = 0; // interlaced frames, to the end of the file in play
    virtual Outcome selectTrack(Track::Kind kind, qint64 id) = 0; // OpenRequest::None: none
    // A step of the player's own for the debug log, where the engine keeps one.
    virtual void note(const QString &line) { Q_UNUSED(line) }
};

} // namespace player

Q_DECLARE_METATYPE(player::Track)
Q_DECLARE_METATYPE(player::Loudness)
Q_DECLARE_METATYPE(player::Held)
