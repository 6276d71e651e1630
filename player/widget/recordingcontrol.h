#pragma once

#include "player/core/playercore.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// Records the channel a player plays into the user's Videos folder (TV) or Music folder
// (radio), named by channel and time, and tells how it goes: its length and size while it
// runs, where it went, and why it stopped when the viewer did not stop it.
class RecordingControl : public QObject {
    Q_OBJECT
public:
    // Less free space than this on the recording's disk stops it: the file stays whole, and
    // the desktop keeps room to work in.
    static constexpr qint64 leastFreeBytes = qint64(32) << 20;

    RecordingControl(player::PlayerCore &core, std::function<QString()> channelName,
                     QObject *parent = nullptr);

    bool isRecording() const { return core.isRecording(); }
    bool canRecord() const { return core.isLive(); }
    bool canRecordFromWindow() const { return core.holdsWhatPlays(); }
    void start(player::PlayerCore::RecordFrom from);
    void stop();
    void toggle(); // from the start of what is held, or else from now
    QString path() const { return file; }
    QString progress() const; // "0:42, 12.3 MB"
    QString folder() const;   // where the next recording goes

signals:
    void changed();                  // started, stopped, or grown
    void said(const QString &words); // for the status line

private:
    void check();
    void onEnded(const QString &why);

    player::PlayerCore &core;
    std::function<QString()> channelName;
    QString file;
    QString stoppedBecause; // set when this stopped it, not the viewer
    QTimer ticking;         // while it runs
};
