/*
 * Turns text into a URL only if it parses, names a host and has an accepted scheme. parse and
 * parseStream share parseWith and differ just in the scheme test they pass; encoded builds on
 * parseStream.
 */
#include "networkaddress.h"

#include <QStringList>

namespace netaddress {

namespace {
std::optional<QUrl> parseWith(const QString &text, bool (*schemeAllowed)(const QUrl &)) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    // A URL can be valid without a host, as "http:clip" is, so the host needs its own test.
    if (!url.isValid() || url.host().isEmpty() || !schemeAllowed(url))
        return std::nullopt;
    return url;
}
} // namespace

bool isNetworkScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool isStreamScheme(const QUrl &url) {
    static const QStringList broadcast{QStringLiteral("mms"), QStringLiteral("mmsh"),
                                       QStringLiteral("mmst"), QStringLiteral("rtsp")};
    return isNetworkScheme(url) || broadcast.contains(url.scheme());
}

std::optional<QUrl> parse(const QString &text) {
    return parseWith(text, isNetworkScheme);
}

std::optional<QUrl> parseStream(const QString &text) {
    return parseWith(text, isStreamScheme);
}

QByteArray encoded(const QString &text) {
    const std::optional<QUrl> url = parseStream(text);
    return url ? url->toEncoded(QUrl::FullyEncoded) : QByteArray();
}

} // namespace netaddress
