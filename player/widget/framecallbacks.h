#pragma once

#include <QList>

class QWindow;

// Qt's Wayland client before 6.4.3 destroys a window's pending frame callback on the GUI thread
// when the window is hidden or destroyed, while its own event thread may be delivering that
// very callback: the callback is destroyed twice and the program aborts in libwayland. Moving
// a drawing window in or out of full screen hides it, so there the windows first stop drawing
// and the callbacks in flight are let arrive.
bool hidingRacesFrameCallbacks();

// Returns once none of the windows awaits a frame callback, or after a short bound. Nothing may
// draw in them meanwhile. Events other than user input are delivered while it waits.
void waitForFrameCallbacks(const QList<QWindow *> &windows);
