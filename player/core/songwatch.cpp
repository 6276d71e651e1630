#include "songwatch.h"

#include "player/core/playbackstate.h"
#include "player/core/playercore.h"
#include "player/core/songhistory.h"

namespace player {

SongWatch::SongWatch(PlayerCore &core, SongHistory &history, std::function<QString()> channelName,
                     QObject *parent)
    : QObject(parent), core(core), history(history), channelName(std::move(channelName)) {
    settling.setSingleShot(true);
    settling.setInterval(settleMs);
    connect(&settling, &QTimer::timeout, this, &SongWatch::takeTitle);
    connect(&core, &PlayerCore::nowPlayingChanged, this, &SongWatch::onNowPlayingChanged);
}

// The song heard last on the channel left is kept before the next channel's titles count.
void SongWatch::onNowPlayingChanged() {
    if (core.address() != channel) {
        if (settling.isActive() && wasLive)
            keepPending();
        settling.stop();
        channel = core.address();
        wasLive = false;
        changes.tuneTo(history.lastTitle(channel));
    }
    pending = core.nowPlaying();
    settling.start();
}

// A film's title is no song: only what a live stream names is kept. The first title may come
// before the stream is known to be live.
void SongWatch::takeTitle() {
    wasLive = core.isLive();
    if (wasLive)
        return keepPending();
    const State state = core.shown().state;
    if (state == State::Opening || state == State::Buffering || state == State::Reconnecting)
        settling.start();
}

void SongWatch::keepPending() {
    const std::optional<TitleChanges::Change> change = changes.take(pending);
    if (!change || channel.isEmpty())
        return;
    const QString name = channelName();
    history.add(channel, name, change->title);
    emit newSong(name, change->title, change->first);
}

} // namespace player
