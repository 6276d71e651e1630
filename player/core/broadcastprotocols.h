#pragma once

// How the player reaches the streams of broadcast servers that speak more than plain HTTP:
// Windows Media servers (their HTTP streaming, MMSH, and the old MMS over TCP) and RTSP.
// Pure rules, apart from any engine or network.

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace broadcast {

// The protocols an "mms://" address rolls over, in the order tried. MMSH comes first: it is
// what Windows Media servers still speak on the open internet, and its port 80 is rarely
// filtered where RTSP's 554 often is; a closed port, or one where a server of the other
// kind answers, fails at once either way. MMS over TCP comes last and only at its own port
// when the address names none: at any other port a server answered one of the two already,
// or is none of them, and MMS over TCP would wait there for the engine's time-out.
QList<QUrl> rollover(const QUrl &mms);

// The start of an HTTP server's answer to a plain GET.
struct HttpAnswer {
    QByteArray contentType;
    QByteArray server;
    QList<QByteArray> pragmas;
    QByteArray bodyStart; // the first bytes of the body, as far as they came
};

// A Windows Media server answers a GET of a publishing point with the stream's ASF header
// framed for its HTTP streaming protocol (a "$H" frame), naming itself and what it offers
// in its headers. Such a stream plays only through that protocol (mmshFor()).
bool isWindowsMediaServer(const HttpAnswer &answer);

// The same host, port, path and query through Windows Media HTTP streaming.
QUrl mmshFor(const QUrl &http);

// What a Windows Media "[Reference]" file names: "http://…?MSWMExt=.asf" is its server's
// way of naming a stream for its HTTP streaming protocol; anything else stays as it is.
QUrl referenceTarget(const QUrl &reference);

} // namespace broadcast
