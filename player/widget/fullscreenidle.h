#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <functional>

class QWidget;

// In full screen the bar and the pointer stand aside while the mouse rests over the picture:
// after a short rest both hide, and the first movement, click or Tab brings them back.
class FullScreenIdle : public QObject {
    Q_OBJECT
public:
    static constexpr int restMs = 2000;

    // showResting: hides (true) or shows (false) the bar. mayRest: false while the pointer is
    // somewhere the user is about to click, such as the bar itself, or the keyboard is there.
    FullScreenIdle(QWidget *player, std::function<void(bool resting)> showResting,
                   std::function<bool()> mayRest);

    void setActive(bool on); // on while the player is full screen
    bool isResting() const { return resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isInPlayer(const QObject *object) const;
    void wake();
    void rest();
    void showAs(bool rest);

    QWidget *player;
    std::function<void(bool)> showResting;
    std::function<bool()> mayRest;
    QTimer timer;
    QPointF lastPointer;
    bool active = false;
    bool resting = false;
};
