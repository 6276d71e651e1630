#include "mpvengine.h"

#include "controlerror.h"

#include <QMetaObject>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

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
    {"resume-playback", "no", false},
    {"save-position-on-quit", "no", false},
    {"audio-file-auto", "no", false},
    {"sub-auto", "no", false},
    {"cover-art-auto", "no", false},
    {"audio-fallback-to-null", "yes", true},
    {"audio-client-name", "ZERUD", false},
    {"network-timeout", "10", true},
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

void applyOptions(mpv_handle *mpv) {
    for (const EngineOption &option : engineOptions) {
        const int error = mpv_set_option_string(mpv, option.name, option.value);
        if (error < 0 && option.required)
            throw ControlError(mpv_error_string(error));
    }
}

// Stopping cancels any network read in progress, so terminating is normally quick. A core
// that still does not finish is left to its worker thread rather than holding up the GUI.
void destroyWithoutHanging(mpv_handle *mpv) {
    const char *stop[] = {"stop", nullptr};
    mpv_command_async(mpv, 0, stop);
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread([mpv, finished = std::move(finished)]() mutable {
        mpv_terminate_destroy(mpv);
        finished.set_value();
    }).detach();
    done.wait_for(std::chrono::seconds(2));
}
} // namespace

MpvEngine::MpvEngine(QObject *parent) : QObject(parent), mpv(mpv_create()) {
    if (!mpv)
        throw ControlError(mpv_error_string(MPV_ERROR_NOMEM));
    try {
        applyOptions(mpv);
        const int error = mpv_initialize(mpv);
        if (error < 0)
            throw ControlError(mpv_error_string(error));
    } catch (...) {
        mpv_terminate_destroy(mpv);
        throw;
    }
    mpv_set_wakeup_callback(mpv, &MpvEngine::wakeUp, this);
}

MpvEngine::~MpvEngine() {
    // After this returns libmpv runs no wake-up of ours any more; calls already queued
    // for this object are discarded by Qt when it goes.
    mpv_set_wakeup_callback(mpv, nullptr, nullptr);
    destroyWithoutHanging(mpv);
}

void MpvEngine::wakeUp(void *self) {
    QMetaObject::invokeMethod(
        static_cast<MpvEngine *>(self),
        [engine = static_cast<MpvEngine *>(self)] { engine->drainEvents(); }, Qt::QueuedConnection);
}

void MpvEngine::drainEvents() {
    for (;;) {
        mpv_event *event = mpv_wait_event(mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        if (onEvent)
            onEvent(*event);
    }
}

int MpvEngine::command(std::initializer_list<const char *> args, uint64_t reply) {
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    return mpv_command_async(mpv, reply, argv.data());
}

int MpvEngine::commandNode(mpv_node &command, uint64_t reply) {
    return mpv_command_node_async(mpv, reply, &command);
}

int MpvEngine::setFlag(const char *name, bool on) {
    int flag = on ? 1 : 0;
    return mpv_set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

int MpvEngine::setDouble(const char *name, double value) {
    return mpv_set_property_async(mpv, 0, name, MPV_FORMAT_DOUBLE, &value);
}

int MpvEngine::setString(const char *name, const QString &value) {
    const QByteArray utf8 = value.toUtf8();
    const char *data = utf8.constData();
    return mpv_set_property_async(mpv, 0, name, MPV_FORMAT_STRING, &data);
}

void MpvEngine::observe(const char *name, mpv_format format) {
    mpv_observe_property(mpv, 0, name, format);
}

QString MpvEngine::errorText(int error) {
    return QString::fromUtf8(mpv_error_string(error));
}
