#pragma once

// The fixed data the viewer knows about its channels and servers, and the two text rules that
// turn a choice into a player address. Pure rules: no platform calls. The one piece of state is
// the pair of hosts, given once at start by whoever reads the command line.

#include <QString>
#include <array>
#include <optional>

namespace catalogue {

// A channel's caption is the window's business: its button shows it, as the window
// definition says.
struct Channel {
    QString button;     // the button's object name in the window
    QString streamName; // what the live rule appends to the base
};

// The eight channels, in the tab order of their buttons.
const std::array<Channel, 8> &channels();

// The hosts built in at compile time, each a host name with an optional ":port".
QString defaultStreamHost();
QString defaultWebHost();

// True for a host with an optional ":port" and nothing else: a DNS name or IPv4 address
// ("streams.example.net", "127.0.0.1:8711") or a bracketed IPv6 address ("[::1]:8711"), port
// 1-65535. A scheme, user, path, query, space, control character or non-ASCII letter fails it:
// every address is built by gluing the host between "HTTP://" and a path.
bool isHostAndPort(const QString &text);

// Points every address at these two hosts instead of the built-in ones. Changes nothing and
// returns false when either fails isHostAndPort.
bool configureHosts(const QString &stream, const QString &web);

// The hosts in force: the configured ones, else the built-in ones.
QString streamHost();
QString webHost();

QString streamBaseAddress(); // "HTTP://" stream host "/"
QString onDemandBase();      // "HTTP://" stream host "/DERORUROTVONDEMAND/"
QString bannerPage();        // "HTTP://" web host "/PUBBLICITABANNER.asp"
QString filmListPage();      // "http://" web host "/vedoTUTTIFQORTV.asp"

inline const QString onDemandMarker = QStringLiteral("DERORUROTVONDEMAND");
inline const QString filmTag = QStringLiteral("?N=");

// Base followed by the stream name: no separator, no escaping, no change of case.
QString liveStreamAddress(const QString &base, const QString &streamName);

// Upper-cases a-z only; every other character, accented letters included, stays as it is.
QString asciiUpper(const QString &text);

// True when the marker occurs anywhere in the address, ASCII case ignored.
bool isFilmLink(const QString &address);

// The on-demand base followed by everything after the first exact "?N=" of the address, as it
// stands, but for dot segments (see withInertDotSegments). Empty when the address holds no
// exact "?N=": such a link names no film.
std::optional<QString> filmAddress(const QString &address);

// The name with every path segment that is "." or ".." (spelt with percent escapes or not, between
// slashes, backslashes or their escapes) escaped twice over, so that no server that normalises
// the path takes the request above the on-demand folder. Everything else, and the query and
// fragment after the path, stays as it stands.
QString withInertDotSegments(const QString &name);

} // namespace catalogue
