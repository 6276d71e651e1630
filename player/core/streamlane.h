#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace player {

// Where what a channel's server names may lead the player: a redirect, a list's reference,
// an HLS variant, a broadcast protocol's rollover. Anywhere public; onto this machine or the
// local network only at the address of the channel itself, as the stream host may well be
// (a server on the same machine or the same network, as the viewer was told to use).
// Anything else would let a stream host, or whoever changes what it serves, make the player
// connect to services it was never meant to reach. Names are looked up and judged by every
// address they resolve to; the channel's own host needs no lookup.
class StreamLane {
public:
    using Resolver = std::function<QList<QHostAddress>(const QString &name)>;
    using Notes = std::function<void(const QString &line)>;
    // The address the player was given; the system's resolver unless one is given.
    explicit StreamLane(const QUrl &channel = {}, Resolver resolver = {});
    // The resolver of every lane made from now on without one of its own; none: the system's.
    // Tests answer names without a network.
    static void resolveNamesWith(Resolver resolver);
    // Where a refusal is told (the debug log), with what was refused and why.
    void setNotes(Notes notes) { tell = std::move(notes); }

    // Why the player may not open target; empty when it may.
    QString refusal(const QUrl &target) const;
    // Whether target may be opened; a refusal is told, naming what target is ("redirect").
    bool admits(const QUrl &target, const QString &what) const;

private:
    QList<QHostAddress> addressesOf(const QString &host) const;
    bool isChannelAddress(const QHostAddress &address) const;

    QUrl channel;
    Resolver resolve;
    Notes tell;
};

} // namespace player
