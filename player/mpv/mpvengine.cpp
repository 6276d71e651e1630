#include "mpvengine.h"

#include "common/controlerror.h"
#include "enginelog.h"
#include "mpvcore.h"
#include "mpvnode.h"
#include "mpvoptions.h"
#include "player/core/volumecurve.h"

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using player::EngineEvent;
using player::Failure;
using player::Outcome;

using namespace mpvnode;

namespace {
// The cache state comes several times a second from each core, as a map of which the player
// reads one number: it is read in place, not turned into a map first.
qint64 inputRateOf(const mpv_event_property &property) {
    if (property.format != MPV_FORMAT_NODE)
        return 0;
    return int64In(*static_cast<const mpv_node *>(property.data), "raw-input-rate");
}

// The properties the player follows are observed with 0; the one the engine watches for itself
// with this. (Command replies carry a load's tag, which may also be 1, but a reply never comes
// as a property change.)
constexpr uint64_t audioOutputObserver = 1;
// Replies to reading the loudness meter; no load is ever tagged so (tags count up from 1 and
// a player makes far fewer loads).
constexpr uint64_t loudnessReply = ~uint64_t(0);
constexpr int loudnessReadMs = 500;
// How long after a file first plays the other core is made, out of the way of its start.
constexpr int restingCoreAfterMs = 1000;
// How long a stopped core keeps its audio output at most, waiting for the next file to sound.
constexpr int holdOutputAtMostMs = 3000;

} // namespace

MpvEngine::MpvEngine(QObject *parent) : QObject(parent) {
    for (int index = 0; index < CoreCount; ++index) {
        cores[index].engine = this;
        cores[index].index = index;
    }
    // The language the program had when the player was made, whenever its cores are made.
    remember("alang", QString::fromLatin1(mpvoptions::audioLanguages()));
    loudnessTimer.setObjectName(QStringLiteral("loudness"));
    loudnessTimer.setInterval(loudnessReadMs);
    connect(&loudnessTimer, &QTimer::timeout, this, &MpvEngine::readLoudness);
}

// Each core costs its threads and buffers, and a render context where pictures are drawn: a
// core is made only for an address to open on it, or ready for the next once one plays.
void MpvEngine::makeCore(Core &core) {
    core.mpv = mpvcore::create(); // throws ControlError
    if (audioOutput.isEmpty())
        mpv_observe_property(core.mpv, audioOutputObserver, "current-ao", MPV_FORMAT_STRING);
    for (const auto &[name, value] : std::as_const(given))
        setPropertyOn(core.mpv, name.constData(), value);
    mpv_set_wakeup_callback(core.mpv, &MpvEngine::wakeUp, &core);
    note(core, QStringLiteral("core made"));
    emit coreMade(core.index);
}

// Making a core and its render context takes 10-40 ms, and up to 0.1 s more while the render
// thread is busy drawing: on the first channel switch that was the switch's delay. Once the
// first file plays, the core at rest is made ahead of the switch that will need it.
void MpvEngine::prepareRestingCore() {
    if (cores[(current + 1) % CoreCount].mpv)
        return;
    QTimer::singleShot(restingCoreAfterMs, this, [this] {
        Core &resting = cores[(current + 1) % CoreCount];
        if (resting.mpv)
            return;
        try {
            makeCore(resting);
        } catch (const ControlError &) {
            // the next load tries again, and says why
        }
    });
}

bool MpvEngine::holdsCore() const {
    return std::any_of(cores.begin(), cores.end(), [](const Core &core) { return core.mpv; });
}

MpvEngine::~MpvEngine() {
    // After this returns libmpv runs no wake-up of ours any more; calls already queued
    // for this object are discarded by Qt when it goes.
    std::vector<mpv_handle *> handles;
    for (Core &core : cores) {
        if (!core.mpv)
            continue;
        mpv_set_wakeup_callback(core.mpv, nullptr, nullptr);
        handles.push_back(core.mpv);
    }
    mpvcore::destroyWithoutHanging(handles.data(), handles.size());
}

// libmpv wakes us once per event, and an open brings them by the hundred: one queued drain
// per core at a time is enough, as a drain takes every event there is.
void MpvEngine::wakeUp(void *self) {
    auto *core = static_cast<Core *>(self);
    if (core->drainQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        core->engine, [core] { core->engine->drainEvents(*core); }, Qt::QueuedConnection);
}

