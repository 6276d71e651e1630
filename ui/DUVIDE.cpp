#include "DUVIDE.h"

#include "catalogue/catalogue.h"
#include "player/core/limits.h"
#include "ui/buttonfeedback.h"
#include "ui/channelkeys.h"
#include "ui/desktopfont.h"
#include "ui/formevents.h"
#include "ui/keptchoices.h"
#include "ui/pressablebuttons.h"

#include <algorithm>
#include <utility>

TFMQORTV::TFMQORTV(QWidget *parent) : QWidget(parent) {
    presentPushButtonsAsPressable(); // before any button is presented the default way
    setupUi(this);
    takeDesktopFont(this);
    bindFormEvents(this);
    drawButtonsAfterTheirHandlers(this);
    // The keyboard starts where the definition's tab order starts, on the first channel, not
    // in the banner, whose page would load into the focus.
    ZERUD->setFocus();
    channelKeys = new ChannelKeys(this);
    // The live player starts idle: its picture says what to do.
    WM->setIdleHint(tr("Choose a channel — keys 1–8, Page Up/Down"));
    filmClock.start();
    heldFilmTimer.setSingleShot(true);
    connect(&heldFilmTimer, &QTimer::timeout, this, &TFMQORTV::openHeldFilm);
}

// Every handler runs under a catch-all: a failed step ends it silently, and the later steps do
// not run. The players show their own state, so there is nothing to tell the user here.

void TFMQORTV::FormShow() {
    try {
        GURL = catalogue::streamBaseAddress();
        WB->Navigate(catalogue::bannerPage());
    } catch (...) {
    }
}

// One procedure for the eight channel buttons: mark the button, stop, point the live player at
// the channel's stream, name it with the button's caption for the player's status line, start
// it, whatever the player's automatic start says.
void TFMQORTV::playChannel(const QString &button) {
    try {
        const auto &table = catalogue::channels();
        const auto row = std::find_if(table.begin(), table.end(), [&](const catalogue::Channel &c) {
            return c.button == button;
        });
        if (row == table.end())
            return;
        markChannel(button);
        channelKeys->played(findChild<QAbstractButton *>(button));
        WM->controls()->stop();
        WM->setURL(catalogue::liveStreamAddress(GURL, row->streamName));
        if (const auto *pressed = findChild<QAbstractButton *>(button))
            WM->setCaption(pressed->text());
        WM->controls()->play();
    } catch (...) {
    }
}

// The button of the channel in play stays pressed in, and only that one. The buttons are not
// an exclusive group: Qt would turn them into one Tab stop, like radio buttons.
void TFMQORTV::markChannel(const QString &button) {
    for (const catalogue::Channel &c : catalogue::channels())
        if (auto *b = findChild<QAbstractButton *>(c.button))
            b->setChecked(c.button == button);
}

void TFMQORTV::ZERUDClick() {
    playChannel(QStringLiteral("ZERUD"));
}
void TFMQORTV::LSWEBTVClick() {
    playChannel(QStringLiteral("LSWEBTV"));
}
void TFMQORTV::ZEDClick() {
    playChannel(QStringLiteral("ZED"));
}
void TFMQORTV::BTMOONLIGHTClick() {
    playChannel(QStringLiteral("BTMOONLIGHT"));
}
void TFMQORTV::DERORUROClick() {
    playChannel(QStringLiteral("DERORURO"));
}
void TFMQORTV::btmusitaClick() {
    playChannel(QStringLiteral("btmusita"));
}
void TFMQORTV::btZIZUVADUVODEWEBTVClick() {
    playChannel(QStringLiteral("btZIZUVADUVODEWEBTV"));
}
void TFMQORTV::BTQORVIDEOClick() {
    playChannel(QStringLiteral("BTQORVIDEO"));
}

bool TFMQORTV::stepChannel(int by) {
    return channelKeys->step(by);
}

bool TFMQORTV::stepsChannels() const {
    return channelKeys->stepsNow();
}

void TFMQORTV::rememberChoices() {
    if (!keptChoices)
        keptChoices = new KeptChoices(this);
}

bool TFMQORTV::resumesAtStart() const {
    return keptChoices && keptChoices->resumesAtStart();
}

bool TFMQORTV::startsMaximised() const {
    return !keptChoices || keptChoices->startsMaximised();
}

void TFMQORTV::saveChoices() {
    if (keptChoices)
        keptChoices->save();
}

void TFMQORTV::resumeLastChannel() {
    if (keptChoices)
        keptChoices->resume();
}

// Only ever turns full screen on: leaving it is the player's own business.
void TFMQORTV::turnFullScreen(MediaPlayer *player) {
    try {
        player->setFullScreen(true);
    } catch (...) {
    }
}

void TFMQORTV::bttuttoschermoClick() {
    turnFullScreen(WM);
}
void TFMQORTV::BTTUTTOSCHERMO2Click() {
    turnFullScreen(WM2);
}

void TFMQORTV::BTLISTAFILMClick() {
    try {
        WBL->Navigate(catalogue::filmListPage());
    } catch (...) {
    }
}

// Watches every navigation of the film list, from any frame or window it names. A film link
// is handed to the film player and the navigation cancelled, so the list stays in view; the
// film player is not stopped first, a new film simply replaces the old. Cancel is set only
// once the player took the film: if it refused, the browser follows the link itself, but for
// a name too long for the player, which the browser must not send on either. A film the
// page's script opens by itself may wait its turn (FilmPacer); it is cancelled meanwhile.
void TFMQORTV::WBLBeforeNavigate2(QObject *, QObject *, const QVariant &URL, const QVariant &,
                                  const QVariant &, const QVariant &, const QVariant &,
                                  WordBool &Cancel) {
    try {
        const QString address = URL.toString();
        if (!catalogue::isFilmLink(address))
            return;
        const std::optional<QString> film = catalogue::filmAddress(address);
        if (!film)
            return; // the marker without an exact "?N=" names no film: an ordinary link
        const bool byPerson = WBL->askedByPerson();
        const FilmPacer::Ms hold = filmPacer.holdFor(byPerson, FilmPacer::Ms(filmClock.elapsed()));
        if (hold > FilmPacer::Ms(0)) {
            heldFilm = *film;
            if (!heldFilmTimer.isActive())
                heldFilmTimer.start(hold);
            Cancel = WordTrue;
            return;
        }
        // What opens now is newer than what was held.
        heldFilmTimer.stop();
        heldFilm.clear();
        if (film->size() > player::maxAddressLength)
            Cancel = WordTrue; // the player refuses it; its status line and caption say why
        if (playFilm(*film))
            Cancel = WordTrue;
    } catch (...) {
    }
}

// True once the film player took the film and was told to play it. A film the player refuses
// for the length of its name goes by why, until the next film names itself again.
bool TFMQORTV::playFilm(const QString &film) {
    try {
        WM2->setURL(film);
    } catch (...) {
        if (film.size() > player::maxAddressLength)
            WM2->setCaption(tr("Film name too long"));
        throw;
    }
    WM2->controls()->play();
    return true;
}

void TFMQORTV::openHeldFilm() {
    filmPacer.heldOpened(FilmPacer::Ms(filmClock.elapsed()));
    try {
        playFilm(std::exchange(heldFilm, QString()));
    } catch (...) {
    }
}
