#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>

// The one rule, shared by the player and the browser, for what counts as an address they
// may open. Pages come over http or https with a host; streams also over the protocols a
// broadcast server speaks besides (Windows Media's mms, mmsh and mmst, and rtsp), still with
// a host. Parsed tolerantly, as a person or a page would write it: the scheme and host are
// lower-cased, spaces and non-ASCII letters are percent-encoded as UTF-8, and escapes already
// there, such as "%25", stay as they are. Local files, pipes, devices and other schemes never
// come from a channel list or a film page; refusing them keeps a hostile address from making
// an engine touch the machine.
namespace netaddress {

bool isNetworkScheme(const QUrl &url); // a page's: http, https
bool isStreamScheme(const QUrl &url);  // a stream's: those and the broadcast protocols

// The address of a page, or nothing when it is not one the views may open.
std::optional<QUrl> parse(const QString &text);
// The address of a stream, or nothing when it is not one the player may open.
std::optional<QUrl> parseStream(const QString &text);

// A stream's address as an engine must receive it on the wire; empty when parseStream()
// refuses it.
QByteArray encoded(const QString &text);

// Loopback, private-network, link-local, unique-local and unspecified addresses, IPv4 ones
// written as IPv6 included: where an address from outside could reach this machine, the local
// network or a device on the same link. A null address counts too.
bool isPrivateNetworkAddress(const QHostAddress &address);

// Such an address written as a literal IPv4 or IPv6 address (in brackets or not), and the
// names that always mean this machine ("localhost", "*.localhost"). Other names are not looked
// up here.
bool isPrivateNetworkHost(const QString &host);

// The same host, as an address (an IPv4 address and the same written as IPv6 are one) or as a
// name, whatever its case.
bool isSameHost(const QString &a, const QString &b);

} // namespace netaddress
