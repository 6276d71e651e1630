#pragma once

#include "player/core/limits.h"
#include "player/core/streamlist.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>

namespace player {

// The lists one open leads through, within bounds: lists naming lists go only so deep, and
// only so many of their entries are tried. A list comes from the server, not from the
// catalogue: its references pass the same address rule as any other address, so one cannot
// make the engine open a local file.
class ListWalk {
public:
    ListWalk(StreamListSource &source, const Limits &limits) : source(source), limits(limits) {}
    ~ListWalk() { cancel(); }
    ListWalk(const ListWalk &) = delete;
    ListWalk &operator=(const ListWalk &) = delete;

    // Reads the address as a list unless that would go too deep; read() gets what it names
    // first in line, before what the lists already read name after it.
    bool readAsList(const QByteArray &address, std::function<void()> read);
    // The next reference to open, encoded; empty once none is left or the tries are spent.
    QByteArray next();
    void cancel(); // a read under way is dropped, what was read is forgotten

private:
    StreamListSource &source;
    const Limits limits;
    int depth = 0;
    int tried = 0;
    QList<QUrl> pending; // what the lists in play name after the current entry
};

} // namespace player
