/*
 * Makes the media that tests play by running ffmpeg on synthetic pictures and tones, and hands it
 * out as bytes. Most functions only put an argument list together and pass it with a file name to
 * one helper, which runs ffmpeg if that file is missing and then reads it back. HLS programmes
 * take a path of their own: one folder per variant, gathered into a map of files. The name is the
 * whole cache key, so changed arguments take effect only under a new name or once the old file is
 * deleted.
 */
#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cstdio>
#include <stdexcept>

namespace {
// Shards of one suite run side by side and may make the same file at once: each writes a copy
// of its own and puts it in place whole (a rename), so none reads another's half-written one.
QString partOf(const QString &path) {
    // The suffix hides the extension from ffmpeg ("film.mp4" becomes "film.mp4.part-4711" in
    // process 4711), so each argument list given to make() has to name its format with -f. The
    // process id does not change, so a second call gives the same path.
    return path + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
}

// On POSIX a rename replaces an existing file in one step, but fails onto a folder that has
// something in it. The first shard's folder then stays and this one's copy is deleted.
void putInPlace(const QString &part, const QString &path) {
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()))
        QDir(part).removeRecursively(); // a directory another shard put there first
}

// Returns the whole content of the fixture, making it first if need be; throws when ffmpeg fails
// or takes longer than 120 s.
QByteArray make(const QString &name, const QStringList &arguments) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    // A file gets this name only by the rename after ffmpeg succeeded, so one that exists is
    // complete.
    if (!QFile::exists(path)) {
        QProcess ffmpeg;
        // The output path comes last because ffmpeg applies the options before it to that output.
        // Without -y it would not overwrite a part left behind by a killed process that had the
        // same id.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments +
                         QStringList{partOf(path)});
        // Also false when ffmpeg could not be started; the message then carries no text of its
        // own. A part left by a failure keeps its part name and is not taken for the fixture.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            throw std::runtime_error("ffmpeg failed: " +
                                     ffmpeg.readAllStandardError().toStdString());
        putInPlace(partOf(path), path);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Describes one ffmpeg input. Inputs are numbered in the order they are joined, so in
// testPicture() + testTone() the picture is input 0 and the tone input 1; the -map options below
// count on this.
QStringList testPicture(int width, int height, int seconds) {
    return {"-f", "lavfi", "-i",
            QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3")
                .arg(width)
                .arg(height)
                .arg(seconds)};
}

QStringList testTone(int seconds) {
    return {"-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)};
}
} // namespace

