/*
 * Translates between libmpv's C values and the player's own types, keeping no state between calls.
 * Coming in, event data, property values and command results are read by format and key, and a
 * missing key or an unexpected format mostly becomes a neutral value such as 0, false or empty
 * text instead of an error. What comes out holds copies, so it outlives the libmpv memory it was
 * read from. Going out, the node builders only borrow the caller's memory, while property changes
 * are sent as asynchronous requests.
 */
#include "mpvnode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using player::Failure;
using player::Outcome;

namespace mpvnode {

// libmpv's error codes are negative, so zero and above count as success. Codes without a case of
// their own become Other, which keeps an unfamiliar failure from passing as None.
Failure failureOf(int error) {
    switch (error) {
    case 0:
        return Failure::None;
    case MPV_ERROR_LOADING_FAILED:
        return Failure::LoadingFailed;
    case MPV_ERROR_UNKNOWN_FORMAT:
        return Failure::UnknownFormat;
    case MPV_ERROR_UNSUPPORTED:
    case MPV_ERROR_INVALID_PARAMETER:
        return Failure::Unsupported;
    case MPV_ERROR_NOTHING_TO_PLAY:
        return Failure::NothingToPlay;
    default:
        return error < 0 ? Failure::Other : Failure::None;
    }
}

player::EndReason endReasonOf(mpv_end_file_reason reason) {
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return player::EndReason::Eof;
    case MPV_END_FILE_REASON_STOP:
        return player::EndReason::Stop;
    case MPV_END_FILE_REASON_QUIT:
        return player::EndReason::Quit;
    case MPV_END_FILE_REASON_ERROR:
        return player::EndReason::Error;
    case MPV_END_FILE_REASON_REDIRECT:
        return player::EndReason::Redirect;
    }
    // Reached only by a value outside the cases above, as a newer libmpv might send; it counts as
    // an error. Without a default label, the compiler can still warn about an enumerator left out.
    return player::EndReason::Error;
}

// The -1 for a result that is no map, or has no such key, equals MpvEngine::NoEntry.
qint64 entryIdOf(const mpv_node &result) {
    if (result.format != MPV_FORMAT_NODE_MAP)
        return -1;
    const mpv_node_list *map = result.u.list;
    for (int i = 0; i < map->num; ++i)
        if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 &&
            map->values[i].format == MPV_FORMAT_INT64)
            return map->values[i].u.int64;
    return -1;
}

