#pragma once

// The engine's debug log: every line of the engine's own log and every step of the player,
// one to a line, stamped with the wall clock in milliseconds, so that a benchmark can line the
// player's steps up with its own clicks and with the server's log.

#include "player/core/engine.h"

#include <QFile>
#include <QString>
#include <memory>

class EngineLog {
public:
    explicit EngineLog(const QString &path); // no log when empty or not writable
    bool isOn() const { return file != nullptr; }
    void write(quintptr engine, int core, const QString &line);

    static QString lineFor(const player::EngineEvent &event);
    // Whether lines of this module of the engine can explain why an open failed.
    static bool explainsFailures(const char *prefix);

private:
    std::unique_ptr<QFile> file;
};
