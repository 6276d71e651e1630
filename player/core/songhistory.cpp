/*
 * Keeps each channel's songs in memory, in a hash by address, and mirrors them to one JSON file.
 * The constructor loads the file; add and setStarred change the hash, start a short timer through
 * saveSoon and emit songsChanged, and save then writes the whole history at once. Trouble with the
 * file goes through report, which logs it, holds it for takeProblem and emits it. The destructor
 * writes whatever still waits for the timer.
 */
#include "songhistory.h"

#include "player/core/songtitles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>
#include <optional>
#include <utility>

namespace player {

namespace {
const QString fileName = QStringLiteral("songs.json");
const QString asideSuffix = QStringLiteral(".unreadable");
// readFrom accepts this number alone: after a change of it, files written before are set aside and
// the history starts empty.
constexpr int fileVersion = 1;

// The translation tools cannot see a text passed through a variable, so callers mark each literal
// with QT_TRANSLATE_NOOP under the same context.
QString translated(const char *text) {
    return QCoreApplication::translate("MediaPlayer", text);
}

// Kept with the offset from UTC it had, so that a list read after a move to another time zone
// still says when the song played where it was heard.
QString timeText(const QDateTime &at) {
    // Qt writes an offset in ISO form only for a time that carries one; a plain local time would
    // be written without it. The result looks like "2027-01-04T21:30:00+01:00".
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

// The file keeps no milliseconds. Dropping them at once makes a song in memory equal to the same
// song read back, which setStarred relies on when it compares times: 21:30:05.730 is kept as
// 21:30:05.000.
QDateTime toSecond(const QDateTime &at) {
    return at.addMSecs(-at.time().msec());
}

QJsonObject songObject(const Song &song) {
    QJsonObject object{{QStringLiteral("at"), timeText(song.at)},
                       {QStringLiteral("title"), song.title}};
    // Written only when set; songFrom reads a missing key as false.
    if (song.starred)
        object.insert(QStringLiteral("starred"), true);
    return object;
}

// A song as it was kept; nothing for one that was not (the file was edited, or damaged in a
// way that still reads as JSON).
std::optional<Song> songFrom(const QJsonValue &value) {
    // A value that is no object becomes an empty one here, so its time is invalid and the song is
    // dropped below.
    const QJsonObject object = value.toObject();
    const QDateTime at =
        QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODate);
    const QString title = cleanSongTitle(object.value(QStringLiteral("title")).toString());
    if (!at.isValid() || title.isEmpty())
        return std::nullopt;
    return Song{at.toLocalTime(), title, object.value(QStringLiteral("starred")).toBool()};
}
} // namespace

SongHistory::SongHistory(const QString &folder, QObject *parent) : QObject(parent), folder(folder) {
    saving.setSingleShot(true);
    saving.setInterval(saveAfterMs);
    connect(&saving, &QTimer::timeout, this, &SongHistory::save);
    // Nobody can be connected to problemFound yet, so trouble met while loading is learned from
    // takeProblem.
    load();
}

SongHistory::~SongHistory() {
    if (saving.isActive())
        save();
}

QString SongHistory::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zerud");
}

SongHistory &SongHistory::shared() {
    // Owned by the application object, whose end destroys the history and so writes pending
    // changes. The application must therefore exist before the first call, and the reference must
    // not be used after it is gone.
    static SongHistory *history = new SongHistory(defaultFolder(), qApp);
    return *history;
}

QString SongHistory::filePath() const {
    return QDir(folder).filePath(fileName);
}

QList<Song> SongHistory::songs(const QString &channel) const {
    return channels.value(channel).songs;
}

QString SongHistory::channelName(const QString &channel) const {
    return channels.value(channel).name;
}

QString SongHistory::lastTitle(const QString &channel) const {
    // value() returns a copy, or an empty Channel for an unknown address; binding the reference to
    // its member keeps that temporary alive until the function returns.
    const QList<Song> &kept = channels.value(channel).songs;
    return kept.isEmpty() ? QString() : kept.last().title;
}

// Appends without comparing to the last song: telling a new song from a repeated title is up to
// the caller. A title that cleans to nothing is dropped before the channel's entry is made, so no
// empty channel appears. An empty name leaves the one kept earlier.
void SongHistory::add(const QString &channel, const QString &name, const QString &title,
                      const QDateTime &at) {
    const QString cleaned = cleanSongTitle(title);
    if (channel.isEmpty() || cleaned.isEmpty())
        return;
    Channel &kept = channels[channel];
    if (!name.isEmpty())
        kept.name = cleanSongTitle(name);
    kept.songs.append(Song{toSecond(at.toLocalTime()), cleaned, false});
    // The oldest songs are at the front and go first: at 1001 songs, one is removed.
    if (kept.songs.size() > maxPerChannel)
        kept.songs.remove(0, kept.songs.size() - maxPerChannel);
    saveSoon();
    emit songsChanged(channel);
}

