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

void NowPlaying::takeEntry(const QString &title, const QString &author) {
    entryTitle = title.trimmed();
    entryAuthor = author.trimmed();
}

namespace {
QString byline(const QString &author, const QString &title) {
    if (author.isEmpty() || title.isEmpty())
        return title;
    return author + QStringLiteral(" — ") + title;
}
} // namespace

QString NowPlaying::shown() const {
    if (!streamTitle.isEmpty())
        return streamTitle;
    if (!entryTitle.isEmpty())
        return byline(entryAuthor, entryTitle);
    return byline(tagArtist, tagTitle);
}

} // namespace player
