#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSize>
#include <atomic>
#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLTexture;
class QOpenGLTextureBlitter;
class QWindow;
struct mpv_handle;
struct mpv_render_context;

// Draws libmpv's frames into a native window from a thread of its own, through libmpv's
// OpenGL render API: a frame is drawn and swapped without the GUI thread, and no widget is
// recomposed for it. Every libmpv render call and the GL context stay on that one thread.
// Several engine cores may take turns to play; the renderer draws the one it is told to
// follow from its first picture on, and meanwhile keeps the picture on screen or shows black.
// The window, the size to draw at and the core to follow are told by the GUI thread;
// everything else runs in the renderer's thread.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    VideoRenderer(int cores, QWindow *window);
    ~VideoRenderer() override;

    // GUI thread: the window's state. A visible window with a size is drawn at once and
    // whenever libmpv has a new frame; the first visible state also makes the contexts.
    void setVisible(bool visible, QSize pixels);
    // GUI thread: the core whose picture to show, from its first new frame on, or -1 for
    // none yet. Until then the picture on screen stays when keepPicture, or the window is
    // black.
    void follow(int core, bool keepPicture);
    // GUI thread: an image drawn over the picture at `place` (in pixels), from the next
    // drawing on, or none (a null image).
    void setOverlay(const QImage &image, QRect place);
    // Render thread, once, as soon as the window has its native window: makes the GL
    // context and libmpv's render contexts. False when libmpv cannot draw with them (sound
    // still plays).
    bool start();
    // Render thread: core number `core` was made; its render context is made now if the
    // GL context is there, or else with it (or with the next drawing).
    void addCore(int core, mpv_handle *mpv);
    // Render thread: stops using the window, whose native window is about to go.
    void release();
    // Render thread, called once before the thread ends: frees the render contexts while
    // the engine is still there.
    void shutDown();

signals:
    // A core's render context was made only after the core had been told to open (its
    // window was away then): the core may have dropped its video track meanwhile.
    void lateRenderContext();

private:
    struct Source {
        VideoRenderer *renderer = nullptr;
        int index = 0;
        mpv_handle *mpv = nullptr;
        mpv_render_context *render = nullptr;
        bool refused = false; // libmpv could not make its render context
    };

    bool makeRenderContext(Source &source);
    void draw();
    static constexpr int DrawNothing = -1;
    static constexpr int DrawBlack = -2;
    int sourceToDraw(unsigned updates, bool redraw);
    void render(const Source &source, QSize size, bool onScreen);
    void drawBlack(QSize size);
    void drawOverlay(QSize size);
    void requestDraw();
    static void *procAddress(void *context, const char *name);
    static void onRenderUpdate(void *source);

    std::vector<Source> sources; // never resized: libmpv holds pointers to its elements
    QWindow *window;
    std::unique_ptr<QOpenGLContext> context;
    std::atomic<bool> drawQueued{false};
    std::atomic<unsigned> updatedSources{0}; // a bit per source with an update not yet seen
    std::atomic<bool> redrawAsked{false};    // by the window, or to show another core at once
    std::atomic<int> following{2}; // (core + 1) * 2, plus 1 when the picture on screen is kept
    std::atomic<unsigned> followChanges{0};
    unsigned followChangesSeen = 0;
    bool waitingForPicture = false;
    bool black = false; // the window shows black, not the picture of source shown
    int shown = 0;      // the source whose picture is on screen

    QMutex stateLock; // guards what the GUI thread tells
    QSize pixels;
    bool visible = false;
    QImage overlay;
    QRect overlayPlace;
    bool overlayChanged = false;

    std::unique_ptr<QOpenGLTextureBlitter> blitter; // made with the first overlay drawn
    std::unique_ptr<QOpenGLTexture> overlayTexture;
    QRect overlayTexturePlace;
};
