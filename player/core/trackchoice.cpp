/*
 * Keeps the track list of the stream in play beside a table of choices per address, and answers
 * from the two which track is selected, which comes next and what to call it. setAddress() has to
 * come first: it picks the entry that choose() writes and applyTo() reads, and empties the list
 * until take() fills it. next(), toggledSubtitles() and unaskedSubtitles() return an id and change
 * nothing; choose() is what records one.
 */
#include "trackchoice.h"

#include <QCoreApplication>
#include <QLocale>

namespace player {

QString trackName(const Track &track, int number) {
    const QLocale::Language language = track.language.isEmpty()
                                           ? QLocale::AnyLanguage
                                           : QLocale::codeToLanguage(track.language.toLower());
    // A code Qt does not know also comes back as AnyLanguage, so it is numbered like a missing
    // one.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QCoreApplication::translate("MediaPlayer", "Track %1").arg(number);
    // English is named after a country of its own ("American English") unless asked plainly.
    QString name = language == QLocale::English ? QLocale::languageToString(language)
                                                : QLocale(language).nativeLanguageName();
    // Qt may have no native name for a language, and an empty string has no first letter to raise.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QList<Track> TrackChoice::tracks(Track::Kind kind) const {
    QList<Track> found;
    for (const Track &track : current)
        if (track.kind == kind)
            found << track;
    return found;
}

qint64 TrackChoice::selected(Track::Kind kind) const {
    for (const Track &track : tracks(kind))
        if (track.isSelected)
            return track.id;
    return OpenRequest::None;
}

qint64 TrackChoice::next(Track::Kind kind) const {
    const QList<Track> all = tracks(kind);
    const qint64 now = selected(kind);
    // With audio tracks 1 and 2, 1 gives 2 and 2 gives 1; with subtitles, 2 gives None, and None
    // matches no track, so the turn starts again at the first below.
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].id == now)
            return i + 1 < all.size()              ? all[i + 1].id
                   : kind == Track::Kind::Subtitle ? OpenRequest::None
                                                   : all.first().id;
    return all.isEmpty() ? OpenRequest::None : all.first().id;
}

qint64 TrackChoice::toggledSubtitles() const {
    const QList<Track> all = tracks(Track::Kind::Subtitle);
    if (selected(Track::Kind::Subtitle) != OpenRequest::None || all.isEmpty())
        return OpenRequest::None;
    const qint64 before = chosen.value(playing).subtitle;
    // The remembered id counts only while the stream still lists it.
    for (const Track &track : all)
        if (track.id == before)
            return before;
    return all.first().id;
}

qint64 TrackChoice::unaskedSubtitles() const {
    // A stored None is a choice too, and ends the search here.
    if (chosen.value(playing).subtitle != OpenRequest::EngineChooses)
        return OpenRequest::None;
    for (const Track &track : tracks(Track::Kind::Subtitle))
        if (track.isSelected && !track.isForced)
            return track.id;
    return OpenRequest::None;
}

void TrackChoice::hideUnaskedSubtitles() {
    for (Track &track : current)
        if (track.kind == Track::Kind::Subtitle)
            track.isSelected = false;
}

void TrackChoice::choose(Track::Kind kind, qint64 id) {
    Chosen &choice = chosen[playing];
    (kind == Track::Kind::Audio ? choice.audio : choice.subtitle) = id;
    // Marked at once, so that next() goes on from this track before the engine reports again; an
    // id no track has leaves the whole kind unselected.
    for (Track &track : current)
        if (track.kind == kind)
            track.isSelected = track.id == id;
}

std::pair<qint64, qint64> TrackChoice::chosenFor(const QString &address) const {
    const Chosen choice = chosen.value(address);
    return {choice.audio, choice.subtitle};
}

void TrackChoice::restore(const QString &address, qint64 audio, qint64 subtitle) {
    chosen[address] = Chosen{audio, subtitle};
}

void TrackChoice::applyTo(OpenRequest &request) const {
    const Chosen choice = chosen.value(playing);
    request.audioTrack = choice.audio;
    request.subtitleTrack = choice.subtitle;
}

QString TrackChoice::saysChosen(Track::Kind kind, qint64 id) const {
    const QList<Track> all = tracks(kind);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].id != id)
            continue;
        // Counted from 1 within the kind: the third audio track without a language is "Track 3",
        // whatever subtitles lie between.
        const QString name = trackName(all[i], int(i + 1));
        return kind == Track::Kind::Audio
                   ? QCoreApplication::translate("MediaPlayer", "Audio: %1").arg(name)
                   : QCoreApplication::translate("MediaPlayer", "Subtitles: %1").arg(name);
    }
    return kind == Track::Kind::Audio ? QCoreApplication::translate("MediaPlayer", "No sound")
                                      : QCoreApplication::translate("MediaPlayer", "Subtitles off");
}

} // namespace player
