/*
 * Gathers changes of state, volume, seekability and visibility from the window and its players
 * into one timer, whose timeout works out the screen saver hold afresh and emits changed(), on
 * which the MPRIS player adaptor publishes what differs. Requests from the bus travel the other
 * way, through the adaptors to target(), step(), raiseWindow() and closeWindow().
 */
#include "desktopmedia.h"

#include "common/controlerror.h"
#include "desktop/mprisadaptor.h"
#include "desktop/screensaverinhibitor.h"
#include "player/widget/mediaplayer.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

const QString DesktopMedia::mprisName = QStringLiteral("org.mpris.MediaPlayer2.zerud");

namespace {
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");

bool changesVisibility(QEvent::Type type) {
    return type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange ||
           type == QEvent::ParentChange || type == QEvent::Close;
}
} // namespace

DesktopMedia::DesktopMedia(QWidget *window, const QList<MediaPlayer *> &players, QObject *parent)
    : QObject(parent), window(window) {
    // Starting a pending timer again only restarts it, so a burst of Hide, ParentChange and Show
    // ends in one update().
    reconsider.setSingleShot(true);
    reconsider.setInterval(0);
    connect(&reconsider, &QTimer::timeout, this, &DesktopMedia::update);
    screenSaver = new ScreenSaverInhibitor(QDBusConnection::sessionBus(),
                                           QGuiApplication::applicationDisplayName(),
                                           tr("Playing a video"), this);
    // Each adaptor makes itself a child of this object, which deletes it. Both must exist before
    // registerOnBus(), so the object has its interfaces by the time its name appears.
    new MprisRootAdaptor(*this);
    mprisPlayer = new MprisPlayerAdaptor(*this);
    connect(this, &DesktopMedia::changed, mprisPlayer, &MprisPlayerAdaptor::publishChanges);
    if (window)
        window->installEventFilter(this);
    for (MediaPlayer *player : players)
        watch(player);
    registerOnBus();
    update();
}

DesktopMedia::~DesktopMedia() {
    if (registeredName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(registeredName);
    bus.unregisterObject(mprisPath);
}

void DesktopMedia::setChannelSteps(std::function<bool()> canStep,
                                   std::function<bool(int by)> step) {
    canStepNow = std::move(canStep);
    stepBy = std::move(step);
    reconsiderSoon();
}

void DesktopMedia::step(int by) {
    // A bus client can call Next or Previous whatever CanGoNext last said, so the condition is
    // asked again here.
    if (canStep() && stepBy)
        stepBy(by);
}

void DesktopMedia::watch(MediaPlayer *player) {
    players << player;
    player->installEventFilter(this);
    connect(player, &MediaPlayer::stateChanged, this, [this, player](MediaPlayer::State state) {
        if (state == MediaPlayer::State::Playing)
            lastPlayed = player;
        reconsiderSoon();
    });
    connect(player, &MediaPlayer::volumeChanged, this, &DesktopMedia::reconsiderSoon);
    connect(player, &MediaPlayer::seekableChanged, this, &DesktopMedia::reconsiderSoon);
}

// A second copy of the program still offers itself, under a name of its own.
void DesktopMedia::registerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name, so whoever sees the name finds something behind it; the
    // destructor takes them down with the name first.
    if (!bus.isConnected() || !bus.registerObject(mprisPath, this, QDBusConnection::ExportAdaptors))
        return;
    // Process 4321 would offer itself as org.mpris.MediaPlayer2.zerud.instance4321 when the plain
    // name is taken.
    const QString instance =
        QStringLiteral("%1.instance%2").arg(mprisName).arg(QCoreApplication::applicationPid());
    for (const QString &name : {mprisName, instance}) {
        if (bus.registerService(name)) {
            registeredName = name;
            return;
        }
    }
}

void DesktopMedia::update() {
    screenSaver->setHeld(holdsScreenSaver());
    emit changed();
}

bool DesktopMedia::eventFilter(QObject *watched, QEvent *event) {
    // The filter runs before the widget handles the event, so its visibility may still be the old
    // one; the timer lets the change happen first.
    if (changesVisibility(event->type()))
        reconsiderSoon();
    return QObject::eventFilter(watched, event);
}

bool DesktopMedia::isInView(const MediaPlayer *player) const {
    // Qt counts a widget in a minimized window as visible, hence the second test.
    return player && player->isVisible() && !player->window()->isMinimized();
}

bool DesktopMedia::showsPictureInView(const MediaPlayer *player) const {
    const MediaPlayer::State state = player ? player->state() : MediaPlayer::State::Idle;
    // Buffering counts too, so a stall does not let the screen saver in; a paused player gives up
    // its claim.
    return (state == MediaPlayer::State::Playing || state == MediaPlayer::State::Buffering) &&
           isInView(player);
}

bool DesktopMedia::holdsScreenSaver() const {
    return std::any_of(players.begin(), players.end(), [this](const QPointer<MediaPlayer> &player) {
        return showsPictureInView(player);
    });
}

MediaPlayer *DesktopMedia::target() const {
    const auto inView = std::find_if(players.begin(), players.end(),
                                     [this](const auto &player) { return isInView(player); });
    MediaPlayer *shown = inView == players.end() ? nullptr : inView->data();
    // If A played last in a hidden tab and B is in view in a state holdsMedia() rejects, A is
    // returned; once A is deleted, lastPlayed is null and B is returned instead.
    if (shown && player::holdsMedia(shown->state()))
        return shown;
    if (lastPlayed)
        return lastPlayed;
    if (shown)
        return shown;
    const auto any = std::find_if(players.begin(), players.end(),
                                  [](const auto &player) { return !player.isNull(); });
    return any == players.end() ? nullptr : any->data();
}

void DesktopMedia::raiseWindow() {
    MediaPlayer *player = target();
    QWidget *shown = player && player->fullScreen() ? player : window.data();
    if (!shown)
        return;
    // Clears just the minimized bit, so a maximized or full-screen window comes back as it was.
    shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void DesktopMedia::closeWindow() {
    for (const QPointer<MediaPlayer> &player : players) {
        // Caught for each player, so a ControlError from one stops neither the others nor the
        // close.
        try {
            if (player && player->fullScreen())
                player->setFullScreen(false);
        } catch (const ControlError &) {
        }
    }
    if (window)
        window->close();
}