namespace {
// The pointer leads into the map's own memory and is good only as long as the map is. Null stands
// for both "not a map" and "no such key", so callers need a single check.
const mpv_node *in(const mpv_node &map, const char *key) {
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (std::strcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    return nullptr;
}

QString textIn(const mpv_node &map, const char *key) {
    const mpv_node *value = in(map, key);
    return value && value->format == MPV_FORMAT_STRING ? QString::fromUtf8(value->u.string)
                                                       : QString();
}

bool flagIn(const mpv_node &map, const char *key) {
    const mpv_node *value = in(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag;
}
} // namespace

// Strict about the format: a number stored as a double reads as 0 here, whereas doubleIn takes
// both kinds.
qint64 int64In(const mpv_node &map, const char *key) {
    const mpv_node *value = in(map, key);
    return value && value->format == MPV_FORMAT_INT64 ? value->u.int64 : 0;
}

// The format decides what data points to: a flag is an int, and a string is a pointer to a char
// pointer, hence the extra dereference. A property without a value arrives with no format and
// gives an invalid QVariant.
QVariant valueOf(const mpv_event_property &property) {
    switch (property.format) {
    case MPV_FORMAT_FLAG:
        return *static_cast<int *>(property.data) != 0;
    case MPV_FORMAT_INT64:
        return qint64(*static_cast<int64_t *>(property.data));
    case MPV_FORMAT_DOUBLE:
        return *static_cast<double *>(property.data);
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(*static_cast<char **>(property.data));
    default:
        return {};
    }
}

namespace {
double doubleIn(const mpv_node &map, const char *key) {
    const mpv_node *value = in(map, key);
    if (!value)
        return 0;
    if (value->format == MPV_FORMAT_DOUBLE)
        return value->u.double_;
    return value->format == MPV_FORMAT_INT64 ? double(value->u.int64) : 0;
}
} // namespace

// Of the spans the cache can seek within, the one reaching furthest: a live stream's window
// ends at what arrived last. (Spans apart come from seeks outside what was held.)
player::Held heldOf(const mpv_event_property &property) {
    player::Held held;
    if (property.format != MPV_FORMAT_NODE)
        return held;
    const auto &state = *static_cast<const mpv_node *>(property.data);
    held.bytes = int64In(state, "total-bytes");
    held.aheadBytes = int64In(state, "fw-bytes");
    const mpv_node *ranges = in(state, "seekable-ranges");
    if (!ranges || ranges->format != MPV_FORMAT_NODE_ARRAY || !ranges->u.list)
        return held;
    for (int i = 0; i < ranges->u.list->num; ++i) {
        const mpv_node &range = ranges->u.list->values[i];
        const double end = doubleIn(range, "end");
        // The first span is taken whatever its end, so the defaults in held never compete. With
        // spans 0 to 40 and 100 to 130, the second replaces the first and held becomes 100 to 130.
        if (i == 0 || end > held.end) {
            held.start = doubleIn(range, "start");
            held.end = end;
        }
    }
    return held;
}

player::Loudness loudnessOf(const mpv_event_property &property) {
    player::Loudness loudness;
    if (property.format != MPV_FORMAT_NODE)
        return loudness;
    const auto &readings = *static_cast<const mpv_node *>(property.data);
    bool ok = false;
    // The readings come as text. One that is missing or no number fails to parse and leaves its
    // field at the default. The peak is turned into decibels: 0.5 gives about -6, and the floor of
    // 1e-9 stops silence at -180, where log10(0) would give minus infinity.
    if (const double value = textIn(readings, "lavfi.r128.I").toDouble(&ok); ok)
        loudness.integrated = value;
    // The peak comes as an amplitude, full scale 1.
    if (const double value = textIn(readings, "lavfi.r128.sample_peak").toDouble(&ok); ok)
        loudness.peak = 20 * std::log10(std::max(value, 1e-9));
    return loudness;
}

QList<player::Track> tracksOf(const mpv_event_property &property) {
    QList<player::Track> tracks;
    if (property.format != MPV_FORMAT_NODE)
        return tracks;
    const auto &list = *static_cast<const mpv_node *>(property.data);
    if (list.format != MPV_FORMAT_NODE_ARRAY)
        return tracks;
    for (int i = 0; i < list.u.list->num; ++i) {
        const mpv_node &entry = list.u.list->values[i];
        // An entry of another type is skipped, so the result can be shorter than mpv's list; the
        // order stays.
        const QString type = textIn(entry, "type");
        player::Track track;
        if (type == QLatin1String("audio"))
            track.kind = player::Track::Kind::Audio;
        else if (type == QLatin1String("sub"))
            track.kind = player::Track::Kind::Subtitle;
        else if (type == QLatin1String("video"))
            track.kind = player::Track::Kind::Video;
        else
            continue;
        // mpv numbers the tracks of each type separately, so an id names a track only together
        // with its kind.
        track.id = int64In(entry, "id");
        track.language = textIn(entry, "lang");
        track.title = textIn(entry, "title");
        track.isDefault = flagIn(entry, "default");
        track.isForced = flagIn(entry, "forced");
        track.isSelected = flagIn(entry, "selected");
        tracks << track;
    }
    return tracks;
}

// The node borrows text, which must outlive its use. The cast is there only because libmpv's field
// is not const.
mpv_node stringNode(const char *text) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char *>(text);
    return node;
}

// Holds the address of list, so the list, with its keys and values, must stay in place while the
// node is in use.
mpv_node mapNode(mpv_node_list &list) {
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_MAP;
    node.u.list = &list;
    return node;
}

// The code in an end-of-file's own data means something only when the reason is an error; other
// endings give 0, which failureOf reads as None.
int errorOf(const mpv_event &raw) {
    if (raw.event_id != MPV_EVENT_END_FILE)
        return raw.error;
    const auto &end = *static_cast<mpv_event_end_file *>(raw.data);
    return end.reason == MPV_END_FILE_REASON_ERROR ? end.error : 0;
}

Outcome outcome(int error) {
    return error < 0 ? Outcome::failed(QString::fromUtf8(mpv_error_string(error))) : Outcome{};
}

// Success means only that the request was queued; whether mpv accepted the value comes later in a
// reply event. libmpv copies the value during the call, so pointing at locals is enough.
Outcome setPropertyOn(mpv_handle *mpv, const char *name, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool: {
        // MPV_FORMAT_FLAG is read through an int pointer, so the address of a bool would not do.
        int flag = value.toBool() ? 1 : 0;
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag));
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        // Whole numbers travel as doubles too, which is exact up to 2^53.
        double number = value.toDouble();
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_DOUBLE, &number));
    }
    default: {
        // The array is kept in a named local because data points into it; a temporary would be
        // gone before the call.
        const QByteArray utf8 = value.toString().toUtf8();
        const char *data = utf8.constData();
        return outcome(mpv_set_property_async(mpv, 0, name, MPV_FORMAT_STRING, &data));
    }
    }
}

} // namespace mpvnode
