#include "mprisadaptor.h"

#include "common/controlerror.h"
#include "common/networkaddress.h"
#include "desktop/desktopmedia.h"
#include "player/core/limits.h"
#include "player/core/medianame.h"
#include "player/widget/mediaplayer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The desktop entry's id when the program did not name one.
const QString defaultDesktopEntry = QStringLiteral("org.zerud.Zerud");

// What the address names: a live channel's stream name, or a film's file name without its
// extension.
QString nameIn(const QString &address) {
    const std::optional<QUrl> url = netaddress::parse(address);
    if (!url)
        return address;
    const QString file = url->fileName(QUrl::FullyDecoded);
    if (file.isEmpty())
        return url->host();
    const QString stem = QFileInfo(file).completeBaseName();
    return stem.isEmpty() ? file : stem;
}

// The name the player itself gives what plays (a channel's caption), when it gives one.
// Shown safely, like the status line: no control character cuts it short or breaks it.
QString titleOf(const MediaPlayer &player) {
    const QString caption = player.property("caption").toString();
    return player::shownSafely(caption.isEmpty() ? nameIn(player.URL()) : caption);
}

// The player's volume for an MPRIS one: below silence is silence and above full is full, as
// the interface asks; what is no number at all (NaN, either infinity) is not a volume.
std::optional<int> playerVolumeFor(double volume) {
    if (!std::isfinite(volume))
        return std::nullopt;
    return qRound(std::clamp(volume, 0.0, 1.0) * 100);
}

// What the user asks for from the desktop never raises: a failure shows in the status line.
template <typename Action> void tryOn(MediaPlayer *player, Action action) {
    if (!player)
        return;
    try {
        action(*player);
    } catch (const ControlError &) {
    }
}
} // namespace

// ---- org.mpris.MediaPlayer2 ---------------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(DesktopMedia &media)
    : QDBusAbstractAdaptor(&media), media(media) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("ZERUD");
}

QString MprisRootAdaptor::desktopEntry() const {
    const QString named = QGuiApplication::desktopFileName();
    return named.isEmpty() ? defaultDesktopEntry : named;
}

void MprisRootAdaptor::Raise() {
    media.raiseWindow();
}

void MprisRootAdaptor::Quit() {
    media.closeWindow();
}

// ---- org.mpris.MediaPlayer2.Player --------------------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(DesktopMedia &media)
    : QDBusAbstractAdaptor(&media), media(media) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    const MediaPlayer *player = media.target();
    const MediaPlayer::State state = player ? player->state() : MediaPlayer::State::Idle;
    if (state == MediaPlayer::State::Paused)
        return QStringLiteral("Paused");
    return player::isRunning(state) ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    const MediaPlayer *player = media.target();
    if (!player || player->URL().isEmpty())
        return {
            {QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
    QVariantMap data{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(*player))},
                     {QStringLiteral("xesam:title"), titleOf(*player)}};
    // An address the player refused for its length is no address to pass on: every change of
    // it would be a signal of that size to every listener on the bus.
    if (player->URL().size() <= player::maxAddressLength)
        data.insert(QStringLiteral("xesam:url"), player->URL());
    return data;
}

// A new number whenever the player in charge or its address changes.
QDBusObjectPath MprisPlayerAdaptor::trackId(const MediaPlayer &player) const {
    const QString key = QStringLiteral("%1 %2").arg(quintptr(&player)).arg(player.URL());
    if (key != trackKey) {
        trackKey = key;
        ++trackNumber;
    }
    return QDBusObjectPath(QStringLiteral("/org/zerud/Zerud/track/%1").arg(trackNumber));
}

double MprisPlayerAdaptor::volume() const {
    const MediaPlayer *player = media.target();
    return player ? player->volume() / 100.0 : 0.0;
}

void MprisPlayerAdaptor::setVolume(double volume) {
    const std::optional<int> percent = playerVolumeFor(volume);
    if (!percent)
        return;
    tryOn(media.target(), [percent](MediaPlayer &player) { player.setVolume(*percent); });
}

bool MprisPlayerAdaptor::canPlay() const {
    const MediaPlayer *player = media.target();
    return player && !player->URL().isEmpty();
}

bool MprisPlayerAdaptor::canPause() const {
    const MediaPlayer *player = media.target();
    return player && player::canPause(player->state());
}

// A film from its start; a live channel within its time-shift window, from the oldest moment
// it keeps.
qlonglong MprisPlayerAdaptor::position() const {
    const MediaPlayer *player = media.target();
    return player && player->canSeek() ? qlonglong(player->position() * 1e6) : 0;
}

bool MprisPlayerAdaptor::canSeek() const {
    const MediaPlayer *player = media.target();
    return player && player->canSeek();
}

void MprisPlayerAdaptor::Seek(qlonglong offset) {
    MediaPlayer *player = media.target();
    if (!player || !player->canSeek())
        return;
    emit Seeked(qlonglong(player->seekBy(offset / 1e6) * 1e6));
}

// Only for the track in play: a request about the one before comes too late.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &track, qlonglong at) {
    MediaPlayer *player = media.target();
    if (!player || !player->canSeek() || at < 0 || track != trackId(*player))
        return;
    emit Seeked(qlonglong(player->seekTo(at / 1e6) * 1e6));
}

void MprisPlayerAdaptor::Play() {
    tryOn(media.target(), [](MediaPlayer &player) { player.controls()->play(); });
}

void MprisPlayerAdaptor::Pause() {
    tryOn(media.target(), [](MediaPlayer &player) { player.pause(); });
}

void MprisPlayerAdaptor::PlayPause() {
    tryOn(media.target(), [](MediaPlayer &player) {
        if (player::canPause(player.state()))
            player.pause();
        else
            player.controls()->play();
    });
}

void MprisPlayerAdaptor::Stop() {
    tryOn(media.target(), [](MediaPlayer &player) { player.controls()->stop(); });
}

bool MprisPlayerAdaptor::canGo() const {
    return media.canStep();
}

void MprisPlayerAdaptor::Next() {
    media.step(1);
}

void MprisPlayerAdaptor::Previous() {
    media.step(-1);
}

QVariantMap MprisPlayerAdaptor::properties() const {
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("CanGoNext"), canGo()},
            {QStringLiteral("CanGoPrevious"), canGo()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), volume()},
            {QStringLiteral("CanPlay"), canPlay()},
            {QStringLiteral("CanPause"), canPause()},
            {QStringLiteral("CanSeek"), canSeek()}};
}

void MprisPlayerAdaptor::publishChanges() {
    const QVariantMap now = properties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    published = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
