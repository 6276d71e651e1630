#include "mediaplayer.h"

#include "player/core/medianame.h"
#include "player/core/playercore.h"
#include "player/core/sleeptimer.h"
#include "player/core/streamlist.h"
#include "player/core/timeshift.h"
#include "player/mpv/mpvengine.h"
#include "player/widget/fullscreenbar.h"
#include "player/widget/fullscreenidle.h"
#include "player/widget/playerbar.h"
#include "player/widget/playerfullscreen.h"
#include "player/widget/playerinput.h"
#include "player/widget/playernotice.h"
#include "player/widget/playervideo.h"
#include "player/widget/soundfocus.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

// Outlives nothing: a control used after its player went only raises ControlError.
class MpvControls : public PlayerControls {
public:
    explicit MpvControls(MediaPlayer *player) : player(player) {}
    void play() override;
    void stop() override;

private:
    player::PlayerCore &core();

    QPointer<MediaPlayer> player;
};

// The player's parts: the engine and the rules that drive it, the video it draws into, the
// bar, the full-screen switch and the user's input. The public MediaPlayer only forwards.
struct MediaPlayer::Impl : QObject {
    explicit Impl(MediaPlayer *q);

    void buildUi();
    void connectBar();
    void buildHelpers();
    PlayerInput::Actions inputActions();
    void show(const player::Shown &shown);
    void announce(const QString &words);
    void showWhatPlays();
    void showCaption();
    bool holdsMedia() const;
    void duck(bool on);
    void applyMute() { engine.setMuted(mute || ducked); }
    // The viewer's volume, faded as the sleep timer runs out.
    void applyVolume() { engine.setVolume(volume * sleep.loudness()); }
    QString statusWords(const QString &text) const;
    void sleepAfter(int minutes);
    void fallAsleep();
    void updateBarVisibility();
    bool barIsInUse() const;
    void showProgress();
    void changeVolume(int step) { q->setVolume(volume + step); }
    void toggleMute() { q->setMute(!mute); }
    void toggleFullScreen() { enterOrLeave(!fullScreen.isOn()); }
    bool enterOrLeave(bool on);
    void applyUiMode();
    void applyBalance();
    void applyPlayCount();

    MediaPlayer *q;
    MpvEngine engine; // a child of the player, for observers such as tests
    StreamListReader streamLists;
    player::PlayerCore core;
    PlayerVideo *video = nullptr;
    PlayerBar *bar = nullptr;
    PlayerInput *input = nullptr;
    SoundFocus *sound = nullptr;
    FullScreenIdle *idle = nullptr;
    FullScreenBar *barOver = nullptr;
    PlayerNotice *notice = nullptr;
    FullScreenSwitcher fullScreen;
    player::SleepTimer sleep;
    int sleepMinutes = 0; // as chosen in the menu; 0 when off
    QString givenCaption;
    QString idleHint;
    QTimer announcement; // what a viewer chose shows a moment in place of the status

    int volume = 50;
    bool mute = false;                      // the user's own
    bool ducked = false;                    // held back for the other player in view
    bool seekable = false;                  // as last told
    std::optional<player::State> lastState; // as last told to observers
    QString lastStatus;
    double rate = 1;
    int balance = 0;
    int playCount = 1;
    QString uiMode = QStringLiteral("full");
    bool stretchToFit = false;
    bool windowlessVideo = false;
    bool errorDialogs = false;
};

player::PlayerCore &MpvControls::core() {
    if (!player)
        throw ControlError(mpv_error_string(MPV_ERROR_UNINITIALIZED));
    return player->d->core;
}

namespace {
void raiseOnFailure(const player::Outcome &outcome) {
    if (!outcome.ok)
        throw ControlError(outcome.error.toStdString());
}
} // namespace

void MpvControls::play() {
    raiseOnFailure(core().play());
}

void MpvControls::stop() {
    raiseOnFailure(core().stop());
}

