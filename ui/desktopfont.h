#pragma once

class QWidget;

// The window definition was drawn for the small system font of its day, at fixed places and
// sizes. A desktop font set larger for reading is taken instead, and every fixed place and
// size in the window grows by as much as its captions then need, so no caption is clipped.
// With a desktop font no larger than the definition's, the window is exactly as defined.
void takeDesktopFont(QWidget *form);
