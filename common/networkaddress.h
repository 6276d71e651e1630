#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The one rule, shared by the player and the browser, for what counts as an address they
// may open: http or https with a host. Parsed tolerantly, as a person or a page would write
// it: the scheme and host are lower-cased, spaces and non-ASCII letters are percent-encoded
// as UTF-8, and escapes already there, such as "%25", stay as they are. Local files, pipes,
// devices and other schemes never come from a channel list or a film page; refusing them
// keeps a hostile address from making an engine touch the machine.
namespace netaddress {

bool isNetworkScheme(const QUrl &url);

// The address, or nothing when it is not one the controls may open.
std::optional<QUrl> parse(const QString &text);

// The address as an engine must receive it on the wire; empty when parse() refuses it.
QByteArray encoded(const QString &text);

} // namespace netaddress
