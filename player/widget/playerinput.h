#pragma once

#include "player/core/engine.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QMenu;
class QWidget;

// The widget is a web view or inside one: a page, which takes its own keys and focus.
bool isInWebPage(const QWidget &widget);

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
        // A film within its length, a live stream within its time-shift window.
        std::function<void(double seconds)> seekBy;
        std::function<void()> goLive;
        std::function<bool()> isBehindLive;
        std::function<bool()> isFullScreen;
        std::function<bool()> isMuted;
        std::function<bool()> canPause;
        std::function<QList<player::Track>(player::Track::Kind)> tracks;
        std::function<void(player::Track::Kind, qint64 id)> chooseTrack;
        std::function<void(player::Track::Kind)> nextTrack;
        std::function<void()> toggleSubtitles;
        std::function<bool()> isLevelling;
        std::function<void()> toggleLevelling;
        std::function<bool()> isHardwareDecoding;
        std::function<void()> toggleHardwareDecoding;
        // Stops the player after so many minutes, 0 for never; and the minutes chosen.
        std::function<void(int minutes)> sleepAfter;
        std::function<int()> sleepMinutes;
    };

    static constexpr int volumeStep = 5;
    static constexpr double shortSeek = 5;
    static constexpr double longSeek = 30;

    // Watches the whole application: for the player's keys wherever the focus is in its window,
    // for its context menu, and for double-clicks and the wheel on video.
    PlayerInput(QWidget *player, QWidget *video, Actions actions);
    ~PlayerInput() override;

    void setContextMenuEnabled(bool on) { contextMenu = on; }
    bool contextMenuEnabled() const { return contextMenu; }

    // True when a key sent to receiver belongs to this player: the player is in view in the
    // receiver's window, and neither the receiver nor the window's focus is a field one types
    // into (a web page's field being edited among them).
    bool keyIsForPlayer(const QObject *receiver) const;
    // True when the key is one of the player's and was acted on.
    bool handleKey(const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleMouse(QObject *watched, QEvent *event);
    void noteFocus(const QObject *watched, Qt::FocusReason reason);
    bool keyIsForFocusedControl(const QKeyEvent &key) const;
    void showContextMenu(const QPoint &globalPos);
    void addTracks(QMenu &menu, player::Track::Kind kind, const QString &title);
    void addSleep(QMenu &menu);

    QWidget *player;
    QWidget *video;
    Actions act;
    bool contextMenu = true;
    // The control the keyboard moved the focus to (Tab, Shift+Tab), if it still has it.
    QPointer<QWidget> tabbedTo;
};
