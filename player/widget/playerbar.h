#pragma once

#include <QElapsedTimer>
#include <QStyle>
#include <QWidget>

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

protected:
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *addButton(QStyle::StandardPixmap icon, const QString &name, const QString &keys);
    void buildPositionRow();
    void buildVolume();
    void buildControlRow();
    void emitSeek();
    void showTarget();
    void showTime(double seconds);
    bool holdsSeekTarget(double seconds);

    QToolButton *playPause = nullptr;
    QToolButton *muteButton = nullptr;
    QToolButton *fullScreenButton = nullptr;
    ValueSlider *volumeSlider = nullptr;
    QLabel *volumeFigure = nullptr;
    ValueSlider *positionSlider = nullptr;
    QLabel *timeLabel = nullptr;
    StatusLine *statusLabel = nullptr;
    QWidget *positionRow = nullptr;
    double length = 0; // of the film in the bar, in seconds
    // Where the user sent the film, until the engine's position reaches it.
    double seekTarget = -1;
    QElapsedTimer seekSent;
};
