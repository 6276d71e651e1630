/*
 * Hands out one address after another for an open, unfolding lists and mms addresses as it meets
 * them. first() gives the starting address; when an address proves to be a list, readAsList() puts
 * its entries at the front of pending and next() takes them from there. An HLS result is set aside
 * for takeHls() instead and leaves pending alone. depth and tried are never reset, so the limits
 * cover the whole life of the walk.
 */
#include "listwalk.h"

#include "common/networkaddress.h"
#include "player/core/broadcastprotocols.h"

#include <QHash>
#include <utility>

namespace player {

namespace {
// Addresses whose server answered as a Windows Media server, and the stream each stands for.
QHash<QByteArray, QUrl> &windowsMediaServers() {
    static QHash<QByteArray, QUrl> known;
    return known;
}

bool isMms(const QUrl &url) {
    return url.scheme() == QLatin1String("mms");
}
} // namespace

QByteArray ListWalk::first(const QUrl &address) {
    const QByteArray encoded = address.toEncoded(QUrl::FullyEncoded);
    // A server already found is answered from the table, before the mms test and without spending
    // a try.
    const auto known = windowsMediaServers().constFind(encoded);
    if (known != windowsMediaServers().constEnd())
        return known->toEncoded(QUrl::FullyEncoded);
    if (!isMms(address))
        return encoded;
    pending.prepend(streamlist::Reference{.url = address});
    return next();
}

bool ListWalk::readAsList(const QByteArray &address, std::function<void()> read) {
    // With a listDepth of 3 the fourth call returns false, and its read is never called.
    if (depth >= limits.listDepth)
        return false;
    ++depth;
    reading = true;
    source.read(QUrl::fromEncoded(address), lane,
                [this, address, read](const QList<streamlist::Reference> &references) {
                    reading = false;
                    // Entries are queued before read() runs, so a next() called from it gets them.
                    onListRead(address, references);
                    read();
                });
    return true;
}

void ListWalk::peekForWindowsMedia(const QByteArray &address, std::function<void()> found) {
    reading = true;
    source.peek(QUrl::fromEncoded(address), lane,
                [this, address, found](const QList<streamlist::Reference> &references) {
                    reading = false;
                    if (references.size() != 1 || !references.first().isSameStream)
                        return;
                    onListRead(address, references);
                    found();
                });
}

// What a list names without a title of its own goes by the title of what named the list.
void ListWalk::onListRead(const QByteArray &address, QList<streamlist::Reference> references) {
    hls.clear();
    const auto isHlsOf = [](const streamlist::Reference &r) {
        return r.isVariant || r.isHls || r.isRefused;
    };
    if (!references.isEmpty() && isHlsOf(references.first())) {
        hls = references;
        hlsAddress = address;
        return;
    }
    if (references.size() == 1 && references.first().isSameStream)
        windowsMediaServers().insert(address, references.first().url);
    for (streamlist::Reference &reference : references) {
        if (reference.title.isEmpty() && reference.author.isEmpty()) {
            reference.title = now.title;
            reference.author = now.author;
        }
    }
    // Depth first: with C still waiting, a list naming A and B gives A, B, C.
    pending = references + pending;
}

QList<streamlist::Reference> ListWalk::takeHls(QByteArray &address) {
    address = hlsAddress;
    return std::exchange(hls, {});
}

QByteArray ListWalk::next() {
    while (!pending.isEmpty() && tried < limits.listEntries) {
        streamlist::Reference reference = pending.takeFirst();
        if (isMms(reference.url)) {
            // Each protocol keeps the entry's title and other fields, with only the URL replaced.
            // Together they take the entry's place at the front; the mms entry itself costs no
            // try.
            QList<streamlist::Reference> protocols;
            for (const QUrl &protocol : broadcast::rollover(reference.url)) {
                protocols << reference;
                protocols.last().url = protocol;
            }
            pending = protocols + pending;
            continue;
        }
        const QByteArray address = netaddress::encoded(reference.url.toString());
        if (address.isEmpty())
            continue;
        // Counted before the lane is asked, so an entry outside it spends a try too; one that
        // encodes to nothing does not.
        ++tried;
        if (lane.admits(QUrl::fromEncoded(address), QStringLiteral("reference"))) {
            now = reference;
            return address;
        }
    }
    pending.clear();
    return {};
}

void ListWalk::cancel() {
    // Only a read of our own: the source is shared, and an attempt being dropped (or its
    // object deleted) must not cut off the read of the one that replaced it.
    if (reading)
        source.cancel();
    reading = false;
    pending.clear();
    hls.clear();
}

} // namespace player
