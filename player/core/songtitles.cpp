#include "songtitles.h"

#include <QList>
#include <algorithm>

namespace player {

namespace {

bool isHidden(char32_t c) {
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0xFEFF: // byte order mark
        return true;
    default:
        break;
    }
    if (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        return true;
    if (c >= 0x2066 && c <= 0x2069) // isolates
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool isLetterOrDigit(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return (category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other) ||
           (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
}

} // namespace

QString cleanSongTitle(const QString &title) {
    QList<uint> kept = title.toUcs4();
    // A control character between two words kept them apart: it becomes a space.
    for (uint &c : kept)
        if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
            c = ' ';
    kept.removeIf([](uint c) { return isHidden(c); });
    if (std::none_of(kept.begin(), kept.end(), [](uint c) { return isLetterOrDigit(c); }))
        return {};
    QString text =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size())
            .simplified();
    QList<uint> points = text.toUcs4();
    if (points.size() > songTitleLimit) {
        points.resize(songTitleLimit - 1);
        points.append(0x2026); // …
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()),
                                 points.size());
    }
    return text;
}

void TitleChanges::tuneTo(const QString &lastSong) {
    last = cleanSongTitle(lastSong);
    heardSinceTune = false;
}

// Nothing between two songs (a station's titles paused, a reconnect under way) leaves the
// last song as it was: the same title after it is the same song.
std::optional<TitleChanges::Change> TitleChanges::take(const QString &title) {
    const QString cleaned = cleanSongTitle(title);
    if (cleaned.isEmpty())
        return std::nullopt;
    const bool first = !heardSinceTune;
    heardSinceTune = true;
    if (cleaned == last)
        return std::nullopt;
    last = cleaned;
    return Change{cleaned, first};
}

} // namespace player
