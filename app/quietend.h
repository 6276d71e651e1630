#pragma once

// How the program keeps the terminal to its own words, and how it ends.

#include <QString>

class QWidget;

// Before the engines start. The web engine's start-up report and the Chromium and PipeWire
// lines its parts print are not the program's: with a log file they go there (with the
// player's log, and everything else the program's parts and helpers print on stderr), without
// one they are not printed. The program's own messages, which begin with "zerud:", still
// reach the terminal.
void quietTheEngines(const QString &logFile);

// Ctrl-C and a polite kill (SIGINT, SIGTERM) close the window as its close button does, so
// that the program ends as after any close.
void closeOnSignals(QWidget &window);

// Ends the process at once with `status`, once everything to keep has been written: the
// engines' orderly teardown would take tenths of a second and leave nothing of use behind.
// The web engine's helper processes end with it, as their link to it breaks.
[[noreturn]] void endNow(int status);
