#include "streamanalysis.h"

#include <QSet>

namespace player::streamanalysis {

namespace {
// Addresses found to name their streams, for the rest of the run.
QSet<QByteArray> &namingTheirStreams() {
    static QSet<QByteArray> known;
    return known;
}
} // namespace

bool namesItsStreams(const QString &container) {
    return container == QLatin1String("mpegts");
}

// A channel that now sends another format is analysed again from its next open.
void found(const QByteArray &address, const QString &container) {
    if (namesItsStreams(container))
        namingTheirStreams().insert(address);
    else
        namingTheirStreams().remove(address);
}

bool needed(const QByteArray &address) {
    return !namingTheirStreams().contains(address);
}

} // namespace player::streamanalysis
