/*
 * Makes text for the screen out of addresses, names and titles. shownSafely() works on whole code
 * points and filters first, then shortens, then isolates, an order its steps rely on. NowPlaying
 * keeps trimmed titles apart by source and picks among them only when shown() is called, so they
 * may arrive in any order. shown() itself filters nothing.
 */
#include "medianame.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>
#include <algorithm>

namespace player {

QString readableName(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return address.trimmed();
    // A path of /live/News%20One/ gives "News One"; an empty path, or one of nothing but slashes,
    // gives the host.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1).trimmed();
    return last.isEmpty() ? url.host() : last;
}

namespace {

bool isControl(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

constexpr char32_t ZeroWidthNonJoiner = 0x200C;
constexpr char32_t ZeroWidthJoiner = 0x200D;

// Formatting nobody sees: direction overrides, embeddings, isolates and marks, zero-width
// spaces, the byte-order mark, soft hyphens, tags. In a name from outside they only serve to
// make it read as something else ("gpj.exe" shown as "exe.jpg"). The joiners stay: scripts
// and emoji need them to be written at all.
bool isInvisibleFormat(char32_t c) {
    return QChar::category(c) == QChar::Other_Format && c != ZeroWidthNonJoiner &&
           c != ZeroWidthJoiner;
}

bool reordersAround(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirPDF:
    case QChar::DirRLI:
    case QChar::DirLRI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

constexpr char32_t FirstStrongIsolate = 0x2068;
constexpr char32_t PopDirectionalIsolate = 0x2069;

QList<uint> codePointsWithoutControls(const QString &text) {
    // UCS-4 makes each element a whole code point, so one beyond the BMP is judged and cut as one,
    // not as two surrogates.
    QList<uint> kept = text.toUcs4();
    kept.removeIf([](uint c) { return isControl(c); });
    return kept;
}

QString fromCodePoints(const QList<uint> &codePoints) {
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()),
                             codePoints.size());
}

} // namespace

QString withoutControls(const QString &text) {
    return fromCodePoints(codePointsWithoutControls(text));
}

QString shownSafely(const QString &text) {
    QList<uint> kept = codePointsWithoutControls(text);
    kept.removeIf([](uint c) { return isInvisibleFormat(c); });
    if (kept.size() > shownTextLimit) {
        // With a limit of 10, eleven code points become nine and the ellipsis. Invisible ones are
        // gone by now and take up no room.
        kept.resize(shownTextLimit - 1);
        kept.append(0x2026); // …
    }
    if (std::any_of(kept.begin(), kept.end(), [](uint c) { return reordersAround(c); })) {
        // Added after the filter, which would drop them as format characters, and after the cut,
        // which could lose the closing one. The result may thus exceed the limit by two.
        kept.prepend(FirstStrongIsolate);
        kept.append(PopDirectionalIsolate);
    }
    return fromCodePoints(kept);
}

QString statusLine(const QString &name, const QString &status) {
    const QString shownName = shownSafely(name);
    if (status.isEmpty() || shownName.isEmpty())
        return withoutControls(status);
    // Both texts go into one arg() call, so a "%2" inside the name stays as it is.
    return QCoreApplication::translate("MediaPlayer", "%1: %2")
        .arg(shownName, withoutControls(status));
}

// Empty text clears the field, and shown() then falls back to the next source.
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
    // An entry with an author but no title does not count: the tags are used then.
    if (!entryTitle.isEmpty())
        return byline(entryAuthor, entryTitle);
    return byline(tagArtist, tagTitle);
}

} // namespace player