void MpvEngine::drainEvents(Core &core) {
    core.drainQueued = false; // an event from now on queues the next drain
    for (;;) {
        mpv_event *event = mpv_wait_event(core.mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        deliver(core, *event);
    }
}

void MpvEngine::deliver(Core &core, const mpv_event &raw) {
    EngineEvent event;
    // Entries are numbered by each core; the player gets numbers that no other core gives.
    const auto entryOf = [&core](int64_t id) { return id < 0 ? id : id * CoreCount + core.index; };
    switch (raw.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        if (raw.reply_userdata == 0)
            return; // a request nobody waits for
        event.type = EngineEvent::Type::Reply;
        event.tag = raw.reply_userdata;
        event.entry = entryOf(entryIdOf(static_cast<mpv_event_command *>(raw.data)->result));
        break;
    case MPV_EVENT_START_FILE:
        event.type = EngineEvent::Type::FileStarted;
        event.entry = entryOf(static_cast<mpv_event_start_file *>(raw.data)->playlist_entry_id);
        break;
    case MPV_EVENT_END_FILE: {
        const auto &end = *static_cast<mpv_event_end_file *>(raw.data);
        event.type = EngineEvent::Type::FileEnded;
        event.entry = entryOf(end.playlist_entry_id);
        event.reason = endReasonOf(end.reason);
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        return note(core, QStringLiteral("file-loaded"));
    case MPV_EVENT_PLAYBACK_RESTART:
        event.type = EngineEvent::Type::PlaybackRestarted;
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        if (raw.reply_userdata != loudnessReply || raw.error < 0)
            return;
        event.type = EngineEvent::Type::Observed;
        event.what = player::Observed::Loudness;
        event.value =
            QVariant::fromValue(loudnessOf(*static_cast<const mpv_event_property *>(raw.data)));
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto &property = *static_cast<mpv_event_property *>(raw.data);
        if (raw.reply_userdata == audioOutputObserver)
            return keepAudioOutput(core, valueOf(property).toString());
        const mpvoptions::ObservedProperty *observed = mpvoptions::observedNamed(property.name);
        if (!observed)
            return;
        if (observed->what == player::Observed::Paused && core.ownPause) {
            if (core.holdingOutput || valueOf(property).toBool() != paused)
                return;
            core.ownPause = false; // the player hears the pause it asked for
        }
        if (observed->what == player::Observed::InputRate)
            return deliverCacheState(core, property);
        event.type = EngineEvent::Type::Observed;
        event.what = observed->what;
        event.value = observed->what == player::Observed::Tracks
                          ? QVariant::fromValue(tracksOf(property))
                          : valueOf(property);
        core.observed.insert(event.what, event.value);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE:
        return deliverLog(core, *static_cast<mpv_event_log_message *>(raw.data));
    default:
        return;
    }
    pass(core, event, errorOf(raw));
}

// The cache state tells two things the player follows: the rate bytes arrive at, and what
// is held to go back within.
void MpvEngine::deliverCacheState(Core &core, const mpv_event_property &property) {
    const std::array<std::pair<player::Observed, QVariant>, 2> values{
        std::pair{player::Observed::InputRate, QVariant(inputRateOf(property))},
        std::pair{player::Observed::Held, QVariant::fromValue(heldOf(property))}};
    for (const auto &[what, value] : values) {
        EngineEvent event;
        event.type = EngineEvent::Type::Observed;
        event.what = what;
        event.value = value;
        core.observed.insert(what, value);
        pass(core, event, 0);
    }
}

void MpvEngine::pass(Core &core, EngineEvent &event, int error) {
    if (error < 0) {
        event.failure = failureOf(error);
        event.failureText = QString::fromUtf8(mpv_error_string(error));
    }
    const bool frequent = event.what == player::Observed::Position ||
                          event.what == player::Observed::InputRate ||
                          event.what == player::Observed::Held;
    if (log.isOn() && !(event.type == EngineEvent::Type::Observed && frequent))
        note(core, EngineLog::lineFor(event));
    trackRest(core, event);
    followLoudness();
    if (event.type == EngineEvent::Type::PlaybackRestarted && core.index == current)
        prepareRestingCore();
    if (core.index == current && !core.replyAwaited &&
        (event.type == EngineEvent::Type::PlaybackRestarted || core.atRest))
        letGoOfOthers(core);
    if (!isHeard(core, event))
        return;
    showPictureFor(core, event);
    hear(event);
}

void MpvEngine::trackRest(Core &core, const EngineEvent &event) {
    if (event.type == EngineEvent::Type::Reply && event.tag == core.lastLoadTag) {
        core.lastEntry = event.entry;
        core.atRest = event.entry < 0; // nothing will start
    } else if (event.type == EngineEvent::Type::FileEnded && event.entry == core.lastEntry) {
        core.atRest = true;
    }
}

// A core that was still busy with an earlier file when it was asked to open the next one is
// followed from the start of that next file on: frames it still had of earlier files never
// show. What has ended does not stay on screen as if it still played.
void MpvEngine::showPictureFor(Core &core, const EngineEvent &event) {
    switch (event.type) {
    case EngineEvent::Type::Reply:
        if (event.entry < 0)
            emit pictureSourceChanged(core.index, false); // nothing will start
        return;
    case EngineEvent::Type::FileStarted:
        if (core.pictureHeld && event.entry == core.lastEntry) {
            core.pictureHeld = false;
            emit pictureSourceChanged(core.index, true);
        }
        return;
    case EngineEvent::Type::FileEnded:
        if (event.entry == core.lastEntry) // not a file its latest load replaced
            emit pictureSourceChanged(core.index, false);
        return;
    default:
        return;
    }
}

// The debug log file gets every line; the player only the lines that can explain a failure.
void MpvEngine::deliverLog(const Core &core, const mpv_event_log_message &message) {
    if (!log.isOn() && !(onEvent && EngineLog::explainsFailures(message.prefix)))
        return;
    EngineEvent event;
    event.type = EngineEvent::Type::Log;
    event.text = QStringLiteral("%1: %2").arg(QString::fromUtf8(message.prefix),
                                              QString::fromUtf8(message.text).trimmed());
    note(core, EngineLog::lineFor(event));
    // Heard from every core: ffmpeg passes its lines on to the core made first, whichever
    // core's stream they are about, and the lines of an open that failed may come after
    // the next open began.
    if (EngineLog::explainsFailures(message.prefix))
        hear(event);
}

// An audio output is found anew for every file a core opens, by trying each kind in turn
// until one opens. On a machine without sound the kinds that fail took 0.14 s of every
// channel switch, on the thread that also hands the pictures over: the pictures after the
// first one waited, and so did the sound. The kind that worked first is asked for by every
// later file, as a player that keeps its output open between files would; should it fail
// later, the null output still takes over. It goes with each load, never to a core that
// plays: changing the output of a file in play made that file stall.
void MpvEngine::keepAudioOutput(const Core &opener, const QString &kind) {
    if (kind.isEmpty() || !audioOutput.isEmpty())
        return;
    audioOutput = kind.toUtf8();
    note(opener, QStringLiteral("audio output kept: %1").arg(kind));
    for (const Core &core : cores)
        if (core.mpv)
            mpv_unobserve_property(core.mpv, audioOutputObserver);
}

// The player hears the core that opened the latest address, from the reply to that load on:
// what the core says before it is about what it played before it rested.
bool MpvEngine::isHeard(Core &core, const EngineEvent &event) {
    if (core.index != current)
        return false;
    if (!core.replyAwaited)
        return true;
    if (event.type != EngineEvent::Type::Reply || event.tag != core.lastLoadTag)
        return false;
    core.replyAwaited = false;
    catchUp(core);
    return true;
}

// The player last heard the properties of the other core: it hears where this one stands.
void MpvEngine::catchUp(const Core &core) {
    for (auto value = core.observed.cbegin(); value != core.observed.cend(); ++value) {
        const auto heard = heardValues.constFind(value.key());
        if (heard != heardValues.cend() && *heard == value.value())
            continue;
        EngineEvent event;
        event.type = EngineEvent::Type::Observed;
        event.what = value.key();
        event.value = value.value();
        hear(event);
    }
}

void MpvEngine::hear(const EngineEvent &event) {
    if (event.type == EngineEvent::Type::Observed)
        heardValues.insert(event.what, event.value);
    if (onEvent)
        onEvent(event);
}

void MpvEngine::note(const Core &core, const QString &line) {
    log.write(quintptr(this), core.index, line);
}

void MpvEngine::note(const QString &line) {
    note(cores[current], line);
}

// The address opens on the core at rest at once; the core that played lets go of its stream
// meanwhile, and its last picture stays on screen until the new one comes.
Outcome MpvEngine::load(const QByteArray &address, const player::OpenRequest &request,
                        quint64 tag) {
    const mpvoptions::Settings options = mpvoptions::forOpen(address, request);
    std::vector<const char *> optionKeys;
    std::vector<mpv_node> optionValues;
    for (const auto &[key, value] : options) {
        optionKeys.push_back(key.constData());
        optionValues.push_back(stringNode(value.constData()));
    }
    if (!audioOutput.isEmpty()) {
        optionKeys.push_back("ao");
        optionValues.push_back(stringNode(audioOutput.constData()));
    }
    mpv_node_list optionList{int(optionKeys.size()), optionValues.data(),
                             const_cast<char **>(optionKeys.data())};

    std::array<const char *, 4> keys{"name", "url", "flags", "options"};
    std::array<mpv_node, 4> values{stringNode("loadfile"), stringNode(address.constData()),
                                   stringNode("replace"), mapNode(optionList)};
    mpv_node_list list{int(keys.size()), values.data(), const_cast<char **>(keys.data())};
    mpv_node command = mapNode(list);

    Core &resting = cores[(current + 1) % CoreCount];
    if (!resting.mpv) {
        try {
            makeCore(resting);
        } catch (const ControlError &error) {
            return Outcome::failed(QString::fromUtf8(error.what()));
        }
    }
    if (resting.holdingOutput)
        letGo(resting); // switched again before the file in between sounded
    note(resting, QStringLiteral("load tag=%1 %2").arg(tag).arg(QString::fromLatin1(address)));
    const Outcome queued = outcome(mpv_command_node_async(resting.mpv, tag, &command));
    if (!queued.ok)
        return queued;
    holdOutput(cores[current]);
    current = resting.index;
    resting.lastLoadTag = tag;
    resting.replyAwaited = tag != 0;
    resting.lastEntry = NoEntry;
    // Usually the core has long let go of what it played, and its first frame may show as
    // soon as it comes, without waiting for this thread to hear that the file started.
    const bool followAtOnce = resting.atRest || tag == 0;
    resting.atRest = false;
    resting.pictureHeld = !followAtOnce;
    followLoudness();
    emit pictureSourceChanged(followAtOnce ? current : NoCore, true);
    return queued;
}

Outcome MpvEngine::stopCore(const Core &core) {
    if (!core.mpv)
        return {};
    const char *stop[] = {"stop", nullptr};
    return outcome(mpv_command_async(core.mpv, 0, stop));
}

// A core that stops keeps its audio output, silent, until the next file sounds: a sound
// server whose sink is left without any stream may settle on its longest latency and play
// the next stream only after it (a null sink: 2 s of silence after every switch). Paused,
// the output stops sounding at once and keeps its place in the sink. A stop that no load
// follows in this turn of the event loop lets go at once.
Outcome MpvEngine::holdOutput(Core &core) {
    if (!core.mpv || core.holdingOutput)
        return {};
    core.holdingOutput = true;
    core.ownPause = core.ownPause || !paused;
    const int hold = ++core.holds;
    QTimer::singleShot(holdOutputAtMostMs, this, [this, &core, hold] {
        if (core.holdingOutput && core.holds == hold)
            letGo(core);
    });
    // Held for its output alone, the file reads no more of its stream: the next file needs all
    // of the line (a variant step on a slow line). Its own settings come back when it ends.
    setPropertyOn(core.mpv, "file-local-options/demuxer-max-bytes", QStringLiteral("0"));
    setPropertyOn(core.mpv, "file-local-options/demuxer-readahead-secs", QStringLiteral("0"));
    return paused ? Outcome{} : setPropertyOn(core.mpv, "pause", true);
}

// Commands reach a core in the order given: the file stops before the pause is undone, and
// the core is left as the player wants its next file to start.
void MpvEngine::letGo(Core &core) {
    if (!core.holdingOutput)
        return;
    core.holdingOutput = false;
    stopCore(core);
    setPropertyOn(core.mpv, "pause", paused);
}

void MpvEngine::letGoOfOthers(const Core &sounding) {
    for (Core &core : cores)
        if (core.index != sounding.index)
            letGo(core);
}

// The picture stays until the core reports the end: a stop followed at once by the next
// address, as a channel switch may do, leaves it on screen until the next picture.
Outcome MpvEngine::stop() {
    Core &core = cores[current];
    note(core, QStringLiteral("stop"));
    const Outcome held = holdOutput(core);
    QTimer::singleShot(0, this, [this, &core] {
        if (core.index == current)
            letGo(core);
    });
    return held;
}

// Settings of the file in play go to the core that plays it; the others to every core, and
// to those made later, so that the next file opens with them.
Outcome MpvEngine::set(const char *name, const QVariant &value) {
    const bool forFileInPlay = qstrncmp(name, "file-local-options/", 19) == 0;
    if (!forFileInPlay)
        remember(name, value);
    Outcome result;
    for (const Core &core : cores) {
        if (!core.mpv || (forFileInPlay && core.index != current))
            continue;
        if (core.holdingOutput && qstrcmp(name, "pause") == 0)
            continue; // held paused; set as the player wants once it lets go
        const Outcome one = setPropertyOn(core.mpv, name, value);
        if (core.index == current)
            result = one;
    }
    return result;
}

void MpvEngine::remember(const char *name, const QVariant &value) {
    for (auto &[known, held] : given)
        if (known == name) {
            held = value;
            return;
        }
    given.append({QByteArray(name), value});
}

Outcome MpvEngine::setAll(const mpvoptions::Settings &settings) {
    Outcome result;
    for (const auto &[name, value] : settings)
        if (const Outcome one = set(name.constData(), QString::fromUtf8(value)); !one.ok)
            result = one;
    return result;
}

Outcome MpvEngine::tuneFor(player::Tuning tuning) {
    return setAll(mpvoptions::forTuning(tuning));
}

Outcome MpvEngine::keepForLive(qint64 behindBytes, qint64 aheadBytes) {
    return setAll(mpvoptions::keepForLive(behindBytes, aheadBytes));
}

Outcome MpvEngine::playWithoutWaitingForCache() {
    return setAll(mpvoptions::playWithoutWaitingForCache());
}

Outcome MpvEngine::waitForCacheWhenDry() {
    return setAll(mpvoptions::waitForCacheWhenDry());
}

Outcome MpvEngine::setPaused(bool pause) {
    paused = pause;
    followLoudness();
    return set("pause", pause);
}

// The engine's own volume scale is cubic in amplitude.
Outcome MpvEngine::setVolume(double percent) {
    volumePercent = percent;
    return applyVolume();
}

Outcome MpvEngine::setLevelling(double decibels) {
    levellingDb = decibels;
    return applyVolume();
}

// The engine's own volume scale is cubic in amplitude; the levelling multiplies beneath it.
Outcome MpvEngine::applyVolume() {
    const double amplitude = player::amplitudeFor(volumePercent) * std::pow(10, levellingDb / 20);
    return set("volume", 100.0 * std::cbrt(amplitude));
}

Outcome MpvEngine::setMuted(bool muted) {
    return set("mute", muted);
}

Outcome MpvEngine::setSpeed(double rate) {
    return set("speed", rate);
}

Outcome MpvEngine::setBalance(double balance) {
    return set("af", QString::fromUtf8(mpvoptions::audioFilters(balance)));
}

// The meter's readings are there to be read, not told: the engine reports few of their
// changes. Read, without waiting, from the core that plays, and only while it plays: an idle
// player wakes nobody.
void MpvEngine::readLoudness() {
    const Core &core = cores[current];
    if (core.mpv && !core.atRest)
        mpv_get_property_async(core.mpv, loudnessReply, mpvoptions::loudnessReadings,
                               MPV_FORMAT_NODE);
}

void MpvEngine::followLoudness() {
    const Core &core = cores[current];
    const bool playing = core.mpv && !core.atRest && !paused;
    if (playing && !loudnessTimer.isActive())
        loudnessTimer.start();
    else if (!playing)
        loudnessTimer.stop();
}

Outcome MpvEngine::setRepeats(int times) {
    return set("loop-file", times > 0 ? QString::number(times) : QStringLiteral("no"));
}

Outcome MpvEngine::setStretched(bool stretched) {
    return set("keepaspect", !stretched);
}

// The engine's safe choice only: decoders known to give the same pictures as software, and
// which fall back to it on their own when they fail. The decoder changes at once, in play.
Outcome MpvEngine::setHardwareDecoding(bool on) {
    return set("hwdec", QString::fromLatin1(on ? mpvoptions::hardwareDecoding : "no"));
}

// bwdif at the rate of the fields (50i shows 50 pictures a second); the filter lets frames
// not marked interlaced pass as they are. It is an option of the file: the next starts
// without it.
Outcome MpvEngine::deinterlace() {
    return set("vf", QStringLiteral("@deinterlace:lavfi=[bwdif=mode=send_field:deint=interlaced]"));
}

Outcome MpvEngine::selectTrack(player::Track::Kind kind, qint64 id) {
    const char *property = kind == player::Track::Kind::Audio ? "aid" : "sid";
    return set(property,
               id == player::OpenRequest::None ? QStringLiteral("no") : QString::number(id));
}

Outcome MpvEngine::showVideo() {
    return set("vid", QStringLiteral("auto"));
}

Outcome MpvEngine::seek(double seconds, bool relative) {
    if (!cores[current].mpv)
        return {};
    const QByteArray target = QByteArray::number(seconds, 'f', 3);
    const char *command[] = {"seek", target.constData(), relative ? "relative" : "absolute",
                             nullptr};
    return outcome(mpv_command_async(cores[current].mpv, 0, command));
}
