#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace player {

// A song a channel played, as the song history keeps it.
struct Song {
    QDateTime at; // local time it began, to the second
    QString title;
    bool starred = false;
    bool operator==(const Song &) const = default;
};

// The songs each channel (by address) played, newest last, kept across runs in one file of
// the user's data folder. What cannot be read or written never stops playback: a file that
// cannot be read gives an empty history (the file is kept aside, never written over), one that
// cannot be written keeps the history for the run; each is said once.
class SongHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPerChannel = 1000;
    static constexpr int saveAfterMs = 1000;
    // A larger file is not one this program wrote: it is not read.
    static constexpr qint64 maxFileBytes = qint64(64) << 20;

    // Reads the history kept in folder; the program's is defaultFolder().
    explicit SongHistory(const QString &folder, QObject *parent = nullptr);
    ~SongHistory() override; // writes what is not written yet
    // The data folder of the user (XDG_DATA_HOME), "zerud" within it.
    static QString defaultFolder();
    // The program's one history, shared by its players; made on first use.
    static SongHistory &shared();

    QString filePath() const;
    QList<Song> songs(const QString &channel) const; // oldest first
    QString channelName(const QString &channel) const;
    QString lastTitle(const QString &channel) const;
    // name: what the viewer calls the channel, kept with it for the list's heading.
    void add(const QString &channel, const QString &name, const QString &title,
             const QDateTime &at = QDateTime::currentDateTime());
    // The song that began at at with this title; nothing when it is no longer kept.
    void setStarred(const QString &channel, const Song &song, bool starred);
    // What went wrong reading the file, until someone shows it; then empty.
    QString takeProblem();

signals:
    void songsChanged(const QString &channel);
    void problemFound(const QString &words); // once for each kind of trouble

private:
    struct Channel {
        QString name;
        QList<Song> songs;
    };
    void load();
    bool readFrom(const QByteArray &data);
    void setAside(const QString &why);
    void saveSoon();
    void save();
    void report(const QString &words);

    QString folder;
    QHash<QString, Channel> channels;
    QString unshown;
    bool saveFailed = false;
    QTimer saving; // a change is written a moment later, with those that follow it
};

} // namespace player
