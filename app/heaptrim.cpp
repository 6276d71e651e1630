#include "heaptrim.h"

#include "mediaplayer.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Long enough for a switch to have opened the new stream and freed the old one's buffers.
constexpr int settleMs = 5000;
// The allocator's own starting threshold for serving a block from a mapping of its own.
constexpr int largeBlockBytes = 128 * 1024;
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
// between small blocks that live on, which no trim can give back. A fixed threshold keeps large
// blocks in mappings of their own, unmapped as soon as they are freed: over 500 switches the
// process held 389 to 408 MB while switching and 29 MB more at rest than after its first
// picture; with the fixed threshold 342 to 344 MB, and 16 MB more at rest.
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
