#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace player {

// Stops a player after a while the viewer chose, its sound faded out over the last moments
// so that nobody is woken by a sudden silence. Only a new choice changes it: what the player
// is told meanwhile (another channel, a key) does not.
class SleepTimer : public QObject {
    Q_OBJECT
public:
    using Ms = std::chrono::milliseconds;
    static constexpr Ms defaultFade = std::chrono::seconds(10);

    explicit SleepTimer(QObject *parent = nullptr, Ms fade = defaultFade);

    void start(Ms after);
    void cancel();
    bool isOn() const { return ticker.isActive(); }
    Ms left() const;
    // How loud the sound is to be: 1, then evenly down to 0 over the fade; 1 when off.
    double loudness() const;
    // "in 14 min", "in 0:45": what is left, as the status line tells it; empty when off.
    QString leftText() const;

signals:
    void loudnessChanged(double loudness);
    void leftTextChanged(const QString &text);
    void ended(); // the time is up: the player stops

private:
    void tick();

    static constexpr int tickMs = 200;
    Ms fade;
    QTimer ticker;
    QDeadlineTimer deadline;
    double toldLoudness = 1;
    QString toldLeft;
};

} // namespace player
