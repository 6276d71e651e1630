#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractButton;
class QKeyEvent;
class TFMQORTV;

// The channel buttons in the order they read on screen: row by row, left to right.
QList<QAbstractButton *> inReadingOrder(QList<QAbstractButton *> buttons);

// Changes the live channel from the keyboard as a TV does, on the live page and in its
// player's full screen, wherever the focus is but in a field being typed into: Page Down and
// Page Up step to the next and previous channel in reading order (wrapping), 1 to 8 choose
// that channel (the keypad's digits too), Backspace goes back to the channel played before.
// Each press shows its channel over the picture and presses that channel's button, so it
// runs exactly the button's procedure. Presses that follow one another faster than a stream
// opens are one switch, to the last channel pressed.
class ChannelKeys : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMs = 400;

    explicit ChannelKeys(TFMQORTV *form);
    ~ChannelKeys() override;

    // The channel button whose procedure just ran, by key or by hand.
    void played(QAbstractButton *button);
    // The next (by > 0) or previous channel, as Page Down and Page Up; false when the live
    // page is not in view.
    bool step(int by);
    bool stepsNow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void nameTheKeys();
    bool isForLivePage(const QObject *receiver) const;
    bool handle(const QKeyEvent &key);
    QAbstractButton *target(const QKeyEvent &key) const;
    QAbstractButton *aim() const;
    void choose(QAbstractButton *button);
    void settled();

    TFMQORTV *form;
    QPointer<QAbstractButton> inPlay, before;
    QPointer<QAbstractButton> held; // chosen while the last switch settles
    QTimer settling;
};
