#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class QLayout;
class QWindow;

// Moves a child widget out to a frameless full-screen window on the screen it is on, and
// back into the same place in its parent: same layout slot, stretch or grid cell, and the
// same place in the window's tab order.
class FullScreenSwitcher {
public:
    explicit FullScreenSwitcher(QWidget *widget) : widget(widget) {}

    bool isOn() const { return on; }
    void enter();
    void leave();
    // Where the widget draws in native windows of its own (a video), how to stop that drawing:
    // returns the windows.
    void setHoldDrawing(std::function<QList<QWindow *>()> hold) { holdDrawing = std::move(hold); }

private:
    bool holdWindows();
    void rememberPlace();
    void restorePlace();

    QWidget *widget;
    std::function<QList<QWindow *>()> holdDrawing;
    bool on = false;
    bool holding = false;
    QPointer<QWidget> parent;
    QPointer<QWidget> tabBefore;   // the widget that Tab leads from to this one
    QPointer<QWidget> focusBefore; // where the window's focus was
    QMetaObject::Connection parentGone;
    Qt::WindowFlags flags;
    QRect geometry;
    int index = -1;
    int stretch = 0;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    bool wasCurrent = false;
};
