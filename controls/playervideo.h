#pragma once

#include <QOpenGLWidget>

struct mpv_handle;
struct mpv_render_context;

// Draws libmpv's video through its OpenGL render API. The render context lives exactly as
// long as the widget's GL context: it is made in initializeGL and freed before that context
// goes, which also happens when the widget moves to another top-level window.
class PlayerVideo : public QOpenGLWidget {
    Q_OBJECT
public:
    PlayerVideo(mpv_handle *mpv, QWidget *parent);
    ~PlayerVideo() override;

    // True once the widget has had its first GL context, whether or not libmpv could use it.
    bool isSettled() const { return settled; }

signals:
    void firstSettled();
    // libmpv drops the video track while it has nowhere to draw; the owner brings it back.
    void renderContextCreated();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void freeRenderContext();
    static void *procAddress(void *context, const char *name);
    static void onRenderUpdate(void *self);

    mpv_handle *mpv;
    mpv_render_context *render = nullptr;
    bool settled = false;
};
