#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Windows Media metafiles (".asx"): a short XML-like list of entries, each naming its stream
// with <ref href="...">. Servers of Windows Media channels answer a stream address with one,
// and the engine does not read them itself.
namespace metafile {
// Anything larger is not a metafile.
constexpr qint64 maxSize = 64 * 1024;

// The references in the order given, relative ones resolved against base; empty when body
// is no metafile. Real-world metafiles are often not well-formed XML (a bare "&" in an
// address, upper-case tags), so they are read leniently.
QList<QUrl> references(const QByteArray &body, const QUrl &base);
} // namespace metafile

// Where the player gets the references of an address that may be a metafile. One read at a
// time: starting another or cancelling drops the one under way, whose answer is then never
// reported. done gets an empty list when the address gave no metafile (or none in time).
class MetafileSource {
public:
    using Done = std::function<void(const QList<QUrl> &references)>;
    virtual ~MetafileSource() = default;
    virtual void read(const QUrl &address, Done done) = 0;
    virtual void cancel() = 0;
};

// Fetches an address that the engine could not make sense of and reads it as a metafile.
class MetafileReader : public QObject, public MetafileSource {
    Q_OBJECT

public:
    explicit MetafileReader(QObject *parent = nullptr);
    ~MetafileReader() override;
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
