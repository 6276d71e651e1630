#pragma once

#include <QIcon>

// The bar's icons, drawn in the desktop's button text colour at whatever size and scale they
// are shown: the style's own media icons are pictures of fixed colours, and some icon themes'
// are grey outlines meant to be recoloured, which nearly vanish on a light or high-contrast
// palette. Drawn in the text colour, an icon reads wherever the words beside it read.
enum class BarIcon { Play, Pause, Stop, Volume, Muted, FullScreen, LeaveFullScreen };

QIcon barIcon(BarIcon kind);
