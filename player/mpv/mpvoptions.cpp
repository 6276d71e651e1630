#include "mpvoptions.h"

#include "common/controlerror.h"
#include "player/core/limits.h"

#include <QLocale>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

using player::Decoding;
using player::Observed;
using player::OpenRequest;
using player::Tuning;

namespace mpvoptions {

namespace {
// What the demuxer's cache holds of a file at most, ahead of the position and behind it. A live
// stream's time-shift window takes the place of both (keepForLive).
constexpr const char *cacheAhead = "64MiB";
constexpr const char *cacheBehind = "16MiB";

struct EngineOption {
    const char *name;
    const char *value;
    bool required; // the engine is unsafe or useless without it
};

// No user configuration, scripts, helper programs or input handling of its own: the engine
// only decodes what it is given and draws into our widget. Audio falls back to the null
// output so that internet radio keeps playing on machines without a sound device, and a
// server that accepts but never answers ends in an error after network-timeout.
const EngineOption engineOptions[] = {
    {"config", "no", true},
    {"load-scripts", "no", true},
    {"ytdl", "no", true},
    {"osc", "no", true},
    {"load-stats-overlay", "no", false},
    {"load-osd-console", "no", false},
    {"load-auto-profiles", "no", false},
    {"input-default-bindings", "no", true},
    {"input-vo-keyboard", "no", true},
    {"input-cursor", "no", false},
    {"input-media-keys", "no", false},
    {"terminal", "no", true},
    {"msg-level", "all=error", false},
    {"vo", "libmpv", true},
    {"hwdec", "no", false},
    {"gpu-hwdec-interop", "no", false},
    {"idle", "yes", true},
    {"keep-open", "no", true},
    {"load-unsafe-playlists", "no", false},
    // Every stream goes through ffmpeg's demuxers, never the engine's playlist reader: that
    // one keeps a whole list in memory (a 100 MB list took 1.7 GB) and plays its entries by
    // itself. A list then fails as an unknown format, and the player reads it within bounds.
    {"demuxer", "lavf", true},
    {"resume-playback", "no", false},
    {"save-position-on-quit", "no", false},
    {"audio-file-auto", "no", false},
    {"sub-auto", "no", false},
    {"cover-art-auto", "no", false},
    {"audio-fallback-to-null", "yes", true},
    // Every sound server and device of a Linux desktop, but not the SDL output: SDL sets its
    // audio up unguarded, and two cores trying it at once (a machine with no sound, a channel
    // switch while the first open still looked for an output) crashed the program.
    {"ao", "pipewire,pulse,alsa,jack", true},
    {"audio-client-name", "ZERUD", false},
    // RTSP as its servers offer it: UDP first, then TCP where the server refuses UDP (the
    // engine's own default is TCP only, and a server streaming over UDP alone stays black).
    {"rtsp-transport", "lavf", false},
    // Sound starts once this much of it is decoded ahead: a live stream's sound comes in
    // bundles of about 0.2 s, and with less ahead the first bundle after a switch often came
    // late, the output ran dry and the engine paused 0.7 s for its cache.
    {"audio-buffer", "0.3", false},
    // Whatever a stream sends, memory stays bounded: the demuxer's cache has a ceiling, and
    // no picture beyond 8K UHD is ever decoded (the player refuses such streams by their
    // announced size; this stops the decoder from allocating one in the meantime).
    {"demuxer-max-bytes", cacheAhead, false},
    {"demuxer-max-back-bytes", cacheBehind, false},
    {"osd-level", "0", false},
    // Software GL is common on the machines this runs on: keep the scalers cheap.
    {"scale", "bilinear", false},
    {"dscale", "bilinear", false},
    {"cscale", "bilinear", false},
    {"dither-depth", "no", false},
    {"correct-downscaling", "no", false},
    {"linear-downscaling", "no", false},
    {"sigmoid-upscaling", "no", false},
};

// What the player follows, in the player's words. The cache state is a map, of which the
// player reads the input rate: it is there only while bytes arrive.
const QList<ObservedProperty> observedProperties{
    {"pause", MPV_FORMAT_FLAG, Observed::Paused},
    {"paused-for-cache", MPV_FORMAT_FLAG, Observed::WaitingForCache},
    {"cache-buffering-state", MPV_FORMAT_INT64, Observed::CachePercent},
    {"seekable", MPV_FORMAT_FLAG, Observed::Seekable},
    {"duration", MPV_FORMAT_DOUBLE, Observed::Duration},
    {"time-pos", MPV_FORMAT_DOUBLE, Observed::Position},
    {"demuxer-cache-state", MPV_FORMAT_NODE, Observed::InputRate},
    {"metadata/by-key/icy-title", MPV_FORMAT_STRING, Observed::StreamTitle},
    {"metadata/by-key/title", MPV_FORMAT_STRING, Observed::TagTitle},
    {"metadata/by-key/artist", MPV_FORMAT_STRING, Observed::TagArtist},
    {"current-tracks/video/demux-w", MPV_FORMAT_INT64, Observed::PictureWidth},
    {"current-tracks/video/demux-h", MPV_FORMAT_INT64, Observed::PictureHeight},
    {"video-params/w", MPV_FORMAT_INT64, Observed::PictureWidth},
    {"video-params/h", MPV_FORMAT_INT64, Observed::PictureHeight},
    {"video-frame-info/interlaced", MPV_FORMAT_FLAG, Observed::Interlaced},
    {"track-list", MPV_FORMAT_NODE, Observed::Tracks},
    {"file-size", MPV_FORMAT_INT64, Observed::SourceSize},
    {"file-format", MPV_FORMAT_STRING, Observed::Format},
};

// Every address starts out treated as live: short stream analysis costs a film nothing worth
// noticing (its index tells the demuxer what it needs), while the default analysis spends
// about half a second of every live channel switch on packets that are already playable.
// The analysis keeps the packets it reads and hands them on: dropping them (nobuffer) lost
// the first key frame of a channel. It must run even where the container names its streams:
// a raw AAC radio (ADTS or LATM) gets the time of its packets from it, and without that the
// position never moved and the radio's titles, timed by it, never showed. The analysis does
// not wait for frames to measure the frame rate (fpsprobesize=0): that wait took the whole
// 0.1 s on every channel switch, and the rate the stream announces is used anyway.
// The first picture is shown as soon as it is decoded: by default the engine waits for the
// next one to know how long the first lasts, and in a live stream that one is still on its
// way (7 to 10 switches of 40 took over 0.2 s with the wait, 1 of 40 without). Frames are
// timed by the rate the stream announces; a film goes back to its own time stamps once it is
// known to be one (Tuning::Film).
// The picture is decoded on one thread: decoding threads work on frames side by side, so the
// decoder holds frames back, and the first picture of a channel came 0.1 s later with the
// engine's threads on two cores. One thread keeps up with pictures up to Full HD on any
// machine this runs on; a larger one is opened again with the engine's threads.
// Every demuxer of the engine's ffmpeg but its HLS reader, as a format whitelist names them.
// (ffmpeg has no list of formats to refuse; it checks the whitelist before the reader reads
// anything but the probe, so a refused master costs one request.)
const QByteArray &allButHls() {
    static const QByteArray names = [] {
        QByteArrayList kept;
        void *state = nullptr;
        while (const AVInputFormat *format = av_demuxer_iterate(&state))
            if (std::strcmp(format->name, "hls") != 0)
                kept << QByteArray(format->name);
        return kept.join(',');
    }();
    return names;
}

// A channel's sound starts with the first picture, not at its time stamp: the muxer sends
// the sound of a moment up to 0.4 s after its picture, so a player joining at a key frame has
// the picture's sound only that much later, and the engine, cutting or padding the sound to
// the picture's time, waited for it in silence and then ran dry. Started at once, the sound
// is behind the picture by that much and the engine brings the picture back in step over
// the next second or so. A film seeks in step again (Tuning::Film). Nothing waits for a
// cache that runs dry before the player says so (waitForCacheWhenDry).
// The engine resumes a dropped file by a byte range itself; a dropped stream that cannot be
// resumed so ends, and the player opens it again with its own growing pauses. (The engine's
// reconnect for such streams asks again at once each time a response ends: a server sending
// junk and closing got hundreds of requests a second.) Once the stream plays, a seekable
// one with a known duration is a file and keeps the engine's normal caching; anything else
// is tuned as live (Tuning::Live). The address alone cannot tell: films and
// channels come from the same host, and a catalogue may name either any way it likes.
Settings openSettings(const OpenRequest &request) {
    Settings options{
        {"demuxer-lavf-analyzeduration", "0.1"},
        {"demuxer-lavf-o", request.hls ? QByteArray("fpsprobesize=0")
                                       : "fpsprobesize=0,format_whitelist=[" + allButHls() + "]"},
        {"video-latency-hacks", "yes"},
        {"initial-audio-sync", "no"},
        {"cache-pause", "no"}, // until the player says otherwise: waitForCacheWhenDry()
        {"stream-lavf-o", "reconnect=1,reconnect_delay_max=4"},
        {"vf", ""}, // progressive pictures pass through no filter: see MpvEngine::deinterlace()
    };
    if (request.decoding == Decoding::OneThread)
        options.append({QByteArrayLiteral("vd-lavc-threads"), QByteArrayLiteral("1")});
    const auto track = [&options](const char *name, qint64 id) {
        if (id != OpenRequest::EngineChooses)
            options.append(
                {name, id == OpenRequest::None ? QByteArray("no") : QByteArray::number(id)});
    };
    track("aid", request.audioTrack);
    track("sid", request.subtitleTrack);
    if (request.startAt > 0)
        options.append({"start", QByteArray::number(request.startAt, 'f', 3)});
    return options;
}

// Audio in the program's own language first, as streams tag it (two letters or three), else
// the stream's default track.
QByteArray programLanguages() {
    const QLocale::Language language = QLocale().language();
    QStringList codes;
    for (QLocale::LanguageCodeTypes type :
         {QLocale::ISO639Part1, QLocale::ISO639Part2B, QLocale::ISO639Part2T}) {
        const QString code = QLocale::languageToCode(language, type);
        if (!code.isEmpty() && !codes.contains(code))
            codes << code;
    }
    return codes.join(u',').toLatin1();
}
} // namespace

void applyToCore(mpv_handle *mpv) {
    const auto apply = [mpv](const EngineOption &option) {
        const int error = mpv_set_option_string(mpv, option.name, option.value);
        if (error < 0 && option.required)
            throw ControlError(mpv_error_string(error));
    };
    for (const EngineOption &option : engineOptions)
        apply(option);
    // The player's own limits, which it words its failures by.
    const QByteArray timeout = QByteArray::number(player::networkTimeoutSeconds);
    const QByteArray pixels = "max_pixels=" + QByteArray::number(player::maxPicturePixels);
    apply({"network-timeout", timeout.constData(), true});
    // Room above the stream's own level for the levelling's gain (+12 dB).
    apply({"volume-max", "200", false});
    const QByteArray filters = audioFilters(0);
    apply({"af", filters.constData(), false});
    apply({"vd-lavc-o", pixels.constData(), false});
}

QByteArray audioLanguages() {
    return programLanguages();
}

namespace {
// ffmpeg reads the last 64 kB of a seekable Ogg file for its length before it hands over the
// first packet: from a server that sends a file at about its own rate, as radio servers do,
// that was seconds of silence (4 s at 16 kB/s). An address named as Ogg sound opens as a
// stream instead, without that read: it plays at once, without a length and without seeking
// beyond what has arrived, like the radio it usually is; a file that tells its size still
// ends at its end (Observed::SourceSize). Ogg video (".ogv") keeps its length and seeking as
// any film, and so does a file resumed at a position.
bool isOggSoundFromItsStart(const QByteArray &address, const OpenRequest &request) {
    static const char *const endings[] = {".opus", ".oga", ".ogg", ".spx"};
    const QByteArray path =
        QUrl::fromEncoded(address).path(QUrl::FullyEncoded).toLatin1().toLower();
    return request.startAt <= 0 &&
           std::any_of(std::begin(endings), std::end(endings),
                       [&path](const char *end) { return path.endsWith(end); });
}
} // namespace

Settings forOpen(const QByteArray &address, const OpenRequest &request) {
    Settings options = openSettings(request);
    if (isOggSoundFromItsStart(address, request))
        for (auto &[name, value] : options)
            if (name == "stream-lavf-o")
                value += ",seekable=0";
    return options;
}

// A live stream cannot be seeked back, so there is little point in keeping what was played;
// and after a dropped connection it should resume as soon as a little has arrived again. A
// little is kept all the same: with no back buffer at all the engine loses the titles a radio
// sends between its packets. The engine would otherwise lend the back buffer whatever the
// forward one does not use, which a live stream never fills: what was played piled up at the
// stream's rate (7 MB a minute) until both were full, 64 MB later.
// A film may change its frame rate on the way; the rate its container announces would then
// drop frames that are due, or keep ones that are late. After a seek its sound is cut or
// padded to the picture's time, as it has both at hand. A film first taken for live keeps the
// live settings: they cost it nothing but the seek back within what it has already read; but
// its cache goes back to a film's ceilings, which a live window may have raised meanwhile.
Settings forTuning(Tuning tuning) {
    if (tuning == Tuning::Film)
        return {{"file-local-options/video-latency-hacks", "no"},
                {"file-local-options/initial-audio-sync", "yes"},
                {"file-local-options/demuxer-max-bytes", cacheAhead},
                {"file-local-options/demuxer-max-back-bytes", cacheBehind}};
    return {{"file-local-options/demuxer-max-back-bytes", "1MiB"},
            {"file-local-options/demuxer-donate-buffer", "no"},
            {"file-local-options/cache-pause-wait", "0.5"}};
}

// What the engine keeps of a live stream goes by what the player asks for as its time-shift
// window grows and fills (player/core/timeshift.h); the ceilings above hold for films.
Settings keepForLive(qint64 behindBytes, qint64 aheadBytes) {
    return {{"file-local-options/demuxer-max-back-bytes", QByteArray::number(behindBytes)},
            {"file-local-options/demuxer-max-bytes", QByteArray::number(aheadBytes)}};
}

Settings playWithoutWaitingForCache() {
    return {{"file-local-options/cache-pause", "no"}};
}

Settings waitForCacheWhenDry() {
    return {{"file-local-options/cache-pause", "yes"}};
}

// The engine has no balance of its own; ffmpeg's stereotools does it in the audio chain. The
// loudness meter (ebur128) measures what the stream sends, before any gain, and passes the
// sound on as it came, without delaying it; its readings are the filter's metadata.
QByteArray audioFilters(double balance) {
    const QByteArray meter = "@loudness:lavfi=[ebur128=metadata=1:peak=sample]";
    if (balance == 0)
        return meter;
    return meter + ",@balance:lavfi=[stereotools=balance_out=" + QByteArray::number(balance) + "]";
}

const char *const loudnessReadings = "af-metadata/loudness";

const QList<ObservedProperty> &observed() {
    return observedProperties;
}

const ObservedProperty *observedNamed(const char *name) {
    for (const ObservedProperty &property : observedProperties)
        if (std::strcmp(property.name, name) == 0)
            return &property;
    return nullptr;
}

const char *nameOf(Observed what) {
    for (const ObservedProperty &property : observedProperties)
        if (property.what == what)
            return property.name;
    return "?";
}

} // namespace mpvoptions
