/*
 * Turns what the engine reported into the one state and status line the player shows.
 * PlayerCore::publish() passes a Report to describe() and signals only when the resulting Shown
 * differs from the last, so a change in the text alone is enough to signal. The state steers
 * control as well: play(), stop() and togglePause() branch on it, partly through the predicates at
 * the end. Failures take a separate path, in which failureReason() searches the engine's log for
 * known phrases and its answer can become the report's reason. Nothing here keeps state between
 * calls.
 */
#include "playbackstate.h"

#include "player/core/medianame.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace player {

namespace {
QString withTitle(const QString &text, const QString &title) {
    // Tested after shownSafely(), so a title that it reduces to nothing leaves no dangling dash.
    const QString shown = shownSafely(title);
    // Both values go into one arg() call, so a "%1" or "%2" inside a title stays as text. Chained
    // calls would substitute into it.
    return shown.isEmpty() ? text : QStringLiteral("%1 — %2").arg(text, shown);
}

QString withVariant(const QString &text, const QString &variant) {
    return variant.isEmpty() ? text : QStringLiteral("%1 · %2").arg(text, variant);
}

// The HTTP status a server answered with, from lines such as "HTTP error 404 Not Found".
int httpStatus(const QStringList &log) {
    static const QRegularExpression status(QStringLiteral("HTTP error (\\d{3})"));
    // The first line with a status wins, even if a later one names another.
    for (const QString &line : log) {
        const QRegularExpressionMatch match = status.match(line);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    // Zero matches none of the status tests in failureReason(), so the search goes on to the other
    // phrases.
    return 0;
}

bool logSays(const QStringList &log, std::initializer_list<const char *> phrases) {
    for (const QString &line : log)
        for (const char *phrase : phrases)
            if (line.contains(QLatin1String(phrase), Qt::CaseInsensitive))
                return true;
    return false;
}
} // namespace

Shown describe(const Report &report) {
    switch (report.stage) {
    case Stage::Idle:
        return {State::Idle, QString()};
    case Stage::Stopped:
        return {State::Stopped, QCoreApplication::translate("MediaPlayer", "Stopped")};
    case Stage::Ended:
        return {State::Ended, QCoreApplication::translate("MediaPlayer", "Ended")};
    case Stage::Failed:
        return {State::Error,
                report.reason.isEmpty()
                    ? QCoreApplication::translate("MediaPlayer", "Cannot play this stream")
                    : report.reason};
    case Stage::Reconnecting:
        return {State::Reconnecting,
                report.reason.isEmpty()
                    ? QCoreApplication::translate("MediaPlayer", "Reconnecting…")
                    : QCoreApplication::translate("MediaPlayer", "Reconnecting… (%1)")
                          .arg(report.reason)};
    case Stage::Opening:
        if (report.paused)
            return {State::Paused, QCoreApplication::translate("MediaPlayer", "Paused")};
        return {State::Opening, QCoreApplication::translate("MediaPlayer", "Opening…")};
    // The only stage that leaves the switch; the tests below rank what a started stream shows.
    case Stage::Started:
        break;
    }
    // Pause outranks buffering, so a paused stream whose cache is filling still reads "Paused" and
    // can be resumed by play().
    if (report.paused)
        return {State::Paused,
                withTitle(QCoreApplication::translate("MediaPlayer", "Paused"), report.title)};
    if (report.pausedForCache)
        return {State::Buffering,
                withVariant(QCoreApplication::translate("MediaPlayer", "Buffering %1 %")
                                .arg(report.cachePercent),
                            report.variant)};
    // A note takes the place of the time behind live as well as of "Playing".
    if (!report.note.isEmpty())
        return {State::Playing, withVariant(withTitle(report.note, report.title), report.variant)};
    // Zero counts as behind and reads "0:00 behind live"; only a negative value, such as the
    // default -1, means there is nothing to tell.
    if (report.behindLive >= 0)
        return {State::Playing,
                withVariant(withTitle(QCoreApplication::translate("MediaPlayer", "%1 behind live")
                                          .arg(clockText(report.behindLive)),
                                      report.title),
                            report.variant)};
    return {
        State::Playing,
        withVariant(withTitle(QCoreApplication::translate("MediaPlayer", "Playing"), report.title),
                    report.variant)};
}

QString clockText(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 becomes 60 and reads "1:00", never
    // "0:60". Negative spans read "0:00".
    const qint64 whole = qint64(std::max(0.0, seconds) + 0.5);
    const qint64 hours = whole / 3600;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2")
            .arg(hours ? (whole / 60) % 60 : whole / 60, hours ? 2 : 1, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return hours ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}

QString failureReason(Failure failure, const QStringList &log, bool waitedLong) {
    // Comes first because it holds for every kind of failure, including those the switch below
    // answers without the log.
    if (logSays(log, {"exceeds specified max pixel count"}))
        return QCoreApplication::translate("MediaPlayer", "The picture is too large to show");
    // The engine's RTSP reader fails to connect as it fails to read a format.
    const std::initializer_list<const char *> unreachable{
        "Connection refused",     "Failed to resolve",   "No route to host",
        "Network is unreachable", "Host is unreachable", "Name or service"};
    // Must precede the switch, which would call an unreachable server "Not a playable stream".
    if (failure == Failure::UnknownFormat && logSays(log, unreachable))
        return QCoreApplication::translate("MediaPlayer", "Cannot connect to the server");
    switch (failure) {
    case Failure::UnknownFormat:
        return QCoreApplication::translate("MediaPlayer", "Not a playable stream");
    case Failure::NothingToPlay:
        return QCoreApplication::translate("MediaPlayer", "Nothing playable in this stream");
    case Failure::Unsupported:
        return QCoreApplication::translate("MediaPlayer", "Not an address the player can open");
    default:
        break;
    }
    // Kinds the switch leaves open are told from the log, the most specific evidence first: a
    // status, then a socket error, then a timeout, then bad data.
    const int status = httpStatus(log);
    if (status == 404 || status == 410)
        return QCoreApplication::translate("MediaPlayer", "Not found on the server");
    if (status == 401 || status == 403)
        return QCoreApplication::translate("MediaPlayer", "Access refused by the server");
    // A 503 is named in the text; a status below 400, such as 302, falls through to the tests
    // below.
    if (status >= 400)
        return QCoreApplication::translate("MediaPlayer", "The server refused the stream (HTTP %1)")
            .arg(status);
    if (logSays(log, unreachable))
        return QCoreApplication::translate("MediaPlayer", "Cannot connect to the server");
    if (waitedLong || logSays(log, {"timed out", "timeout", "Connection reset", "End of file"}))
        return QCoreApplication::translate("MediaPlayer", "The server stopped answering");
    if (logSays(log, {"Invalid data found", "Failed to recognize file format",
                      "unrecognized file format"}))
        return QCoreApplication::translate("MediaPlayer", "Not a playable stream");
    return QCoreApplication::translate("MediaPlayer", "Cannot open the stream");
}

bool mayBeRedirect(Failure failure, const QStringList &engineLog, bool waitedLong) {
    // Recognises an unexplained failure by comparing with the last message of failureReason(), so
    // the two texts must stay identical. A logged 404 gives another message and so false; a logged
    // 302 alone still gives true.
    return failure == Failure::LoadingFailed && !waitedLong &&
           failureReason(failure, engineLog) ==
               QCoreApplication::translate("MediaPlayer", "Cannot open the stream");
}

bool isRunning(State state) {
    return canPause(state) || state == State::Reconnecting;
}

bool canPause(State state) {
    // Reconnecting is left out, so togglePause() passes it to play(), which leaves the retry under
    // way.
    return state == State::Playing || state == State::Buffering || state == State::Opening;
}

bool holdsMedia(State state) {
    return isRunning(state) || state == State::Paused;
}

} // namespace player
