#include "mpvengine.h"

#include "common/controlerror.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

using player::EngineEvent;
using player::Failure;
using player::Outcome;

namespace {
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
    {"network-timeout", "10", true},
    // Whatever a stream sends, memory stays bounded: the demuxer's cache has a ceiling, and
    // no picture beyond 8K UHD is ever decoded (the player refuses such streams by their
    // announced size; this stops the decoder from allocating one in the meantime).
    {"demuxer-max-bytes", "64MiB", false},
    {"demuxer-max-back-bytes", "16MiB", false},
    {"vd-lavc-o", "max_pixels=33177600", false},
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

// What the player follows. The stream title is what a radio sends between its packets.
constexpr std::array<std::pair<const char *, mpv_format>, 16> observedProperties{{
    {"pause", MPV_FORMAT_FLAG},
    {"paused-for-cache", MPV_FORMAT_FLAG},
    {"cache-buffering-state", MPV_FORMAT_INT64},
    {"seekable", MPV_FORMAT_FLAG},
    {"duration", MPV_FORMAT_DOUBLE},
    {"time-pos", MPV_FORMAT_DOUBLE},
    {"volume", MPV_FORMAT_DOUBLE},
    {"mute", MPV_FORMAT_FLAG},
    {"metadata/by-key/icy-title", MPV_FORMAT_STRING},
    {"metadata/by-key/title", MPV_FORMAT_STRING},
    {"metadata/by-key/artist", MPV_FORMAT_STRING},
    {"current-tracks/video/demux-w", MPV_FORMAT_INT64},
    {"current-tracks/video/demux-h", MPV_FORMAT_INT64},
    {"video-params/w", MPV_FORMAT_INT64},
    {"video-params/h", MPV_FORMAT_INT64},
    {"demuxer-cache-state", MPV_FORMAT_NODE},
}};

// The properties the player follows are observed with 0; the one the engine watches for itself
// with this. (Command replies carry a load's tag, which may also be 1, but a reply never comes
// as a property change.)
constexpr uint64_t audioOutputObserver = 1;

void applyOptions(mpv_handle *mpv) {
    for (const EngineOption &option : engineOptions) {
        const int error = mpv_set_option_string(mpv, option.name, option.value);
        if (error < 0 && option.required)
            throw ControlError(mpv_error_string(error));
    }
}

// Stopping cancels any network read in progress, so terminating is normally quick. A core
// that still does not finish is left to its worker thread rather than holding up the GUI.
template <typename Handles> void destroyWithoutHanging(const Handles &handles) {
    std::vector<std::future<void>> done;
    for (mpv_handle *mpv : handles) {
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(mpv, 0, stop);
        std::promise<void> finished;
        done.push_back(finished.get_future());
        std::thread([mpv, finished = std::move(finished)]() mutable {
            mpv_terminate_destroy(mpv);
            finished.set_value();
        }).detach();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::future<void> &one : done)
        one.wait_until(deadline);
}

Failure failureOf(int error) {
    switch (error) {
    case 0:
        return Failure::None;
    case MPV_ERROR_LOADING_FAILED:
        return Failure::LoadingFailed;
    case MPV_ERROR_UNKNOWN_FORMAT:
        return Failure::UnknownFormat;
    case MPV_ERROR_UNSUPPORTED:
    case MPV_ERROR_INVALID_PARAMETER:
        return Failure::Unsupported;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return Failure::NothingToPlay;
    default:
        return error < 0 ? Failure::Other : Failure::None;
    }
}

player::EndReason endReasonOf(mpv_end_file_reason reason) {
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return player::EndReason::Eof;
    case MPV_END_FILE_REASON_STOP:
        return player::EndReason::Stop;
    case MPV_END_FILE_REASON_QUIT:
        return player::EndReason::Quit;
    case MPV_END_FILE_REASON_ERROR:
        return player::EndReason::Error;
    case MPV_END_FILE_REASON_REDIRECT:
        return player::EndReason::Redirect;
    }
    return player::EndReason::Error;
}

qint64 entryIdOf(const mpv_node &result) {
    if (result.format != MPV_FORMAT_NODE_MAP)
        return -1;
    const mpv_node_list *map = result.u.list;
    for (int i = 0; i < map->num; ++i)
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 &&
            map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    return -1;
}

QVariant scalarOf(const mpv_node &node) {
    switch (node.format) {
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return qint64(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    default:
        return {};
    }
}

// A map of plain values; what nests deeper is left out.
QVariantMap mapOf(const mpv_node &node) {
    QVariantMap map;
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list)
        return map;
    for (int i = 0; i < node.u.list->num; ++i)
        if (const QVariant value = scalarOf(node.u.list->values[i]); value.isValid())
            map.insert(QString::fromUtf8(node.u.list->keys[i]), value);
    return map;
}

