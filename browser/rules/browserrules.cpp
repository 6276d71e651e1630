/*
 * Decides which addresses a page may reach, how long to wait before another load, and which
 * switches the engine gets. The functions keep no state: each answer follows from the arguments.
 * The address checks rest on netaddress, and the exception for the browser's own page compares
 * host and effective port, so that a spelled-out default port makes no difference.
 */
#include "browserrules.h"

#include "common/networkaddress.h"
#include "common/retry.h"

#include <QHostAddress>
#include <algorithm>
#include <utility>

namespace browserrules {

namespace {

int effectivePort(const QUrl &url) {
    const QString scheme = url.scheme();
    const int fallback =
        scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80;
    return url.port(fallback);
}

bool sameHost(const QString &a, const QString &b) {
    return netaddress::isSameHost(a, b);
}

} // namespace

bool isPrivateNetworkAddress(const QHostAddress &address) {
    return netaddress::isPrivateNetworkAddress(address);
}

bool isPrivateNetworkHost(const QString &host) {
    return netaddress::isPrivateNetworkHost(host);
}

bool mayRequest(const QUrl &target, const QUrl &ownPage) {
    const QString host = target.host();
    // A URL without a host, such as a data: URL, names no machine and passes.
    if (host.isEmpty() || !isPrivateNetworkHost(host))
        return true;
    return !ownPage.host().isEmpty() && sameHost(host, ownPage.host()) &&
           effectivePort(target) == effectivePort(ownPage);
}

bool isOwnPageHost(const QString &host, int port, const QList<QUrl> &ownPages) {
    // QUrl::host() gives an IPv6 address without brackets, so "[::1]" has to become "::1" before
    // the comparison.
    QString bare = host;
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

// `failures` counts from 1, the shared rule from 0. The longest base of 3500 ms plus a fifth (700
// ms) makes the 4200 ms of LongestRetryPause; change them together.
std::chrono::milliseconds retryPause(int failures, double jitter) {
    constexpr int FirstMs = 250;
    constexpr int LongestBaseMs = 3500; // with the fifth added at most: LongestRetryPause
    return std::chrono::milliseconds(
        player::retry::delayMs(failures - 1, jitter, FirstMs, LongestBaseMs));
}

std::chrono::milliseconds crashReloadPause(int crashes) {
    using std::chrono::milliseconds;
    // One crash gives 1 s, four give 8 s, seven give 64 s, cut to 60 s below. The clamp also keeps
    // the shift within range for zero or very large counts.
    const int doublings = std::clamp(crashes - 1, 0, 6);
    return std::min(milliseconds(1000) * (1 << doublings), milliseconds(60000));
}

namespace {
// The switches as the engine reads them from its environment: apart at spaces, a quoted one
// whole (its quotes dropped).
QList<QByteArray> switchesIn(const QByteArray &line) {
    QList<QByteArray> found;
    QByteArray current;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted) {
            // Runs of spaces give no empty switches; the exchange also clears `current` for the
            // next one.
            if (!current.isEmpty())
                found << std::exchange(current, {});
        } else
            current += c;
    }
    if (!current.isEmpty())
        found << current;
    return found;
}

constexpr const char *scriptSwitch = "--js-flags=";
} // namespace

// The script engine takes one switch of its own, so the program's and the user's go in one:
// the user's after, so that one the user gives again wins.
QByteArray engineFlags(const QByteArray &existing) {
    QByteArray scriptFlags =
        "--jitless --max-old-space-size=" + QByteArray::number(ScriptHeapLimitMiB);
    QList<QByteArray> kept;
    for (const QByteArray &given : switchesIn(existing)) {
        if (given.startsWith(scriptSwitch))
            scriptFlags += ' ' + given.mid(int(qstrlen(scriptSwitch))).trimmed();
        else
            kept << (given.contains(' ') ? '"' + given + '"' : given);
    }
    // Quoted because it holds spaces. With "--foo --js-flags=--bar" given, the result is --foo
    // "--js-flags=--jitless --max-old-space-size=256 --bar".
    kept << '"' + QByteArray(scriptSwitch) + scriptFlags + '"';
    return kept.join(' ');
}

// Starts without a space, so a caller appending this to other switches has to put one between.
QByteArray laneFlags(quint16 gatePort) {
    return "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(gatePort) +
           " --proxy-bypass-list=<-loopback>"
           " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
}

} // namespace browserrules
