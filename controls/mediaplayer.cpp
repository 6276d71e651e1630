#include "mediaplayer.h"

#include "mpvengine.h"
#include "playerbar.h"
#include "playerfullscreen.h"
#include "playermetafile.h"
#include "playerurl.h"
#include "playervideo.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <array>

namespace {
// Reply tags of our own loadfile requests; other requests carry 0.
constexpr uint64_t loadReplyBase = uint64_t(1) << 40;
// A loadfile whose reply named no entry: take the next file that starts.
constexpr int64_t acceptNextStart = -2;
constexpr int64_t noEntry = -1;
constexpr int volumeStep = 5;
// network-timeout ends a silent server after 10 s; this catches the rest. A server whose
// answer is not media at all can look like an endless stream to the demuxer, and the
// reconnect options make a server that keeps closing the connection look alive.
constexpr int openLimitMs = 25000;
// A live stream refills its cache within the half second it waits for; one still waiting
// after this long is either cut off or, more often, stuck: see resumeStuckLiveStream().
constexpr int liveBufferingLimitMs = 3000;
// A metafile may name another; a chain longer than this is going nowhere.
constexpr int maxMetafileDepth = 3;

mpv_node stringNode(const char *text) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char *>(text);
    return node;
}

int64_t entryIdOf(const mpv_node *result) {
    if (!result || result->format != MPV_FORMAT_NODE_MAP)
        return acceptNextStart;
    const mpv_node_list *map = result->u.list;
    for (int i = 0; i < map->num; ++i)
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 &&
            map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    return acceptNextStart;
}
} // namespace

// Outlives nothing: a control used after its player went only raises ControlError.
class MpvControls : public PlayerControls {
public:
    explicit MpvControls(MediaPlayer *player) : player(player) {}
    void play() override;
    void stop() override;

private:
    MediaPlayer::Impl &target();

    QPointer<MediaPlayer> player;
};

struct MediaPlayer::Impl : QObject {
    explicit Impl(MediaPlayer *q);

    // transport
    void play();
    void stop();
    void togglePause();
    void putURL(const QString &text);
    void openNow();
    void load(const QByteArray &address);
    bool tryAnotherSource(int error);
    bool loadNextReference();
    void dropMetafile();
    void onMetafileRead(const QList<QUrl> &references);
    void openWhenVideoIsReady();
    void openDeferred(quint64 serial);
    void stopEngine();
    void refuse(const QString &text);
    void giveUpOpening();
    void resumeStuckLiveStream();

    // engine events
    void onEvent(const mpv_event &event);
    void onReply(const mpv_event &event);
    void onStartFile(const mpv_event_start_file &start);
    void onEndFile(const mpv_event_end_file &end);
    void onPlaybackRestart();
    void onProperty(const mpv_event_property &property);
    void tuneForLiveStream();
    void followPlayback();
    void setState(State next, const QString &text);

    // user interface
    void buildUi();
    void connectBar();
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool handleKey(const QKeyEvent &key);
    void showContextMenu(const QPoint &globalPos);
    void toggleFullScreen();
    void setFullScreen(bool on);
    void applyUiMode();
    void applyBalance();
    void applyPlayCount();

    MediaPlayer *q;
    MpvEngine engine;
    PlayerVideo *video = nullptr;
    PlayerBar *bar = nullptr;
    FullScreenSwitcher fullScreen;
    QTimer openWatchdog;
    QTimer liveBufferingWatchdog;
    MetafileReader metafileReader;

    QString url;
    State state = State::Idle;
    QString status;
    bool pendingOpen = false;
    bool waitingForVideo = false;
    quint64 openSerial = 0;
    uint64_t loadReply = 0;
    uint64_t loadSerial = 0;
    QByteArray loadedAddress;
    QList<QUrl> otherReferences; // what the metafile in play names after the current one
    int metafileDepth = 0;
    int64_t currentEntry = noEntry;
    bool started = false;
    bool live = false;
    bool paused = false;
    bool pausedForCache = false;
    int cachePercent = 0;
    bool seekable = false;
    double duration = 0;
    double position = 0;

    bool autoStart = true;
    int volume = 50;
    bool mute = false;
    double rate = 1;
    int balance = 0;
    int playCount = 1;
    QString uiMode = QStringLiteral("full");
    bool stretchToFit = false;
    bool windowlessVideo = false;
    bool enableContextMenu = true;
    bool errorDialogs = false;
};

