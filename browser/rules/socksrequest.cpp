/*
 * Reads the client's two messages and builds the answers to them. The readers keep no state: each
 * starts at the first byte of what it is given and reports Incomplete until the whole message is
 * there, so the caller calls again with more data. On Complete, `used` tells where the next
 * message begins.
 */
#include "socksrequest.h"

#include <QHostAddress>
#include <QtEndian>

namespace socksrequest {

namespace {

constexpr quint8 Version = 5;
constexpr quint8 NoAuthentication = 0;
constexpr quint8 Connect = 1;
constexpr quint8 Ipv4 = 1;
constexpr quint8 Name = 3;
constexpr quint8 Ipv6 = 4;

// char may be signed; without the cast a length of 200 would read as -56.
quint8 byteAt(const QByteArray &data, qsizetype i) {
    return static_cast<quint8>(data.at(i));
}

} // namespace

Read readGreeting(const QByteArray &data) {
    if (data.size() < 2)
        return {};
    if (byteAt(data, 0) != Version)
        return {Outcome::Malformed};
    // The second byte counts the methods that follow, so a count of 2 makes a greeting of 4 bytes.
    const qsizetype length = 2 + byteAt(data, 1);
    if (data.size() < length)
        return {};
    for (qsizetype i = 2; i < length; ++i)
        if (byteAt(data, i) == NoAuthentication)
            return {Outcome::Complete, length};
    return {Outcome::Malformed};
}

Read readConnect(const QByteArray &data, QString *host, quint16 *port) {
    // Five bytes reach the length of a name at index 4; even the shortest valid request is longer.
    if (data.size() < 5)
        return {};
    if (byteAt(data, 0) != Version || byteAt(data, 1) != Connect || byteAt(data, 2) != 0)
        return {Outcome::Malformed};
    qsizetype addressLength = 0;
    qsizetype start = 4;
    switch (byteAt(data, 3)) {
    case Ipv4:
        addressLength = 4;
        break;
    case Ipv6:
        addressLength = 16;
        break;
    case Name:
        addressLength = byteAt(data, 4);
        start = 5;
        if (addressLength == 0)
            return {Outcome::Malformed};
        break;
    default:
        return {Outcome::Malformed};
    }
    // The last 2 bytes are the port: an IPv4 request takes 4 + 4 + 2 = 10 bytes.
    const qsizetype length = start + addressLength + 2;
    if (data.size() < length)
        return {};
    const QByteArray address = data.mid(start, addressLength);
    // High byte first: 0x1F 0x90 gives 8080.
    const quint16 p =
        static_cast<quint16>(byteAt(data, length - 2) << 8 | byteAt(data, length - 1));
    if (p == 0)
        return {Outcome::Malformed};
    if (byteAt(data, 3) == Ipv4)
        *host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
    else if (byteAt(data, 3) == Ipv6)
        *host = QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString();
    else
        *host = QString::fromLatin1(address);
    *port = p;
    return {Outcome::Complete, length};
}

QByteArray greetingAnswer() {
    // The length is explicit because the text holds a zero byte, at which it would otherwise end.
    return QByteArray("\x05\x00", 2);
}

QByteArray connectAnswer(quint8 code) {
    QByteArray answer("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    answer[1] = static_cast<char>(code);
    return answer;
}

} // namespace socksrequest
