#include "songwatch.h"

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
        if (settling.isActive()) {
            settling.stop();
            takeTitle();
        }
        channel = core.address();
        changes.tuneTo(history.lastTitle(channel));
    }
    pending = core.nowPlaying();
    settling.start();
}

void SongWatch::takeTitle() {
    const std::optional<TitleChanges::Change> change = changes.take(pending);
    if (!change || channel.isEmpty())
        return;
    const QString name = channelName();
    history.add(channel, name, change->title);
    emit newSong(name, change->title, change->first);
}

} // namespace player
