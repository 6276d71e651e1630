/*
 * Puts back what the viewer left in the last run and hands each later change to the settings. Kept
 * player values and tracks are applied first and their signals connected after, so putting a value
 * back is not taken for a new choice. The page, channel and maximised state are only recorded
 * during construction: resume() brings back the first two, and the third is merely reported to
 * whoever shows the window. Writes go through one ViewerSettings, which gathers them until the
 * event loop turns or save() is called.
 */
#include "keptchoices.h"

#include "catalogue/catalogue.h"
#include "ui/DUVIDE.h"
#include "ui/viewersettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>

namespace {
// Holds a yes or no, not a channel: the channel's button name is under live/channel.
const QString resumeKey = QStringLiteral("start/lastChannel");
const QString channelKey = QStringLiteral("live/channel");
const QString pageKey = QStringLiteral("window/page");
const QString maximisedKey = QStringLiteral("window/maximised");

// Tells the window's changes of state, which the window itself does not handle.
class StateWatch : public QObject {
public:
    StateWatch(QWidget *window, std::function<void()> changed)
        : QObject(window), changed(std::move(changed)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // The event comes after the state has changed, so the callback reads the new state from
        // the window.
        if (event->type() == QEvent::WindowStateChange)
            changed();
        return false;
    }

private:
    std::function<void()> changed;
};
} // namespace

KeptChoices::KeptChoices(TFMQORTV *form)
    : QObject(form), form(form), settings(new ViewerSettings(this)),
      resumeEntry(new QAction(tr("Play the last channel at start"), this)) {
    keepPlayer(form->WM);
    keepPlayer(form->WM2);
    keepWindow();
    keepTracks();
    resumeEntry->setCheckable(true);
    resumeEntry->setChecked(resumesAtStart());
    connect(resumeEntry, &QAction::toggled, this,
            [this](bool on) { settings->keep(resumeKey, on); });
    form->WM->addAction(resumeEntry);
}

bool KeptChoices::resumesAtStart() const {
    return settings->flag(resumeKey).value_or(false);
}

bool KeptChoices::startsMaximised() const {
    // With nothing sound kept, as on a first run, the answer is yes.
    return settings->flag(maximisedKey).value_or(true);
}

void KeptChoices::keepPlayer(MediaPlayer *player) {
    // The object name heads the keys, so the two players' values stay apart; renaming a player in
    // the form would lose what was kept for it.
    const QString name = player->objectName() + QLatin1Char('/');
    if (const auto volume = settings->number(name + "volume", 0, 100))
        player->setVolume(*volume);
    if (const auto mute = settings->flag(name + "mute"))
        player->setMute(*mute);
    if (const auto even = settings->flag(name + "evenLoudness"))
        player->setEvenLoudness(*even);
    connect(player, &MediaPlayer::volumeChanged, this,
            [this, name](int volume) { settings->keep(name + "volume", volume); });
    connect(player, &MediaPlayer::muteChanged, this,
            [this, name](bool on) { settings->keep(name + "mute", on); });
    connect(player, &MediaPlayer::evenLoudnessChanged, this,
            [this, name](bool on) { settings->keep(name + "evenLoudness", on); });
}

// Each channel's sound track and subtitles as the viewer last chose them, by the engine's
// numbers, which a channel's stream keeps from one run to the next.
void KeptChoices::keepTracks() {
    const auto keyOf = [](const QString &button, const char *kind) {
        return QStringLiteral("tracks/%1/%2").arg(button, QLatin1String(kind));
    };
    const auto addressOf = [](const catalogue::Channel &c) {
        return catalogue::liveStreamAddress(catalogue::streamBaseAddress(), c.streamName);
    };
    for (const catalogue::Channel &c : catalogue::channels()) {
        const auto audio = settings->number(keyOf(c.button, "audio"), -1, 1 << 30);
        const auto subtitles = settings->number(keyOf(c.button, "subtitles"), -1, 1 << 30);
        // -1 fills in for the number that is not kept: audio 2 with no subtitles kept gives 2 and
        // -1.
        if (audio || subtitles)
            form->WM->setChosenTracks(addressOf(c), audio.value_or(-1), subtitles.value_or(-1));
    }
    // The channel is found by matching the player's address against the table, so tracks chosen in
    // a stream that belongs to no channel are not kept. The helpers are captured by copy because
    // the connection outlives this call.
    connect(form->WM, &MediaPlayer::tracksChosen, this, [this, keyOf, addressOf] {
        for (const catalogue::Channel &c : catalogue::channels()) {
            if (addressOf(c) != form->WM->URL())
                continue;
            const auto [audio, subtitles] = form->WM->chosenTracks(addressOf(c));
            settings->keep(keyOf(c.button, "audio"), audio);
            settings->keep(keyOf(c.button, "subtitles"), subtitles);
        }
    });
}

void KeptChoices::keepWindow() {
    // clicked also follows click(), so a channel chosen by key is kept like one pressed by hand.
    for (const catalogue::Channel &c : catalogue::channels())
        if (auto *button = form->findChild<QAbstractButton *>(c.button))
            connect(button, &QAbstractButton::clicked, this,
                    [this, name = c.button] { settings->keep(channelKey, name); });
    connect(form->PageControl1, &QTabWidget::currentChanged, this,
            [this](int page) { settings->keep(pageKey, page); });
    new StateWatch(form, [this] {
        // Minimised is a moment, not a way to start.
        if (!(form->windowState() & Qt::WindowMinimized))
            settings->keep(maximisedKey, bool(form->windowState() & Qt::WindowMaximized));
    });
}

void KeptChoices::save() {
    settings->writePending();
}

void KeptChoices::resume() {
    // The upper limit is the window's own page count: with two pages a kept 2 is refused and the
    // current page stays.
    if (const auto page = settings->number(pageKey, 0, form->PageControl1->count() - 1))
        form->PageControl1->setCurrentIndex(*page);
    const auto channel = settings->text(channelKey);
    const auto &table = catalogue::channels();
    // Only a name in the channel table is pressed; otherwise an edited file could press any button
    // of the window. An unknown name stays in the file until a channel is next clicked.
    const bool known =
        channel && std::any_of(table.begin(), table.end(),
                               [&](const catalogue::Channel &c) { return c.button == *channel; });
    if (!known)
        return;
    // Runs the button's own handlers. The same name is kept again, which changes nothing and so
    // writes nothing.
    if (auto *button = form->findChild<QAbstractButton *>(*channel))
        button->click();
}
