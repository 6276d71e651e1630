#pragma once

// What the command line and the environment ask of the program at start: help, the version, or
// a run against two hosts with an optional debug log. Read before any window exists, so that
// --help, --version and a bad host answer without a display.

#include <QString>
#include <QStringList>

struct StartRequest {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Action::Run;
    QString text; // help or version for stdout, the reason for stderr when refused
    QString streamHost;
    QString webHost;
    QString logFile;          // empty: no debug log
    bool lastChannel = false; // start playing the channel the last run ended on
};

// The environment the command line falls back on; unset variables are empty.
struct StartEnvironment {
    QString streamHost; // ZERUD_STREAM_HOST
    QString webHost;    // ZERUD_WEB_HOST
    QString logFile;    // ZERUD_LOG
};

// Options come first, then the environment, then the built-in hosts. Options the program does
// not know are left alone here: Qt's own (-platform, -display ...) are taken by the application
// object afterwards, and rejectUnknownOptions judges what remains.
StartRequest readStartRequest(const QStringList &arguments, const StartEnvironment &environment);

// The reason to refuse the arguments left once Qt has taken its own, or empty when all are
// known.
QString rejectUnknownOptions(const QStringList &arguments);

inline const QString versionText = QStringLiteral("ZERUD 1.4");