namespace {
// The time-shift window may be set for a run (a machine short of memory, a measurement).
player::Limits playerLimits() {
    player::Limits limits;
    if (const auto shift = player::shiftLimitsFrom(qEnvironmentVariable("ZERUD_TIME_SHIFT")))
        limits.shift = *shift;
    return limits;
}
} // namespace

MediaPlayer::Impl::Impl(MediaPlayer *q)
    : q(q), engine(q), core(engine, streamLists, playerLimits(), this), fullScreen(q) {
    connect(&core, &player::PlayerCore::shownChanged, this, &Impl::show);
    connect(&core, &player::PlayerCore::progressChanged, this, &Impl::showProgress);
    connect(&core, &player::PlayerCore::trackChosen, this, &Impl::announce);
    connect(&core, &player::PlayerCore::trackChosen, q, &MediaPlayer::tracksChosen);
    connect(&core, &player::PlayerCore::tracksChanged, this, &Impl::showWhatPlays);
    announcement.setSingleShot(true);
    announcement.setInterval(3000);
    connect(&announcement, &QTimer::timeout, this, [this] { show(core.shown()); });
    connect(&sleep, &player::SleepTimer::loudnessChanged, this, &Impl::applyVolume);
    connect(&sleep, &player::SleepTimer::ended, this, &Impl::fallAsleep);
    connect(&sleep, &player::SleepTimer::leftTextChanged, this, [this] {
        if (!announcement.isActive())
            bar->showStatus(statusWords(core.shown().text), false);
    });
    buildUi();
    applyVolume();
    bar->showVolume(volume);
}

void MediaPlayer::Impl::buildUi() {
    video = new PlayerVideo(MpvEngine::CoreCount, q);
    connect(
        &engine, &MpvEngine::coreMade, video,
        [this](int core) { video->addCore(core, engine.handle(core)); }, Qt::DirectConnection);
    connect(&engine, &MpvEngine::pictureSourceChanged, video, &PlayerVideo::showPictureOf);
    fullScreen.setHoldDrawing(
        [this] { return video ? QList<QWindow *>{video->holdPicture()} : QList<QWindow *>{}; },
        [this] {
            if (video)
                video->resumePicture();
        });
    bar = new PlayerBar(q);
    auto *column = new QVBoxLayout(q);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(video, 1);
    column->addWidget(bar);
    barOver = new FullScreenBar(q, column, bar, [this](const QImage &image, QRect place) {
        if (video) // gone first as the player goes
            video->showOver(image, QRect(video->mapFrom(q, place.topLeft()), place.size()));
    });
    // A click on the picture gives it the focus; Tab goes to the bar's controls, which show it.
    q->setFocusPolicy(Qt::ClickFocus);
    q->setMinimumSize(160, 120);
    connectBar();
    buildHelpers();
    // Opening before the video has somewhere to draw would make the engine drop the track.
    connect(
        video, &PlayerVideo::firstSettled, this,
        [this] {
            core.setCanOpen(true);
            showWhatPlays();
        },
        Qt::QueuedConnection);
    // The engine also drops it while the GL context is recreated: select it again.
    connect(video, &PlayerVideo::renderContextCreated, this, [this] {
        if (core.shown().state != State::Idle)
            engine.showVideo();
    });
}

void MediaPlayer::Impl::connectBar() {
    connect(bar, &PlayerBar::playPauseClicked, this, [this] { core.togglePause(); });
    connect(bar, &PlayerBar::stopClicked, this, [this] { core.stop(); });
    connect(bar, &PlayerBar::muteClicked, this, &Impl::toggleMute);
    connect(bar, &PlayerBar::fullScreenClicked, this, &Impl::toggleFullScreen);
    connect(bar, &PlayerBar::volumeChosen, q, &MediaPlayer::setVolume);
    connect(bar, &PlayerBar::seekChosen, this,
            [this](double seconds) { core.seek(seconds, false); });
    connect(bar, &PlayerBar::liveClicked, this, [this] { core.goLive(); });
}

