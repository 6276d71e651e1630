#pragma once

#include "player/core/streamlane.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Lists that name streams instead of being one: ".m3u" and ".pls" playlists, as radio and TV
// servers give them out, and Windows Media metafiles (".asx", ".wax", ".wvx", ".wmx"). The
// engine is never left to read them itself: it keeps a whole list in memory however long, and
// plays its entries on its own, where the player bounds both the size it reads and the
// entries it tries.
namespace streamlist {
// One thing a list names, in the order to try: a stream, or another list. The title and
// author are what a metafile's entry calls the stream, shown while it plays.
struct Reference {
    QUrl url{};
    QString title{};
    QString author{};
    bool isList = false; // named as a list itself (a metafile's "entryref")
    // The address that was read is a Windows Media server's, and url is the same stream
    // through the protocol it must be played with.
    bool isSameStream = false;
    // One variant of an HLS master: the same programme at the bit rate it announces.
    bool isVariant = false;
    // An HLS playlist for the engine to read itself: a media playlist, or a master whose
    // sound or subtitles come apart (url is the address that was read).
    bool isHls = false;
    // An HLS playlist the engine must not read: a live one too long to be read again and again.
    bool isRefused = false;
    qint64 bandwidth = 0; // bits a second
    int height = 0;       // lines of the picture; 0 when not told
};

// Anything larger is not a list: real ones name a handful of streams. (An HLS master that
// long is read as far as this: see references().)
constexpr qint64 maxSize = 1024 * 1024;
// Only a list's first entries are ever tried; the rest are not even kept.
constexpr int maxEntries = 100;

// The references in the order given, relative ones resolved against base; empty when body
// is no list. Real-world lists are often sloppy (metafiles that are not well-formed XML,
// upper-case tags, ".m3u" files without their header), so they are read leniently. The
// several references of one metafile entry are alternatives for one stream: tried in turn
// like those of the entries after it, they are the same here. An HLS master names its
// variants (see hlsmaster.h), unless the engine needs the master itself; any other HLS
// playlist is named as itself, for the engine (isHls).
QList<Reference> references(const QByteArray &body, const QUrl &base);
} // namespace streamlist

// Where the player gets the references of an address that may be a list. One read at a time:
// starting another or cancelling drops the one under way, whose answer is then never
// reported. done gets an empty list when the address gave no list (or none in time). A
// redirect is followed only within lane; one that leads to a stream rather than a list names
// the address it led to, for the engine to open.
class StreamListSource {
public:
    using Done = std::function<void(const QList<streamlist::Reference> &references)>;
    virtual ~StreamListSource() = default;
    virtual void read(const QUrl &address, const player::StreamLane &lane, Done done) = 0;
    // Like read(), but only as far as the answer's headers and first bytes: what a Windows
    // Media server answers is told, anything else is reported as no list at all.
    virtual void peek(const QUrl &address, const player::StreamLane &lane, Done done) {
        read(address, lane, std::move(done));
    }
    virtual void cancel() = 0;
};

// Fetches an address that the engine could not make sense of and reads it as a list. A
// Windows Media server's answer is no list but names its own stream, as a reference through
// the protocol it must be played with; the reader stops at the answer's headers then.
class StreamListReader : public QObject, public StreamListSource {
    Q_OBJECT

public:
    explicit StreamListReader(QObject *parent = nullptr);
    ~StreamListReader() override;
    void read(const QUrl &address, const player::StreamLane &lane, Done done) override;
    void peek(const QUrl &address, const player::StreamLane &lane, Done done) override;
    void cancel() override;

private:
    void onRedirected(const QUrl &target);
    void finish(const QList<streamlist::Reference> &references);
    bool answeredAsWindowsMedia();
    bool answeredAfterRedirect();
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    Done onDone;
    player::StreamLane lane;
    bool redirected = false; // the answer came from where a redirect led
    bool peeking = false;
};
