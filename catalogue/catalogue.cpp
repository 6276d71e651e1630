/*
 * Supplies the channel table and builds the addresses that the rest of the program plays or shows.
 * The address functions read one shared pair of hosts, which starts with the built-in values and
 * is replaced only through configureHosts, after both candidates pass a strict text check.
 * Addresses are glued together anew on each call, so strings handed out before a change of hosts
 * keep the old one. A film link goes through filmAddress, which cuts out the name and defuses its
 * dot segments before putting it behind the on-demand base.
 */
#include "catalogue.h"

#include <QList>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace catalogue {

const std::array<Channel, 8> &channels() {
    static const std::array<Channel, 8> table{{
        {"ZERUD", "VEZI"},
        {"LSWEBTV", "RA ZURUDORA WEBTV"},
        {"ZED", "VARUDIVIRODAD"},
        {"BTMOONLIGHT", "DUZIDAZOD WEBTV"},
        {"DERORURO", "DERORUROTV"},
        {"btmusita", "VARUDIVIRODAD MUSICA ITALIANA"},
        {"btZIZUVADUVODEWEBTV", "ZIZUVADUVODEWEBTV"},
        {"BTQORVIDEO", "VARUDIVIRODAD VIDEO"},
    }};
    return table;
}

namespace {

struct Hosts {
    QString stream = defaultStreamHost();
    QString web = defaultWebHost();
};

// Filled with the defaults on first use. The reference is writable: configureHosts assigns through
// it, while streamHost and webHost return copies.
Hosts &hostsInForce() {
    static Hosts hosts;
    return hosts;
}

// Spelt out as ASCII ranges because QChar's own letter and digit tests also accept other
// alphabets.
bool isNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_';
}

// Dot-separated labels of letters, digits, "-" and "_", none empty, none starting with "-".
bool isHostName(QStringView name) {
    if (name.isEmpty() || name.size() > 253)
        return false;
    // split keeps empty parts, so "a..b" and a trailing dot both yield an empty label and fail.
    for (QStringView label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-')
            return false;
        if (!std::all_of(label.begin(), label.end(), isNameCharacter))
            return false;
    }
    return true;
}

// "[...]" holding hex digits, colons and dots (an embedded IPv4 tail), at least two colons.
bool isBracketedIpv6(QStringView text) {
    // Four characters is the shortest form that can pass: "[::]".
    if (text.size() < 4 || text.front() != u'[' || text.back() != u']')
        return false;
    const QStringView inside = text.mid(1, text.size() - 2);
    const bool allowed = std::all_of(inside.begin(), inside.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
               c == u':' || c == u'.';
    });
    return allowed && inside.count(u':') >= 2;
}

bool isPort(QStringView text) {
    // Refusing a leading zero also rules out port 0, and the five-digit limit keeps toInt below
    // from overflowing.
    if (text.isEmpty() || text.size() > 5 || text.front() == u'0')
        return false;
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    return text.toInt() <= 65535;
}

} // namespace

QString defaultStreamHost() {
    return QStringLiteral(ZERUD_STREAM_HOST);
}
QString defaultWebHost() {
    return QStringLiteral(ZERUD_WEB_HOST);
}

bool isHostAndPort(const QString &text) {
    const qsizetype bracketEnd = text.startsWith(u'[') ? text.indexOf(u']') : -1;
    // The search starts at the closing bracket so that colons inside an IPv6 address are not taken
    // for the port's. In "[::1]:8711" the bracket is at 4 and the colon at 5, which leaves "[::1]"
    // and "8711".
    const qsizetype colon = text.indexOf(u':', bracketEnd < 0 ? 0 : bracketEnd);
    const QStringView host = QStringView(text).left(colon < 0 ? text.size() : colon);
    if (colon >= 0 && !isPort(QStringView(text).mid(colon + 1)))
        return false;
    return bracketEnd >= 0 ? isBracketedIpv6(host) : isHostName(host);
}