MediaPlayer::Impl &MpvControls::target() {
    if (!player)
        throw ControlError(mpv_error_string(MPV_ERROR_UNINITIALIZED));
    return *player->d;
}

void MpvControls::play() {
    target().play();
}

void MpvControls::stop() {
    target().stop();
}

MediaPlayer::Impl::Impl(MediaPlayer *q) : q(q), fullScreen(q) {
    static constexpr std::array<std::pair<const char *, mpv_format>, 8> watched{{
        {"pause", MPV_FORMAT_FLAG},
        {"paused-for-cache", MPV_FORMAT_FLAG},
        {"cache-buffering-state", MPV_FORMAT_INT64},
        {"seekable", MPV_FORMAT_FLAG},
        {"duration", MPV_FORMAT_DOUBLE},
        {"time-pos", MPV_FORMAT_DOUBLE},
        {"volume", MPV_FORMAT_DOUBLE},
        {"mute", MPV_FORMAT_FLAG},
    }};
    for (const auto &[name, format] : watched)
        engine.observe(name, format);
    engine.setEventHandler([this](const mpv_event &event) { onEvent(event); });
    openWatchdog.setSingleShot(true);
    openWatchdog.setInterval(openLimitMs);
    connect(&openWatchdog, &QTimer::timeout, this, &Impl::giveUpOpening);
    liveBufferingWatchdog.setSingleShot(true);
    liveBufferingWatchdog.setInterval(liveBufferingLimitMs);
    connect(&liveBufferingWatchdog, &QTimer::timeout, this, &Impl::resumeStuckLiveStream);
    connect(&metafileReader, &MetafileReader::done, this, &Impl::onMetafileRead);
    buildUi();
    engine.setDouble("volume", volume);
    bar->showVolume(volume);
}

// ---- transport -------------------------------------------------------------------------

void MediaPlayer::Impl::play() {
    if (pendingOpen)
        return openNow(); // the open the URL put deferred happens here, once
    if (url.isEmpty())
        return;
    switch (state) {
    case State::Paused:
        engine.setFlag("pause", false);
        return;
    case State::Opening:
    case State::Buffering:
    case State::Playing:
        return;
    default:
        openNow();
    }
}

void MediaPlayer::Impl::stop() {
    pendingOpen = false;
    stopEngine();
    if (state != State::Idle)
        setState(State::Stopped, QStringLiteral("Stopped"));
}

void MediaPlayer::Impl::togglePause() {
    if (state == State::Playing || state == State::Buffering || state == State::Opening)
        engine.setFlag("pause", true);
    else
        play();
}

void MediaPlayer::Impl::stopEngine() {
    waitingForVideo = false;
    currentEntry = noEntry; // whatever the old entry still reports is of no interest
    loadReply = 0;
    started = false;
    live = false;
    dropMetafile();
    const int error = engine.command({"stop"});
    if (error < 0)
        throw ControlError(mpv_error_string(error));
}

void MediaPlayer::Impl::giveUpOpening() {
    if (state != State::Opening)
        return;
    stopEngine();
    setState(State::Error, MpvEngine::errorText(MPV_ERROR_LOADING_FAILED));
}

// The cache measures what it holds by timestamps. When a live stream's timestamps jump back
// (a server looping a recording, an encoder restart, a wrap-around) while playback waits for
// the cache, everything after the jump counts as nothing: the wait would never end, and the
// cache would grow without bound. Playing on without waiting for the cache, as low-latency
// live players do, reads past the jump; that stream keeps doing so until the next open.
void MediaPlayer::Impl::resumeStuckLiveStream() {
    if (state == State::Buffering && live)
        engine.setString("file-local-options/cache-pause", QStringLiteral("no"));
}

void MediaPlayer::Impl::refuse(const QString &text) {
    setState(State::Error, text);
    throw ControlError(text.toStdString());
}

// The URL put with automatic start only opens on the next turn of the event loop: a window
// that follows it with play() in the same turn gets one connection, not two.
void MediaPlayer::Impl::putURL(const QString &text) {
    url = text;
    pendingOpen = false;
    if (text.isEmpty()) {
        stopEngine();
        return setState(State::Idle, QString());
    }
    if (engineAddress(text).isEmpty()) {
        stopEngine();
        refuse(MpvEngine::errorText(MPV_ERROR_UNSUPPORTED));
    }
    if (!autoStart) {
        stopEngine();
        return setState(State::Stopped, QStringLiteral("Stopped"));
    }
    pendingOpen = true;
    const quint64 serial = ++openSerial;
    QTimer::singleShot(0, this, [this, serial] { openDeferred(serial); });
}

