#pragma once

// What a recording is called on disk.

#include <QDateTime>
#include <QString>

namespace player {

// The characters of a channel's name a recording's file name keeps at most.
constexpr int recordingNameLimit = 80;

// "ZED FILM TV 2027-01-04 21.30.ts": the channel's name (a name from outside the program,
// cleaned: no path separators, control characters or direction marks, no leading dot, at most
// recordingNameLimit characters; "Recording" when nothing is left) and the local time the
// recording began, with the extension for the stream's container (formatExtension).
QString recordingFileName(const QString &channel, const QDateTime &at, const QString &format,
                          bool soundOnly);

// The extension a stream's container is written with, as received: a TV channel's MPEG-TS
// stays MPEG-TS, a radio's MP3, AAC (ADTS) or Ogg stays what it is. A container the engine
// names otherwise goes into one that takes any track: Matroska.
QString formatExtension(const QString &format, bool soundOnly);

// path itself when nothing is there, else the first of "name (2).ext", "name (3).ext"...
// that is free.
QString freePath(const QString &path);

} // namespace player
