#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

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

// Fetches an address that the engine could not make sense of and reads it as a metafile.
// One fetch at a time: starting another or cancelling drops the one under way, whose answer
// is then never reported.
class MetafileReader : public QObject {
    Q_OBJECT

public:
    explicit MetafileReader(QObject *parent = nullptr);
    ~MetafileReader() override;
    void read(const QUrl &address);
    void cancel();

signals:
    // Empty when the address gave no metafile (or none in time).
    void done(const QList<QUrl> &references);

private:
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray body;
};
