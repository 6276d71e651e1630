#include "playerbar.h"

#include "player/core/playbackstate.h"
#include "player/widget/baraccessibility.h"
#include "player/widget/baricons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Tenths of a second on the position slider: fine enough, and far from int limits.
constexpr int sliderUnitsPerSecond = 10;
// After a seek the engine may still report a few positions from before it; they would throw
// the knob back for a moment. They are not shown until the position reaches the target.
constexpr int seekSettleMs = 1500;
constexpr double seekTolerance = 1.5;

// A click on a slider puts it at the point clicked, as in every media player, instead of
// stepping one page towards it.
class JumpToClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton | Qt::MiddleButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // The desktop's style marks a focused slider with a slightly darker groove, which is hard
    // to see: a slider reached from the keyboard gets a frame in the highlight colour, as a
    // focused button has.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_Slider || !option->state.testFlag(State_HasFocus) ||
            !option->state.testFlag(State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), focusFrameWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }

private:
    static constexpr int focusFrameWidth = 2;
};

void jumpToClick(QSlider *slider) {
    auto *style = new JumpToClickStyle;
    style->setParent(slider);
    slider->setStyle(style);
}

QString keyName(QKeyCombination key) {
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

// The name a screen reader says; the tip also names the player's key for it.
void nameButton(QToolButton *button, const QString &name, const QString &keys) {
    button->setAccessibleName(name);
    button->setToolTip(keys.isEmpty() ? name : PlayerBar::tr("%1 (%2)").arg(name, keys));
}

QString clockText(double seconds) {
    const int total = static_cast<int>(seconds);
    const int hours = total / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}
} // namespace

PlayerBar::PlayerBar(QWidget *parent) : QWidget(parent) {
    presentPlayerBarAccessibly();
    // The player around the bar is black behind the video; the bar keeps the desktop's own
    // colours so that its icons and status text stay readable.
    const QPalette desktop = QApplication::palette(this);
    QPalette own = palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button,
                                     QPalette::ButtonText, QPalette::Base, QPalette::Text})
        own.setColor(role, desktop.color(role)); // set explicitly, so the black does not inherit
    setPalette(own);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    buildPositionRow();
    column->addWidget(positionRow);
    buildControlRow();
}

QToolButton *PlayerBar::addButton(BarIcon icon, const QString &name, const QString &keys) {
    auto *button = new QToolButton(this);
    button->setIcon(barIcon(icon));
    nameButton(button, name, keys); // a screen reader says what the icon shows
    button->setAutoRaise(true);
    // Reached with Tab, never by a click: after a click the keys stay the player's.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void PlayerBar::buildPositionRow() {
    positionRow = new QWidget(this);
    auto *row = new QHBoxLayout(positionRow);
    row->setContentsMargins(0, 0, 0, 0);
    positionSlider = new ValueSlider(tr("Position"), positionRow);
    positionSlider->setFocusPolicy(Qt::TabFocus);
    positionSlider->setPageStep(5 * sliderUnitsPerSecond);
    positionSlider->setToolTip(
        tr("Position (%1, %2)").arg(keyName(Qt::Key_Left), keyName(Qt::Key_Right)));
    jumpToClick(positionSlider);
    timeLabel = new QLabel(positionRow);
    liveButton = new QToolButton(positionRow);
    liveButton->setText(tr("Live"));
    liveButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    nameButton(liveButton, tr("Live"), keyName(Qt::Key_End));
    liveButton->setAutoRaise(true);
    liveButton->setFocusPolicy(Qt::TabFocus);
    liveButton->hide();
    row->addWidget(positionSlider, 1);
    row->addWidget(timeLabel);
    row->addWidget(liveButton);
    connect(liveButton, &QToolButton::clicked, this, &PlayerBar::liveClicked);
    // While the user holds the knob, the time shows where the film will go.
    connect(positionSlider, &QSlider::sliderPressed, this, &PlayerBar::showTarget);
    connect(positionSlider, &QSlider::sliderMoved, this, &PlayerBar::showTarget);
    connect(positionSlider, &QSlider::sliderReleased, this, &PlayerBar::emitSeek);
    connect(positionSlider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            emitSeek();
    });
    positionRow->hide();
}

