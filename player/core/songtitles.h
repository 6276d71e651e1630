#pragma once

// Which titles a stream names are songs of their own: the rule the song history, and anything
// that tells of a new song, go by.

#include <QString>
#include <optional>

namespace player {

// The characters a kept song title may have at most; longer ones end in "…".
constexpr int songTitleLimit = 256;

// A title as the stream sent it, made fit to keep and compare: control characters, line and
// paragraph separators and direction marks removed (they could reorder or hide the text
// around the title wherever it is shown), runs of white space made one space, cut to
// songTitleLimit. A title with no letter or digit at all (" - " from a server that was sent
// neither artist nor title) is no title: empty.
QString cleanSongTitle(const QString &title);

// Tells a new song from a title named again. A stream names its song over and over (a radio
// between its packets every few seconds, again after each reconnect, again after a pause of
// the station's titles), and names nothing between songs at times: only a title unlike the
// last song of the channel is a new one.
class TitleChanges {
public:
    struct Change {
        QString title;      // cleaned
        bool first = false; // the first title heard since the channel was chosen
    };

    // A channel was chosen: lastSong is the last song kept of it (tuning in again to the song
    // that was playing when it was left is no new song), empty when none.
    void tuneTo(const QString &lastSong);
    // What the stream names now: the new song, when it is one.
    std::optional<Change> take(const QString &title);
    QString lastSong() const { return last; }

private:
    QString last;
    bool heardSinceTune = false;
};

} // namespace player
