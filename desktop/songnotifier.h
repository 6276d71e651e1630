#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>

class MediaPlayer;
class QWidget;

// Tells the desktop of each new song a player's channel begins, as a notification over the
// freedesktop notification service: the title and the channel, one at a time (each replaces
// the last). Only when the viewer asked for it (MediaPlayer::songNotices), never for the first
// title after a channel was chosen (the viewer just saw it), never while the window is active
// and in front. Without the service nothing is shown, and nothing complains.
class SongNotifier : public QObject {
    Q_OBJECT
public:
    SongNotifier(QWidget *window, const QList<MediaPlayer *> &players, const QDBusConnection &bus,
                 QObject *parent = nullptr);

private:
    void onNewSong(const QString &channel, const QString &title, bool first);
    bool windowIsInFront() const;
    void notify(const QString &channel, const QString &title);

    QPointer<QWidget> window;
    QDBusConnection bus;
    uint shown = 0; // the notification on screen, replaced by the next
};
