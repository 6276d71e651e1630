#include "heaptrim.h"

#include "mediaplayer.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Long enough for a switch to have opened the new stream and freed the old one's buffers.
constexpr int settleMs = 5000;
} // namespace

// Each libmpv engine runs a dozen threads (demuxer, decoder threads, audio, network) and the
// web engine more; with an arena per thread the process grew by some 220 MB over a hundred
// channel switches, much of it free memory kept in arenas for threads long gone, against 80 MB
// with two arenas. Two cost the switch nothing measurable: the decoders take their pictures
// from pools, not from the allocator, frame by frame.
void limitAllocatorArenas() {
#ifdef __GLIBC__
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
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
