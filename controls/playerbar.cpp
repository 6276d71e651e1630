/*
 * Builds a bar of two rows, the position slider with its clock above the buttons and volume, and
 * acts as a plain view. User input leaves as signals and the show methods bring the resulting
 * state back: a click on play only emits playPauseClicked, and the icon changes when showPlaying()
 * is called. Updates from the program must not look like user input, so the volume slider is
 * silenced while it is set, and the position slider is listened to only through signals that
 * setValue() does not emit.
 */
#include "playerbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Tenths of a second on the position slider: fine enough, and far from int limits.
constexpr int sliderUnitsPerSecond = 10;

QString clockText(double seconds) {
    // The fraction is cut off: 3725.9 becomes 3725, which is 1 hour, 2 minutes and 5 seconds and
    // reads 1:02:05. Below an hour the hours are left out, so 65 reads 01:05.
    const int total = static_cast<int>(seconds);
    const int hours = total / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}
} // namespace

PlayerBar::PlayerBar(QWidget *parent) : QWidget(parent) {
    // The player around the bar is black behind the video; the bar keeps the desktop's own
    // colours so that its icons and status text stay readable.
    const QPalette desktop = QApplication::palette(this);
    QPalette own = palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button,
                                     QPalette::ButtonText, QPalette::Base, QPalette::Text})
        own.setColor(role, desktop.color(role)); // set explicitly, so the black does not inherit
    setPalette(own);
    // A plain child widget does not paint its own background; without this the parent's would show
    // through despite the palette.
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    buildPositionRow();
    column->addWidget(positionRow);
    buildControlRow();
}

QToolButton *PlayerBar::addButton(QStyle::StandardPixmap icon, const QString &tip) {
    auto *button = new QToolButton(this);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Keys belong to the player, not to whichever button was clicked last.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void PlayerBar::buildPositionRow() {
    positionRow = new QWidget(this);
    auto *row = new QHBoxLayout(positionRow);
    row->setContentsMargins(0, 0, 0, 0);
    positionSlider = new QSlider(Qt::Horizontal, positionRow);
    positionSlider->setFocusPolicy(Qt::NoFocus);
    timeLabel = new QLabel(positionRow);
    row->addWidget(positionSlider, 1);
    row->addWidget(timeLabel);
    // A drag seeks once, on release, which is why the SliderMove actions it causes are skipped
    // below. Page and single steps have no release to wait for and seek at once.
    connect(positionSlider, &QSlider::sliderReleased, this, &PlayerBar::emitSeek);
    connect(positionSlider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            emitSeek();
    });
    // Stays hidden until showPosition() reports something seekable with a known duration.
    positionRow->hide();
}

void PlayerBar::buildControlRow() {
    auto *row = new QHBoxLayout;
    playPause = addButton(QStyle::SP_MediaPlay, tr("Play"));
    QToolButton *stop = addButton(QStyle::SP_MediaStop, tr("Stop"));
    muteButton = addButton(QStyle::SP_MediaVolume, tr("Mute"));
    volumeSlider = new QSlider(Qt::Horizontal, this);
    volumeSlider->setRange(0, 100);
    volumeSlider->setMaximumWidth(100);
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    statusLabel = new QLabel(this);
    fullScreenButton = addButton(QStyle::SP_TitleBarMaxButton, tr("Full screen"));
    for (QWidget *widget :
         {static_cast<QWidget *>(playPause), static_cast<QWidget *>(stop),
          static_cast<QWidget *>(muteButton), static_cast<QWidget *>(volumeSlider)})
        row->addWidget(widget);
    // The stretch gives spare width to the status text and keeps the full screen button at the far
    // end.
    row->addWidget(statusLabel, 1);
    row->addWidget(fullScreenButton);
    // layout() is the column installed by the constructor, so that must exist before this method
    // runs. The cast is needed because QLayout itself has no addLayout().
    static_cast<QVBoxLayout *>(layout())->addLayout(row);

    connect(playPause, &QToolButton::clicked, this, &PlayerBar::playPauseClicked);
    connect(stop, &QToolButton::clicked, this, &PlayerBar::stopClicked);
    connect(muteButton, &QToolButton::clicked, this, &PlayerBar::muteClicked);
    connect(fullScreenButton, &QToolButton::clicked, this, &PlayerBar::fullScreenClicked);
    // showVolume() blocks the slider's signals, so this only reports the user's moves.
    connect(volumeSlider, &QSlider::valueChanged, this, &PlayerBar::volumeChosen);
}

void PlayerBar::emitSeek() {
    // When actionTriggered fires, sliderPosition() has already moved but value() has not, so
    // value() would seek to the old place. A position of 1234 gives 123.4 seconds.
    emit seekChosen(static_cast<double>(positionSlider->sliderPosition()) / sliderUnitsPerSecond);
}

void PlayerBar::showPlaying(bool playing) {
    playPause->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playPause->setToolTip(playing ? tr("Pause") : tr("Play"));
}

void PlayerBar::showStatus(const QString &text) {
    statusLabel->setText(text);
}

void PlayerBar::showVolume(int volume) {
    // The block ends with this scope. The slider still clamps the volume to its range of 0 to 100.
    const QSignalBlocker quiet(volumeSlider);
    volumeSlider->setValue(volume);
}

void PlayerBar::showMuted(bool muted) {
    muteButton->setIcon(
        style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void PlayerBar::showPosition(double seconds, double duration, bool seekable) {
    const bool shown = seekable && duration > 0;
    positionRow->setVisible(shown);
    // While the user holds the handle, neither slider nor clock is updated, so playback cannot
    // pull the handle away.
    if (!shown || positionSlider->isSliderDown())
        return;
    // The range goes first, because setValue() clamps to the range in force and a longer new
    // duration would otherwise cut the position short. A duration of 90.5 gives a range up to 905,
    // and 12.34 seconds gives 123.
    positionSlider->setRange(0, static_cast<int>(duration * sliderUnitsPerSecond));
    positionSlider->setValue(static_cast<int>(seconds * sliderUnitsPerSecond));
    timeLabel->setText(clockText(seconds) + QStringLiteral(" / ") + clockText(duration));
}

void PlayerBar::showFullScreen(bool on) {
    fullScreenButton->setIcon(
        style()->standardIcon(on ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    fullScreenButton->setToolTip(on ? tr("Leave full screen") : tr("Full screen"));
}
