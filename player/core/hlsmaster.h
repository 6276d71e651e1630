#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// An HLS master playlist names the same programme at several bit rates ("variants"), each a
// media playlist of its own. The engine's HLS reader opens every variant it is given (and the
// first segments of each) before it plays one, so the player reads the master itself and
// hands the engine only the variant it chose.
namespace hls {

struct Variant {
    QUrl url{};
    qint64 bandwidth = 0; // bits a second, as the master announces it
    int height = 0;       // lines of its picture; 0 when the master does not say
};

// Real masters name a dozen variants or so; a master naming thousands is broken or hostile.
// Only the first ones are taken: the stream still plays, and each variant costs the player
// nothing until it is chosen.
constexpr int maxVariants = 32;

struct Master {
    QList<Variant> variants; // the first maxVariants playable ones, lowest bandwidth first
    int listed = 0;          // how many the master named
    int renditions = 0;      // audio or subtitle renditions with playlists of their own
};

// The address is named as an HLS playlist (".m3u8"). A playlist at any other address is HLS
// all the same to the engine, which goes by its content: the engine refuses HLS it was not
// handed by the player (OpenRequest::hls), and the player then reads what it refused.
bool mayBeHls(const QUrl &address);
bool isMaster(const QString &text);
// A master or a media playlist, by the tags the engine takes either for.
bool isPlaylist(const QString &text);
// The variants, relative addresses resolved against base; only http and https are taken.
Master readMaster(const QString &text, const QUrl &base);
// The engine needs the master itself when sound or subtitles come as renditions of their own;
// within bounds it may have it.
bool needsWholeMaster(const Master &master);
// How the status line names a variant: "720p", else its bit rate.
QString nameOf(const Variant &variant);

} // namespace hls
