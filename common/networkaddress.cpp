#include "networkaddress.h"

namespace netaddress {

bool isNetworkScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

std::optional<QUrl> parse(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !isNetworkScheme(url))
        return std::nullopt;
    return url;
}

QByteArray encoded(const QString &text) {
    const std::optional<QUrl> url = parse(text);
    return url ? url->toEncoded(QUrl::FullyEncoded) : QByteArray();
}

} // namespace netaddress
