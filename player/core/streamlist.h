#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Lists that name streams instead of being one: ".m3u" and ".pls" playlists, as radio and TV
// servers give them out, and Windows Media metafiles (".asx"). The engine is never left to
// read them itself: it keeps a whole list in memory however long, and plays its entries on its
// own, where the player bounds both the size it reads and the entries it tries.
namespace streamlist {
// Anything larger is not a list: real ones name a handful of streams.
constexpr qint64 maxSize = 1024 * 1024;
// Only a list's first entries are ever tried; the rest are not even kept.
constexpr int maxEntries = 100;

// The references in the order given, relative ones resolved against base; empty when body
// is no list. Real-world lists are often sloppy (metafiles that are not well-formed XML,
// upper-case tags, ".m3u" files without their header), so they are read leniently.
QList<QUrl> references(const QByteArray &body, const QUrl &base);
} // namespace streamlist

// Where the player gets the references of an address that may be a list. One read at a time:
// starting another or cancelling drops the one under way, whose answer is then never
// reported. done gets an empty list when the address gave no list (or none in time).
class StreamListSource {
public:
    using Done = std::function<void(const QList<QUrl> &references)>;
    virtual ~StreamListSource() = default;
    virtual void read(const QUrl &address, Done done) = 0;
    virtual void cancel() = 0;
};

// Fetches an address that the engine could not make sense of and reads it as a list.
class StreamListReader : public QObject, public StreamListSource {
    Q_OBJECT

public:
    explicit StreamListReader(QObject *parent = nullptr);
    ~StreamListReader() override;
    void read(const QUrl &address, Done done) override;
    void cancel() override;

private:
    void finish(const QList<QUrl> &references);
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    Done onDone;
};