bool configureHosts(const QString &stream, const QString &web) {
    if (!isHostAndPort(stream) || !isHostAndPort(web))
        return false;
    // Reached only when both hosts passed, so a failed call never leaves one new host beside an
    // old one.
    hostsInForce() = {stream, web};
    return true;
}

QString streamHost() {
    return hostsInForce().stream;
}
QString webHost() {
    return hostsInForce().web;
}

QString streamBaseAddress() {
    return "HTTP://" + streamHost() + "/";
}
QString onDemandBase() {
    return "HTTP://" + streamHost() + "/" + onDemandMarker + "/";
}
QString bannerPage() {
    return "HTTP://" + webHost() + "/PUBBLICITABANNER.asp";
}
QString filmListPage() {
    return "http://" + webHost() + "/vedoTUTTIFQORTV.asp";
}

QString liveStreamAddress(const QString &base, const QString &streamName) {
    return base + streamName;
}

QString asciiUpper(const QString &text) {
    QString upper = text;
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
}

bool isFilmLink(const QString &address) {
    return asciiUpper(address).contains(asciiUpper(onDemandMarker));
}

namespace {

// "." or "..", as a server that decodes percent escapes before it resolves the path reads it.
bool isDotSegment(const QString &segment) {
    // Decodes once only: "%2e." counts as "..", while "%252E%252E" becomes "%2E%2E" and is left
    // alone, so a second pass changes nothing.
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    return decoded == QLatin1String(".") || decoded == QLatin1String("..");
}

// Escaped twice over: decoded once, as servers do, it reads "%2E%2E", a name, not a step up.
QString inertDotSegment(const QString &segment) {
    // The percent signs must go first; done last, they would also escape those that the dot
    // replacement brings in.
    return QString(segment)
        .replace(u'%', QLatin1String("%25"))
        .replace(u'.', QLatin1String("%252E"));
}

} // namespace

QString withInertDotSegments(const QString &name) {
    const qsizetype query = name.indexOf(u'?');
    const qsizetype fragment = name.indexOf(u'#');
    qsizetype pathEnd = name.size();
    // The path ends at whichever mark comes first: in "a/..#x?y" that is the "#" at 4. An absent
    // mark gives -1 and is skipped.
    for (const qsizetype at : {query, fragment})
        if (at >= 0)
            pathEnd = std::min(pathEnd, at);
    // Slashes, the backslashes some servers take for slashes, and both escaped.
    static const QRegularExpression separator(QStringLiteral(R"([/\\]|%2[fF]|%5[cC])"));
    QString out;
    qsizetype from = 0;
    // The view starts at the beginning of name, so match offsets serve as offsets into name
    // itself.
    QRegularExpressionMatchIterator it = separator.globalMatch(QStringView(name).left(pathEnd));
    // Runs once more than there are separators, so the piece after the last one is checked too:
    // "a/../b" becomes "a/%252E%252E/b".
    while (true) {
        const bool more = it.hasNext();
        const QRegularExpressionMatch match = more ? it.next() : QRegularExpressionMatch();
        const qsizetype segmentEnd = more ? match.capturedStart() : pathEnd;
        const QString segment = name.mid(from, segmentEnd - from);
        out += isDotSegment(segment) ? inertDotSegment(segment) : segment;
        if (!more)
            break;
        // Separators are copied as they were spelt; "%2F" is not turned into a slash.
        out += match.captured();
        from = match.capturedEnd();
    }
    return out + name.mid(pathEnd);
}

std::optional<QString> filmAddress(const QString &address) {
    const qsizetype tag = address.indexOf(filmTag, 0, Qt::CaseSensitive);
    if (tag < 0)
        return std::nullopt;
    // Nothing after the tag still gives a value, the bare on-demand base; only a missing tag gives
    // nullopt.
    return onDemandBase() + withInertDotSegments(address.mid(tag + filmTag.size()));
}

} // namespace catalogue