void MediaPlayer::Impl::openWhenVideoIsReady() {
    if (!waitingForVideo)
        return;
    try {
        openNow();
    } catch (const ControlError &) {
        // already shown in the status line
    }
}

void MediaPlayer::Impl::openDeferred(quint64 serial) {
    if (!pendingOpen || serial != openSerial)
        return;
    try {
        openNow();
    } catch (const ControlError &) {
        // already shown in the status line; nobody is there to catch it
    }
}

// Every address starts out treated as live: short stream analysis costs a film nothing worth
// noticing (its index tells the demuxer what it needs), while the default analysis spends
// about half a second of every live channel switch on packets that are already playable
// (measured with tests/player/bench_switch: 1.0 s down to 0.45 s). The reconnect options
// only act on a dropped connection. Once the stream is open, a seekable one with a known
// duration is a file and keeps mpv's normal caching; anything else is tuned as live in
// tuneForLiveStream(). The address alone cannot tell: films and channels come from the
// same host, and a catalogue may name either any way it likes.
void MediaPlayer::Impl::openNow() {
    pendingOpen = false;
    ++openSerial;
    dropMetafile(); // whatever happens next, the last address's metafile is of no interest
    if (!video->isSettled()) {
        // Never shown yet: opening now would make the engine drop the video track for want
        // of a render context. The first show opens it.
        waitingForVideo = true;
        return setState(State::Opening, QStringLiteral("Opening"));
    }
    waitingForVideo = false;
    const QByteArray address = engineAddress(url).toLatin1();
    if (address.isEmpty())
        refuse(MpvEngine::errorText(MPV_ERROR_UNSUPPORTED));
    load(address);
    openWatchdog.start();
}

void MediaPlayer::Impl::load(const QByteArray &address) {
    std::array<const char *, 2> optionKeys{"demuxer-lavf-analyzeduration", "stream-lavf-o"};
    std::array<mpv_node, 2> optionValues{
        stringNode("0.1"), stringNode("reconnect=1,reconnect_streamed=1,reconnect_delay_max=4")};
    mpv_node_list optionList{2, optionValues.data(), const_cast<char **>(optionKeys.data())};
    mpv_node options{};
    options.format = MPV_FORMAT_NODE_MAP;
    options.u.list = &optionList;

    std::array<const char *, 4> keys{"name", "url", "flags", "options"};
    std::array<mpv_node, 4> values{stringNode("loadfile"), stringNode(address.constData()),
                                   stringNode("replace"), options};
    mpv_node_list list{4, values.data(), const_cast<char **>(keys.data())};
    mpv_node command{};
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &list;

    engine.setFlag("pause", false);
    currentEntry = noEntry;
    started = false;
    live = false;
    pausedForCache = false;
    loadedAddress = address;
    loadReply = loadReplyBase + ++loadSerial;
    const int error = engine.commandNode(command, loadReply);
    if (error < 0)
        refuse(MpvEngine::errorText(error));
    setState(State::Opening, QStringLiteral("Opening"));
}

// What the engine could not read may be a metafile naming the real stream; and when a stream
// a metafile named fails, the next one it names is tried, as such lists are meant to be used.
bool MediaPlayer::Impl::tryAnotherSource(int error) {
    if (pendingOpen)
        return false; // another address is about to be opened anyway
    if (error == MPV_ERROR_UNKNOWN_FORMAT && metafileDepth < maxMetafileDepth) {
        ++metafileDepth;
        metafileReader.read(QUrl::fromEncoded(loadedAddress));
        return true;
    }
    return loadNextReference();
}

// A metafile comes from the server, not from the catalogue: its references pass the same
// address rule as any other address, so one cannot make the engine open a local file.
bool MediaPlayer::Impl::loadNextReference() {
    while (!otherReferences.isEmpty()) {
        const QString address = engineAddress(otherReferences.takeFirst().toString());
        if (!address.isEmpty()) {
            load(address.toLatin1());
            return true;
        }
    }
    return false;
}

void MediaPlayer::Impl::dropMetafile() {
    metafileReader.cancel();
    otherReferences.clear();
    metafileDepth = 0;
}

void MediaPlayer::Impl::onMetafileRead(const QList<QUrl> &references) {
    if (pendingOpen || state != State::Opening)
        return;
    otherReferences = references + otherReferences;
    try {
        if (!loadNextReference())
            setState(State::Error, MpvEngine::errorText(MPV_ERROR_UNKNOWN_FORMAT));
    } catch (const ControlError &) {
        // already shown in the status line
    }
}

