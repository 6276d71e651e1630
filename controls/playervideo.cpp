#include "playervideo.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

PlayerVideo::PlayerVideo(mpv_handle *mpv, QWidget *parent) : QOpenGLWidget(parent), mpv(mpv) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlayerVideo::~PlayerVideo() {
    freeRenderContext();
}

void *PlayerVideo::procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

void PlayerVideo::onRenderUpdate(void *self) {
    // Called on a libmpv thread: only queue the repaint.
    QMetaObject::invokeMethod(static_cast<PlayerVideo *>(self), qOverload<>(&QWidget::update),
                              Qt::QueuedConnection);
}

void PlayerVideo::initializeGL() {
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlayerVideo::freeRenderContext,
            Qt::UniqueConnection);
    if (render)
        return;
    mpv_opengl_init_params glInit{&PlayerVideo::procAddress, nullptr};
    int advancedControl = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render, mpv, params) < 0)
        render = nullptr; // no picture, but sound still plays
    else
        mpv_render_context_set_update_callback(render, &PlayerVideo::onRenderUpdate, this);
    if (render)
        emit renderContextCreated();
    if (!settled) {
        settled = true;
        emit firstSettled();
    }
}

void PlayerVideo::paintGL() {
    if (!render) {
        QOpenGLFunctions *gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                       static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
    int flipY = 1;
    // The GUI thread must not sleep until a frame's display time.
    int blockForTargetTime = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render, params);
}

void PlayerVideo::freeRenderContext() {
    if (!render)
        return;
    makeCurrent();
    mpv_render_context_set_update_callback(render, nullptr, nullptr);
    mpv_render_context_free(render);
    render = nullptr;
    doneCurrent();
}
