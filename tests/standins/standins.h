#pragma once

// Scriptable stand-ins for the player and browser controls, linked in place of the real
// adapters so the window's own logic can be checked call by call. Every call is journalled
// as "<object name>.<operation>[=<argument>]"; a call listed with failOn raises ControlError
// instead of taking effect.

#include <QString>
#include <QStringList>

namespace standin {

QStringList &journal();
// Makes call fail after it has succeeded `skip` times, e.g. failOn("WM.stop"),
// failOn("WM.controls", 1).
void failOn(const QString &call, int skip = 0);
void reset(); // empties the journal and the failures, and makes navigations a person's

// What the browser stand-ins answer to askedByPerson(): true unless a test says otherwise.
bool &navigationByPerson();

// For the stand-ins themselves: journals a call, then raises if the script says it fails.
void record(const QString &object, const QString &operation, const QString &argument = {});

} // namespace standin