void PlayerBar::buildControlRow() {
    auto *row = new QHBoxLayout;
    playPause = addButton(BarIcon::Play, tr("Play"), keyName(Qt::Key_Space));
    QToolButton *stop = addButton(BarIcon::Stop, tr("Stop"), {});
    muteButton = addButton(BarIcon::Volume, tr("Mute"), keyName(Qt::Key_M));
    buildVolume();
    statusLabel = new StatusLine(this);
    fullScreenButton = addButton(BarIcon::FullScreen, tr("Full screen"), keyName(Qt::Key_F));
    for (QWidget *widget :
         {static_cast<QWidget *>(playPause), static_cast<QWidget *>(stop),
          static_cast<QWidget *>(muteButton), static_cast<QWidget *>(volumeSlider),
          static_cast<QWidget *>(volumeFigure)})
        row->addWidget(widget);
    row->addWidget(statusLabel, 1);
    row->addWidget(fullScreenButton);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);

    connect(playPause, &QToolButton::clicked, this, &PlayerBar::playPauseClicked);
    connect(stop, &QToolButton::clicked, this, &PlayerBar::stopClicked);
    connect(muteButton, &QToolButton::clicked, this, &PlayerBar::muteClicked);
    connect(fullScreenButton, &QToolButton::clicked, this, &PlayerBar::fullScreenClicked);
    // showVolume() blocks the slider's signals, so this only reports the user's moves.
    connect(volumeSlider, &QSlider::valueChanged, this, &PlayerBar::volumeChosen);
}

void PlayerBar::buildVolume() {
    volumeSlider = new ValueSlider(tr("Volume"), this);
    volumeSlider->setRange(0, 100);
    volumeSlider->setPageStep(5);
    volumeSlider->setMaximumWidth(100);
    volumeSlider->setFocusPolicy(Qt::TabFocus);
    jumpToClick(volumeSlider);
    volumeFigure = new QLabel(this);
    // Wide enough for "100 %", so that the status line does not shift as the figure changes.
    volumeFigure->setMinimumWidth(
        volumeFigure->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
}

namespace {
// Collects the Tab stops of a layout in its own order: rows top to bottom, left to right.
void collectTabStops(const QLayout &layout, QList<QWidget *> &stops) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (QWidget *w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus)
                stops.append(w);
            else if (w->layout())
                collectTabStops(*w->layout(), stops);
        } else if (item->layout())
            collectTabStops(*item->layout(), stops);
    }
}
} // namespace

QList<QWidget *> PlayerBar::tabStops() const {
    QList<QWidget *> stops;
    collectTabStops(*layout(), stops);
    return stops;
}

// The bar's controls are created with the player, before the window orders its controls, and
// move out with it to full screen and back: each time the bar is shown, its stops follow the
// player in the window's order, in the order they are laid out.
void PlayerBar::showEvent(QShowEvent *event) {
    QWidget *previous = parentWidget();
    for (QWidget *stop : tabStops()) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    QWidget::showEvent(event);
}

void PlayerBar::emitSeek() {
    seekTarget = static_cast<double>(positionSlider->sliderPosition()) / sliderUnitsPerSecond;
    seekSent.start();
    emit seekChosen(seekTarget);
}

void PlayerBar::showTarget() {
    showTime(static_cast<double>(positionSlider->sliderPosition()) / sliderUnitsPerSecond);
}

