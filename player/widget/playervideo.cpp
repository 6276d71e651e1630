#include "playervideo.h"

#include "player/mpv/videorenderer.h"

#include <QExposeEvent>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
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
    bool event(QEvent *event) override {
        // The renderer lets go of the native window before it goes, not after.
        if (renderer && event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            renderer->setVisible(false, {});
            QMetaObject::invokeMethod(renderer, &VideoRenderer::release,
                                      Qt::BlockingQueuedConnection);
        }
        return QWindow::event(event);
    }

private:
    void tellRenderer() {
        if (renderer)
            renderer->setVisible(isExposed(), size() * devicePixelRatio());
    }

    VideoRenderer *renderer = nullptr;
};

PlayerVideo::PlayerVideo(int cores, QWidget *parent)
    : QWidget(parent), window(new VideoWindow), renderer(new VideoRenderer(cores, window)) {
    // The web engine's view makes the main window composed through OpenGL. Qt does that by
    // recreating a window that was not composed so from the start, and the recreation
    // deletes the native window of every window container in it. An empty OpenGL widget,
    // never shown, makes every window the player is in composed so from the start.
    (new QOpenGLWidget(this))->hide();
    container = QWidget::createWindowContainer(window, this);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    soundOnly = new QLabel(this);
    soundOnly->setAlignment(Qt::AlignCenter);
    soundOnly->setWordWrap(true);
    soundOnly->setAutoFillBackground(true);
    soundOnly->setAttribute(Qt::WA_TransparentForMouseEvents);
    soundOnly->hide();
    layout->addWidget(soundOnly);

    renderThread.setObjectName(QStringLiteral("video"));
    renderer->moveToThread(&renderThread);
    renderThread.start();
    window->attach(renderer);
    connect(renderer, &VideoRenderer::lateRenderContext, this, &PlayerVideo::renderContextCreated);
}

// The render context must go before the engine does, and on the thread that made it.
PlayerVideo::~PlayerVideo() {
    window->attach(nullptr);
    QMetaObject::invokeMethod(renderer, &VideoRenderer::shutDown, Qt::BlockingQueuedConnection);
    renderThread.quit();
    renderThread.wait();
    delete renderer;
}

// The first show gives the picture its native window. The contexts are made then, before
// show() returns, so that a player shown and then told to play finds them ready.
void PlayerVideo::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (settled || !window->handle())
        return;
    bool drawing = false;
    QMetaObject::invokeMethod(renderer, &VideoRenderer::start, Qt::BlockingQueuedConnection,
                              &drawing);
    settled = true;
    if (drawing)
        emit renderContextCreated();
    emit firstSettled();
}

// Waits for the render thread: a core that opens before its render context is there drops
// its video track. Once per core; a frame being drawn meanwhile is the longest wait.
void PlayerVideo::addCore(int core, mpv_handle *mpv) {
    QMetaObject::invokeMethod(
        renderer, [target = renderer, core, mpv] { target->addCore(core, mpv); },
        Qt::BlockingQueuedConnection);
}

void PlayerVideo::showPictureOf(int core, bool keepPicture) {
    renderer->follow(core, keepPicture);
}

void PlayerVideo::showSoundOnly(const QString &caption, const QString &title) {
    const QString note = QStringLiteral("<p style=\"font-size:xx-large\">&#9835;</p>");
    QString text =
        note + QStringLiteral("<p style=\"font-size:x-large\">%1</p>").arg(caption.toHtmlEscaped());
    if (!title.isEmpty())
        text += QStringLiteral("<p>%1</p>").arg(title.toHtmlEscaped());
    soundOnly->setText(text);
    container->hide();
    soundOnly->show();
}

void PlayerVideo::showPicture() {
    if (!soundOnly->isVisible())
        return;
    soundOnly->hide();
    container->show();
}

QImage PlayerVideo::grabFrame() const {
    QScreen *screen = window->screen();
    return screen ? screen->grabWindow(window->winId()).toImage() : QImage();
}