QVariant valueOf(const mpv_event_property &property) {
    switch (property.format) {
    case MPV_FORMAT_NODE:
        return mapOf(*static_cast<mpv_node *>(property.data));
    case MPV_FORMAT_FLAG:
        return *static_cast<int *>(property.data) != 0;
    case MPV_FORMAT_INT64:
        return qint64(*static_cast<int64_t *>(property.data));
    case MPV_FORMAT_DOUBLE:
        return *static_cast<double *>(property.data);
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(*static_cast<char **>(property.data));
    default:
        return {};
    }
}

mpv_node stringNode(const char *text) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char *>(text);
    return node;
}

mpv_node mapNode(mpv_node_list &list) {
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_MAP;
    node.u.list = &list;
    return node;
}

// The player words its failures from what the engine says while opening: the HTTP status,
// the socket error, a picture too large. Those lines come from the network and demuxer
// modules; the rest of the verbose log (buffering, audio and video output, filters,
// rendering) runs to many lines a second and has nothing for it.
bool explainsFailures(const char *prefix) {
    constexpr std::string_view modules[] = {"ffmpeg", "stream", "demux", "lavf"};
    std::string_view module(prefix);
    module = module.substr(0, module.find('/'));
    return std::find(std::begin(modules), std::end(modules), module) != std::end(modules);
}

// Where a failure's code is: an end of file carries its own, a reply carries it in the event.
int errorOf(const mpv_event &raw) {
    if (raw.event_id != MPV_EVENT_END_FILE)
        return raw.error;
    const auto &end = *static_cast<mpv_event_end_file *>(raw.data);
    return end.reason == MPV_END_FILE_REASON_ERROR ? end.error : 0;
}

Outcome outcome(int error) {
    return error < 0 ? Outcome::failed(QString::fromUtf8(mpv_error_string(error))) : Outcome{};
}

Outcome setPropertyOn(mpv_handle *mpv, const char *name, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool: {
        int flag = value.toBool() ? 1 : 0;
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag));
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        double number = value.toDouble();
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_DOUBLE, &number));
    }
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        const char *data = utf8.constData();
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_STRING, &data));
    }
    }
}

QString eventLine(const EngineEvent &event) {
    switch (event.type) {
    case EngineEvent::Type::Reply:
        return QStringLiteral("reply tag=%1 entry=%2 %3")
            .arg(event.tag)
            .arg(event.entry)
            .arg(event.failureText);
    case EngineEvent::Type::FileStarted:
        return QStringLiteral("file-started entry=%1").arg(event.entry);
    case EngineEvent::Type::FileEnded:
        return QStringLiteral("file-ended entry=%1 reason=%2 %3")
            .arg(event.entry)
            .arg(int(event.reason))
            .arg(event.failureText);
    case EngineEvent::Type::PlaybackRestarted:
        return QStringLiteral("playback-restart");
    case EngineEvent::Type::Property:
        return QStringLiteral("property %1=%2")
            .arg(QString::fromLatin1(event.name), event.value.toString());
    case EngineEvent::Type::Log:
        return QStringLiteral("engine %1").arg(event.text);
    }
    return {};
}
} // namespace

MpvEngine::MpvEngine(QObject *parent) : QObject(parent) {
    for (int index = 0; index < CoreCount; ++index) {
        cores[index].engine = this;
        cores[index].index = index;
        try {
            createCore(cores[index]);
        } catch (...) {
            for (int made = 0; made < index; ++made)
                mpv_terminate_destroy(cores[made].mpv);
            throw;
        }
    }
    const QString logPath = qEnvironmentVariable("ZERUD_LOG");
    if (!logPath.isEmpty()) {
        debugLog = std::make_unique<QFile>(logPath);
        if (!debugLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            debugLog.reset();
    }
    for (Core &core : cores)
        mpv_set_wakeup_callback(core.mpv, &MpvEngine::wakeUp, &core);
}

void MpvEngine::createCore(Core &core) {
    core.mpv = mpv_create();
    if (!core.mpv)
        throw ControlError(mpv_error_string(MPV_ERROR_NOMEM));
    try {
        applyOptions(core.mpv);
        const int error = mpv_initialize(core.mpv);
        if (error < 0)
            throw ControlError(mpv_error_string(error));
    } catch (...) {
        mpv_terminate_destroy(core.mpv);
        throw;
    }
    // The player words its failures from what the engine says about them, such as the HTTP
    // status or the socket error, which libmpv only passes on at its verbose level.
    mpv_request_log_messages(core.mpv, "v");
    for (const auto &[name, format] : observedProperties)
        mpv_observe_property(core.mpv, 0, name, format);
    mpv_observe_property(core.mpv, audioOutputObserver, "current-ao", MPV_FORMAT_STRING);
}

MpvEngine::~MpvEngine() {
    // After this returns libmpv runs no wake-up of ours any more; calls already queued
    // for this object are discarded by Qt when it goes.
    std::array<mpv_handle *, CoreCount> handles{};
    for (Core &core : cores) {
        mpv_set_wakeup_callback(core.mpv, nullptr, nullptr);
        handles[core.index] = core.mpv;
    }
    destroyWithoutHanging(handles);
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
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto &property = *static_cast<mpv_event_property *>(raw.data);
        if (raw.reply_userdata == audioOutputObserver)
            return keepAudioOutput(core, valueOf(property).toString());
        event.type = EngineEvent::Type::Property;
        event.name = property.name;
        event.value = valueOf(property);
        core.properties.insert(event.name, event.value);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE:
        return deliverLog(core, *static_cast<mpv_event_log_message *>(raw.data));
    default:
        return;
    }
    if (const int error = errorOf(raw); error < 0) {
        event.failure = failureOf(error);
        event.failureText = QString::fromUtf8(mpv_error_string(error));
    }
    const bool frequent = event.name == "time-pos" || event.name == "demuxer-cache-state";
    if (debugLog && !(event.type == EngineEvent::Type::Property && frequent))
        note(core, eventLine(event));
    trackRest(core, event);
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
    if (!debugLog && !(onEvent && explainsFailures(message.prefix)))
        return;
    EngineEvent event;
    event.type = EngineEvent::Type::Log;
    event.text = QStringLiteral("%1: %2").arg(QString::fromUtf8(message.prefix),
                                              QString::fromUtf8(message.text).trimmed());
    note(core, eventLine(event));
    // Heard from every core: ffmpeg passes its lines on to the core made first, whichever
    // core's stream they are about, and the lines of an open that failed may come after
    // the next open began.
    if (explainsFailures(message.prefix))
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
    for (auto property = core.properties.cbegin(); property != core.properties.cend(); ++property) {
        const auto heard = heardProperties.constFind(property.key());
        if (heard != heardProperties.cend() && *heard == property.value())
            continue;
        EngineEvent event;
        event.type = EngineEvent::Type::Property;
        event.name = property.key();
        event.value = property.value();
        hear(event);
    }
}

