#pragma once

#include <QMutex>
#include <QObject>
#include <QSize>
#include <atomic>
#include <memory>

class QOpenGLContext;
class QWindow;
struct mpv_handle;
struct mpv_render_context;

// Draws libmpv's frames into a native window from a thread of its own, through libmpv's
// OpenGL render API: a frame is drawn and swapped without the GUI thread, and no widget is
// recomposed for it. Every libmpv render call and the GL context stay on that one thread.
// The window and the size to draw at are told by the GUI thread; everything else runs in
// the renderer's thread.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    VideoRenderer(mpv_handle *mpv, QWindow *window);
    ~VideoRenderer() override;

    // GUI thread: the window's state. A visible window with a size is drawn at once and
    // whenever libmpv has a new frame; the first visible state also makes the contexts.
    void setVisible(bool visible, QSize pixels);
    // Render thread, once, as soon as the window has its native window: makes the GL
    // context and libmpv's render context. False when libmpv cannot draw with them (sound
    // still plays).
    bool start();
    // Render thread: stops using the window, whose native window is about to go.
    void release();
    // Render thread, called once before the thread ends: frees the render context while
    // the engine is still there.
    void shutDown();

private:
    void draw();
    void drawBlack();
    void requestDraw();
    static void *procAddress(void *context, const char *name);
    static void onRenderUpdate(void *self);

    mpv_handle *mpv;
    QWindow *window;
    std::unique_ptr<QOpenGLContext> context;
    mpv_render_context *render = nullptr;
    std::atomic<bool> drawQueued{false};

    QMutex stateLock; // guards what the GUI thread tells
    QSize pixels;
    bool visible = false;
};
