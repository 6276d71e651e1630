/*
 * Keeps the viewer's choices as text in an ini file, with a copy in memory that answers every
 * question. The file is read once, at construction; a change updates the copy and queues one write
 * of the whole file, which writePending() or the destructor can bring forward. A getter gives an
 * empty optional when it has no usable value, and the caller falls back on its own default.
 */
#include "viewersettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtGlobal>
#include <cstdio>
#include <utility>

namespace {
// What a file the program wrote can hold: text, in lines of sections and keys.
bool looksWritten(const QByteArray &bytes) {
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // Meaningful only after the conversion above has run.
    if (utf8.hasError())
        return false;
    // One stray line condemns the whole file: "volume=40", "[live]" and blank lines pass, "volu"
    // alone does not.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('[')) &&
            !trimmed.startsWith(QLatin1Char(';')) && !trimmed.contains(QLatin1Char('=')))
            return false;
    }
    return true;
}
} // namespace

ViewerSettings::ViewerSettings(QObject *parent)
    : QObject(parent),
      path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zerud/zerud.conf")) {
    read();
}

ViewerSettings::~ViewerSettings() {
    writePending();
}

void ViewerSettings::writePending() {
    if (writeQueued)
        writeNow();
}

void ViewerSettings::read() {
    const QFileInfo info(path);
    // A first run: nothing to load and nothing to warn of.
    if (!info.exists())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        writable = false; // what it holds is unknown: it stays
        return warnOnce(tr("cannot be read"));
    }
    // The values stay empty but writing is not turned off, so the next kept choice replaces the
    // damaged file.
    if (!looksWritten(file.readAll()))
        return warnOnce(tr("is damaged"));
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return warnOnce(tr("is damaged"));
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    if (!info.isWritable()) {
        // Needed because the rename in writeNow() depends on the folder's permissions, not the
        // file's, and could replace a read-only file.
        writable = false;
        warnOnce(tr("is read-only; what is chosen now is not kept"));
    }
}

void ViewerSettings::forgetUnsound(const QString &key) const {
    // A key that was never there is no fault: no warning, no write.
    if (!values.remove(key))
        return;
    warnOnce(tr("holds an unsound %1").arg(key));
    const_cast<ViewerSettings *>(this)->writeSoon(); // the file heals at once
}

void ViewerSettings::warnOnce(const QString &why) const {
    // Only the first problem is told; later ones pass silently.
    if (std::exchange(warned, true))
        return;
    qWarning().noquote() << tr("zerud: the settings file %1 %2; the defaults are used where it "
                               "says nothing sound.")
                                .arg(QDir::toNativeSeparators(path), why);
}

std::optional<bool> ViewerSettings::flag(const QString &key) const {
    const QString value = values.value(key).toString();
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    // Reached for a missing key too, whose text is empty. The match is exact, so "True" is dropped
    // as unsound.
    forgetUnsound(key);
    return std::nullopt;
}

std::optional<int> ViewerSettings::number(const QString &key, int lowest, int highest) const {
    bool ok = false;
    const int value = values.value(key).toString().toInt(&ok);
    // A kept volume of 140 asked for within 0 to 100 is dropped here, not clamped.
    if (!ok || value < lowest || value > highest) {
        forgetUnsound(key);
        return std::nullopt;
    }
    return value;
}

// Any text is passed on unjudged, so the caller must check it, as KeptChoices::resume() does.
std::optional<QString> ViewerSettings::text(const QString &key) const {
    if (!values.contains(key))
        return std::nullopt;
    return values.value(key).toString();
}

void ViewerSettings::keep(const QString &key, const QVariant &value) {
    const QString written = value.typeId() == QMetaType::Bool
                                ? QString::fromLatin1(value.toBool() ? "true" : "false")
                                : value.toString();
    // Compared as text, so keeping 40 over "40" writes nothing. contains() tells an empty value
    // from a missing one.
    if (values.value(key).toString() == written && values.contains(key))
        return;
    values.insert(key, written);
    writeSoon();
}

// Every change of one pass of the event loop in one write, at its end.
void ViewerSettings::writeSoon() {
    if (!writable || std::exchange(writeQueued, true))
        return;
    // If writePending() runs sooner by another way, this call finds nothing queued and does
    // nothing.
    QMetaObject::invokeMethod(this, &ViewerSettings::writePending, Qt::QueuedConnection);
}

// The whole file anew beside the old one, then in its place: a run that ends half-way
// through leaves the old file whole.
void ViewerSettings::writeNow() {
    // Cleared even if the write then fails: it is not tried again until the next change, which
    // carries all the values.
    writeQueued = false;
    if (!writable)
        return;
    const QString fresh = path + QStringLiteral(".new");
    QDir().mkpath(QFileInfo(path).path());
    // QSettings would merge in the keys of a leftover file from a run that ended half-way.
    QFile::remove(fresh);
    {
        QSettings settings(fresh, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Forces the write now, so that status() can tell of a failure before the old file is
        // replaced.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return warnOnce(tr("cannot be written"));
        }
    }
    // std::rename replaces an existing file, which QFile::rename refuses to do.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) !=
        0) {
        QFile::remove(fresh);
        warnOnce(tr("cannot be written"));
    }
}
