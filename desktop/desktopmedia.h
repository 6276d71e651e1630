#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class MediaPlayer;
class MprisPlayerAdaptor;
class ScreenSaverInhibitor;
class QWidget;

// The window's players as the desktop session sees them: the screen saver is held off while
// a player shows a picture in view, and the desktop's media keys and widgets (MPRIS) reach the
// player the user is most likely to mean. Without a session bus none of this happens, and
// nothing complains.
class DesktopMedia : public QObject {
    Q_OBJECT
public:
    static const QString mprisName; // the bus name asked for first

    DesktopMedia(QWidget *window, const QList<MediaPlayer *> &players, QObject *parent = nullptr);
    ~DesktopMedia() override;

    // The player in view while it has something under way; otherwise the one that played
    // last, the one in view, or the first.
    MediaPlayer *target() const;
    QString busName() const { return registeredName; } // empty when not on the bus
    bool holdsScreenSaver() const;

    // Where the desktop's Next and Previous go: the window's live channels. canStep tells
    // whether the window steps them now (its live page is in view); step(by) steps them.
    void setChannelSteps(std::function<bool()> canStep, std::function<bool(int by)> step);
    bool canStep() const { return canStepNow && canStepNow(); }
    void step(int by);

    void raiseWindow();
    void closeWindow(); // as the user closing it, full screen left first

signals:
    // The target, its state, title or volume may have changed.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(MediaPlayer *player);
    void registerOnBus();
    void reconsiderSoon() { reconsider.start(); }
    void update();
    bool isInView(const MediaPlayer *player) const;
    bool showsPictureInView(const MediaPlayer *player) const;

    QPointer<QWidget> window;
    QList<QPointer<MediaPlayer>> players;
    QPointer<MediaPlayer> lastPlayed;
    QString registeredName;
    ScreenSaverInhibitor *screenSaver = nullptr;
    MprisPlayerAdaptor *mprisPlayer = nullptr;
    // Visibility flickers while a tab changes or a player goes full screen: decide once
    // things have settled, on the next turn of the event loop.
    QTimer reconsider;
    std::function<bool()> canStepNow;
    std::function<bool(int)> stepBy;
};
