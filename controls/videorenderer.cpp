#include "videorenderer.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <mpv/render_gl.h>

VideoRenderer::VideoRenderer(mpv_handle *mpv, QWindow *window) : mpv(mpv), window(window) {}

VideoRenderer::~VideoRenderer() = default;

void VideoRenderer::setVisible(bool on, QSize size) {
    {
        QMutexLocker locker(&stateLock);
        visible = on;
        pixels = size;
    }
    if (on && !size.isEmpty())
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
    static_cast<VideoRenderer *>(self)->requestDraw();
}

bool VideoRenderer::start() {
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(window->requestedFormat());
    if (context->create() && context->makeCurrent(window)) {
        mpv_opengl_init_params glInit{&VideoRenderer::procAddress, nullptr};
        int advancedControl = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&render, mpv, params) < 0)
            render = nullptr; // no picture, but sound still plays
        else
            mpv_render_context_set_update_callback(render, &VideoRenderer::onRenderUpdate, this);
    } else {
        context.reset();
    }
    return render != nullptr;
}

void VideoRenderer::draw() {
    drawQueued = false;
    QSize size;
    bool shown = false;
    {
        QMutexLocker locker(&stateLock);
        size = pixels;
        shown = visible;
    }
    if (!shown || size.isEmpty())
        return; // drawn again as soon as it shows
    if (!context || !context->makeCurrent(window))
        return;
    if (!render)
        return drawBlack();
    // Tells libmpv the update was seen; what it says is not needed, as every call here
    // comes either from libmpv's update or from the window's need to be drawn again.
    mpv_render_context_update(render);
    mpv_opengl_fbo fbo{static_cast<int>(context->defaultFramebufferObject()), size.width(),
                       size.height(), 0};
    int flipY = 1;
    // Waiting here for a frame's display time keeps the frames evenly spaced, and only
    // this thread waits.
    int blockForTargetTime = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render, params);
    context->swapBuffers(window);
    mpv_render_context_report_swap(render);
}

void VideoRenderer::drawBlack() {
    QOpenGLFunctions *gl = context->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    context->swapBuffers(window);
}

void VideoRenderer::release() {
    if (context)
        context->doneCurrent();
}

void VideoRenderer::shutDown() {
    if (render) {
        if (context)
            context->makeCurrent(window);
        mpv_render_context_set_update_callback(render, nullptr, nullptr);
        mpv_render_context_free(render);
        render = nullptr;
    }
    if (context)
        context->doneCurrent();
    context.reset();
}
