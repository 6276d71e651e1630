#pragma once

// What the engine is told, in its own words: the options of every core, of each open, of a
// file once it is known to be live or a film, and the properties the player follows.

#include "player/core/engine.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <mpv/client.h>

namespace mpvoptions {

using Settings = QList<QPair<QByteArray, QByteArray>>;

// The machine's video decoders the engine may use, where it has any (its safe automatic choice).
constexpr const char *hardwareDecoding = "auto-safe";

void applyToCore(mpv_handle *mpv); // throws ControlError when a required option is refused
Settings forOpen(const QByteArray &address, const player::OpenRequest &request);
// The sound tracks preferred ("alang"), from the program's language when this is called.
QByteArray audioLanguages();
Settings forTuning(player::Tuning tuning);                   // for the file in play (file-local)
Settings keepForLive(qint64 behindBytes, qint64 aheadBytes); // for the file in play
Settings playWithoutWaitingForCache();
Settings waitForCacheWhenDry();
QByteArray audioFilters(double balance);   // the loudness meter, and the balance when off centre
extern const char *const loudnessReadings; // the meter's readings, a map

struct ObservedProperty {
    const char *name;
    mpv_format format;
    player::Observed what;
};
const QList<ObservedProperty> &observed();
const ObservedProperty *observedNamed(const char *name);
const char *nameOf(player::Observed what);

} // namespace mpvoptions
