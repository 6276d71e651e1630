#include "playervideo.h"

#include "player/mpv/videorenderer.h"

#include <QApplication>
#include <QExposeEvent>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

// Tells the renderer whenever the window shows, hides or changes size.
//
// The window counts as shown while it is visible in an exposed top-level window, not only
// when it is told it is exposed itself: on Wayland a child window is a subsurface, and one
// moved into another top-level (in and out of full screen) is at times never told it is
// exposed again, although whatever it draws shows. The renderer would then never draw again.
class VideoWindow : public QWindow {
public:
    VideoWindow() {
        setSurfaceType(QSurface::OpenGLSurface);
        // Clicks go through to the player's widgets underneath.
        setFlag(Qt::WindowTransparentForInput);
        // Told before the platform hides the window. On Wayland hiding it (as moving the
        // player in or out of full screen does) takes its surface away at once, with no
        // surface event: a frame drawn meanwhile on the renderer's thread would crash.
        connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                held = false;
            else
                stopDrawing();
        });
    }
    void attach(VideoRenderer *target) { renderer = target; }

    // No drawing until the window shows again, whatever it is told meanwhile (a new size).
    void hold() {
        held = true;
        stopDrawing();
    }
    void resume() {
        held = false;
        tellRenderer();
    }

    // The window it is in now: its exposure is the picture's from now on.
    void followTopLevel() {
        held = false;
        if (topLevel != parent()) {
            if (topLevel)
                topLevel->removeEventFilter(this);
            topLevel = parent();
            if (topLevel)
                topLevel->installEventFilter(this);
        }
        tellRenderer();
    }

protected:
    void exposeEvent(QExposeEvent *) override { tellRenderer(); }
    void resizeEvent(QResizeEvent *) override { tellRenderer(); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == topLevel && event->type() == QEvent::Expose)
            tellRenderer();
        return false;
    }
    bool event(QEvent *event) override {
        // The renderer lets go of the native window before it goes, not after.
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            stopDrawing();
        return QWindow::event(event);
    }

private:
    // Returns once the renderer has let go of the window.
    void stopDrawing() {
        if (!renderer)
            return;
        renderer->setVisible(false, {});
        QMetaObject::invokeMethod(renderer, &VideoRenderer::release, Qt::BlockingQueuedConnection);
    }
    bool shown() const {
        if (!handle() || !isVisible())
            return false;
        return isExposed() || (topLevel && topLevel == parent() && topLevel->isExposed());
    }
    void tellRenderer() {
        if (renderer)
            renderer->setVisible(!held && shown(), size() * devicePixelRatio());
    }

    VideoRenderer *renderer = nullptr;
    QPointer<QWindow> topLevel;
    bool held = false;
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
    // The player around it is black; the words take the desktop's colours, readable in a dark
    // or high-contrast palette as in a light one.
    const QPalette desktop = QApplication::palette(soundOnly);
    QPalette own = soundOnly->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
        own.setColor(role, desktop.color(role)); // set explicitly, so the black does not inherit
    soundOnly->setPalette(own);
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
    window->followTopLevel();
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

void PlayerVideo::showNote(const QString &text) {
    soundOnly->setText(
        QStringLiteral("<p style=\"font-size:large\">%1</p>").arg(text.toHtmlEscaped()));
    container->hide();
    soundOnly->show();
}

void PlayerVideo::showPicture() {
    if (!soundOnly->isVisible())
        return;
    soundOnly->hide();
    container->show();
}

void PlayerVideo::showOver(const QImage &image, QRect place) {
    const qreal ratio = window->devicePixelRatio();
    const QRect pixels((QPointF(place.topLeft()) * ratio).toPoint(),
                       (QSizeF(place.size()) * ratio).toSize());
    renderer->setOverlay(image, pixels);
}

QWindow *PlayerVideo::holdPicture() {
    window->hold();
    return window;
}

void PlayerVideo::resumePicture() {
    window->resume();
}

QImage PlayerVideo::grabFrame() const {
    QScreen *screen = window->screen();
    return screen ? screen->grabWindow(window->winId()).toImage() : QImage();
}
