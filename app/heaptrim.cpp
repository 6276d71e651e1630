#include "heaptrim.h"

#include "player/widget/mediaplayer.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Long enough for a switch to have opened the new stream and freed the old one's buffers.
constexpr int settleMs = 5000;
// Blocks from this size on get mappings of their own: a picture of 720p or more, the buffers
// that pile up in the arenas. Smaller ones stay there, where a switch finds them again.
constexpr int largeBlockBytes = 1024 * 1024;
} // namespace

// Each libmpv engine runs a dozen threads (demuxer, decoder threads, audio, network) and the
// web engine more; with an arena per thread the process grew by some 220 MB over a hundred
// channel switches, much of it free memory kept in arenas for threads long gone, against 80 MB
// with two arenas. Two cost the switch nothing measurable: the decoders take their pictures
// from pools, not from the allocator, frame by frame.
//
// The allocator also raises its threshold for serving a block from a mapping of its own to the
// size of the largest such block freed so far. After the first switch every picture pool and
// demuxer buffer of a stream then comes from the arenas, and is freed there at the next switch
// between small blocks that live on: from switch 50 to 150 the process grew from 367 to 382 MB
// while switching, and from 344 to 355 MB at rest. A fixed threshold keeps large blocks in
// mappings of their own, unmapped as soon as they are freed: 349 to 354 MB, and 341 to 342 MB
// at rest. The threshold is not lower because every fresh mapping is paid for in page faults
// when first written: at the allocator's own 128 KiB each channel switch took 4 ms longer and
// the window painted 70 ms later; at 1 MiB neither differs from the sliding threshold.
void tuneAllocator() {
#ifdef __GLIBC__
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
    if (qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}

HeapTrimmer::HeapTrimmer(const QList<MediaPlayer *> &players, QObject *parent) : QObject(parent) {
    settled.setSingleShot(true);
    settled.setInterval(settleMs);
    for (MediaPlayer *player : players)
        connect(player, &MediaPlayer::stateChanged, &settled, qOverload<>(&QTimer::start));
#ifdef __GLIBC__
    // Trimming walks the whole heap; off the GUI thread, the window never waits for it.
    connect(&settled, &QTimer::timeout, this,
            [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
#endif
}
