#pragma once

#include "common/controlerror.h"
#include "player/core/playbackstate.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>

// Transport controls of a player. Fetched anew for every stop or play, like a short-lived
// interface reference; they act on the player they came from.
class PlayerControls {
public:
    virtual ~PlayerControls() = default;
    virtual void play() = 0; // throws ControlError
    virtual void stop() = 0; // throws ControlError
};

// The media player control placed in the window as WM and WM2. It plays what its URL names,
// draws its own transport bar and status line, and never reports back to the window.
// Every operation returns at once; the engine works on its own threads.
class MediaPlayer : public QWidget {
    Q_OBJECT
    // The stored initial state, set from the window definition.
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart)
    Q_PROPERTY(int volume READ volume WRITE setVolume)
    Q_PROPERTY(bool mute READ mute WRITE setMute)
    Q_PROPERTY(double rate READ rate WRITE setRate)
    Q_PROPERTY(int balance READ balance WRITE setBalance)
    Q_PROPERTY(int playCount READ playCount WRITE setPlayCount)
    Q_PROPERTY(QString uiMode READ uiMode WRITE setUiMode)
    Q_PROPERTY(bool stretchToFit READ stretchToFit WRITE setStretchToFit)
    Q_PROPERTY(bool windowlessVideo READ windowlessVideo WRITE setWindowlessVideo)
    Q_PROPERTY(bool enableContextMenu READ enableContextMenu WRITE setEnableContextMenu)
    Q_PROPERTY(bool errorDialogs READ errorDialogs WRITE setErrorDialogs)
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen)
    // What the status line calls the media in play; see caption().
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    // "Even loudness" of the context menu: quiet and loud media brought to one level.
    Q_PROPERTY(bool evenLoudness READ evenLoudness WRITE setEvenLoudness NOTIFY evenLoudnessChanged)

public:
    // The engine is made as the first address opens (a failure to make it is that open's
    // failure), and its second core once that plays: a player never used holds none of it.
    explicit MediaPlayer(QWidget *parent = nullptr);
    ~MediaPlayer() override;

    std::unique_ptr<PlayerControls> controls(); // throws ControlError
    // Holds what plays where it is; anything not under way is left as it is.
    void pause();

    QString URL() const;
    void setURL(const QString &url); // opens url in place of what was held; throws ControlError
    bool fullScreen() const;
    void setFullScreen(bool on); // throws ControlError when refused

    // The name of what plays: the one given with setCaption after the URL put (a channel's
    // caption), or else a readable name made from the address (a film's name). Putting a new
    // URL forgets the name given for the previous one.
    QString caption() const;
    void setCaption(const QString &caption);

    // A short line over the picture for a moment, in full screen too, and told to assistive
    // technology: which channel a key chose. notice() is what shows now, if anything.
    void showNotice(const QString &text);
    QString notice() const;
    // Stops the player once `after` is over, its sound faded out over the last 10 s; the
    // context menu's "Sleep" sets it in minutes. The status line tells the time left.
    void sleepAfter(std::chrono::milliseconds after);
    // The viewer's sound track and subtitles for an address, as the engine numbers them (-1
    // where the engine chooses, 0 for no subtitles); tracksChosen tells a new choice of the
    // media in play. Given back at start for the choices kept from earlier runs.
    std::pair<qint64, qint64> chosenTracks(const QString &address) const;
    void setChosenTracks(const QString &address, qint64 audio, qint64 subtitle);
    bool sleeps() const;
    // Shown in the picture's place while the player is idle, centred: what to do first.
    void setIdleHint(const QString &text);
    QString idleHint() const;

    // What happens to the media: "" when idle, "Opening…", "Buffering 40 %", "Playing",
    // "Paused", "Stopped", "Ended", "Reconnecting… (why)", or why it cannot play. The status
    // line shows it after the caption: "ZED VIDEO: Playing".
    QString statusText() const;
    using State = player::State;
    State state() const;
    // True while the sound is held back because another player in view has the speakers;
    // apart from mute(), which is the user's own.
    bool isDucked() const;

    // Where what plays stands: a film from its start, a live channel within what it keeps to
    // go back to (its time-shift window). Nowhere to go while canSeek() is false.
    bool canSeek() const;
    double position() const;
    // Both return where playback goes (the engine's report of it comes later).
    double seekTo(double seconds);
    double seekBy(double seconds);

    bool autoStart() const;
    void setAutoStart(bool on);
    int volume() const;
    void setVolume(int volume);
    bool mute() const;
    void setMute(bool on);
    bool evenLoudness() const;
    void setEvenLoudness(bool on);
    double rate() const;
    void setRate(double rate);
    int balance() const;
    void setBalance(int balance);
    int playCount() const;
    void setPlayCount(int count);
    QString uiMode() const;
    void setUiMode(const QString &mode);
    bool stretchToFit() const;
    void setStretchToFit(bool on);
    bool windowlessVideo() const;
    void setWindowlessVideo(bool on);
    bool enableContextMenu() const;
    void setEnableContextMenu(bool on);
    bool errorDialogs() const;
    void setErrorDialogs(bool on);
    // Pictures through the machine's video decoder where it has one; on unless turned off
    // (the context menu's "Hardware decoding"), for this run.
    bool hardwareDecoding() const;
    void setHardwareDecoding(bool on);

signals:
    // For observers such as tests; the window itself listens to nothing.
    void stateChanged(MediaPlayer::State state); // a change of state only
    void statusChanged(const QString &text);     // what the status line says, within a state too
    void volumeChanged(int volume);
    void muteChanged(bool on);
    void tracksChosen();
    void evenLoudnessChanged(bool on);
    void seekableChanged(bool seekable);
    void captionChanged(const QString &caption);

private:
    friend class MpvControls; // the transport controls handed out by controls()
    struct Impl;
    std::unique_ptr<Impl> d;
};
