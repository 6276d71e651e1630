#pragma once

#include <QElapsedTimer>
#include <QStyle>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

// The transport bar under the video: play/pause, stop, volume, mute, position for seekable
// media, full screen and the status line. It only shows and asks; the player decides.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit PlayerBar(QWidget *parent);

    void showPlaying(bool playing);
    void showStatus(const QString &text);
    void showVolume(int volume);
    void showMuted(bool muted);
    void showPosition(double seconds, double duration, bool seekable);
    void showFullScreen(bool on);

signals:
    void playPauseClicked();
    void stopClicked();
    void muteClicked();
    void fullScreenClicked();
    void volumeChosen(int volume);
    void seekChosen(double seconds);

private:
    QToolButton *addButton(QStyle::StandardPixmap icon, const QString &tip);
    void buildPositionRow();
    void buildVolume();
    void buildControlRow();
    void emitSeek();
    void showTarget();
    bool holdsSeekTarget(double seconds);

    QToolButton *playPause = nullptr;
    QToolButton *muteButton = nullptr;
    QToolButton *fullScreenButton = nullptr;
    QSlider *volumeSlider = nullptr;
    QLabel *volumeFigure = nullptr;
    QSlider *positionSlider = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QWidget *positionRow = nullptr;
    double length = 0; // of the film in the bar, in seconds
    // Where the user sent the film, until the engine's position reaches it.
    double seekTarget = -1;
    QElapsedTimer seekSent;
};
