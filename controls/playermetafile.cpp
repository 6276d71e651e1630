/*
 * Fetches an address, decides whether the body is a metafile and extracts the addresses its ref
 * elements name. read() starts the request, onReadyRead() gathers bytes up to a cap, and
 * onFinished() parses them and passes the list to the callback. The reply, body and onDone belong
 * to the one request under way; whichever path ends it clears reply and onDone, so a callback runs
 * at most once.
 */
#include "playermetafile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QString>
#include <utility>

namespace {
constexpr int fetchTimeoutMs = 10000;

bool isMetafile(const QString &text) {
    // An optional XML declaration and comments, then the <asx> element.
    static const QRegularExpression start(
        QStringLiteral("^\\s*(?:<\\?xml[^>]*>\\s*)?(?:<!--.*?-->\\s*)*<asx\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return start.match(text).hasMatch();
}

QString withoutEntities(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand goes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;", not
    // "<".
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}
} // namespace

namespace metafile {
QList<QUrl> references(const QByteArray &body, const QUrl &base) {
    if (body.size() > maxSize)
        return {};
    QString text = QString::fromUtf8(body);
    // A byte order mark is not white space to the pattern, so one left here would prevent a match.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    if (!isMetafile(text))
        return {};
    static const QRegularExpression ref(
        QStringLiteral("<ref\\b[^>]*?\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QList<QUrl> found;
    for (const QRegularExpressionMatch &match : ref.globalMatch(text)) {
        // Only one of the three forms, double-quoted, single-quoted or bare, can match; the other
        // captures are empty, so joining them yields the address.
        const QString href = match.captured(1) + match.captured(2) + match.captured(3);
        const QUrl url(withoutEntities(href).trimmed(), QUrl::TolerantMode);
        // An empty href is dropped, as resolving it would give back base itself.
        if (url.isValid() && !url.isEmpty())
            found << base.resolved(url);
    }
    return found;
}
} // namespace metafile

MetafileReader::MetafileReader(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

MetafileReader::~MetafileReader() {
    cancel();
}

void MetafileReader::read(const QUrl &address, Done done) {
    // Must come before onDone is set, because cancelling clears it.
    cancel();
    onDone = std::move(done);
    body.clear();
    QNetworkRequest request(address);
    request.setTransferTimeout(fetchTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    reply = network->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &MetafileReader::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &MetafileReader::onFinished);
}

void MetafileReader::cancel() {
    if (!reply)
        return;
    // abort() emits finished, so without disconnecting first onFinished() would run and report to
    // a caller who had given up.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
    onDone = nullptr;
}

void MetafileReader::finish(const QList<QUrl> &references) {
    // Emptied before the call, so done may start another read() whose callback then stays in
    // place.
    const Done done = std::exchange(onDone, nullptr);
    if (done)
        done(references);
}

// An endless stream is no metafile: stop reading it as soon as it is too long for one.
void MetafileReader::onReadyRead() {
    // One byte past the limit is enough to tell too long from just fitting: body stops at 65537
    // bytes.
    body += reply->read(metafile::maxSize + 1 - body.size());
    if (body.size() > metafile::maxSize) {
        const Done done = std::exchange(onDone, nullptr);
        cancel();
        if (done)
            done({});
    }
}

void MetafileReader::onFinished() {
    // After a redirect this is the final address, the right base for relative references.
    const QUrl address = reply->url();
    const bool ok = reply->error() == QNetworkReply::NoError;
    body += reply->read(metafile::maxSize + 1 - body.size());
    reply->deleteLater();
    reply = nullptr;
    finish(ok ? metafile::references(body, address) : QList<QUrl>{});
}
