#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <span>

// Small media made with ffmpeg on first use and kept beside the test binary.
namespace Fixtures {
constexpr int liveBytesPerSecond = 100 * 1000;
// MPEG-2 video + MP2 audio, 6 s, to be sent at bytesPerSecond.
QByteArray liveTs(int width = 320, int height = 240, int bytesPerSecond = liveBytesPerSecond);
// The same, one colour all over ("red", "blue", …), so that a picture tells its channel.
QByteArray liveColourTs(const QString &colour);
QByteArray radioMp2(); // audio only, as a radio station sends
QByteArray filmMp4();  // 3 s, seekable
// H.264 pictures of 8192 × 4096, larger than the player shows; one second.
QByteArray hugePictureTs();
QByteArray loudnessTs(int decibels); // the test tone, this much louder (or quieter)
// Ten seconds of a tone at -40 dBFS, then six of a full-scale square wave.
QByteArray quietThenFullScaleTs();
QByteArray twoLanguagesTs();       // English and Italian sound, English first
QByteArray filmWithSubtitlesMkv(); // Italian and English subtitles
// Standard definition TV, 6 s: 576i as a broadcast sends it, or the same picture 576p25.
QByteArray sdTs(bool interlaced);
// One programme of 30 s as HLS, as a broadcaster's packager makes it: a master playlist
// ("master.m3u8") naming three variants at a constant 400 kbit/s, 1.5 Mbit/s and 4 Mbit/s
// (180p, 360p and 720p), each a media playlist ("360p/index.m3u8") of 2 s segments. The
// files by their path below the master's folder.
QMap<QString, QByteArray> hlsProgramme();
// The same for another ladder and length, kept in the fixtures' folder of the given name.
struct HlsVariant {
    int height;
    int kbits; // the transport stream's constant rate
};
QMap<QString, QByteArray> hlsProgramme(const QString &name, std::span<const HlsVariant> ladder,
                                       int seconds);
// A Windows Media server's answer to a GET of a publishing point: the stream's ASF header in
// a "$H" frame of its HTTP streaming protocol, and nothing else.
QByteArray windowsMediaHeaderFrame();
} // namespace Fixtures
