/*
 * Lists the living players and decides for all of them at once. A show, a hide, a state change or
 * a destruction queues a decision on the event loop. That pass compares each player's answer with
 * its last one and calls duck only where the two differ.
 */
#include "soundfocus.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
bool decisionQueued = false;
}

SoundFocus::SoundFocus(QWidget *player, std::function<bool()> holdsMedia,
                       std::function<void(bool)> duck)
    : QObject(player), player(player), holdsMedia(std::move(holdsMedia)), duck(std::move(duck)) {
    everyPlayer().append(this);
    player->installEventFilter(this);
}

SoundFocus::~SoundFocus() {
    everyPlayer().removeOne(this);
    // The players left may get their sound back. The queued call captures nothing, so it can run
    // after this object is gone.
    reconsider();
}

QList<SoundFocus *> &SoundFocus::everyPlayer() {
    static QList<SoundFocus *> players;
    return players;
}

// A tab switch hides one page and shows the other in two steps; deciding after both keeps a
// player from sounding for a moment in between.
void SoundFocus::reconsider() {
    if (decisionQueued)
        return;
    decisionQueued = true;
    QTimer::singleShot(0, [] {
        decisionQueued = false;
        decideAll();
    });
}

void SoundFocus::decideAll() {
    for (SoundFocus *focus : everyPlayer()) {
        const bool next = focus->shouldDuck();
        if (next == focus->ducked)
            continue;
        // Stored first, so that isDucked() already gives the new answer inside duck.
        focus->ducked = next;
        focus->duck(next);
    }
}

bool SoundFocus::shouldDuck() const {
    if (player->isVisible())
        return false;
    for (const SoundFocus *other : everyPlayer())
        if (other != this && other->isInViewWithMedia())
            return true;
    return false;
}

bool SoundFocus::isInViewWithMedia() const {
    return player->isVisible() && holdsMedia();
}

bool SoundFocus::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        reconsider();
    return false;
}
