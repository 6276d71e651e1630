/*
 * Sorts what reaches the terminal, turns signals into an ordinary window close and ends the
 * process. The functions share the file-level variables: quietTheEngines sets where sortMessage
 * writes and what it drops, and closeOnSignals creates the socket pair onSignal writes to.
 * quietTheEngines has to run before the engines start, since it works through the environment and
 * the stderr they inherit.
 */
#include "quietend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QWidget>
#include <QtGlobal>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int terminal = STDERR_FILENO; // where the program's own messages go
bool keepEngineMessages = false;
QtMessageHandler qtHandler = nullptr;
int signalPipe[2] = {-1, -1};

bool isTheEngines(const QMessageLogContext &context, const QString &message) {
    const QByteArray category(context.category ? context.category : "");
    return category.startsWith("qt.webengine") || category == "js" ||
           message.startsWith(QLatin1String("Sandboxing disabled by user"));
}

// The program's own lines bypass stderr, which may by now be the log file, and go straight to the
// kept terminal descriptor.
void sortMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith(QLatin1String("zerud:"))) {
        const QByteArray line = message.toLocal8Bit() + '\n';
        [[maybe_unused]] const ssize_t written = ::write(terminal, line.constData(), line.size());
        return;
    }
    if (isTheEngines(context, message) && !keepEngineMessages)
        return;
    qtHandler(type, context, message); // to stderr: the terminal, or the log file
}

// Adds to the user's switches instead of replacing them.
void appendFlag(const char *flag) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? flags : flags + ' ') + flag);
}

// A signal handler may call only async-signal-safe functions. write() is one, closing a window is
// not, so the byte hands the work to the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void quietTheEngines(const QString &logFile) {
    qtHandler = qInstallMessageHandler(sortMessage);
    if (logFile.isEmpty()) {
        appendFlag("--log-level=3"); // Chromium's own lines: fatal ones only
        if (!qEnvironmentVariableIsSet("PIPEWIRE_DEBUG"))
            qputenv("PIPEWIRE_DEBUG", "0");
        return;
    }
    const int log = ::open(QFile::encodeName(logFile).constData(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0)
        return; // the player says so in its own way: no log
    // Must come before dup2 replaces descriptor 2, or the way back to the terminal would be lost.
    terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal < 0) {
        terminal = STDERR_FILENO;
        ::close(log);
        return;
    }
    ::dup2(log, STDERR_FILENO); // the helper processes inherit it too
    ::close(log);
    keepEngineMessages = true;
}

void closeOnSignals(QWidget &window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        // Takes the byte out, as the notifier would otherwise fire again and again. If the window
        // declines to close, the program runs on and a later signal asks again.
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        if (window.close())
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts are resumed where possible instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void endNow(int status) {
    // _exit skips the flushing of stdio buffers as well as destructors and exit handlers.
    std::fflush(nullptr);
    ::_exit(status);
}
