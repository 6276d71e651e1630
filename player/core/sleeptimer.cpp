/*
 * Counts down to a deadline and tells listeners how loud the sound is to be and how much time is
 * left. The running ticker is itself the on/off state, and start, cancel and the ticker's timeouts
 * all go through tick, which emits a loudness or text only when it differs from the one last told.
 */
#include "sleeptimer.h"

#include <QCoreApplication>
#include <algorithm>

namespace player {

SleepTimer::SleepTimer(QObject *parent, Ms fade) : QObject(parent), fade(fade) {
    ticker.setInterval(tickMs);
    connect(&ticker, &QTimer::timeout, this, &SleepTimer::tick);
}

void SleepTimer::start(Ms after) {
    deadline.setRemainingTime(after);
    ticker.start();
    tick();
}

void SleepTimer::cancel() {
    // Stopped first, so that tick finds the timer off: it tells full loudness and an empty text,
    // but not ended.
    ticker.stop();
    tick();
}

SleepTimer::Ms SleepTimer::left() const {
    return isOn() ? Ms(std::max<qint64>(0, deadline.remainingTime())) : Ms(0);
}

double SleepTimer::loudness() const {
    if (!isOn() || fade.count() <= 0)
        return 1;
    return std::clamp(double(left().count()) / double(fade.count()), 0.0, 1.0);
}

QString SleepTimer::leftText() const {
    if (!isOn())
        return {};
    // Both steps round up: 44100 ms is 45 s, "in 0:45", and 61 s is "in 2 min".
    const qint64 seconds = (left().count() + 999) / 1000;
    if (seconds >= 60)
        return QCoreApplication::translate("MediaPlayer", "in %1 min").arg((seconds + 59) / 60);
    return QCoreApplication::translate("MediaPlayer", "in 0:%1")
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

// Tells what changed; at the end, the fade has reached silence and the timer is off.
void SleepTimer::tick() {
    const bool over = isOn() && left().count() == 0;
    if (over)
        ticker.stop();
    const double now = over ? 0 : loudness();
    if (now != toldLoudness)
        emit loudnessChanged(toldLoudness = now);
    if (const QString text = leftText(); text != toldLeft)
        emit leftTextChanged(toldLeft = text);
    if (!over)
        return;
    toldLoudness = 1; // the next sound, once played again, is at full volume
    emit ended();
}

} // namespace player
