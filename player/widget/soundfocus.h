#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QWidget;

// The players of the program share one pair of speakers. A player out of view (on a hidden
// tab) keeps its picture but holds its sound back while a player in view has something under
// way, and has it back as soon as it is in view again or the other one is done. Holding back
// is apart from the user's own mute: the owner combines the two.
class SoundFocus : public QObject {
    Q_OBJECT
public:
    // holdsMedia: true while the player has something opening, playing or paused.
    // duck: told whenever the player must hold its sound back (true) or may sound (false).
    SoundFocus(QWidget *player, std::function<bool()> holdsMedia,
               std::function<void(bool ducked)> duck);
    ~SoundFocus() override;

    bool isDucked() const { return ducked; }
    // The player's own state changed: every player looks again, once the change settled.
    void reconsider();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QList<SoundFocus *> &everyPlayer();
    static void decideAll();
    bool shouldDuck() const;
    bool isInViewWithMedia() const;

    QWidget *player;
    std::function<bool()> holdsMedia;
    std::function<void(bool)> duck;
    bool ducked = false;
};
