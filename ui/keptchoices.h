#pragma once

#include <QObject>

class MediaPlayer;
class QAction;
class TFMQORTV;
class ViewerSettings;

// The window's side of what the viewer chose: each player's volume, mute and "Even
// loudness" as they were left, taken at once; the last channel, the page in view and the
// window's maximised state, kept for a start that picks up where the last run left off
// (the live player's menu entry "Play the last channel at start", or --last-channel).
// Otherwise the window starts as its definition says.
class KeptChoices : public QObject {
    Q_OBJECT
public:
    explicit KeptChoices(TFMQORTV *form);

    bool resumesAtStart() const;
    bool startsMaximised() const;
    // The page and the channel in play when the last run ended, the channel by its button.
    void resume();
    void save(); // what is not written yet, now

private:
    void keepPlayer(MediaPlayer *player);
    void keepWindow();
    void keepTracks();

    TFMQORTV *form;
    ViewerSettings *settings;
    QAction *resumeEntry;
};
