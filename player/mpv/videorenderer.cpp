#include "videorenderer.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QOpenGLTextureBlitter>
#include <QWindow>
#include <mpv/render_gl.h>
#include <qpa/qplatformnativeinterface.h>
#include <utility>
#include <vector>

VideoRenderer::VideoRenderer(int cores, QWindow *window) : sources(cores), window(window) {
    for (int index = 0; index < cores; ++index)
        sources[index] = {this, index, nullptr, nullptr};
}

VideoRenderer::~VideoRenderer() = default;

void VideoRenderer::setVisible(bool on, QSize size) {
    {
        QMutexLocker locker(&stateLock);
        visible = on;
        pixels = size;
    }
    redrawAsked = true;
    if (on && !size.isEmpty())
        requestDraw();
}

void VideoRenderer::follow(int core, bool keepPicture) {
    following = (core + 1) * 2 + (keepPicture ? 1 : 0);
    ++followChanges;
    requestDraw();
}

void VideoRenderer::setOverlay(const QImage &image, QRect place) {
    {
        QMutexLocker locker(&stateLock);
        overlay = image;
        overlayPlace = place;
        overlayChanged = true;
    }
    redrawAsked = true;
    requestDraw();
}

// Many update calls may come while one drawing waits in the queue: one drawing serves them.
void VideoRenderer::requestDraw() {
    if (!drawQueued.exchange(true))
        QMetaObject::invokeMethod(this, &VideoRenderer::draw, Qt::QueuedConnection);
}

void *VideoRenderer::procAddress(void *, const char *name) {
    QOpenGLContext *current = QOpenGLContext::currentContext();
    return current ? reinterpret_cast<void *>(current->getProcAddress(name)) : nullptr;
}

void VideoRenderer::onRenderUpdate(void *self) {
    // Called on a libmpv thread, which must not wait for the drawing.
    auto *source = static_cast<Source *>(self);
    source->renderer->updatedSources.fetch_or(1u << source->index);
    source->renderer->requestDraw();
}

bool VideoRenderer::start() {
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(window->requestedFormat());
    if (!context->create() || !context->makeCurrent(window)) {
        context.reset();
        return false;
    }
    bool all = true;
    for (Source &source : sources)
        if (source.mpv && !makeRenderContext(source))
            all = false;
    return all;
}

void VideoRenderer::addCore(int core, mpv_handle *mpv) {
    Source &source = sources[core];
    source.mpv = mpv;
    bool shownNow = false;
    {
        QMutexLocker locker(&stateLock);
        shownNow = visible;
    }
    // The engine opens its video output as soon as a file's picture starts, and fails it
    // without a render context: it is made at once wherever the window keeps its surface while
    // hidden (behind the words of an idle or a sound-only player). A hidden window's surface
    // may be gone on Wayland (it releases it): there the next drawing, once it shows again,
    // makes the render context instead.
    const bool surfaceKept = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if ((shownNow || surfaceKept) && context && context->makeCurrent(window))
        makeRenderContext(source); // else by start(), or by the next drawing
}

namespace {
// The window system's display the window is drawn on: the engine's hardware decoders hand
// their pictures to OpenGL through it (X11 or Wayland). Elsewhere none is given, and pictures
// are decoded in software or copied back from the decoder.
mpv_render_param windowSystemDisplay() {
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return {MPV_RENDER_PARAM_X11_DISPLAY, x11->display()};
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (native && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        if (void *display = native->nativeResourceForIntegration("wl_display"))
            return {MPV_RENDER_PARAM_WL_DISPLAY, display};
    return {MPV_RENDER_PARAM_INVALID, nullptr};
}
} // namespace

// A core's render context holds its GL resources (textures, shaders, buffers): it is made
// once the core is, not before.
bool VideoRenderer::makeRenderContext(Source &source) {
    mpv_opengl_init_params glInit{&VideoRenderer::procAddress, nullptr};
    int advancedControl = 0;
    std::vector<mpv_render_param> params{
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl}};
    if (const mpv_render_param display = windowSystemDisplay();
        display.type != MPV_RENDER_PARAM_INVALID)
        params.push_back(display);
    params.push_back({MPV_RENDER_PARAM_INVALID, nullptr});
    if (mpv_render_context_create(&source.render, source.mpv, params.data()) < 0) {
        source.render = nullptr; // no picture, but sound still plays
        source.refused = true;
        return false;
    }
    mpv_render_context_set_update_callback(source.render, &VideoRenderer::onRenderUpdate, &source);
    return true;
}

