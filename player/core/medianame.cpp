#include "medianame.h"

#include <QCoreApplication>
#include <QUrl>

namespace player {

QString readableName(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return address.trimmed();
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1).trimmed();
    return last.isEmpty() ? url.host() : last;
}

QString statusLine(const QString &name, const QString &status) {
    if (status.isEmpty() || name.isEmpty())
        return status;
    return QCoreApplication::translate("MediaPlayer", "%1: %2").arg(name, status);
}

void NowPlaying::take(Observed what, const QString &text) {
    (what == Observed::StreamTitle ? streamTitle
     : what == Observed::TagTitle  ? tagTitle
                                   : tagArtist) = text.trimmed();
}

QString NowPlaying::shown() const {
    if (!streamTitle.isEmpty())
        return streamTitle;
    if (tagArtist.isEmpty() || tagTitle.isEmpty())
        return tagTitle;
    return tagArtist + QStringLiteral(" — ") + tagTitle;
}

} // namespace player
