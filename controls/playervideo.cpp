/*
 * Hosts a native OpenGL window inside a widget and has a renderer draw into it from a separate
 * thread. The window reports its visibility and size to the renderer, whose started signal comes
 * back queued to the widget's thread and is passed on as the widget's own signals. The window is
 * attached last and detached first, so it reaches the renderer only while the thread is running.
 */
#include "playervideo.h"

#include "videorenderer.h"

#include <QExposeEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

// Tells the renderer whenever the window shows, hides or changes size.
class VideoWindow : public QWindow {
public:
    VideoWindow() {
        setSurfaceType(QSurface::OpenGLSurface);
        // Clicks go through to the player's widgets underneath.
        setFlag(Qt::WindowTransparentForInput);
    }
    void attach(VideoRenderer *target) { renderer = target; }

protected:
    void exposeEvent(QExposeEvent *) override { tellRenderer(); }
    void resizeEvent(QResizeEvent *) override { tellRenderer(); }

private:
    void tellRenderer() {
        // Qt sizes are device-independent but the renderer wants pixels: 640x360 at a ratio of 2
        // is sent as 1280x720.
        if (renderer)
            renderer->setVisible(isExposed(), size() * devicePixelRatio());
    }

    VideoRenderer *renderer = nullptr;
};

PlayerVideo::PlayerVideo(mpv_handle *mpv, QWidget *parent)
    : QWidget(parent), window(new VideoWindow), renderer(new VideoRenderer(mpv, window)) {
    container = QWidget::createWindowContainer(window, this);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);

    renderThread.setObjectName(QStringLiteral("video"));
    renderer->moveToThread(&renderThread);
    connect(renderer, &VideoRenderer::started, this, &PlayerVideo::onStarted, Qt::QueuedConnection);
    renderThread.start();
    window->attach(renderer);
}

// The render context must go before the engine does, and on the thread that made it.
PlayerVideo::~PlayerVideo() {
    window->attach(nullptr);
    // Blocks until the render thread has done the work, which needs its event loop, so this must
    // precede quit().
    QMetaObject::invokeMethod(renderer, &VideoRenderer::shutDown, Qt::BlockingQueuedConnection);
    renderThread.quit();
    renderThread.wait();
    delete renderer;
}

void PlayerVideo::onStarted(bool drawing) {
    if (drawing)
        emit renderContextCreated();
    // started may arrive again; only the first one settles the widget, even if drawing failed.
    if (!settled) {
        settled = true;
        emit firstSettled();
    }
}

QImage PlayerVideo::grabFrame() const {
    QScreen *screen = window->screen();
    return screen ? screen->grabWindow(window->winId()).toImage() : QImage();
}