// ---- engine events -----------------------------------------------------------------------

void MediaPlayer::Impl::onEvent(const mpv_event &event) {
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        return onReply(event);
    case MPV_EVENT_START_FILE:
        return onStartFile(*static_cast<mpv_event_start_file *>(event.data));
    case MPV_EVENT_END_FILE:
        return onEndFile(*static_cast<mpv_event_end_file *>(event.data));
    case MPV_EVENT_PLAYBACK_RESTART:
        return onPlaybackRestart();
    case MPV_EVENT_PROPERTY_CHANGE:
        return onProperty(*static_cast<mpv_event_property *>(event.data));
    default:
        return;
    }
}

void MediaPlayer::Impl::onReply(const mpv_event &event) {
    if (event.reply_userdata == 0 || event.reply_userdata != loadReply)
        return; // an older load, superseded
    loadReply = 0;
    if (event.error < 0)
        return setState(State::Error, MpvEngine::errorText(event.error));
    currentEntry = entryIdOf(&static_cast<mpv_event_command *>(event.data)->result);
}

void MediaPlayer::Impl::onStartFile(const mpv_event_start_file &start) {
    if (currentEntry == acceptNextStart)
        currentEntry = start.playlist_entry_id;
}

void MediaPlayer::Impl::onEndFile(const mpv_event_end_file &end) {
    if (end.playlist_entry_id != currentEntry)
        return;
    started = false;
    switch (end.reason) {
    case MPV_END_FILE_REASON_REDIRECT: // a playlist: follow it to its first entry
        currentEntry = end.playlist_insert_num_entries > 0 ? end.playlist_insert_id : noEntry;
        return;
    case MPV_END_FILE_REASON_EOF:
        currentEntry = noEntry;
        return setState(State::Ended, QStringLiteral("Ended"));
    case MPV_END_FILE_REASON_ERROR:
        currentEntry = noEntry;
        try {
            if (tryAnotherSource(end.error))
                return;
        } catch (const ControlError &) {
            return; // already shown in the status line
        }
        return setState(State::Error, MpvEngine::errorText(end.error));
    case MPV_END_FILE_REASON_STOP:
        currentEntry = noEntry;
        return setState(State::Stopped, QStringLiteral("Stopped"));
    default:
        return;
    }
}

void MediaPlayer::Impl::onPlaybackRestart() {
    if (currentEntry < 0)
        return;
    if (!started && !(seekable && duration > 0)) {
        live = true;
        tuneForLiveStream();
    }
    started = true;
    followPlayback();
}

// A live stream cannot be seeked back, so there is no point in keeping what was played; and
// after a dropped connection it should resume as soon as a little has arrived again.
void MediaPlayer::Impl::tuneForLiveStream() {
    engine.setString("file-local-options/demuxer-max-back-bytes", QStringLiteral("0"));
    engine.setString("file-local-options/cache-pause-wait", QStringLiteral("0.5"));
}

void MediaPlayer::Impl::onProperty(const mpv_event_property &property) {
    const QByteArray name(property.name);
    const bool known = property.format != MPV_FORMAT_NONE;
    const auto flag = [&] { return known && *static_cast<int *>(property.data) != 0; };
    const auto number = [&] { return known ? *static_cast<double *>(property.data) : 0.0; };
    if (name == "pause")
        paused = flag();
    else if (name == "paused-for-cache")
        pausedForCache = flag();
    else if (name == "cache-buffering-state")
        cachePercent = known ? int(*static_cast<int64_t *>(property.data)) : 0;
    else if (name == "seekable")
        seekable = flag();
    else if (name == "duration")
        duration = number();
    else if (name == "time-pos")
        position = number();
    else if (name == "volume" && known)
        bar->showVolume(volume = qRound(number()));
    else if (name == "mute" && known)
        bar->showMuted(mute = flag());
    bar->showPosition(position, duration, seekable);
    followPlayback();
}

// Keeps state() in step with what the engine does while a file is open.
void MediaPlayer::Impl::followPlayback() {
    const bool open = state == State::Opening || state == State::Buffering ||
                      state == State::Playing || state == State::Paused;
    if (!open || pendingOpen)
        return;
    if (paused)
        setState(State::Paused, QStringLiteral("Paused"));
    else if (pausedForCache)
        setState(State::Buffering, QStringLiteral("Buffering %1%").arg(cachePercent));
    else if (started)
        setState(State::Playing, QStringLiteral("Playing"));
    else
        setState(State::Opening, QStringLiteral("Opening"));
}