// A film's time from its start; a live stream's as how far behind live the knob is.
void PlayerBar::showTime(double seconds) {
    if (behindLive < 0) {
        timeLabel->setText(clockText(seconds) + QStringLiteral(" / ") + clockText(length));
        timeLabel->setVisible(true);
        positionSlider->setValueText(tr("%1 of %2").arg(clockText(seconds), clockText(length)));
        return;
    }
    // The knob in the hand says where it would go; otherwise the status line's number.
    const bool inHand = positionSlider->isSliderDown();
    const double behind = !inHand && toldBehind >= 0 ? toldBehind : std::max(0.0, liveAt - seconds);
    const bool atLive = behindLive <= 0 && !inHand;
    const QString behindText = player::clockText(behind);
    // At live the Live button beside says so: the row has the word once.
    timeLabel->setText(atLive ? QString() : QStringLiteral("−") + behindText);
    timeLabel->setVisible(!atLive);
    positionSlider->setValueText(atLive ? tr("Live") : tr("%1 behind live").arg(behindText));
}

bool PlayerBar::holdsSeekTarget(double seconds) {
    if (seekTarget < 0)
        return false;
    if (qAbs(seconds - seekTarget) > seekTolerance && seekSent.elapsed() < seekSettleMs)
        return true;
    seekTarget = -1;
    return false;
}

void PlayerBar::showPlaying(bool playing) {
    playPause->setIcon(barIcon(playing ? BarIcon::Pause : BarIcon::Play));
    nameButton(playPause, playing ? tr("Pause") : tr("Play"), keyName(Qt::Key_Space));
}

void PlayerBar::showStatus(const QString &text, bool announce) {
    statusLabel->showLine(text, announce);
}

void PlayerBar::showVolume(int volume) {
    const QSignalBlocker quiet(volumeSlider);
    volumeSlider->setValue(volume);
    const QString figure = tr("%1 %").arg(volume);
    volumeFigure->setText(figure);
    volumeSlider->setToolTip(
        tr("Volume %1 (%2, %3)").arg(figure, keyName(Qt::Key_Up), keyName(Qt::Key_Down)));
    volumeSlider->setValueText(figure);
}

void PlayerBar::showMuted(bool muted) {
    muteButton->setIcon(barIcon(muted ? BarIcon::Muted : BarIcon::Volume));
    // Named for what a press does, like the other buttons.
    nameButton(muteButton, muted ? tr("Unmute") : tr("Mute"), keyName(Qt::Key_M));
}

void PlayerBar::showPosition(double seconds, double duration, bool seekable) {
    behindLive = -1;
    liveButton->hide();
    const bool shown = seekable && duration > 0;
    positionRow->setVisible(shown);
    if (shown)
        showSpan(seconds, duration);
}

void PlayerBar::showLiveWindow(double seconds, double windowLength, double behind, double told) {
    behindLive = behind;
    toldBehind = told;
    liveAt = seconds + behind;
    positionRow->setVisible(windowLength > 0);
    liveButton->show();
    // Pressed from the keyboard, the button goes grey at live: the keys stay on the bar.
    if (behind <= 0 && liveButton->hasFocus())
        positionSlider->setFocus(Qt::TabFocusReason);
    liveButton->setEnabled(behind > 0);
    showSpan(seconds, windowLength);
}

void PlayerBar::showSpan(double seconds, double duration) {
    // The user's hand on the knob wins over the engine's reports.
    if (positionSlider->isSliderDown() || holdsSeekTarget(seconds))
        return;
    length = duration;
    positionSlider->setRange(0, static_cast<int>(duration * sliderUnitsPerSecond));
    positionSlider->setValue(static_cast<int>(seconds * sliderUnitsPerSecond));
    showTime(seconds);
}

void PlayerBar::showFullScreen(bool on) {
    fullScreenButton->setIcon(barIcon(on ? BarIcon::LeaveFullScreen : BarIcon::FullScreen));
    nameButton(fullScreenButton, on ? tr("Leave full screen") : tr("Full screen"),
               on ? keyName(Qt::Key_Escape) + QStringLiteral(", ") + keyName(Qt::Key_F)
                  : keyName(Qt::Key_F));
}