// Finds the song by its time and title, as it has no other key. One that already has the wanted
// star is passed over, so a repeated call neither writes nor emits.
void SongHistory::setStarred(const QString &channel, const Song &song, bool starred) {
    auto found = channels.find(channel);
    if (found == channels.end())
        return;
    for (Song &kept : found->songs)
        if (kept.at == song.at && kept.title == song.title && kept.starred != starred) {
            kept.starred = starred;
            saveSoon();
            emit songsChanged(channel);
            // Leaving right after the signal matters: a slot may have changed the list this loop
            // runs over.
            return;
        }
}

QString SongHistory::takeProblem() {
    return std::exchange(unshown, QString());
}

void SongHistory::load() {
    QFile file(filePath());
    if (!file.exists())
        return;
    // Checked before reading, so that an oversized file is never brought into memory.
    if (file.size() > maxFileBytes)
        return setAside(translated(QT_TRANSLATE_NOOP("MediaPlayer", "it is too large")));
    if (!file.open(QIODevice::ReadOnly))
        return report(
            translated(QT_TRANSLATE_NOOP("MediaPlayer",
                                         "The song history cannot be read (%1): it starts empty"))
                .arg(file.errorString()));
    if (!readFrom(file.readAll())) {
        // Closed before setAside renames it, since some systems refuse to rename an open file.
        file.close();
        setAside(translated(QT_TRANSLATE_NOOP("MediaPlayer", "it is damaged")));
    }
}

// Returns false only when the file as a whole is not of the expected form, and then before
// channels is touched. A single bad entry is skipped instead, so the rest of the history survives
// it.
bool SongHistory::readFrom(const QByteArray &data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        root.value(QStringLiteral("version")).toInt() != fileVersion ||
        !root.value(QStringLiteral("channels")).isArray())
        return false;
    for (const QJsonValue &value : root.value(QStringLiteral("channels")).toArray()) {
        const QJsonObject object = value.toObject();
        const QString address = object.value(QStringLiteral("address")).toString();
        if (address.isEmpty())
            continue;
        // An address listed twice shares one entry: the songs are joined in file order and the
        // later name stands.
        Channel &kept = channels[address];
        kept.name = cleanSongTitle(object.value(QStringLiteral("name")).toString());
        for (const QJsonValue &song : object.value(QStringLiteral("songs")).toArray())
            if (const std::optional<Song> read = songFrom(song))
                kept.songs.append(*read);
        if (kept.songs.size() > maxPerChannel)
            kept.songs.remove(0, kept.songs.size() - maxPerChannel);
    }
    return true;
}

// What could not be read stays on disk for whoever wants to look at it, under another name,
// so that the history written from now on never takes its place unseen.
void SongHistory::setAside(const QString &why) {
    channels.clear();
    const QString aside = filePath() + asideSuffix;
    // QFile::rename does not replace an existing file, so the one set aside earlier has to go
    // first; just the latest is kept.
    QFile::remove(aside);
    const bool moved = QFile::rename(filePath(), aside);
    report(moved ? translated(QT_TRANSLATE_NOOP(
                                  "MediaPlayer",
                                  "The song history could not be read (%1) and starts empty; the "
                                  "old file is kept as %2"))
                       .arg(why, QDir::toNativeSeparators(aside))
                 : translated(QT_TRANSLATE_NOOP(
                                  "MediaPlayer",
                                  "The song history could not be read (%1) and starts empty"))
                       .arg(why));
}

void SongHistory::saveSoon() {
    // A running timer is not restarted, so steady changes cannot put off the write: changes at 0,
    // 400 and 900 ms are all written at about 1000 ms.
    if (!saving.isActive())
        saving.start();
}

void SongHistory::save() {
    saving.stop();
    QJsonArray list;
    for (auto kept = channels.cbegin(); kept != channels.cend(); ++kept) {
        QJsonArray songs;
        for (const Song &song : kept->songs)
            songs.append(songObject(song));
        list.append(QJsonObject{{QStringLiteral("address"), kept.key()},
                                {QStringLiteral("name"), kept->name},
                                {QStringLiteral("songs"), songs}});
    }
    const QJsonObject root{{QStringLiteral("version"), fileVersion},
                           {QStringLiteral("channels"), list}};
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed write
    // leaves the previous history intact.
    QSaveFile file(filePath());
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) >= 0 &&
                         file.commit();
    if (written) {
        saveFailed = false;
        return;
    }
    // Told once per run of failures; a successful save arms the message again. The songs stay in
    // memory, and the next change starts another try that writes them all.
    if (!saveFailed)
        report(translated(QT_TRANSLATE_NOOP(
                              "MediaPlayer",
                              "The song history cannot be saved (%1): it is kept until the program "
                              "ends"))
                   .arg(file.errorString()));
    saveFailed = true;
}

void SongHistory::report(const QString &words) {
    qWarning().noquote() << words;
    // Set before the signal, so that a slot can already call takeProblem. A later problem replaces
    // one not yet taken.
    unshown = words;
    emit problemFound(words);
}

} // namespace player
