#pragma once

#include <QByteArray>
#include <QString>

// Which streams the engine analyses before it plays. The analysis waits for a tenth of a
// second of the stream, which a live channel sends in real time: every channel switch paid for
// it. Raw AAC radio (ADTS or LATM) needs it for the time of its packets; an MPEG-TS stream
// names its streams and their codecs in its own table and needs none. The address alone does
// not tell the format, so an address is analysed until the engine has once found it to be
// MPEG-TS, and from then on for the rest of the run only if the engine finds no streams.
namespace player::streamanalysis {

// By the engine's name of the format ("mpegts").
bool namesItsStreams(const QString &container);
void found(const QByteArray &address, const QString &container);
bool needed(const QByteArray &address);

} // namespace player::streamanalysis
