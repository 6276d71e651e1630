#pragma once

#include "player/core/engine.h"
#include "player/core/levelling.h"
#include "player/core/playbacksession.h"
#include "player/core/playbackstate.h"
#include "player/core/trackchoice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class StreamListSource;

namespace player {

// The player's transport rules, apart from any widget: what the URL put, play, stop and pause
// do, which attempt the engine's events belong to, and when a lost stream is opened again.
// Nothing here waits for the engine; nothing here throws.
class PlayerCore : public QObject {
    Q_OBJECT
public:
    // How long a film may be unreachable before the player gives up resuming it.
    static constexpr int filmOutageLimitMs = 120000;
    // A stream that played this long counts as back for good: the next loss starts the retry
    // pauses from the shortest again.
    static constexpr int stablePlayMs = 20000;

    PlayerCore(PlayerEngine &engine, StreamListSource &streamLists, const Limits &limits = {},
               QObject *parent = nullptr);
    ~PlayerCore() override;

    // The URL put: opens text in place of what was held, at once when started automatically.
    Outcome setAddress(const QString &text);
    QString address() const { return text; }
    Outcome play();
    Outcome stop();
    Outcome togglePause();
    // A film within its length; a live stream within its time-shift window (timeshift.h).
    Outcome seek(double seconds, bool relative);
    Outcome goLive(); // a live stream played behind its live edge goes back to it

    // The audio and subtitle tracks of what plays, and the viewer's choice among them.
    QList<Track> tracks(Track::Kind kind) const;
    Outcome chooseTrack(Track::Kind kind, qint64 id);
    Outcome nextTrack(Track::Kind kind);
    Outcome toggleSubtitles();
    // The viewer's audio and subtitle choice for an address, (audio, subtitle) as engine track
    // ids or OpenRequest::EngineChooses; one kept from an earlier run is given back with
    // restoreTracks, for the address's next open.
    std::pair<qint64, qint64> chosenTracks(const QString &address) const {
        return trackChoice.chosenFor(address);
    }
    void restoreTracks(const QString &address, qint64 audio, qint64 subtitle) {
        trackChoice.restore(address, audio, subtitle);
    }
    bool isSoundOnly() const; // a radio: sound, and no picture at all
    // Every channel at about the same loudness (levelling.h); on unless turned off.
    void setLevellingOn(bool on);
    bool isLevellingOn() const { return levelling.isOn(); }
    // The machine's video decoder where it has one (PlayerEngine::setHardwareDecoding()).
    void setHardwareDecodingOn(bool on);
    bool isHardwareDecodingOn() const { return hardwareDecoding; }
    QString nowPlaying() const; // what the stream names as playing, when it does

    bool autoStart() const { return automatic; }
    void setAutoStart(bool on) { automatic = on; }
    // Until the video has somewhere to draw, an open waits: the engine would drop the track.
    void setCanOpen(bool ready);

    Shown shown() const { return showing; }
    bool isLive() const;
    // A film's, from its start; a live stream's with a time-shift window, within the window.
    double position() const;
    double duration() const;
    bool isSeekable() const;
    bool hasLiveWindow() const;
    double behindLive() const; // seconds; 0 at live or without a window
    // The same as the status line tells it, which follows a change only once it is worth
    // telling; -1 when it tells none.
    double toldBehindLive() const;

    // Tests make the retry pauses predictable.
    void setRandomSource(std::function<double()> random) { randomSource = std::move(random); }

signals:
    void shownChanged(const player::Shown &shown);
    void progressChanged();                 // position, duration or seekability
    void trackChosen(const QString &words); // "Audio: English"
    void tracksChanged();

private:
    void onEngineEvent(const EngineEvent &event);
    void takeTracks(const QList<Track> &tracks);
    void takeLoudness(const Loudness &measured);
    void applyLevelling(double decibels);
    void startSession(double startAt);
    Outcome openSession();
    void dropSession();
    void onSessionStarted();
    void onSessionFinished();
    void giveMoreThreads();
    bool shouldRetry(const PlaybackSession &ended) const;
    void scheduleRetry(const QString &why);
    void retryNow();
    void cancelRetry();
    void settle(Stage stage, const QString &reason = {});
    Outcome refuseAddress(const QString &why);
    void publish();

    PlayerEngine &engine;
    StreamListSource &streamLists;
    const Limits limits;
    std::function<double()> randomSource;
    TrackChoice trackChoice;
    Levelling levelling;
    bool hardwareDecoding = true; // as the engine starts
    double appliedLevelling = 0;
    QElapsedTimer levellingClock; // since the meter's last reading

    QString text;
    QUrl target;
    bool automatic = true;
    bool canOpen = false;

    QPointer<PlaybackSession> session;
    QSet<QUrl> needsThreads; // addresses whose picture is too large for one decoding thread
    Report standing;         // what shows while no attempt is under way
    Shown showing;

    // Bringing back a stream that was lost
    bool retrying = false;
    bool lostLive = false;
    int attempts = 0;
    double resumeAt = 0;
    QString lostBecause;
    bool jumpsToLive = false; // what was lost was played behind live
    QTimer retryTimer;
    QElapsedTimer outage;
    QElapsedTimer playingFor;
};

} // namespace player
