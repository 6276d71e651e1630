/*
 * Decides by scheme and by IP range which addresses may be opened and which hosts count as
 * private. Text becomes a QUrl through one shared parser that takes the scheme test as a
 * parameter, while host checks strip brackets, try the text as a literal IP address and fall back
 * to comparing names. Nothing here keeps state or touches the network.
 */
#include "networkaddress.h"

#include <QStringList>
#include <algorithm>

namespace netaddress {

namespace {
struct Subnet {
    const char *network;
    int prefix;
};

constexpr Subnet privateSubnets[] = {
    {"0.0.0.0", 8},      {"127.0.0.0", 8}, {"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16},
    {"169.254.0.0", 16}, {"::", 128},      {"::1", 128},    {"fc00::", 7},      {"fe80::", 10},
};

bool isPrivateAddress(QHostAddress address) {
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        address.setScopeId(QString());
    bool mappedV4 = false;
    const quint32 v4 = address.toIPv4Address(&mappedV4);
    if (mappedV4)
        address = QHostAddress(v4);
    return std::any_of(std::begin(privateSubnets), std::end(privateSubnets), [&](const Subnet &s) {
        return address.isInSubnet(QHostAddress(QString::fromLatin1(s.network)), s.prefix);
    });
}

bool isLocalName(const QString &host) {
    const QString name = host.toLower();
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")) ||
           name == QLatin1String("localhost.");
}

QString withoutBrackets(const QString &host) {
    return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

std::optional<QUrl> parseWith(const QString &text, bool (*schemeAllowed)(const QUrl &)) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    // Text without a scheme, such as "example.net/a", parses as a relative path with no host and
    // is refused here.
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

bool isPrivateNetworkAddress(const QHostAddress &address) {
    return address.isNull() || isPrivateAddress(address);
}

bool isPrivateNetworkHost(const QString &host) {
    const QString bare = withoutBrackets(host);
    // QHostAddress stays null for text that is no IP literal, so null here means a name, whereas
    // isPrivateNetworkAddress counts null as private.
    const QHostAddress address(bare);
    if (!address.isNull())
        return isPrivateAddress(address);
    return isLocalName(bare);
}

bool isSameHost(const QString &a, const QString &b) {
    const QHostAddress left(withoutBrackets(a));
    const QHostAddress right(withoutBrackets(b));
    if (!left.isNull() && !right.isNull())
        return left.isEqual(right, QHostAddress::ConvertV4MappedToIPv4);
    return withoutBrackets(a).compare(withoutBrackets(b), Qt::CaseInsensitive) == 0;
}

} // namespace netaddress
