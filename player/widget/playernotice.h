#pragma once

#include <QPointer>
#include <QTimer>

class QWidget;
class StatusLine;

// A short line over the top of a player's picture for a moment ("3 · ZED VIDEO"), in full
// screen too, and told to assistive technology. The picture is a native window above every
// widget of the player, so the line is a small window of its own that takes neither the
// focus nor the pointer.
class PlayerNotice : public QObject {
    Q_OBJECT
public:
    static constexpr int shownMs = 2000;

    explicit PlayerNotice(QWidget *player);
    ~PlayerNotice() override;

    void show(const QString &text);
    QString shown() const; // empty once the moment is over

private:
    void place();

    QWidget *player;
    QPointer<StatusLine> line;
    QTimer moment;
};
