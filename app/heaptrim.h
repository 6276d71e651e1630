#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

class MediaPlayer;

// The viewer runs for hours and its players start and stop decoders and network readers on
// many threads; glibc's allocator gives each such thread an arena of its own and keeps what
// they freed. These measures keep the process near what it actually uses.

// Caps the allocator at two arenas and serves large blocks from mappings of their own, so that
// freeing them gives them back (unless the environment already chose either). Called first
// thing in main(), before any thread exists.
void tuneAllocator();

// Gives freed heap memory back to the system once the players have settled: a few seconds
// after the last change of state of any of them, so never in the middle of a channel switch,
// whose buffers the next open would take back at once.
class HeapTrimmer : public QObject {
    Q_OBJECT
public:
    explicit HeapTrimmer(const QList<MediaPlayer *> &players, QObject *parent = nullptr);

private:
    QTimer settled;
};
