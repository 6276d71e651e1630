#pragma once

#include "player/core/engine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

namespace player {

// A track as a viewer reads it: its language in that language ("Italiano", "English"), or
// "Track 3" by its place among its kind when the stream does not say.
QString trackName(const Track &track, int number);

// The audio and subtitle tracks a viewer chose, kept per address for the rest of the run: a
// reconnect, or a later press of the same channel, opens with them. Until a viewer chooses,
// the engine does, by the program's language.
class TrackChoice {
public:
    void setAddress(const QString &address) { playing = address, current.clear(); }
    void take(const QList<Track> &tracks) { current = tracks; }
    QList<Track> tracks(Track::Kind kind) const;
    // The track after the one selected, in turn; subtitles go through none after the last.
    qint64 next(Track::Kind kind) const;
    // The first subtitles when none are shown, none when some are.
    qint64 toggledSubtitles() const;
    void choose(Track::Kind kind, qint64 id);
    // Subtitles the engine selected by itself though nobody chose them and they are not
    // forced; OpenRequest::None when there are none such.
    qint64 unaskedSubtitles() const;
    void hideUnaskedSubtitles();              // as the engine will report them, nothing remembered
    void applyTo(OpenRequest &request) const; // for an open of the address in play
    // The viewer's choice for an address (OpenRequest::EngineChooses where none), and one
    // kept from an earlier run, for its next open.
    std::pair<qint64, qint64> chosenFor(const QString &address) const;
    void restore(const QString &address, qint64 audio, qint64 subtitle);
    QString saysChosen(Track::Kind kind, qint64 id) const; // "Audio: English", "Subtitles off"

private:
    qint64 selected(Track::Kind kind) const;

    struct Chosen {
        qint64 audio = OpenRequest::EngineChooses;
        qint64 subtitle = OpenRequest::EngineChooses;
    };
    QString playing;
    QList<Track> current;
    QHash<QString, Chosen> chosen;
};

} // namespace player