namespace Fixtures {
// The rate goes into the file name, so one picture at two rates makes two files: 320x240 at 100000
// bytes/s is 800 kbit/s, "live-320x240-800k.ts". The rate must be well above 25000 bytes/s (200
// kbit/s), where nothing would be left for the video.
static QByteArray liveTsOf(const QString &name, const QStringList &picture, int bytesPerSecond) {
    // A key frame every half second, as broadcasters do for quick channel switches; the
    // bit rate stays within liveBytesPerSecond so the paced server keeps up with playback.
    const int kbits = bytesPerSecond * 8 / 1000;
    // At 800 kbit/s the video aims at 600k and peaks at 650k, which with 96k of sound leaves room
    // for the container. The fixed muxrate pads the rest, so a position in bytes stands for a
    // position in time, which a server pacing by bytes relies on. Twelve frames at 25 per second
    // put key frames 0.48 s apart.
    return make(QStringLiteral("%1-%2k.ts").arg(name).arg(kbits),
                picture + testTone(6) +
                    QStringList{"-c:v", "mpeg2video", "-g", "12", "-b:v",
                                QStringLiteral("%1k").arg(kbits - 200), "-maxrate",
                                QStringLiteral("%1k").arg(kbits - 150), "-bufsize", "200k", "-c:a",
                                "mp2", "-b:a", "96k", "-muxrate", QStringLiteral("%1k").arg(kbits),
                                "-f", "mpegts"});
}

QByteArray liveTs(int width, int height, int bytesPerSecond) {
    return liveTsOf(QStringLiteral("live-%1x%2").arg(width).arg(height),
                    testPicture(width, height, 6), bytesPerSecond);
}

// The colour goes unchanged into both the filter and the file name, so it has to be a name ffmpeg
// knows.
QByteArray liveColourTs(const QString &colour) {
    return liveTsOf(QStringLiteral("live-%1").arg(colour),
                    {"-f", "lavfi", "-i",
                     QStringLiteral("color=c=%1:size=320x240:rate=25:duration=6").arg(colour)},
                    liveBytesPerSecond);
}

QByteArray radioMp2() {
    return make(QStringLiteral("radio.mp2"),
                testTone(6) + QStringList{"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"});
}

// With faststart the index stands before the media data, so playback can begin without first
// fetching the end of the file.
QByteArray filmMp4() {
    return make(
        QStringLiteral("film.mp4"),
        testPicture(320, 240, 3) + testTone(3) +
            QStringList{"-c:v", "mpeg4", "-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"});
}

// Two frames in all, encoded with the fastest preset and coarse quality, to keep pictures of this
// size cheap to make.
QByteArray hugePictureTs() {
    return make(QStringLiteral("huge-8192x4096.ts"),
                {"-f", "lavfi", "-i", "color=c=red:size=8192x4096:rate=2:duration=1", "-c:v",
                 "libx264", "-preset", "ultrafast", "-crf", "40", "-pix_fmt", "yuv420p", "-f",
                 "mpegts"});
}

// A broadcast's 576i: fields of a moving picture 1/50 s apart, woven into frames that comb on
// every moving edge unless deinterlaced. The progressive twin shows the same picture.
QByteArray sdTs(bool interlaced) {
    // Fifty pictures a second, because the weave makes one frame out of two: 300 pictures become
    // 150 frames, 25 per second, each with two moments in it. The progressive twin reaches the
    // same 25 by dropping every other picture.
    const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=50:duration=6"};
    // The filter weaves the fields; the encoder flags then make the video coded as interlaced with
    // the top field first, so that a decoder can tell.
    const QStringList weave{
        "-vf", "tinterlace=interleave_top,fieldorder=tff", "-flags", "+ilme+ildct", "-top", "1"};
    return make(interlaced ? QStringLiteral("sd-576i.ts") : QStringLiteral("sd-576p.ts"),
                picture + testTone(6) + (interlaced ? weave : QStringList{"-r", "25"}) +
                    QStringList{"-c:v", "mpeg2video", "-b:v", "4M", "-c:a", "mp2", "-f", "mpegts"});
}

// A channel whose sound is mastered louder or quieter than the test tone by decibels.
QByteArray loudnessTs(int decibels) {
    // A negative value brings its own sign: -10 gives "loudness-10.ts" and the filter
    // "volume=-10dB".
    return make(QStringLiteral("loudness%1.ts").arg(decibels),
                testPicture(320, 240, 10) + testTone(10) +
                    QStringList{"-af", QStringLiteral("volume=%1dB").arg(decibels), "-c:v",
                                "mpeg2video", "-c:a", "mp2", "-b:a", "192k", "-f", "mpegts"});
}

// An amplitude of 0.01 is 20 * log10(0.01) = -40 dB of full scale. After ten seconds only the sign
// of the same sine counts, which gives a square wave between -1 and 1.
QByteArray quietThenFullScaleTs() {
    // The commas inside the expression are escaped, or ffmpeg would take them as separators
    // between filters.
    const QString sound = QStringLiteral(
        "aevalsrc=if(lt(t\\,10)\\,0.01*sin(2*PI*440*t)\\,if(gt(sin(2*PI*440*t)\\,0)\\,1\\,-1))"
        ":s=48000:d=16");
    return make(
        QStringLiteral("quiet-then-full-scale.ts"),
        testPicture(320, 240, 16) + QStringList{"-f", "lavfi", "-i", sound} +
            QStringList{"-c:v", "mpeg2video", "-c:a", "mp2", "-b:a", "192k", "-f", "mpegts"});
}

// As a channel with a second language sends it: the English track first, Italian second.
QByteArray twoLanguagesTs() {
    // Without the -map options ffmpeg would pick a single audio stream. Input 1 becomes sound
    // track 0 (eng) and input 2 track 1 (ita).
    return make(QStringLiteral("two-languages.ts"),
                testPicture(320, 240, 6) + testTone(6) + testTone(6) +
                    QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a", "-metadata:s:a:0",
                                "language=eng", "-metadata:s:a:1", "language=ita", "-c:v",
                                "mpeg2video", "-c:a", "mp2", "-f", "mpegts"});
}

// A film with Italian and English subtitles, neither forced; the muxer marks the first its
// default.
QByteArray filmWithSubtitlesMkv() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures");
    // The subtitle files are written before make() runs, so the folder has to be created here too.
    QDir().mkpath(dir);
    // Both subtitle files are written anew on each call, even if the film exists already; the
    // rename keeps them whole for a shard whose ffmpeg is reading them.
    for (const auto &[language, words] :
         {std::pair{"ita", "Buongiorno"}, std::pair{"eng", "Good morning"}}) {
        const QString path = dir + QStringLiteral("/%1.srt").arg(QLatin1String(language));
        QFile srt(partOf(path));
        srt.open(QIODevice::WriteOnly);
        srt.write(QByteArray("1\n00:00:00,000 --> 00:00:06,000\n") + words + "\n\n");
        // Closing writes out what is still buffered; a rename before it could put an incomplete
        // file in place.
        srt.close();
        putInPlace(partOf(path), path);
    }
    // Inputs 0 and 1 are picture and tone, 2 and 3 the Italian and English subtitles. The map
    // order decides that Italian is subtitle track 0.
    return make(QStringLiteral("film-subtitles.mkv"), testPicture(320, 240, 6) + testTone(6) +
                                                          QStringList{"-i",
                                                                      dir + "/ita.srt",
                                                                      "-i",
                                                                      dir + "/eng.srt",
                                                                      "-map",
                                                                      "0:v",
                                                                      "-map",
                                                                      "1:a",
                                                                      "-map",
                                                                      "2:s",
                                                                      "-map",
                                                                      "3:s",
                                                                      "-metadata:s:s:0",
                                                                      "language=ita",
                                                                      "-metadata:s:s:1",
                                                                      "language=eng",
                                                                      "-c:v",
                                                                      "mpeg4",
                                                                      "-c:a",
                                                                      "mp2",
                                                                      "-c:s",
                                                                      "srt",
                                                                      "-f",
                                                                      "matroska"});
}

