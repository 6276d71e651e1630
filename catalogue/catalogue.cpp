#include "catalogue.h"

namespace catalogue {

const std::array<Channel, 8> &channels() {
    static const std::array<Channel, 8> table{{
        {"ZERUD", "VEZI"},
        {"LSWEBTV", "RA ZURUDORA WEBTV"},
        {"ZED", "VARUDIVIRODAD"},
        {"BTMOONLIGHT", "DUZIDAZOD WEBTV"},
        {"DERORURO", "DERORUROTV"},
        {"btmusita", "VARUDIVIRODAD MUSICA ITALIANA"},
        {"btZIZUVADUVODEWEBTV", "ZIZUVADUVODEWEBTV"},
        {"BTQORVIDEO", "VARUDIVIRODAD VIDEO"},
    }};
    return table;
}

QString streamHost() {
    return QStringLiteral(ZERUD_STREAM_HOST);
}
QString webHost() {
    return QStringLiteral(ZERUD_WEB_HOST);
}

QString streamBaseAddress() {
    return "HTTP://" + streamHost() + "/";
}
QString onDemandBase() {
    return "HTTP://" + streamHost() + "/" + onDemandMarker + "/";
}
QString bannerPage() {
    return "HTTP://" + webHost() + "/PUBBLICITABANNER.asp";
}
QString filmListPage() {
    return "http://" + webHost() + "/vedoTUTTIFQORTV.asp";
}

QString liveStreamAddress(const QString &base, const QString &streamName) {
    return base + streamName;
}

QString asciiUpper(const QString &text) {
    QString upper = text;
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
}

bool isFilmLink(const QString &address) {
    return asciiUpper(address).contains(asciiUpper(onDemandMarker));
}

std::optional<QString> filmAddress(const QString &address) {
    const qsizetype tag = address.indexOf(filmTag, 0, Qt::CaseSensitive);
    if (tag < 0)
        return std::nullopt;
    return onDemandBase() + address.mid(tag + filmTag.size());
}

} // namespace catalogue