void VideoRenderer::draw() {
    drawQueued = false;
    QSize size;
    bool shownNow = false;
    {
        QMutexLocker locker(&stateLock);
        size = pixels;
        shownNow = visible;
    }
    if (!shownNow || size.isEmpty())
        return; // drawn again as soon as it shows
    if (!context || !context->makeCurrent(window))
        return;
    for (Source &one : sources)
        if (one.mpv && !one.render && !one.refused && makeRenderContext(one))
            emit lateRenderContext();
    const int source = sourceToDraw(updatedSources.exchange(0), redrawAsked.exchange(false));
    if (source == DrawNothing)
        return; // the picture on screen stays, and the overlay as it is until the next picture
    if (source == DrawBlack || !sources[source].render)
        return drawBlack(size);
    render(sources[source], size, true);
}

// Tells libmpv every update was seen, and picks what to draw. A core not followed any more,
// or followed but without a new picture yet, draws nothing: it has let go of its stream, or
// readies its first picture, and would show black or what it played before. Its frames are
// still taken, so that it never waits for us. The picture kept meanwhile is not drawn again
// when the window is exposed or resized (the bar's height changes as the new file opens): the
// core that drew it has stopped, and drawn again it is black.
int VideoRenderer::sourceToDraw(unsigned updates, bool redraw) {
    const unsigned generation = followChanges;
    const int wanted = following / 2 - 1;
    if (generation != followChangesSeen) {
        followChangesSeen = generation;
        waitingForPicture = true;
        if (following % 2 == 0)
            redraw = black = true;
    }
    for (const Source &source : sources) {
        if (!(updates & (1u << source.index)) || !source.render)
            continue;
        const bool frame = mpv_render_context_update(source.render) & MPV_RENDER_UPDATE_FRAME;
        if (source.index == wanted && frame)
            waitingForPicture = false;
        else if (frame)
            render(source, QSize(1, 1), false);
    }
    if (waitingForPicture || wanted < 0)
        return redraw && black ? DrawBlack : DrawNothing;
    black = false;
    if (shown != wanted || redraw || (updates & (1u << wanted)))
        return shown = wanted;
    return DrawNothing;
}

// A source not on screen renders into a corner of the back buffer that the next picture
// covers, and is never swapped.
void VideoRenderer::render(const Source &source, QSize size, bool onScreen) {
    mpv_opengl_fbo fbo{static_cast<int>(context->defaultFramebufferObject()), size.width(),
                       size.height(), 0};
    int flipY = 1;
    // Waiting here for a frame's display time keeps the frames evenly spaced, and only
    // this thread waits.
    int blockForTargetTime = onScreen ? 1 : 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(source.render, params);
    if (onScreen) {
        drawOverlay(size);
        context->swapBuffers(window);
    }
    mpv_render_context_report_swap(source.render);
}

void VideoRenderer::drawBlack(QSize size) {
    QOpenGLFunctions *gl = context->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    drawOverlay(size);
    context->swapBuffers(window);
}

// The overlay's texture is made again only when the GUI thread gave a new image.
void VideoRenderer::drawOverlay(QSize size) {
    bool changed = false;
    QImage image;
    {
        QMutexLocker locker(&stateLock);
        std::swap(changed, overlayChanged);
        if (changed) {
            image = overlay; // shared, not copied
            overlayTexturePlace = overlayPlace;
        }
    }
    if (changed) {
        overlayTexture.reset();
        if (!image.isNull()) {
            overlayTexture =
                std::make_unique<QOpenGLTexture>(image, QOpenGLTexture::DontGenerateMipMaps);
            overlayTexture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
        }
    }
    if (!overlayTexture)
        return;
    if (!blitter) {
        blitter = std::make_unique<QOpenGLTextureBlitter>();
        if (!blitter->create())
            return;
    }
    context->functions()->glViewport(0, 0, size.width(), size.height());
    blitter->bind();
    blitter->blit(overlayTexture->textureId(),
                  QOpenGLTextureBlitter::targetTransform(QRectF(overlayTexturePlace),
                                                         QRect(QPoint(0, 0), size)),
                  QOpenGLTextureBlitter::OriginTopLeft);
    blitter->release();
}

void VideoRenderer::release() {
    if (context)
        context->doneCurrent();
}

void VideoRenderer::shutDown() {
    if (context)
        context->makeCurrent(window);
    overlayTexture.reset();
    blitter.reset();
    for (Source &source : sources) {
        if (!source.render)
            continue;
        mpv_render_context_set_update_callback(source.render, nullptr, nullptr);
        mpv_render_context_free(source.render);
        source.render = nullptr;
    }
    if (context)
        context->doneCurrent();
    context.reset();
}
