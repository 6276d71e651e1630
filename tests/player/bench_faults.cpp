// What each fault of the fault table costs the real player: one line per fault with what the
// user sees in the end, the requests it made, the process's peak memory during the row and
// the time to the end state (after an outage: from the server's return). Asserts nothing.
//   bench_faults [row name filter]      (needs an X display)
#include "faulttable.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <clocale>
#include <cstdio>

namespace {
qint64 statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(field));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Writing 5 starts the peak over from what the process holds now (Linux 4.0 and later).
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString stateName(MediaPlayer::State state) {
    static const char *names[] = {"Idle",    "Opening", "Buffering", "Playing",     "Paused",
                                  "Stopped", "Ended",   "Error",     "Reconnecting"};
    return QString::fromLatin1(names[int(state)]);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    FaultServer faults;
    MediaPlayer player;
    player.resize(480, 320);
    player.show();
    if (!QTest::qWaitForWindowExposed(&player))
        return 1;

    std::printf("%-42s | %-13s | %-40s | %8s | %11s | %s\n", "fault", "state", "user sees",
                "requests", "peak RSS", "to end");
    for (const Fault &fault : faults.faults()) {
        if (!QString::fromLatin1(fault.name).contains(filter))
            continue;
        resetPeakMemory();
        const FaultResult result = faults.run(player, fault);
        if (!result.unplayable.isEmpty())
            std::printf("%-42s | not played: %s\n", fault.name, qPrintable(result.unplayable));
        const bool asExpected = result.state == fault.end && fault.saysAsExpected(result.text) &&
                                result.requests <= fault.requests;
        std::printf("%-42s | %-13s | %-40s | %3d (≤%2d) | %7lld MiB | %s%s\n", fault.name,
                    qPrintable(stateName(result.state)), qPrintable(result.text), result.requests,
                    fault.requests, statusKiB("VmHWM") / 1024,
                    result.msToEnd < 0
                        ? "never"
                        : qPrintable(QString::number(result.msToEnd / 1000.0, 'f', 1) + " s"),
                    asExpected ? "" : "   (not as the table expects)");
        std::fflush(stdout);
    }
    return 0;
}
