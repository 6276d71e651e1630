/*
 * Gives MediaPlayer a body that plays nothing: it keeps what it is told in Impl and hands the same
 * values back. URL, caption, full screen, notice, the fetching of controls, play and stop go
 * through standin::record before anything is stored, so a scripted failure leaves the old value in
 * place. The other settings are stored without a journal entry, and the volume, mute and loudness
 * setters also emit their change signals.
 */
#include "player/widget/mediaplayer.h"
#include "standins.h"

#include <QHash>
#include <QVariant>

struct MediaPlayer::Impl {
    QString url;
    QString caption;
    bool fullScreen = false;
    QString notice;
    QString idleHint;
    QHash<QString, std::pair<qint64, qint64>> tracks; // as chosenTracks tells them
    QVariantMap settings;
};

namespace {
class StandInControls : public PlayerControls {
public:
    explicit StandInControls(QString owner) : owner(std::move(owner)) {}
    void play() override { standin::record(owner, "play"); }
    void stop() override { standin::record(owner, "stop"); }

private:
    QString owner;
};
} // namespace

MediaPlayer::MediaPlayer(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>()) {
    // Click focus keeps the player in the focus chain but makes Tab pass it by, so a walk of the
    // live page goes from the last button to WB.
    setFocusPolicy(Qt::ClickFocus); // as the real player: its bar holds the Tab stops
}
// Defaulted here because unique_ptr needs Impl complete to delete it.
MediaPlayer::~MediaPlayer() = default;

std::unique_ptr<PlayerControls> MediaPlayer::controls() {
    // Each fetch is an entry of its own: with failOn("WM.controls", 1) the fetch for stop succeeds
    // and the one for play raises, after five journal entries.
    standin::record(objectName(), "controls");
    return std::make_unique<StandInControls>(objectName());
}

QString MediaPlayer::URL() const {
    return d->url;
}
void MediaPlayer::setURL(const QString &url) {
    standin::record(objectName(), "URL", url);
    d->url = url;
}
bool MediaPlayer::fullScreen() const {
    return d->fullScreen;
}
void MediaPlayer::setFullScreen(bool on) {
    standin::record(objectName(), "fullScreen", on ? "true" : "false");
    d->fullScreen = on;
}
QString MediaPlayer::caption() const {
    return d->caption;
}
void MediaPlayer::setCaption(const QString &caption) {
    standin::record(objectName(), "caption", caption);
    d->caption = caption;
}
void MediaPlayer::sleepAfter(std::chrono::milliseconds) {}
std::pair<qint64, qint64> MediaPlayer::chosenTracks(const QString &address) const {
    // An address with no choice gives {-1, -1}; value() does not insert it.
    return d->tracks.value(address, {-1, -1});
}
void MediaPlayer::setChosenTracks(const QString &address, qint64 audio, qint64 subtitle) {
    // Emits nothing: a test that wants the choice saved emits tracksChosen itself.
    d->tracks[address] = {audio, subtitle};
}
bool MediaPlayer::sleeps() const {
    return false;
}
void MediaPlayer::setIdleHint(const QString &text) {
    d->idleHint = text;
}
QString MediaPlayer::idleHint() const {
    return d->idleHint;
}
void MediaPlayer::showNotice(const QString &text) {
    standin::record(objectName(), "notice", text);
    d->notice = text;
}
QString MediaPlayer::notice() const {
    return d->notice;
}
QString MediaPlayer::statusText() const {
    return {};
}
MediaPlayer::State MediaPlayer::state() const {
    // Stays Idle even after play, so tests tell playing from the journal.
    return State::Idle;
}

// The stored settings are kept as given, so the window tests can read them back.
#define STANDIN_SETTING(Type, getter, setter)                                                      \
    Type MediaPlayer::getter() const {                                                             \
        return d->settings.value(#getter).value<Type>();                                           \
    }                                                                                              \
    void MediaPlayer::setter(Type value) {                                                         \
        d->settings[#getter] = QVariant::fromValue(value);                                         \
    }

STANDIN_SETTING(bool, autoStart, setAutoStart)

// What the viewer's choices are kept from: these tell their changes, as the real player.
int MediaPlayer::volume() const {
    return d->settings.value("volume").toInt();
}
void MediaPlayer::setVolume(int volume) {
    // Stored before the signal, so a slot that calls volume() reads the new value. The number is
    // not clamped.
    d->settings["volume"] = volume;
    // Emitted even when the value is unchanged; unsoundSettingsGiveTheDefaults sets the current
    // volume again to cause a write.
    emit volumeChanged(volume);
}
bool MediaPlayer::mute() const {
    return d->settings.value("mute").toBool();
}
void MediaPlayer::setMute(bool on) {
    d->settings["mute"] = on;
    emit muteChanged(on);
}
bool MediaPlayer::evenLoudness() const {
    return d->settings.value("evenLoudness").toBool();
}
void MediaPlayer::setEvenLoudness(bool on) {
    d->settings["evenLoudness"] = on;
    emit evenLoudnessChanged(on);
}

// Until it is set, a setting reads as its type's zero: rate() gives 0.0, not 1.0.
STANDIN_SETTING(double, rate, setRate)
STANDIN_SETTING(int, balance, setBalance)
STANDIN_SETTING(int, playCount, setPlayCount)
STANDIN_SETTING(bool, stretchToFit, setStretchToFit)
STANDIN_SETTING(bool, windowlessVideo, setWindowlessVideo)
STANDIN_SETTING(bool, enableContextMenu, setEnableContextMenu)
STANDIN_SETTING(bool, errorDialogs, setErrorDialogs)

QString MediaPlayer::uiMode() const {
    return d->settings.value("uiMode").toString();
}
// Written out because the macro's setter takes its value by copy, which would not match this
// signature.
void MediaPlayer::setUiMode(const QString &mode) {
    d->settings["uiMode"] = mode;
}
