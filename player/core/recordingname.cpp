/*
 * Builds a recording's file name from a channel's name, a start time and a container, and finds a
 * path that is not taken yet. recordingFileName cleans the name, blanks what file systems reserve
 * and asks formatExtension for the ending. freePath works on a whole path and is the one function
 * here that looks at the disk.
 */
#include "recordingname.h"

#include "player/core/songtitles.h"

#include <QFileInfo>

namespace player {

namespace {
// Reserved in file names on one file system or another (the folder may be a shared one).
bool isReserved(QChar c) {
    return QStringLiteral("/\\:*?\"<>|").contains(c);
}
} // namespace

QString formatExtension(const QString &format, bool soundOnly) {
    const QString f = format.toLower();
    if (f == QLatin1String("mpegts") || f == QLatin1String("hls"))
        return QStringLiteral("ts");
    if (f == QLatin1String("mp3"))
        return QStringLiteral("mp3");
    if (f == QLatin1String("aac"))
        return QStringLiteral("aac");
    if (f == QLatin1String("ogg"))
        return QStringLiteral("ogg");
    if (f == QLatin1String("flac"))
        return QStringLiteral("flac");
    return soundOnly ? QStringLiteral("mka") : QStringLiteral("mkv");
}

QString recordingFileName(const QString &channel, const QDateTime &at, const QString &format,
                          bool soundOnly) {
    QString name = cleanSongTitle(channel);
    for (QChar &c : name)
        if (isReserved(c))
            c = QLatin1Char(' ');
    // Blanked characters can leave runs of spaces: "AC/DC: Live" has two before "Live" until this
    // makes them one.
    name = name.simplified();
    // A leading dot would hide the file.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // The cut may fall just after a space, hence the trim.
    name = name.left(recordingNameLimit).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Recording");
    // A single arg() call fills all three places at once, so a "%2" within a channel's name stays
    // plain text.
    return QStringLiteral("%1 %2.%3")
        .arg(name, at.toString(QStringLiteral("yyyy-MM-dd HH.mm")),
             formatExtension(format, soundOnly));
}

QString freePath(const QString &path) {
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo file(path);
    // completeBaseName ends at the last dot, so the one in the time survives: "ZED 21.30.ts" leads
    // to "ZED 21.30 (2).ts".
    const QString stem = file.path() + QLatin1Char('/') + file.completeBaseName();
    for (int n = 2;; ++n) {
        const QString next = QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(file.suffix());
        if (!QFileInfo::exists(next))
            return next;
    }
}

} // namespace player
