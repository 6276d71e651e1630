#pragma once

#include "player/core/limits.h"
#include "player/core/streamlist.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>

namespace player {

// The addresses one open leads through, within bounds: lists naming lists go only so deep,
// and only so many of their entries are tried. A list comes from the server, not from the
// catalogue: its references pass the same address rule as any other address, so one cannot
// make the engine open a local file. An "mms://" address stands for the protocols it rolls
// over, each an entry tried in turn; an address found to be a Windows Media server's is
// opened through that server's protocol from then on, for the rest of the run. A reference
// out of the channel's lane (streamlane.h) is skipped as a dead one would be.
class ListWalk {
public:
    // What the lists name is opened only within lane, which must outlive the walk.
    ListWalk(StreamListSource &source, const Limits &limits, const StreamLane &lane)
        : source(source), limits(limits), lane(lane) {}
    ~ListWalk() { cancel(); }
    ListWalk(const ListWalk &) = delete;
    ListWalk &operator=(const ListWalk &) = delete;

    // What to load first for the address the player was given, encoded.
    QByteArray first(const QUrl &address);
    // Reads the address as a list unless that would go too deep; read() gets what it names
    // first in line, before what the lists already read name after it.
    bool readAsList(const QByteArray &address, std::function<void()> read);
    // The last read found an HLS playlist at address (a master's variants, or one for the
    // engine to read): that is the variants' business, not the walk's. Taken once.
    bool foundHls() const { return !hls.isEmpty(); }
    QList<streamlist::Reference> takeHls(QByteArray &address);
    // Looks at what answers at address, as it answers: a Windows Media server found there is
    // the next reference, and found() is called; anything else is left to the engine.
    void peekForWindowsMedia(const QByteArray &address, std::function<void()> found);
    bool isReading() const { return reading; }
    // The next reference to open, encoded; empty once none is left or the tries are spent.
    QByteArray next();
    // What the last address given out is: its title, whether it names a list.
    const streamlist::Reference &current() const { return now; }
    void cancel(); // a read under way is dropped, what was read is forgotten

private:
    void onListRead(const QByteArray &address, QList<streamlist::Reference> references);

    StreamListSource &source;
    const Limits limits;
    const StreamLane &lane;
    int depth = 0;
    bool reading = false;
    int tried = 0;
    QList<streamlist::Reference> pending; // what the lists in play name after the current entry
    QList<streamlist::Reference> hls;
    QByteArray hlsAddress;
    streamlist::Reference now;
};

} // namespace player
