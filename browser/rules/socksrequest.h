#pragma once

#include <QByteArray>
#include <QString>

// The two messages a client sends to open a SOCKS 5 tunnel (RFC 1928, no authentication),
// read from the start of what arrived so far.
namespace socksrequest {

enum class Outcome { Incomplete, Malformed, Complete };

struct Read {
    Outcome outcome = Outcome::Incomplete;
    qsizetype used = 0; // bytes of the message, when complete
};

// The greeting: complete when it offers "no authentication".
Read readGreeting(const QByteArray &data);

// A CONNECT request to a name, an IPv4 or an IPv6 address; `host` and `port` are set when it
// is complete. Other commands, an empty name and port 0 are malformed.
Read readConnect(const QByteArray &data, QString *host, quint16 *port);

// The answer to the greeting, accepting "no authentication".
QByteArray greetingAnswer();

// The answer to a request: `code` 0 for success, 2 "not allowed", 4 "host unreachable",
// 7 "command not supported".
QByteArray connectAnswer(quint8 code);

} // namespace socksrequest