void MediaPlayer::Impl::buildHelpers() {
    input = new PlayerInput(q, video, inputActions());
    sound = new SoundFocus(
        q, [this] { return holdsMedia(); }, [this](bool on) { duck(on); });
    notice = new PlayerNotice(q);
    idle = new FullScreenIdle(
        q, [this](bool) { updateBarVisibility(); }, [this] { return !barIsInUse(); });
    // They call into the parts above: they go with them, not later with the widget.
    for (QObject *helper : {static_cast<QObject *>(input), static_cast<QObject *>(sound),
                            static_cast<QObject *>(idle), static_cast<QObject *>(barOver)})
        helper->setParent(this);
}

// What the user's hands ask for never raises: a failure shows in the status line.
PlayerInput::Actions MediaPlayer::Impl::inputActions() {
    PlayerInput::Actions actions;
    actions.togglePause = [this] { core.togglePause(); };
    actions.stop = [this] { core.stop(); };
    actions.toggleMute = [this] { toggleMute(); };
    actions.toggleFullScreen = [this] { toggleFullScreen(); };
    actions.leaveFullScreen = [this] { enterOrLeave(false); };
    actions.changeVolume = [this](int step) { changeVolume(step); };
    actions.seekBy = [this](double seconds) { core.seek(seconds, true); };
    actions.goLive = [this] { core.goLive(); };
    actions.isBehindLive = [this] { return core.behindLive() > 0; };
    actions.isFullScreen = [this] { return fullScreen.isOn(); };
    actions.isMuted = [this] { return mute; };
    actions.canPause = [this] { return player::canPause(core.shown().state); };
    actions.tracks = [this](player::Track::Kind kind) { return core.tracks(kind); };
    actions.chooseTrack = [this](player::Track::Kind kind, qint64 id) {
        core.chooseTrack(kind, id);
    };
    actions.nextTrack = [this](player::Track::Kind kind) { core.nextTrack(kind); };
    actions.toggleSubtitles = [this] { core.toggleSubtitles(); };
    actions.isLevelling = [this] { return core.isLevellingOn(); };
    actions.toggleLevelling = [this] { q->setEvenLoudness(!core.isLevellingOn()); };
    actions.isHardwareDecoding = [this] { return core.isHardwareDecodingOn(); };
    actions.toggleHardwareDecoding = [this] {
        core.setHardwareDecodingOn(!core.isHardwareDecodingOn());
    };
    actions.sleepAfter = [this](int minutes) { sleepAfter(minutes); };
    actions.sleepMinutes = [this] { return sleep.isOn() ? sleepMinutes : 0; };
    return actions;
}

void MediaPlayer::Impl::show(const player::Shown &shown) {
    announcement.stop();
    showWhatPlays(); // the title may have changed
    // Spoken: every new state, failure or title; not each new percent while buffering.
    const bool spoken = shown.state != lastState || shown.state != State::Buffering;
    bar->showStatus(statusWords(shown.text), spoken);
    bar->showPlaying(player::canPause(shown.state));
    sound->reconsider();
    if (shown.text != lastStatus)
        emit q->statusChanged(lastStatus = shown.text);
    if (shown.state != lastState)
        emit q->stateChanged(*(lastState = shown.state));
}

// A radio's names come from outside, as a film's do: shown as safely as in the status line.
void MediaPlayer::Impl::showWhatPlays() {
    // Once the picture has its native window: hidden before, it would never get one.
    if (!idleHint.isEmpty() && core.shown().state == State::Idle && video->isSettled())
        video->showNote(idleHint);
    else if (core.isSoundOnly())
        video->showSoundOnly(player::shownSafely(q->caption()),
                             player::shownSafely(core.nowPlaying()));
    else
        video->showPicture();
}

void MediaPlayer::Impl::announce(const QString &words) {
    bar->showStatus(player::statusLine(q->caption(), words), true);
    emit q->statusChanged(lastStatus = words);
    announcement.start();
}

