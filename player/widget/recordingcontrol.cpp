/*
 * Runs one recording at a time through the player core and puts its course into words. start()
 * makes the file, hands its path to the core and starts a one-second tick, on which check() looks
 * at the free space and has the progress shown anew. stop() and check() only ask the core to stop;
 * the ticking ends and the closing words are said in onEnded(), on the core's recordingEnded.
 */
#include "recordingcontrol.h"

#include "player/core/medianame.h"
#include "player/core/playbackstate.h"
#include "player/core/recordingname.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStorageInfo>
#include <utility>

RecordingControl::RecordingControl(player::PlayerCore &core, std::function<QString()> channelName,
                                   QObject *parent)
    : QObject(parent), core(core), channelName(std::move(channelName)) {
    ticking.setInterval(1000);
    connect(&ticking, &QTimer::timeout, this, &RecordingControl::check);
    connect(&core, &player::PlayerCore::recordingEnded, this, &RecordingControl::onEnded);
}

QString RecordingControl::folder() const {
    const QString place = QStandardPaths::writableLocation(
        core.isSoundOnly() ? QStandardPaths::MusicLocation : QStandardPaths::MoviesLocation);
    return place.isEmpty() ? QDir::homePath() : place;
}

// The file is made here first: a folder that cannot be written says so at once, in words of
// its own, before the engine is asked for anything.
void RecordingControl::start(player::PlayerCore::RecordFrom from) {
    if (!canRecord())
        return emit said(tr("Only a live channel can be recorded"));
    const QString place = folder();
    const QString path = player::freePath(QDir(place).filePath(player::recordingFileName(
        channelName(), QDateTime::currentDateTime(), core.streamFormat(), core.isSoundOnly())));
    // Opening a file does not make its folder, so the folder comes first.
    QDir().mkpath(place);
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return emit said(tr("Cannot record in %1: %2")
                             .arg(QDir::toNativeSeparators(place), probe.errorString()));
    probe.close();
    const player::Outcome outcome = core.startRecording(path, from);
    if (!outcome.ok) {
        // The probe left an empty file at this path, which would otherwise stay behind as a
        // recording of nothing.
        QFile::remove(path);
        return emit said(tr("Cannot record: %1").arg(outcome.error));
    }
    // Kept only once the core has accepted: after a refused start, path() still gives the
    // recording before.
    file = path;
    ticking.start();
    emit said(tr("Recording to %1").arg(QDir::toNativeSeparators(path)));
    emit changed();
}

void RecordingControl::stop() {
    core.stopRecording();
}

void RecordingControl::toggle() {
    if (isRecording())
        return stop();
    start(canRecordFromWindow() ? player::PlayerCore::RecordFrom::WindowStart
                                : player::PlayerCore::RecordFrom::Now);
}

QString RecordingControl::progress() const {
    if (!isRecording())
        return {};
    return tr("%1, %2").arg(player::clockText(core.recordedSeconds()),
                            QLocale().formattedDataSize(QFileInfo(file).size()));
}

void RecordingControl::check() {
    const QStorageInfo disk(QFileInfo(file).absolutePath());
    // The limit is 32 << 20, or 33,554,432 bytes, and exactly that much still goes on. A disk that
    // cannot be queried stops nothing.
    if (disk.isValid() && disk.bytesAvailable() < leastFreeBytes) {
        // Set before the core is asked to stop, so that onEnded() finds it even if it runs within
        // that call.
        stoppedBecause = tr("the disk is full");
        return core.stopRecording();
    }
    emit changed();
}

void RecordingControl::onEnded(const QString &why) {
    ticking.stop();
    // The core's own reason comes first. Without one, the reason left by check() is taken and
    // cleared together, so it is not told again at a later end; when both are empty, the recording
    // counts as saved.
    const QString reason = why.isEmpty() ? std::exchange(stoppedBecause, QString()) : why;
    const QString where = QDir::toNativeSeparators(file);
    if (!reason.isEmpty())
        emit said(tr("Recording stopped: %1. What was recorded is in %2").arg(reason, where));
    else if (!file.isEmpty())
        emit said(tr("Recording saved: %1").arg(where));
    emit changed();
}