void MpvEngine::hear(const EngineEvent &event) {
    if (event.type == EngineEvent::Type::Property)
        heardProperties.insert(event.name, event.value);
    if (onEvent)
        onEvent(event);
}

// One line per step, stamped with the wall clock in milliseconds, so that a benchmark can
// line the player's steps up with its own clicks and with the server's log.
void MpvEngine::note(const Core &core, const QString &line) {
    if (!debugLog)
        return;
    const QByteArray stamped = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + " [" +
                               QByteArray::number(quintptr(this) & 0xffff, 16) + '/' +
                               QByteArray::number(core.index) + "] " + line.toUtf8() + '\n';
    debugLog->write(stamped);
}

// The address opens on the core at rest at once; the core that played lets go of its stream
// meanwhile, and its last picture stays on screen until the new one comes.
Outcome MpvEngine::load(const QByteArray &address, const player::FileOptions &options,
                        quint64 tag) {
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
    note(resting, QStringLiteral("load tag=%1 %2").arg(tag).arg(QString::fromLatin1(address)));
    const Outcome queued = outcome(mpv_command_node_async(resting.mpv, tag, &command));
    if (!queued.ok)
        return queued;
    stopCore(cores[current]);
    current = resting.index;
    resting.lastLoadTag = tag;
    resting.replyAwaited = tag != 0;
    resting.lastEntry = NoEntry;
    // Usually the core has long let go of what it played, and its first frame may show as
    // soon as it comes, without waiting for this thread to hear that the file started.
    const bool followAtOnce = resting.atRest || tag == 0;
    resting.atRest = false;
    resting.pictureHeld = !followAtOnce;
    emit pictureSourceChanged(followAtOnce ? current : NoCore, true);
    return queued;
}

Outcome MpvEngine::stopCore(const Core &core) {
    const char *stop[] = {"stop", nullptr};
    return outcome(mpv_command_async(core.mpv, 0, stop));
}

// The picture stays until the core reports the end: a stop followed at once by the next
// address, as a channel switch may do, leaves it on screen until the next picture.
Outcome MpvEngine::stop() {
    note(cores[current], QStringLiteral("stop"));
    return stopCore(cores[current]);
}

// A setting holds for both cores, so that the next address opens as it would have on one;
// what holds for the file in play only goes to the core that plays it.
Outcome MpvEngine::setProperty(const char *name, const QVariant &value) {
    const bool forFileInPlay = qstrncmp(name, "file-local-options/", 19) == 0;
    Outcome result;
    for (const Core &core : cores) {
        if (forFileInPlay && core.index != current)
            continue;
        const Outcome one = setPropertyOn(core.mpv, name, value);
        if (core.index == current)
            result = one;
    }
    return result;
}

Outcome MpvEngine::seek(double seconds, bool relative) {
    const QByteArray target = QByteArray::number(seconds, 'f', 3);
    const char *command[] = {"seek", target.constData(), relative ? "relative" : "absolute",
                             nullptr};
    return outcome(mpv_command_async(cores[current].mpv, 0, command));
}
