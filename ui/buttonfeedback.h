#pragma once

class QWidget;

// A button draws itself pressed and released at once, before its clicked handler runs. With a
// web view in it, the window is composed through OpenGL, often in software, so each of these
// repaints costs tens of milliseconds, all spent before a channel switch even starts. The
// buttons under form draw their new look just after the press or release has been handled
// instead; the handlers still run on the release, as a button's do.
void drawButtonsAfterTheirHandlers(QWidget *form);
