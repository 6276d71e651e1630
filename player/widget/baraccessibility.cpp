#include "baraccessibility.h"

#include <QAccessibleWidget>
#include <QStyle>

namespace {

// How often at most a knob the player moves is redrawn.
constexpr qint64 FollowMs = 1000;

class StatusLineInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusLineInterface(StatusLine *line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !line()->announced().isEmpty())
            return line()->announced();
        if (t == QAccessible::Value)
            return line()->text();
        return QAccessibleWidget::text(t);
    }

    // The text interface: what the line shows now, read only, no caret and no selection.
    QString text(int startOffset, int endOffset) const override {
        return line()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(line()->text().size()); }
    void selection(int, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    StatusLine *line() const { return static_cast<StatusLine *>(object()); }
};

class ValueSliderInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ValueSliderInterface(ValueSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(t);
    }

    // Increase and decrease move by a page, as the player's keys do, and reach the player.
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(),
                QAccessibleActionInterface::decreaseAction()};
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &action) override {
        if (action == QAccessibleActionInterface::increaseAction())
            slider()->chooseValue(slider()->value() + slider()->pageStep());
        else if (action == QAccessibleActionInterface::decreaseAction())
            slider()->chooseValue(slider()->value() - slider()->pageStep());
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override { slider()->chooseValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    ValueSlider *slider() const { return static_cast<ValueSlider *>(object()); }
};

// Asked once for each class of the object's hierarchy, most derived first.
QAccessibleInterface *barInterfaceFor(const QString &className, QObject *object) {
    if (className == QLatin1String("StatusLine"))
        return new StatusLineInterface(static_cast<StatusLine *>(object));
    if (className == QLatin1String("ValueSlider"))
        return new ValueSliderInterface(static_cast<ValueSlider *>(object));
    return nullptr;
}

} // namespace

StatusLine::StatusLine(QWidget *parent) : QLabel(parent) {
    // A name of its own also keeps QLabel from announcing every text it is given.
    setAccessibleName(tr("Status"));
    announcement.setSingleShot(true);
    announcement.setInterval(0);
    connect(&announcement, &QTimer::timeout, this, &StatusLine::announceNow);
}

void StatusLine::showLine(const QString &text, bool announce) {
    setText(text);
    if (announce)
        announcement.start();
}

void StatusLine::announceNow() {
    if (text() == spoken)
        return;
    spoken = text();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announcedLine(spoken);
}

ValueSlider::ValueSlider(const QString &name, QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setAccessibleName(name);
    redraw.setSingleShot(true);
    connect(&redraw, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ValueSlider::setValueText(const QString &text) {
    if (text == words)
        return;
    words = text;
    setAccessibleDescription(text);
}

void ValueSlider::chooseValue(int value) {
    setSliderPosition(value);
    // Reported as an action of its own, which the bar takes as the user's choice.
    triggerAction(QAbstractSlider::SliderNoAction);
}

// A position moves with every frame, and a live window grows with it. Each repaint of a
// control makes the window compose itself again around the picture and the web pages, which
// costs far more than the knob: a knob the player moves is redrawn once a second, with the
// time beside it; one in the user's hand or reached by the keyboard at once.
void ValueSlider::sliderChange(SliderChange change) {
    if (change != SliderValueChange && change != SliderRangeChange)
        return QSlider::sliderChange(change);
    if (knobAt() == drawnAt)
        return;
    const bool handled = isSliderDown() || hasFocus();
    if (handled || !sinceDrawn.isValid() || sinceDrawn.elapsed() >= FollowMs)
        return QSlider::sliderChange(change);
    if (!redraw.isActive())
        redraw.start(int(FollowMs - sinceDrawn.elapsed()));
}

void ValueSlider::paintEvent(QPaintEvent *event) {
    redraw.stop();
    drawnAt = knobAt();
    sinceDrawn.start();
    QSlider::paintEvent(event);
}

int ValueSlider::knobAt() const {
    // The widget's width bounds the groove's: a finer scale than the knob's, never coarser.
    return QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), width(),
                                           invertedAppearance());
}

void presentPlayerBarAccessibly() {
    static const bool installed = [] {
        QAccessible::installFactory(barInterfaceFor);
        return true;
    }();
    (void)installed;
}
