/*
 * Tells HLS playlists apart by their text and turns a master playlist into a list of variants,
 * lowest bandwidth first, with counts of all it lists. The counts then decide whether the master
 * is needed whole, and each variant can be given a name to show. Parsing goes line by line, with
 * attributes picked out by regular expressions.
 */
#include "hlsmaster.h"

#include "common/networkaddress.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace hls {

namespace {
const QLatin1String streamTag("#EXT-X-STREAM-INF:");
const QLatin1String mediaTag("#EXT-X-MEDIA:");

// An attribute of a tag's list: "BANDWIDTH=1500000,RESOLUTION=1280x720,CODECS=\"a,b\"".
QString attribute(const QString &attributes, const QRegularExpression &pattern) {
    QString value = pattern.match(attributes).captured(1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The name must follow the start or a comma, so "BANDWIDTH" does not match inside
// "AVERAGE-BANDWIDTH". The quoted form is tried first, which keeps commas within quotes in the
// value.
QRegularExpression attributeNamed(const char *name) {
    return QRegularExpression(
        QStringLiteral("(?:^|,)\\s*%1=(\"[^\"]*\"|[^,]*)").arg(QLatin1String(name)));
}

Variant variantOf(const QString &attributes) {
    Variant variant;
    static const QRegularExpression bandwidth = attributeNamed("BANDWIDTH");
    static const QRegularExpression resolutionPattern = attributeNamed("RESOLUTION");
    // A missing or malformed number becomes 0, which sorts the variant first.
    variant.bandwidth = attribute(attributes, bandwidth).toLongLong();
    const QString resolution = attribute(attributes, resolutionPattern);
    const qsizetype x = resolution.indexOf(u'x', 0, Qt::CaseInsensitive);
    // For "1280x720" the x is at 4 and the height is 720; without a resolution the height keeps
    // its default.
    if (x > 0)
        variant.height = resolution.mid(x + 1).toInt();
    return variant;
}

bool playable(const QUrl &url) {
    return url.isValid() && netaddress::isNetworkScheme(url) &&
           !netaddress::encoded(url.toString()).isEmpty();
}
} // namespace

// Looks at the path alone, so a query after ".m3u8" does not matter.
bool mayBeHls(const QUrl &address) {
    return netaddress::isNetworkScheme(address) &&
           address.path().endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

bool isMaster(const QString &text) {
    return text.startsWith(QLatin1String("#EXTM3U")) && text.contains(streamTag);
}

// A plain M3U list shares the first line, so one of the HLS tags must be there as well.
bool isPlaylist(const QString &text) {
    if (!text.startsWith(QLatin1String("#EXTM3U")))
        return false;
    for (const char *tag :
         {"#EXT-X-STREAM-INF:", "#EXT-X-TARGETDURATION:", "#EXT-X-MEDIA-SEQUENCE:"})
        if (text.contains(QLatin1String(tag)))
            return true;
    return false;
}

Master readMaster(const QString &text, const QUrl &base) {
    Master master;
    const QStringList lines = text.split(u'\n');
    Variant pending;
    bool expectingUri = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(streamTag)) {
            // Counted even beyond maxVariants or when the address proves unplayable, so listed can
            // exceed the size of variants.
            ++master.listed;
            expectingUri = master.variants.size() < maxVariants;
            if (expectingUri)
                pending = variantOf(line.mid(streamTag.size()));
        } else if (line.startsWith(mediaTag)) {
            static const QRegularExpression uri = attributeNamed("URI");
            if (!attribute(line.mid(mediaTag.size()), uri).isEmpty())
                ++master.renditions;
        } else if (expectingUri && !line.isEmpty() && !line.startsWith(u'#')) {
            expectingUri = false;
            pending.url = base.resolved(QUrl(line, QUrl::TolerantMode));
            if (playable(pending.url))
                master.variants << pending;
        }
    }
    // Stable, so variants of equal bandwidth stay in the playlist's order.
    std::stable_sort(master.variants.begin(), master.variants.end(),
                     [](const Variant &a, const Variant &b) { return a.bandwidth < b.bandwidth; });
    return master;
}

bool needsWholeMaster(const Master &master) {
    return master.renditions > 0 && master.listed + master.renditions <= maxVariants;
}

QString nameOf(const Variant &variant) {
    if (variant.height > 0)
        return QStringLiteral("%1p").arg(variant.height);
    // 2500000 reads as 2.5 Mbit/s, with the locale's decimal sign; 800000 falls through to 800
    // kbit/s.
    if (variant.bandwidth >= 1000000)
        return QCoreApplication::translate("MediaPlayer", "%L1 Mbit/s")
            .arg(variant.bandwidth / 1e6, 0, 'f', 1);
    return QCoreApplication::translate("MediaPlayer", "%1 kbit/s").arg(variant.bandwidth / 1000);
}

} // namespace hls
