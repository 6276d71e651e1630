/*
 * Decides whether an address met while playing a channel may be opened, by comparing where it
 * leads with where the channel itself is. admits asks refusal for a reason, passes it to the tell
 * callback if one is set, and answers yes when there is none. refusal turns hosts into addresses
 * through addressesOf and turns down private ones that are not the channel's own.
 */
#include "streamlane.h"

#include "common/networkaddress.h"

#include <QHostInfo>
#include <algorithm>

namespace player {

namespace {
// Blocks until the lookup ends. A failure gives an empty list, which refusal treats as a reason to
// refuse.
QList<QHostAddress> systemResolver(const QString &name) {
    const QHostInfo info = QHostInfo::fromName(name);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{};
}

// QHostAddress does not parse the brackets of an IPv6 host: "[::1]" becomes "::1".
QString bare(const QString &host) {
    return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

// The loopback addresses, which the names of this machine stand for wherever it looks them up.
const QList<QHostAddress> thisMachine{QHostAddress(QHostAddress::LocalHost),
                                      QHostAddress(QHostAddress::LocalHostIPv6)};
} // namespace

namespace {
StreamLane::Resolver &defaultResolver() {
    static StreamLane::Resolver resolver;
    return resolver;
}
} // namespace

// The resolver given comes first, then the one set by resolveNamesWith, then the system's. The
// choice is made here, so a later resolveNamesWith affects only lanes built after it.
StreamLane::StreamLane(const QUrl &channel, Resolver resolver)
    : channel(channel), resolve(resolver            ? std::move(resolver)
                                : defaultResolver() ? defaultResolver()
                                                    : Resolver(systemResolver)) {}

void StreamLane::resolveNamesWith(Resolver resolver) {
    defaultResolver() = std::move(resolver);
}

// A name is resolved as the engine will resolve it: numbers written in the old IPv4 forms
// ("2130706433", "0x7f.1") are names to QUrl and addresses to the system's resolver.
QList<QHostAddress> StreamLane::addressesOf(const QString &host) const {
    const QHostAddress literal(bare(host));
    if (!literal.isNull())
        return {literal};
    if (netaddress::isPrivateNetworkHost(host))
        return thisMachine;
    return resolve(host);
}

bool StreamLane::isChannelAddress(const QHostAddress &address) const {
    // A channel without a host, such as a local file, has no address to match.
    if (channel.host().isEmpty())
        return false;
    const QList<QHostAddress> own = addressesOf(channel.host());
    return std::any_of(own.begin(), own.end(), [&](const QHostAddress &mine) {
        return mine.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
    });
}

QString StreamLane::refusal(const QUrl &target) const {
    const QString host = target.host();
    if (host.isEmpty())
        return QStringLiteral("names no host");
    // The channel's own host passes without a lookup, so a channel on the local network can lead
    // to itself.
    if (!channel.host().isEmpty() && netaddress::isSameHost(host, channel.host()))
        return {};
    const QList<QHostAddress> addresses = addressesOf(host);
    if (addresses.isEmpty())
        return QStringLiteral("%1 could not be looked up").arg(host);
    // One private address among several is enough to refuse the name, as the engine might connect
    // to any of them. The channel is looked up only once such an address turns up.
    for (const QHostAddress &address : addresses)
        if (netaddress::isPrivateNetworkAddress(address) && !isChannelAddress(address))
            return QStringLiteral("%1 is on this machine or the local network (%2), "
                                  "the channel is not")
                .arg(host, address.toString());
    return {};
}

bool StreamLane::admits(const QUrl &target, const QString &what) const {
    const QString why = refusal(target);
    if (!why.isEmpty() && tell)
        tell(QStringLiteral("refused %1 %2: %3")
                 .arg(what, QString::fromUtf8(target.toEncoded(QUrl::FullyEncoded)), why));
    return why.isEmpty();
}

} // namespace player