// The status line: what plays and how, and the time left to sleep, when it runs.
QString MediaPlayer::Impl::statusWords(const QString &text) const {
    const QString line = player::statusLine(q->caption(), text);
    if (!sleep.isOn())
        return line;
    const QString left = MediaPlayer::tr("Sleep %1").arg(sleep.leftText());
    return line.isEmpty() ? left : line + QStringLiteral(" · ") + left;
}

void MediaPlayer::Impl::sleepAfter(int minutes) {
    sleepMinutes = minutes;
    if (minutes > 0)
        sleep.start(std::chrono::minutes(minutes));
    else
        sleep.cancel();
    bar->showStatus(statusWords(core.shown().text), true);
}

// The sound has faded out: the player stops, and plays at the viewer's volume next time.
void MediaPlayer::Impl::fallAsleep() {
    sleepMinutes = 0;
    core.stop();
    applyVolume();
    bar->showStatus(statusWords(core.shown().text), true);
}

void MediaPlayer::Impl::showCaption() {
    showWhatPlays();
    bar->showStatus(statusWords(core.shown().text), true);
    emit q->captionChanged(q->caption());
}

// A paused film still holds the speakers: pausing it must not bring back the other tab's sound.
bool MediaPlayer::Impl::holdsMedia() const {
    return player::holdsMedia(core.shown().state);
}

void MediaPlayer::Impl::duck(bool on) {
    ducked = on;
    applyMute();
}

void MediaPlayer::Impl::showProgress() {
    if (core.isSeekable() != seekable) {
        seekable = core.isSeekable();
        emit q->seekableChanged(seekable);
    }
    if (core.hasLiveWindow())
        bar->showLiveWindow(core.position(), core.duration(), core.behindLive(),
                            core.toldBehindLive());
    else
        bar->showPosition(core.position(), core.duration(), core.isSeekable());
}

bool MediaPlayer::Impl::enterOrLeave(bool on) {
    if (on == fullScreen.isOn())
        return true;
    if (on && !q->isVisible())
        return false;
    // The bar leaves the player's column before the player's first picture in full screen, and
    // goes back before the player is back in the window.
    barOver->setOver(on);
    on ? fullScreen.enter() : fullScreen.leave();
    bar->showFullScreen(on);
    idle->setActive(on);
    return true;
}

void MediaPlayer::Impl::applyUiMode() {
    updateBarVisibility();
}

void MediaPlayer::Impl::updateBarVisibility() {
    const QString mode = uiMode.toLower();
    const bool wanted = mode != QLatin1String("none") && mode != QLatin1String("invisible");
    bar->setVisible(wanted && !idle->isResting());
    barOver->refresh();
}

// The pointer on the bar, or the keyboard in it: hiding the bar would take the focus away.
bool MediaPlayer::Impl::barIsInUse() const {
    const QWidget *focused = q->window()->focusWidget();
    return bar->underMouse() || (focused && bar->isAncestorOf(focused));
}

void MediaPlayer::Impl::applyBalance() {
    engine.setBalance(balance / 100.0);
}

