#pragma once

#include <QElapsedTimer>
#include <QWidget>

enum class BarIcon;

class QLabel;
class QToolButton;
class StatusLine;
class ValueSlider;

// The transport bar under the video: play/pause, stop, volume, mute, position for seekable
// media, full screen and the status line. It only shows and asks; the player decides.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit PlayerBar(QWidget *parent);

    void showPlaying(bool playing);
    // announce: a change screen readers are to speak (a new state, failure or title), not a
    // mere new buffering percent.
    void showStatus(const QString &text, bool announce);
    void showVolume(int volume);
    void showMuted(bool muted);
    void showPosition(double seconds, double duration, bool seekable);
    // A live stream's time-shift window: the position within it, how far behind live it
    // plays (0 at live), and how far the status line says it does (-1: it says nothing), the
    // number the bar shows too.
    void showLiveWindow(double seconds, double length, double behind, double told);
    void showFullScreen(bool on);

    // The controls Tab reaches, in the order it reaches them.
    QList<QWidget *> tabStops() const;

signals:
    void playPauseClicked();
    void stopClicked();
    void muteClicked();
    void fullScreenClicked();
    void volumeChosen(int volume);
    void seekChosen(double seconds);
    void liveClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *addButton(BarIcon icon, const QString &name, const QString &keys);
    void buildPositionRow();
    void buildVolume();
    void buildControlRow();
    void emitSeek();
    void showTarget();
    void showTime(double seconds);
    void showSpan(double seconds, double duration);
    bool holdsSeekTarget(double seconds);

    QToolButton *playPause = nullptr;
    QToolButton *muteButton = nullptr;
    QToolButton *fullScreenButton = nullptr;
    ValueSlider *volumeSlider = nullptr;
    QLabel *volumeFigure = nullptr;
    ValueSlider *positionSlider = nullptr;
    QLabel *timeLabel = nullptr;
    QToolButton *liveButton = nullptr;
    double behindLive = -1; // of the live stream in the bar; -1 for a film
    double liveAt = 0;      // where in its window the live stream plays at live
    double toldBehind = -1; // as the status line says it
    StatusLine *statusLabel = nullptr;
    QWidget *positionRow = nullptr;
    double length = 0; // of the film in the bar, in seconds
    // Where the user sent the film, until the engine's position reaches it.
    double seekTarget = -1;
    QElapsedTimer seekSent;
};
