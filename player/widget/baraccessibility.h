#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTimer>

// The parts of the player bar whose default accessible interfaces say too little: a slider
// reads as a bare number and a label as a label. Their own interfaces come from a factory
// installed by presentPlayerBarAccessibly().

// The status line, read by assistive technology as a status bar whose text is what it shows.
// Its name is what was last announced: screen readers speak a status bar's name change, so the
// name only changes when the line has something new to say, never for each buffering percent.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent);

    // Shows text at once; announce: screen readers are to hear it too. Several announced lines
    // in one pass of the event loop (a channel switch stops, renames and opens) are one
    // announcement, of the last.
    void showLine(const QString &text, bool announce);
    QString announced() const { return spoken; }

signals:
    // With the accessibility event, for those who cannot hear it: tests on a platform without
    // an accessibility bridge.
    void announcedLine(const QString &text);

private:
    void announceNow();

    QString spoken;
    QTimer announcement;
};

// A slider with words for its value ("00:07 of 00:45", "50 %"), for the ear instead of the
// raw position. Over AT-SPI, which carries only the number, the words are its description.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    ValueSlider(const QString &name, QWidget *parent);

    void setValueText(const QString &text);
    QString valueText() const { return words; }
    // A value set by assistive technology: as if the user had dragged the knob there and let
    // go, so that it reaches the player like a move of the hand.
    void chooseValue(int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int knobAt() const;

    QString words;
    int drawnAt = -1;
    QElapsedTimer sinceDrawn;
    QTimer redraw;
};

void presentPlayerBarAccessibly();