void MediaPlayer::Impl::setState(State next, const QString &text) {
    if (next == state && text == status)
        return;
    const bool changed = next != state;
    state = next;
    // The watchdog times one stay in Opening, not each sign of life while playing.
    if (next != State::Opening)
        openWatchdog.stop();
    else if (changed && !waitingForVideo)
        openWatchdog.start();
    if (next != State::Buffering)
        liveBufferingWatchdog.stop();
    else if (changed)
        liveBufferingWatchdog.start();
    status = text;
    bar->showStatus(text);
    bar->showPlaying(next == State::Playing || next == State::Buffering || next == State::Opening);
    if (changed)
        emit q->stateChanged(next);
}

// ---- user interface ----------------------------------------------------------------------

void MediaPlayer::Impl::buildUi() {
    video = new PlayerVideo(engine.handle(), q);
    bar = new PlayerBar(q);
    auto *column = new QVBoxLayout(q);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(video, 1);
    column->addWidget(bar);
    q->setFocusPolicy(Qt::StrongFocus);
    q->setMinimumSize(160, 120);
    q->installEventFilter(this);
    video->installEventFilter(this);
    connectBar();
    // The core drops the video track while it has nowhere to draw (a player shown only
    // after it started, or whose GL context was recreated); select it again.
    connect(video, &PlayerVideo::firstSettled, this, &Impl::openWhenVideoIsReady,
            Qt::QueuedConnection);
    connect(video, &PlayerVideo::renderContextCreated, this, [this] {
        if (state != State::Idle)
            engine.setString("vid", QStringLiteral("auto"));
    });
}

void MediaPlayer::Impl::connectBar() {
    const auto guarded = [this](void (Impl::*action)()) {
        return [this, action] {
            try {
                (this->*action)();
            } catch (const ControlError &) {
                // the status line already says what went wrong
            }
        };
    };
    connect(bar, &PlayerBar::playPauseClicked, this, guarded(&Impl::togglePause));
    connect(bar, &PlayerBar::stopClicked, this, guarded(&Impl::stop));
    connect(bar, &PlayerBar::muteClicked, this, [this] { q->setMute(!mute); });
    connect(bar, &PlayerBar::fullScreenClicked, this, guarded(&Impl::toggleFullScreen));
    connect(bar, &PlayerBar::volumeChosen, q, &MediaPlayer::setVolume);
    connect(bar, &PlayerBar::seekChosen, this, [this](double seconds) {
        engine.command({"seek", QByteArray::number(seconds).constData(), "absolute"});
    });
}

