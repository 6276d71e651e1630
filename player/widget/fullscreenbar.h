#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>

class QBoxLayout;
class QWidget;

// In full screen the bar lies over the foot of the picture instead of taking its height from
// it, so the picture fills the screen at once, not only once the bar first rests. The picture
// is a native window above every widget of the player: the bar stays a widget there, under
// the picture, taking the pointer (the picture lets it through) and the keyboard as before,
// and what it shows is drawn over the picture from a copy, taken again whenever it changes.
class FullScreenBar : public QObject {
public:
    // show: draws an image over the picture, at a place in the player's coordinates; a null
    // image for none.
    using Show = std::function<void(const QImage &image, QRect place)>;
    FullScreenBar(QWidget *player, QBoxLayout *column, QWidget *bar, Show show);

    void setOver(bool on); // on while the player is full screen
    bool isOver() const { return over; }
    void refresh(); // the bar changed, or was shown or hidden

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    static constexpr int copyEveryMs = 100; // a focus ring or a clock follows within that

    QWidget *player;
    QBoxLayout *column;
    QWidget *bar;
    Show show;
    QTimer copying;
    QImage shown;   // what is drawn over the picture now
    int index = -1; // the bar's place in the player's column
    bool over = false;
};
