/*
 * Judges addresses, works out pauses and builds engine switches, all in functions without state.
 * The checks by spelling and those on resolved addresses both end in isPrivateAddress and its
 * table of subnets, so a range added there holds for both. mayRequest and isOwnPageHost make the
 * exception for the browser's own page, comparing hosts with sameHost and ports with
 * effectivePort.
 */
#include "browserrules.h"

#include "common/retry.h"

#include <QHostAddress>
#include <algorithm>

namespace browserrules {

namespace {

struct Subnet {
    const char *network;
    int prefix;
};

// Where a page could reach this machine, the local network or a device on the same link.
constexpr Subnet PrivateSubnets[] = {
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
    return std::any_of(std::begin(PrivateSubnets), std::end(PrivateSubnets), [&](const Subnet &s) {
        return address.isInSubnet(QHostAddress(QString::fromLatin1(s.network)), s.prefix);
    });
}

bool isLocalName(const QString &host) {
    const QString name = host.toLower();
    // The leading dot matters: "a.localhost" is local, "mylocalhost" is not.
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")) ||
           name == QLatin1String("localhost.");
}

int effectivePort(const QUrl &url) {
    const QString scheme = url.scheme();
    const int fallback =
        scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80;
    return url.port(fallback);
}

bool sameHost(const QString &a, const QString &b) {
    const QHostAddress left(a);
    const QHostAddress right(b);
    // Compared as numbers, ::1 equals 0:0:0:0:0:0:0:1; if either side is a name, the text decides.
    if (!left.isNull() && !right.isNull())
        return left.isEqual(right, QHostAddress::ConvertV4MappedToIPv4);
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool isPrivateNetworkAddress(const QHostAddress &address) {
    // A null address is refused here, while in isPrivateNetworkHost it only means that the text is
    // a name.
    return address.isNull() || isPrivateAddress(address);
}

bool isPrivateNetworkHost(const QString &host) {
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    if (!address.isNull())
        return isPrivateAddress(address);
    return isLocalName(bare);
}

bool mayRequest(const QUrl &target, const QUrl &ownPage) {
    const QString host = target.host();
    // A URL without a host, such as a data: one, names no machine to protect.
    if (host.isEmpty() || !isPrivateNetworkHost(host))
        return true;
    return !ownPage.host().isEmpty() && sameHost(host, ownPage.host()) &&
           effectivePort(target) == effectivePort(ownPage);
}

bool isOwnPageHost(const QString &host, int port, const QList<QUrl> &ownPages) {
    QString bare = host;
    // QUrl::host() gives IPv6 addresses without brackets, so they have to go before comparing.
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    return std::any_of(ownPages.begin(), ownPages.end(), [&](const QUrl &own) {
        return !own.host().isEmpty() && sameHost(bare, own.host()) && effectivePort(own) == port;
    });
}

QList<QHostAddress> publicAddresses(const QList<QHostAddress> &resolved) {
    QList<QHostAddress> out;
    for (const QHostAddress &address : resolved)
        if (!isPrivateNetworkAddress(address))
            out.append(address);
    return out;
}

std::chrono::milliseconds retryPause(int failures, double jitter) {
    constexpr int FirstMs = 250;
    // Tied to LongestRetryPause in the header: 3500 ms and a fifth make 4200 ms, so change both
    // together.
    constexpr int LongestBaseMs = 3500; // with the fifth added at most: LongestRetryPause
    return std::chrono::milliseconds(
        player::retry::delayMs(failures - 1, jitter, FirstMs, LongestBaseMs));
}

std::chrono::milliseconds crashReloadPause(int crashes) {
    using std::chrono::milliseconds;
    // The clamp keeps the shift in range for any count: 1 crash gives 1 s, 4 give 8 s, and 7 or
    // more give 64 s, cut to 60 s.
    const int doublings = std::clamp(crashes - 1, 0, 6);
    return std::min(milliseconds(1000) * (1 << doublings), milliseconds(60000));
}

QByteArray engineFlags(const QByteArray &existing) {
    const QByteArray own =
        "--js-flags=--max-old-space-size=" + QByteArray::number(ScriptHeapLimitMiB);
    if (existing.contains("--js-flags"))
        return existing;
    const QByteArray trimmed = existing.trimmed();
    return trimmed.isEmpty() ? own : trimmed + ' ' + own;
}

// The result has no leading space, so whoever appends it to other switches must add one.
QByteArray laneFlags(quint16 gatePort) {
    return "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(gatePort) +
           " --proxy-bypass-list=<-loopback>"
           " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
}

} // namespace browserrules