bool MediaPlayer::Impl::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return watched == q && handleKey(*static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonDblClick:
        if (watched != video)
            return false;
        toggleFullScreen();
        return true;
    case QEvent::Wheel:
        if (watched != video)
            return false;
        q->setVolume(volume + (static_cast<QWheelEvent *>(event)->angleDelta().y() > 0
                                   ? volumeStep
                                   : -volumeStep));
        return true;
    case QEvent::ContextMenu:
        if (watched != q || !enableContextMenu)
            return false;
        showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

bool MediaPlayer::Impl::handleKey(const QKeyEvent &key) {
    try {
        switch (key.key()) {
        case Qt::Key_Space:
            togglePause();
            return true;
        case Qt::Key_F:
            toggleFullScreen();
            return true;
        case Qt::Key_Escape:
            if (!fullScreen.isOn())
                return false;
            setFullScreen(false);
            return true;
        case Qt::Key_M:
            q->setMute(!mute);
            return true;
        default:
            return false;
        }
    } catch (const ControlError &) {
        return true; // shown in the status line
    }
}

void MediaPlayer::Impl::showContextMenu(const QPoint &globalPos) {
    auto *menu = new QMenu(q);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool running = state == State::Playing || state == State::Buffering;
    menu->addAction(running ? QObject::tr("Pause") : QObject::tr("Play"), this, [this] {
        try {
            togglePause();
        } catch (const ControlError &) {
        }
    });
    menu->addAction(QObject::tr("Stop"), this, [this] { stop(); });
    QAction *muteAction = menu->addAction(QObject::tr("Mute"), this, [this] { q->setMute(!mute); });
    muteAction->setCheckable(true);
    muteAction->setChecked(mute);
    QAction *full =
        menu->addAction(QObject::tr("Full screen"), this, [this] { toggleFullScreen(); });
    full->setCheckable(true);
    full->setChecked(fullScreen.isOn());
    menu->popup(globalPos);
}

void MediaPlayer::Impl::toggleFullScreen() {
    setFullScreen(!fullScreen.isOn());
}

void MediaPlayer::Impl::setFullScreen(bool on) {
    if (on == fullScreen.isOn())
        return;
    if (on && !q->isVisible())
        throw ControlError(mpv_error_string(MPV_ERROR_UNSUPPORTED));
    on ? fullScreen.enter() : fullScreen.leave();
    bar->showFullScreen(on);
}

void MediaPlayer::Impl::applyUiMode() {
    const QString mode = uiMode.toLower();
    bar->setVisible(mode != QLatin1String("none") && mode != QLatin1String("invisible"));
}

void MediaPlayer::Impl::applyBalance() {
    // mpv has no balance control of its own; ffmpeg's stereotools does it in the chain.
    const QString filter =
        balance == 0
            ? QString()
            : QStringLiteral("@balance:lavfi=[stereotools=balance_out=%1]").arg(balance / 100.0);
    engine.setString("af", filter);
}

void MediaPlayer::Impl::applyPlayCount() {
    engine.setString("loop-file",
                     playCount > 1 ? QString::number(playCount - 1) : QStringLiteral("no"));
}

// ---- MediaPlayer -------------------------------------------------------------------------

MediaPlayer::MediaPlayer(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>(this)) {
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

MediaPlayer::~MediaPlayer() {
    // The render context must go before the core does.
    delete d->video;
    d->video = nullptr;
}

std::unique_ptr<PlayerControls> MediaPlayer::controls() {
    return std::make_unique<MpvControls>(this);
}

QString MediaPlayer::URL() const {
    return d->url;
}

void MediaPlayer::setURL(const QString &url) {
    d->putURL(url);
}

bool MediaPlayer::fullScreen() const {
    return d->fullScreen.isOn();
}

void MediaPlayer::setFullScreen(bool on) {
    d->setFullScreen(on);
}

QString MediaPlayer::statusText() const {
    return d->status;
}

MediaPlayer::State MediaPlayer::state() const {
    return d->state;
}

bool MediaPlayer::autoStart() const {
    return d->autoStart;
}

void MediaPlayer::setAutoStart(bool on) {
    d->autoStart = on;
}

int MediaPlayer::volume() const {
    return d->volume;
}

void MediaPlayer::setVolume(int volume) {
    d->volume = qBound(0, volume, 100);
    d->bar->showVolume(d->volume);
    d->engine.setDouble("volume", d->volume);
}

bool MediaPlayer::mute() const {
    return d->mute;
}

void MediaPlayer::setMute(bool on) {
    d->mute = on;
    d->bar->showMuted(on);
    d->engine.setFlag("mute", on);
}

double MediaPlayer::rate() const {
    return d->rate;
}

void MediaPlayer::setRate(double rate) {
    d->rate = qBound(0.01, rate, 100.0);
    d->engine.setDouble("speed", d->rate);
}

int MediaPlayer::balance() const {
    return d->balance;
}

void MediaPlayer::setBalance(int balance) {
    d->balance = qBound(-100, balance, 100);
    d->applyBalance();
}

int MediaPlayer::playCount() const {
    return d->playCount;
}

void MediaPlayer::setPlayCount(int count) {
    d->playCount = qMax(1, count);
    d->applyPlayCount();
}

QString MediaPlayer::uiMode() const {
    return d->uiMode;
}

void MediaPlayer::setUiMode(const QString &mode) {
    d->uiMode = mode;
    d->applyUiMode();
}

bool MediaPlayer::stretchToFit() const {
    return d->stretchToFit;
}

void MediaPlayer::setStretchToFit(bool on) {
    d->stretchToFit = on;
    d->engine.setFlag("keepaspect", !on);
}

bool MediaPlayer::windowlessVideo() const {
    return d->windowlessVideo;
}

void MediaPlayer::setWindowlessVideo(bool on) {
    d->windowlessVideo = on; // the video is always drawn inside our own widget
}

bool MediaPlayer::enableContextMenu() const {
    return d->enableContextMenu;
}

void MediaPlayer::setEnableContextMenu(bool on) {
    d->enableContextMenu = on;
}

bool MediaPlayer::errorDialogs() const {
    return d->errorDialogs;
}

void MediaPlayer::setErrorDialogs(bool on) {
    d->errorDialogs = on; // errors always go to the status line, never to a dialog
}
