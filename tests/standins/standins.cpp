#include "standins.h"

#include "common/controlerror.h"

#include <QHash>

namespace standin {

namespace {
QHash<QString, int> &failures() // call -> successes still allowed
{
    static QHash<QString, int> table;
    return table;
}
} // namespace

QStringList &journal() {
    static QStringList calls;
    return calls;
}

void failOn(const QString &call, int skip) {
    failures().insert(call, skip);
}

bool &navigationByPerson() {
    static bool byPerson = true;
    return byPerson;
}

void reset() {
    journal().clear();
    failures().clear();
    navigationByPerson() = true;
}

void record(const QString &object, const QString &operation, const QString &argument) {
    const QString call = object + '.' + operation;
    // Journalled before the failure check, so a refused call is listed too.
    journal() << (argument.isNull() ? call : call + '=' + argument);
    auto failure = failures().find(call);
    // With a skip of 1, the first call sees 1 and passes; the second sees 0 and throws, as do
    // later ones.
    if (failure != failures().end() && (*failure)-- <= 0)
        throw ControlError(("stand-in refuses " + call).toStdString());
}

} // namespace standin
