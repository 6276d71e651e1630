#pragma once

// What both players hold as the window builds them: one table for the window's tests (against
// the stand-ins) and the player's own tests (against the real engine).

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace initialsettings {

inline const std::pair<const char *, QVariant> players[] = {
    {"autoStart", true},
    {"volume", 50},
    {"mute", false},
    {"rate", 1.0},
    {"balance", 0},
    {"playCount", 1},
    {"uiMode", QStringLiteral("full")},
    {"stretchToFit", false},
    {"windowlessVideo", false},
    {"enableContextMenu", true},
    {"errorDialogs", false},
    {"fullScreen", false},
    {"URL", QString()},
};

// "name: found, expected" for every setting that differs; empty when all hold.
inline QStringList differences(const QObject &player) {
    QStringList found;
    for (const auto &[name, expected] : players) {
        const QVariant actual = player.property(name);
        if (actual != expected)
            found << QStringLiteral("%1: %2, expected %3")
                         .arg(QLatin1String(name), actual.toString(), expected.toString());
    }
    return found;
}

} // namespace initialsettings
