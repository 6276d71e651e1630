/*
 * Recognises streams of Windows Media servers from an HTTP answer or a reference address, and
 * rewrites addresses to the scheme that can play them. The rewriting goes through one helper, so
 * host, path and query survive every change of scheme. Nothing here keeps state or touches the
 * network.
 */
#include "broadcastprotocols.h"

#include <QUrlQuery>

namespace broadcast {

namespace {
constexpr int mmshPort = 80;
constexpr int rtspPort = 554;
constexpr int mmstPort = 1755;

// A port the address names wins over the default, and the result always carries an explicit port.
QUrl withScheme(QUrl url, const QString &scheme, int defaultPort) {
    url.setScheme(scheme);
    url.setPort(url.port(defaultPort));
    return url;
}

// The ASF header object's identifier, which follows the 12 bytes of a "$H" frame's header.
const QByteArray asfHeaderId = QByteArray::fromHex("3026b2758e66cf11");
constexpr int framedHeaderOffset = 12;

bool startsWithFramedHeader(const QByteArray &body) {
    if (!body.startsWith("$H") || body.size() <= framedHeaderOffset)
        return false;
    // A body cut short still counts: with 15 bytes, only the identifier's first three are
    // compared.
    const QByteArray id = body.mid(framedHeaderOffset, asfHeaderId.size());
    return asfHeaderId.startsWith(id); // as far as it came
}

bool offersFeatures(const QList<QByteArray> &pragmas) {
    for (const QByteArray &pragma : pragmas)
        if (pragma.trimmed().toLower().startsWith("features="))
            return true;
    return false;
}
} // namespace

QList<QUrl> rollover(const QUrl &mms) {
    QList<QUrl> order{withScheme(mms, QStringLiteral("mmsh"), mmshPort),
                      withScheme(mms, QStringLiteral("rtsp"), rtspPort)};
    if (mms.port() == -1)
        order << withScheme(mms, QStringLiteral("mmst"), mmstPort);
    return order;
}

bool isWindowsMediaServer(const HttpAnswer &answer) {
    const QByteArray type = answer.contentType.trimmed().toLower();
    if (type.startsWith("application/x-mms-framed") ||
        type.startsWith("application/vnd.ms.wms-hdr.asfv1"))
        return true;
    if (startsWithFramedHeader(answer.bodyStart))
        return true;
    return answer.server.trimmed().toLower().startsWith("cougar") && offersFeatures(answer.pragmas);
}

QUrl mmshFor(const QUrl &http) {
    return withScheme(http, QStringLiteral("mmsh"), mmshPort);
}

QUrl referenceTarget(const QUrl &reference) {
    if (reference.scheme() != QLatin1String("http"))
        return reference;
    for (const auto &[key, value] : QUrlQuery(reference).queryItems())
        if (key.compare(QLatin1String("MSWMExt"), Qt::CaseInsensitive) == 0 &&
            value.compare(QLatin1String(".asf"), Qt::CaseInsensitive) == 0)
            return mmshFor(reference);
    return reference;
}

} // namespace broadcast
