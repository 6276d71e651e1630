#pragma once

// Between libmpv's values and the player's: nodes and property values to Qt values, the
// engine's error codes and end reasons to the player's failures.

#include "player/core/engine.h"

#include <QVariant>
#include <mpv/client.h>

namespace mpvnode {

player::Failure failureOf(int error);
player::EndReason endReasonOf(mpv_end_file_reason reason);
qint64 entryIdOf(const mpv_node &result); // the playlist entry a loadfile reply names, or -1
// The whole number under key in a node map; 0 when there is none.
qint64 int64In(const mpv_node &map, const char *key);
QVariant valueOf(const mpv_event_property &property); // plain values; a node gives none
QList<player::Track> tracksOf(const mpv_event_property &property); // from the track list
player::Loudness loudnessOf(const mpv_event_property &property);   // the meter's readings
player::Held heldOf(const mpv_event_property &property);           // from the demuxer's cache state
mpv_node stringNode(const char *text);
mpv_node mapNode(mpv_node_list &list);
// Where a failure's code is: an end of file carries its own, a reply carries it in the event.
int errorOf(const mpv_event &raw);
player::Outcome outcome(int error);
player::Outcome setPropertyOn(mpv_handle *mpv, const char *name, const QVariant &value);

} // namespace mpvnode
