#pragma once

#include <QImage>
#include <QList>
#include <QThread>
#include <QWidget>

class VideoRenderer;
class VideoWindow;
class QWindow;
struct mpv_handle;

// The player's picture: a native window of its own inside the player, drawn by a
// VideoRenderer on its own thread. A video frame thus never makes Qt recompose the main
// window, and the GUI thread never waits for a frame to be drawn or swapped. The window
// lets every mouse event through to this widget, so double-click, wheel and context menu
// reach the player as from any child widget.
class PlayerVideo : public QWidget {
    Q_OBJECT
public:
    PlayerVideo(int cores, QWidget *parent);
    ~PlayerVideo() override;

    // True once the picture first had its drawing contexts, whether or not libmpv could use
    // them.
    bool isSettled() const { return settled; }
    // What the picture shows on screen now.
    QImage grabFrame() const;
    // The engine core whose picture to show, from its first new picture on. Until then the
    // picture on screen stays when keepPicture, or the video is black.
    void showPictureOf(int core, bool keepPicture);
    // An engine core was made: its pictures can be drawn when this returns.
    void addCore(int core, mpv_handle *mpv);
    // A radio has no picture: its place shows what plays, drawn once, and the picture's
    // window rests meanwhile.
    void showSoundOnly(const QString &caption, const QString &title);
    // Words in the picture's place while there is nothing to show, such as what to do first.
    void showNote(const QString &text);
    void showPicture();
    // An image drawn over the picture at `place`, in this widget's coordinates; a null image
    // for none.
    void showOver(const QImage &image, QRect place);
    // Stops drawing until the picture's window shows again, and returns that window.
    QWindow *holdPicture();
    void resumePicture();

signals:
    void firstSettled();
    // libmpv drops the video track while it has nowhere to draw; the owner brings it back.
    void renderContextCreated();

protected:
    void showEvent(QShowEvent *event) override;

private:
    VideoWindow *window;
    QWidget *container;
    class QLabel *soundOnly;
    VideoRenderer *renderer;
    QThread renderThread;
    bool settled = false;
};
