#include "streamlist.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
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
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QStringList metafileReferences(const QString &text) {
    static const QRegularExpression ref(
        QStringLiteral("<ref\\b[^>]*?\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QRegularExpressionMatch &match : ref.globalMatch(text)) {
        if (found.size() == streamlist::maxEntries)
            break;
        found << withoutEntities(match.captured(1) + match.captured(2) + match.captured(3));
    }
    return found;
}

// Control characters other than line breaks and tabs: the body is media, not a list.
bool isText(const QString &text) {
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 32 && c != u'\n' && c != u'\r' && c != u'\t';
    });
}

QString firstLine(const QStringList &lines) {
    for (const QString &line : lines)
        if (!line.isEmpty())
            return line;
    return {};
}

// Every line not a comment names an entry. The "#EXTM3U" header may carry attributes of
// its own (IPTV lists name their programme guide there). Without it a list is still taken
// as one when its address says so. An HLS playlist names segments of one stream, not
// streams: the engine plays those itself, and one it could not read is no list of ours.
QStringList m3uReferences(const QStringList &lines, const QUrl &base) {
    const QString header = firstLine(lines);
    const bool headed = header == QLatin1String("#EXTM3U") ||
                        header.startsWith(QLatin1String("#EXTM3U ")) ||
                        header.startsWith(QLatin1String("#EXTM3U\t"));
    const QString path = base.path().toLower();
    if (!headed && !path.endsWith(QLatin1String(".m3u")) && !path.endsWith(QLatin1String(".m3u8")))
        return {};
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("#EXT-X-")))
            return {};
        if (!line.isEmpty() && !line.startsWith(u'#') && found.size() < streamlist::maxEntries)
            found << line;
    }
    return found;
}

// An INI-like list under its section header: "[playlist]" with "File1=…" entries, or the
// Windows Media "[Reference]" with "Ref1=…".
QStringList iniReferences(const QStringList &lines, QLatin1String header, QLatin1String key) {
    if (firstLine(lines).compare(header, Qt::CaseInsensitive) != 0)
        return {};
    QStringList found;
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || !line.startsWith(key, Qt::CaseInsensitive))
            continue;
        if (found.size() == streamlist::maxEntries)
            break;
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        found << value;
    }
    return found;
}

QStringList listReferences(const QString &text, const QUrl &base) {
    if (isMetafile(text))
        return metafileReferences(text);
    if (!isText(text))
        return {};
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.trimmed();
    QStringList found = m3uReferences(lines, base);
    if (found.isEmpty())
        found = iniReferences(lines, QLatin1String("[playlist]"), QLatin1String("File"));
    if (found.isEmpty())
        found = iniReferences(lines, QLatin1String("[Reference]"), QLatin1String("Ref"));
    return found;
}
} // namespace

namespace streamlist {
QList<QUrl> references(const QByteArray &body, const QUrl &base) {
    if (body.size() > maxSize)
        return {};
    QString text = QString::fromUtf8(body);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    QList<QUrl> found;
    for (const QString &reference : listReferences(text, base)) {
        const QUrl url(reference.trimmed(), QUrl::TolerantMode);
        if (url.isValid() && !url.isEmpty())
            found << base.resolved(url);
    }
    return found;
}
} // namespace streamlist

StreamListReader::StreamListReader(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

StreamListReader::~StreamListReader() {
    cancel();
}

void StreamListReader::read(const QUrl &address, Done done) {
    cancel();
    onDone = std::move(done);
    body.clear();
    QNetworkRequest request(address);
    request.setTransferTimeout(fetchTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    reply = network->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &StreamListReader::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &StreamListReader::onFinished);
}

void StreamListReader::cancel() {
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
    onDone = nullptr;
}

void StreamListReader::finish(const QList<QUrl> &references) {
    const Done done = std::exchange(onDone, nullptr);
    if (done)
        done(references);
}

// An endless stream is no list: stop reading it as soon as it is too long for one.
void StreamListReader::onReadyRead() {
    body += reply->read(streamlist::maxSize + 1 - body.size());
    if (body.size() > streamlist::maxSize) {
        const Done done = std::exchange(onDone, nullptr);
        cancel();
        if (done)
            done({});
    }
}

void StreamListReader::onFinished() {
    const QUrl address = reply->url();
    const bool ok = reply->error() == QNetworkReply::NoError;
    body += reply->read(streamlist::maxSize + 1 - body.size());
    reply->deleteLater();
    reply = nullptr;
    finish(ok ? streamlist::references(body, address) : QList<QUrl>{});
}
