#pragma once

#include "player/core/limits.h"
#include "player/core/streamlist.h"
#include "player/core/variantchooser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace player {

// The variants of the HLS master an open leads to, and the steps between them as the line
// allows. The master is read like any list the player reads, within the same bounds, and
// the engine only ever gets the variant chosen. The rate a host's line carried is kept for
// the rest of the run: the next open from it starts where the line allows at once.
class HlsVariants {
public:
    using Open = std::function<void(const QByteArray &address)>;
    // Playlists are read only within lane, which must outlive the variants.
    HlsVariants(StreamListSource &source, const Limits &limits, const StreamLane &lane);
    ~HlsVariants() { cancel(); }
    HlsVariants(const HlsVariants &) = delete;
    HlsVariants &operator=(const HlsVariants &) = delete;

    // Reads the address as an HLS master when it may be one (false when it may not); open()
    // then gets the variant to open, or the address itself when it names no variants. An
    // address found to be HLS before may be one whatever its name.
    bool read(const QByteArray &address, Open open);
    // The same for what a read of address found elsewhere (an address the engine refused as
    // HLS, read as a list): open() gets the variant, or the playlist itself.
    void take(const QByteArray &address, const QList<streamlist::Reference> &references,
              const Open &open);
    void cancel();
    void rateMeasured(qint64 bytesPerSecond);
    void bufferingChanged(bool waiting);
    // The address of the variant to step to now; empty to stay.
    QByteArray due();
    // The address of the variant that played before the step under way, which did not play
    // in time; empty when there is none.
    QByteArray stepBack();
    // Another variant to open when the one chosen could not be opened at all: the next lower
    // one, then the higher ones; empty once each was tried.
    QByteArray another();
    // How the status line names the variant when it is not the best: "720p, line too slow
    // for 1080p"; empty otherwise.
    QString shown() const;

private:
    QByteArray addressOf(int variant) const;
    void remember();

    StreamListSource &source;
    const StreamLane &lane;
    const VariantChooser::Timing timing;
    bool reading = false;
    QString host;
    QList<streamlist::Reference> variants; // lowest bandwidth first
    std::optional<VariantChooser> chooser;
    QList<int> untried; // in the order another() gives them
    QElapsedTimer clock;
};

} // namespace player
