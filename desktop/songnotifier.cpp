/*
 * Passes each player's newSong signal through a few conditions and sends what is left as a D-Bus
 * call, without waiting for the answer. The id in the answer is kept and goes into the next call,
 * which asks the service to replace that notification.
 */
#include "songnotifier.h"

#include "player/core/medianame.h"
#include "player/widget/mediaplayer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QWidget>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString desktopId = QStringLiteral("org.zerud.Zerud");
constexpr int noticeMs = 6000;
} // namespace

SongNotifier::SongNotifier(QWidget *window, const QList<MediaPlayer *> &players,
                           const QDBusConnection &bus, QObject *parent)
    : QObject(parent), window(window), bus(bus) {
    for (MediaPlayer *player : players)
        connect(player, &MediaPlayer::newSong, this,
                [this, player](const QString &channel, const QString &title, bool first) {
                    // Asked at each song, so a change of the setting takes effect without
                    // connecting again.
                    if (player->songNotices())
                        onNewSong(channel, title, first);
                });
}

void SongNotifier::onNewSong(const QString &channel, const QString &title, bool first) {
    if (first || windowIsInFront() || !bus.isConnected())
        return;
    notify(channel, title);
}

bool SongNotifier::windowIsInFront() const {
    // With the window gone this is false, so songs are still announced.
    return window && window->isActiveWindow() && !window->isMinimized();
}

// The service may read the body as markup: the channel's name is escaped. The summary is
// plain text by the specification.
void SongNotifier::notify(const QString &channel, const QString &title) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopId},
                            {QStringLiteral("category"), QStringLiteral("x-zerud.song")},
                            {QStringLiteral("transient"), true}};
    // The order is fixed by the Notify method, and the D-Bus types follow the C++ ones: shown must
    // stay unsigned and noticeMs a signed int to match its signature. An id of 0 asks for a new
    // notification.
    message << QStringLiteral("ZERUD") << shown << desktopId << player::shownSafely(title)
            << player::shownSafely(channel).toHtmlEscaped() << QStringList{} << hints << noticeMs;
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // An error, as when there is no service, leaves the last id in place.
        if (reply.isValid())
            shown = reply.value();
        w->deleteLater();
    });
}