void MediaPlayer::Impl::applyPlayCount() {
    engine.setRepeats(playCount - 1);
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

std::pair<qint64, qint64> MediaPlayer::chosenTracks(const QString &address) const {
    return d->core.chosenTracks(address);
}

void MediaPlayer::setChosenTracks(const QString &address, qint64 audio, qint64 subtitle) {
    d->core.restoreTracks(address, audio, subtitle);
}

void MediaPlayer::sleepAfter(std::chrono::milliseconds after) {
    d->sleepMinutes = 0;
    d->sleep.start(after);
    d->bar->showStatus(d->statusWords(d->core.shown().text), true);
}

bool MediaPlayer::sleeps() const {
    return d->sleep.isOn();
}

void MediaPlayer::setIdleHint(const QString &text) {
    d->idleHint = text;
    d->showWhatPlays();
}

QString MediaPlayer::idleHint() const {
    return d->idleHint;
}

void MediaPlayer::showNotice(const QString &text) {
    d->notice->show(text);
}

QString MediaPlayer::notice() const {
    return d->notice->shown();
}

bool MediaPlayer::canSeek() const {
    return d->core.isSeekable();
}

double MediaPlayer::position() const {
    return d->core.position();
}

// A step within a live window lands at once where the window lets it; a film's goes to the
// engine, which keeps it within the film.
double MediaPlayer::seekTo(double seconds) {
    const double landsAt = std::clamp(seconds, 0.0, std::max(0.0, d->core.duration()));
    d->core.seek(seconds, false);
    return d->core.hasLiveWindow() ? d->core.position() : landsAt;
}

// Within a live window a step on at live stays there: nothing lies ahead.
double MediaPlayer::seekBy(double seconds) {
    if (!d->core.hasLiveWindow())
        return seekTo(d->core.position() + seconds);
    d->core.seek(seconds, true);
    return d->core.position();
}

void MediaPlayer::pause() {
    if (player::canPause(state()))
        d->core.togglePause();
}

QString MediaPlayer::URL() const {
    return d->core.address();
}

void MediaPlayer::setURL(const QString &url) {
    const player::Outcome outcome = d->core.setAddress(url);
    d->givenCaption.clear();
    d->showCaption();
    raiseOnFailure(outcome);
}

QString MediaPlayer::caption() const {
    return d->givenCaption.isEmpty() ? player::readableName(d->core.address()) : d->givenCaption;
}

void MediaPlayer::setCaption(const QString &caption) {
    d->givenCaption = caption.trimmed();
    d->showCaption();
}

bool MediaPlayer::isDucked() const {
    return d->ducked;
}

bool MediaPlayer::fullScreen() const {
    return d->fullScreen.isOn();
}

void MediaPlayer::setFullScreen(bool on) {
    if (!d->enterOrLeave(on))
        throw ControlError(mpv_error_string(MPV_ERROR_UNSUPPORTED));
}

QString MediaPlayer::statusText() const {
    return d->core.shown().text;
}

MediaPlayer::State MediaPlayer::state() const {
    return d->core.shown().state;
}

bool MediaPlayer::autoStart() const {
    return d->core.autoStart();
}

void MediaPlayer::setAutoStart(bool on) {
    d->core.setAutoStart(on);
}

int MediaPlayer::volume() const {
    return d->volume;
}

void MediaPlayer::setVolume(int volume) {
    d->volume = qBound(0, volume, 100);
    d->bar->showVolume(d->volume);
    d->applyVolume();
    emit volumeChanged(d->volume);
}

bool MediaPlayer::mute() const {
    return d->mute;
}

void MediaPlayer::setMute(bool on) {
    d->mute = on;
    d->bar->showMuted(on);
    d->applyMute();
    emit muteChanged(on);
}

bool MediaPlayer::evenLoudness() const {
    return d->core.isLevellingOn();
}

void MediaPlayer::setEvenLoudness(bool on) {
    d->core.setLevellingOn(on);
    emit evenLoudnessChanged(on);
}

double MediaPlayer::rate() const {
    return d->rate;
}

void MediaPlayer::setRate(double rate) {
    d->rate = qBound(0.01, rate, 100.0);
    d->engine.setSpeed(d->rate);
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
    d->engine.setStretched(on);
}

bool MediaPlayer::windowlessVideo() const {
    return d->windowlessVideo;
}

void MediaPlayer::setWindowlessVideo(bool on) {
    d->windowlessVideo = on; // the video is always drawn inside our own widget
}

bool MediaPlayer::enableContextMenu() const {
    return d->input->contextMenuEnabled();
}

void MediaPlayer::setEnableContextMenu(bool on) {
    d->input->setContextMenuEnabled(on);
}

bool MediaPlayer::errorDialogs() const {
    return d->errorDialogs;
}

void MediaPlayer::setErrorDialogs(bool on) {
    d->errorDialogs = on; // errors always go to the status line, never to a dialog
}

bool MediaPlayer::hardwareDecoding() const {
    return d->core.isHardwareDecodingOn();
}

void MediaPlayer::setHardwareDecoding(bool on) {
    d->core.setHardwareDecodingOn(on);
}
