#pragma once

// How the player names what it plays, for its status line and for anyone who shows it.

#include "player/core/engine.h"

#include <QString>

namespace player {

// A name a listener reads, made from an address alone: the last part of its path,
// percent-decoded ("…/Sale%20%26%20Pepe" → "Sale & Pepe"), or its host when the path is bare.
QString readableName(const QString &address);

// The status line: what plays, then what happens to it ("ZED VIDEO: Playing"). A status
// without a name stands alone; an idle player shows nothing. The name is shown safely (see
// shownSafely); the status loses its control characters.
QString statusLine(const QString &name, const QString &status);

// Text from outside the program (a film's name, a stream's title) made fit to show among the
// player's own words: control characters, line or paragraph separators and invisible
// formatting (direction overrides, embeddings, isolates and marks, zero-width spaces; not the
// joiners) removed, cut to shownTextLimit characters, and isolated for bidirectional display
// (FSI … PDI) when it holds right-to-left letters or digits, which could reorder the text
// around it. Plain left-to-right text comes back as it was.
QString shownSafely(const QString &text);
constexpr int shownTextLimit = 200;

// The text without control characters and line or paragraph separators.
QString withoutControls(const QString &text);

// What a stream names as playing. A radio over Icecast or SHOUTcast names the song between
// its packets (MP3, AAC); an Ogg or FLAC radio names it in the stream's own tags, anew with
// each song. A metafile names its entries, and what it says overrides what the stream's
// container says of itself, as on the servers such metafiles come from.
struct NowPlaying {
    QString streamTitle;
    QString entryTitle;
    QString entryAuthor;
    QString tagTitle;
    QString tagArtist;
    void take(Observed what, const QString &text); // a title or artist the engine reports
    void takeEntry(const QString &title, const QString &author); // a metafile's
    // The stream's title, else the entry's, else the tags': "author — title", else the title.
    QString shown() const;
};

} // namespace player
