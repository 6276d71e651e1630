#pragma once

#include <QString>

// The viewer's choice of being told of each new song, kept for the next run in the user's
// configuration folder (zerud/songs.conf). Off unless chosen; a file that cannot be read
// counts as off, one that cannot be written keeps the choice for the run.
namespace SongNotices {
bool areOn();
void setOn(bool on);
QString settingsFile();
} // namespace SongNotices