namespace {
constexpr HlsVariant shortProgramme[] = {{180, 400}, {360, 1500}, {720, 4000}};

// Fills dir with one variant's playlist and segments. Neither length nor rate is part of the
// folder's name, so another ladder needs another programme name, or it gets the old files.
void makeHlsVariant(const QString &dir, const HlsVariant &variant, int seconds) {
    if (QFile::exists(dir + QStringLiteral("/index.m3u8")))
        return;
    const QString part = partOf(dir);
    // This also creates the programme's folder above, without which the rename at the end would
    // fail.
    QDir().mkpath(part);
    // Integer division: 180, 360 and 720 give 320, 640 and 1280 exactly, while a height that is no
    // multiple of 9 is rounded down.
    const int width = variant.height * 16 / 9;
    QProcess ffmpeg;
    // For 4000 kbit/s the video aims at 3750k and peaks at 3800k; with 96k of sound that stays
    // below the muxrate, so kbits must be well above 250. A key frame each second (25 frames) lets
    // segments be cut at 2 s, so 30 s make 15 of them.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-y"} +
                     testPicture(width, variant.height, seconds) + testTone(seconds) +
                     QStringList{"-c:v",
                                 "mpeg2video",
                                 "-g",
                                 "25",
                                 "-b:v",
                                 QStringLiteral("%1k").arg(variant.kbits - 250),
                                 "-maxrate",
                                 QStringLiteral("%1k").arg(variant.kbits - 200),
                                 "-bufsize",
                                 "500k",
                                 "-c:a",
                                 "mp2",
                                 "-b:a",
                                 "96k",
                                 "-f",
                                 "hls",
                                 "-hls_time",
                                 "2",
                                 "-hls_playlist_type",
                                 "vod",
                                 "-hls_segment_options",
                                 QStringLiteral("muxrate=%1").arg(variant.kbits * 1000),
                                 "-hls_segment_filename",
                                 part + QStringLiteral("/seg%03d.ts"),
                                 part + QStringLiteral("/index.m3u8")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString());
    putInPlace(part, dir);
}
} // namespace

QMap<QString, QByteArray> hlsProgramme() {
    return hlsProgramme(QStringLiteral("hls"), shortProgramme, 30);
}

QMap<QString, QByteArray> hlsProgramme(const QString &name, std::span<const HlsVariant> ladder,
                                       int seconds) {
    const QString root =
        QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/") + name;
    QByteArray master = "#EXTM3U\n";
    for (const HlsVariant &variant : ladder) {
        // Folders are named by height alone, so two variants of one height would share the first
        // one's files.
        makeHlsVariant(root + QStringLiteral("/%1p").arg(variant.height), variant, seconds);
        // The variant {360, 1500} becomes "BANDWIDTH=1500000,RESOLUTION=640x360" followed by
        // "360p/index.m3u8"; the height fills both places marked %3.
        master +=
            QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=%2x%3\n%3p/index.m3u8\n")
                .arg(variant.kbits * 1000)
                .arg(variant.height * 16 / 9)
                .arg(variant.height)
                .toLatin1();
    }
    QMap<QString, QByteArray> files{{QStringLiteral("master.m3u8"), master}};
    // Takes what lies below the programme's folder, not what the ladder names, so a variant made
    // earlier under the same name is returned as well.
    QDirIterator found(root, {"*.ts", "index.m3u8"}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        QFile file(found.next());
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// An ASF file opens with its header object, whose size follows its 16-byte identifier.
QByteArray windowsMediaHeaderFrame() {
    const QByteArray asf = make(QStringLiteral("windows-media.asf"),
                                testPicture(320, 240, 1) + testTone(1) +
                                    QStringList{"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"});
    // The size is a 64-bit little-endian number that counts the whole object, identifier included;
    // its low 32 bits are enough for a header this small.
    const QByteArray header = asf.left(qFromLittleEndian<quint32>(asf.constData() + 16));
    const auto le16 = [](int value) {
        return QByteArray(1, char(value & 0xff)) + char((value >> 8) & 0xff);
    };
    // Counts what follows the first length field: 4 + 2 + 2 bytes and the header. A header of 500
    // bytes gives 508 and a frame of 512 bytes. It has to fit in 16 bits, as le16 drops the rest.
    const int length = int(header.size()) + 8;
    return "$H" + le16(length) + QByteArray(4, '\0') + QByteArray(2, '\0') + le16(length) + header;
}
} // namespace Fixtures
