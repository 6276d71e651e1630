#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QKeyEvent;
class QWidget;

// What a user's hands do to a player, keys, mouse and context menu, turned into the player's
// own actions. It decides nothing about playback; the actions do.
class PlayerInput : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> togglePause;
        std::function<void()> stop;
        std::function<void()> toggleMute;
        std::function<void()> toggleFullScreen;
        std::function<void()> leaveFullScreen;
        std::function<void(int step)> changeVolume;
        std::function<void(double seconds)> seekBy; // nothing happens on a live stream
        std::function<bool()> isFullScreen;
        std::function<bool()> isMuted;
        std::function<bool()> isRunning;
    };

    static constexpr int volumeStep = 5;
    static constexpr double shortSeek = 5;
    static constexpr double longSeek = 30;

    // Watches player for keys and its context menu, video for double-clicks and the wheel.
    PlayerInput(QWidget *player, QWidget *video, Actions actions);

    void setContextMenuEnabled(bool on) { contextMenu = on; }
    bool contextMenuEnabled() const { return contextMenu; }

    // True when the key is one of the player's; used for keys that reach the window instead.
    bool handleKey(const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContextMenu(const QPoint &globalPos);

    QWidget *player;
    QWidget *video;
    Actions act;
    bool contextMenu = true;
};
