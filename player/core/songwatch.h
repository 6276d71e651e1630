#pragma once

#include "player/core/songtitles.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace player {

class PlayerCore;
class SongHistory;

// Keeps the songs a player's live channels play in the song history, and tells of each new one.
// A stream's artist and title may arrive one after the other: a title is taken once it has
// stood for a moment, so that a new artist with the old song's title is never a song.
class SongWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMs = 400;

    // channelName: what the viewer calls the channel in play (its button's caption).
    SongWatch(PlayerCore &core, SongHistory &history, std::function<QString()> channelName,
              QObject *parent = nullptr);
    void setSettleMs(int ms) { settling.setInterval(ms); } // tests wait less

signals:
    // A new song; first: the first title heard since the channel was chosen.
    void newSong(const QString &channelName, const QString &title, bool first);

private:
    void onNowPlayingChanged();
    void takeTitle();
    void keepPending();

    PlayerCore &core;
    SongHistory &history;
    std::function<QString()> channelName;
    TitleChanges changes;
    QString channel;      // the address the titles are of
    QString pending;      // the title standing
    bool wasLive = false; // the channel was known to be live when a title was last taken
    QTimer settling;
};

} // namespace player
