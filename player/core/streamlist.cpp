#include "streamlist.h"

#include "common/networkaddress.h"
#include "player/core/broadcastprotocols.h"
#include "player/core/hlsmaster.h"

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

// What a metafile names, before it is resolved to an address.
struct Named {
    QString href{};
    QString title{};
    QString author{};
    bool isList = false;
};
using NamedList = QList<Named>;

constexpr int longestTitle = 256;

// A reference's address, quoted either way or not at all.
QString href(const QString &attributes) {
    static const QRegularExpression value(
        QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = value.match(attributes);
    return withoutEntities(match.captured(1) + match.captured(2) + match.captured(3));
}

// An element's text runs to the next tag, whatever closes it.
QString elementText(const QString &text, qsizetype from) {
    const qsizetype to = text.indexOf(u'<', from);
    return withoutEntities(text.mid(from, to < 0 ? -1 : to - from)).simplified().left(longestTitle);
}

// The metafile's elements in order, with entries grouping references under their title and
// author; a title or author outside any entry names what the entries do not name themselves.
class MetafileWalk {
public:
    NamedList read(const QString &text) {
        static const QRegularExpression tag(
            QStringLiteral("<(/?)(entryref|entry|ref|title|author)\\b([^>]*)>"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QRegularExpressionMatch &match : tag.globalMatch(text)) {
            const bool closing = !match.captured(1).isEmpty();
            const QString name = match.captured(2).toLower();
            if (name == QLatin1String("entry"))
                closing ? closeEntry() : openEntry();
            else if (closing)
                continue;
            else if (name == QLatin1String("ref") || name == QLatin1String("entryref"))
                add(href(match.captured(3)), name == QLatin1String("entryref"));
            else
                takeName(name == QLatin1String("title"), elementText(text, match.capturedEnd()));
        }
        closeEntry();
        for (Named &named : found) {
            if (named.title.isEmpty())
                named.title = listTitle;
            if (named.author.isEmpty())
                named.author = listAuthor;
        }
        return found;
    }

private:
    void openEntry() {
        closeEntry();
        inEntry = true;
        entryStart = found.size();
    }
    void closeEntry() {
        for (qsizetype i = entryStart; inEntry && i < found.size(); ++i) {
            found[i].title = entryTitle;
            found[i].author = entryAuthor;
        }
        inEntry = false;
        entryTitle.clear();
        entryAuthor.clear();
    }
    void add(const QString &href, bool isList) {
        if (!href.isEmpty() && found.size() < streamlist::maxEntries)
            found << Named{href, {}, {}, isList};
    }
    void takeName(bool isTitle, const QString &words) {
        QString &target =
            inEntry ? (isTitle ? entryTitle : entryAuthor) : (isTitle ? listTitle : listAuthor);
        if (target.isEmpty())
            target = words;
    }

    NamedList found;
    bool inEntry = false;
    qsizetype entryStart = 0;
    QString entryTitle, entryAuthor, listTitle, listAuthor;
};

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

NamedList streams(const QStringList &addresses) {
    NamedList named;
    for (const QString &address : addresses)
        named << Named{.href = address};
    return named;
}

// A "[Reference]" file comes from a Windows Media server and names its streams its own way.
NamedList listReferences(const QString &text, const QUrl &base, bool &fromWindowsMedia) {
    fromWindowsMedia = false;
    if (isMetafile(text))
        return MetafileWalk().read(text);
    if (!isText(text))
        return {};
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.trimmed();
    QStringList found = m3uReferences(lines, base);
    if (found.isEmpty())
        found = iniReferences(lines, QLatin1String("[playlist]"), QLatin1String("File"));
    if (found.isEmpty()) {
        found = iniReferences(lines, QLatin1String("[Reference]"), QLatin1String("Ref"));
        fromWindowsMedia = !found.isEmpty();
    }
    return streams(found);
}

// A master's variants, each for the player to choose; a playlist the engine must read
// itself is named as itself.
QList<streamlist::Reference> hlsReferences(const QString &text, const QUrl &base) {
    QList<streamlist::Reference> found;
    const hls::Master master = hls::readMaster(text, base);
    if (!hls::isMaster(text) || hls::needsWholeMaster(master)) {
        found << streamlist::Reference{.url = base};
        found.last().isHls = true;
        return found;
    }
    for (const hls::Variant &variant : master.variants) {
        found << streamlist::Reference{.url = variant.url};
        found.last().isVariant = true;
        found.last().bandwidth = variant.bandwidth;
        found.last().height = variant.height;
    }
    return found;
}
// A list's text: UTF-8, or UTF-16 where its byte order mark says so, as Windows tools save
// metafiles; the mark itself is no part of it.
QString textOf(const QByteArray &body) {
    QString text;
    if (body.startsWith("\xff\xfe") || body.startsWith("\xfe\xff")) {
        const bool little = body.startsWith("\xff\xfe");
        QList<char16_t> units;
        for (qsizetype i = 2; i + 1 < body.size(); i += 2) {
            const auto first = char16_t(uchar(body[i])), second = char16_t(uchar(body[i + 1]));
            units << char16_t(little ? first | second << 8 : first << 8 | second);
        }
        text = QString(reinterpret_cast<const QChar *>(units.constData()), units.size());
    } else {
        text = QString::fromUtf8(body);
    }
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}
} // namespace

namespace streamlist {
QList<Reference> references(const QByteArray &body, const QUrl &base) {
    if (body.size() > maxSize) {
        // Too long for a list, but an HLS master is taken by its first variants: given to the
        // engine whole, it would make it fetch every one of them. A long media playlist is
        // the engine's only when it says it is a film's, which the engine reads once: a live
        // one the engine reads again every few seconds, megabytes each time.
        const QString text = textOf(body.left(body.lastIndexOf('\n', maxSize) + 1));
        const bool once =
            hls::isMaster(text) || text.contains(QLatin1String("#EXT-X-PLAYLIST-TYPE:VOD"));
        if (!hls::isPlaylist(text))
            return {};
        return once ? hlsReferences(text, base)
                    : QList<Reference>{Reference{.url = base, .isRefused = true}};
    }
    const QString text = textOf(body);
    if (hls::isPlaylist(text))
        return hlsReferences(text, base);
    bool fromWindowsMedia = false;
    QList<Reference> found;
    for (const Named &named : listReferences(text, base, fromWindowsMedia)) {
        const QUrl url(named.href.trimmed(), QUrl::TolerantMode);
        if (!url.isValid() || url.isEmpty())
            continue;
        const QUrl resolved = base.resolved(url);
        found << Reference{fromWindowsMedia ? broadcast::referenceTarget(resolved) : resolved,
                           named.title, named.author, named.isList};
    }
    return found;
}
} // namespace streamlist

StreamListReader::StreamListReader(QObject *parent)
    : QObject(parent), network(new QNetworkAccessManager(this)) {}

StreamListReader::~StreamListReader() {
    cancel();
}

void StreamListReader::peek(const QUrl &address, const player::StreamLane &within, Done done) {
    read(address, within, std::move(done));
    peeking = true;
}

void StreamListReader::read(const QUrl &address, const player::StreamLane &within, Done done) {
    cancel();
    peeking = false;
    onDone = std::move(done);
    lane = within;
    redirected = false;
    body.clear();
    QNetworkRequest request(address);
    request.setTransferTimeout(fetchTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    reply = network->get(request);
    connect(reply, &QNetworkReply::redirected, this, &StreamListReader::onRedirected);
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this] { answeredAsWindowsMedia() || answeredAfterRedirect(); });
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

void StreamListReader::finish(const QList<streamlist::Reference> &references) {
    const Done done = std::exchange(onDone, nullptr);
    cancel();
    if (done)
        done(references);
}

// A redirect goes on over HTTP, never from https to http, and only within the lane; one
// refused ends the read with nothing, as a dead address does.
void StreamListReader::onRedirected(const QUrl &target) {
    const bool lessSafe = reply->url().scheme() == QLatin1String("https") &&
                          target.scheme() != QLatin1String("https");
    if (!netaddress::isNetworkScheme(target) || lessSafe || !lane.admits(target, "redirect"))
        return finish({});
    redirected = true;
    emit reply->redirectAllowed();
}

// Where a redirect led, the answer is read no further: the address it led to is the engine's
// to open, and read as a list only if the engine finds no stream there.
bool StreamListReader::answeredAfterRedirect() {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!redirected || peeking || status < 200 || status > 299)
        return false;
    finish({streamlist::Reference{.url = reply->url()}});
    return true;
}

