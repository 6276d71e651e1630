/*
 * Keeps one yes-or-no choice in memory for the run and in an INI file between runs.
 */
#include "songnotices.h"

#include <QSettings>
#include <QStandardPaths>
#include <optional>

namespace SongNotices {

namespace {
const QString key = QStringLiteral("notices");
std::optional<bool> chosen; // this run's, once read or set
} // namespace

QString settingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zerud/songs.conf");
}

bool areOn() {
    // The file is read once at most, and not at all when setOn() came first; both leave chosen
    // set.
    if (!chosen) {
        const QSettings settings(settingsFile(), QSettings::IniFormat);
        chosen = settings.status() == QSettings::NoError && settings.value(key, false).toBool();
    }
    return *chosen;
}

void setOn(bool on) {
    chosen = on;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, on);
}

} // namespace SongNotices
