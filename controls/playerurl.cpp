#include "playerurl.h"

#include <QUrl>

namespace {
// Local files, pipes, "av://" devices and the like never come from a channel list; refusing
// them keeps a hostile address from making the engine touch the machine.
bool isNetworkScheme(const QString &scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

QString engineAddress(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !isNetworkScheme(url.scheme()))
        return {};
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}