// A Windows Media server streams on for as long as it is read: it is recognised by its
// headers, or else by the first bytes of its body, and left there.
bool StreamListReader::answeredAsWindowsMedia() {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return false;
    const auto header = [this](const char *name) { return reply->rawHeader(name); };
    QList<QByteArray> pragmas;
    for (const QNetworkReply::RawHeaderPair &pair : reply->rawHeaderPairs())
        if (pair.first.compare("Pragma", Qt::CaseInsensitive) == 0)
            pragmas += pair.second.split(',');
    const broadcast::HttpAnswer answer{header("Content-Type"), header("Server"), pragmas, body};
    if (!broadcast::isWindowsMediaServer(answer))
        return false;
    streamlist::Reference stream{.url = broadcast::mmshFor(reply->url())};
    stream.isSameStream = true;
    finish({stream});
    return true;
}

// An endless stream is no list: stop reading it as soon as it is too long for one.
void StreamListReader::onReadyRead() {
    body += reply->read(streamlist::maxSize + 1 - body.size());
    if (answeredAsWindowsMedia())
        return;
    if (peeking)
        return finish({});
    if (body.size() > streamlist::maxSize)
        finish(streamlist::references(body, reply->url()));
}

void StreamListReader::onFinished() {
    const QUrl address = reply->url();
    const bool ok = reply->error() == QNetworkReply::NoError;
    body += reply->read(streamlist::maxSize + 1 - body.size());
    if (ok && answeredAsWindowsMedia())
        return;
    finish(ok ? streamlist::references(body, address) : QList<streamlist::Reference>{});
}
