// Benchmark, not a test: how much memory a page's renderer takes when the page allocates
// without end, and how often the renderer is replaced. Prints one line a second and a summary.
//   bench_pagememory script|dom [seconds]
// "script" fills the script heap, "dom" grows the document. Needs a display.
#include "browser/view/webbrowser.h"
#include "webtestserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Beyond this the benchmark ends the renderer itself, to spare the machine.
constexpr qint64 SafetyStopMiB = 3072;

// Every array stays reachable through hog, so the collector can free none of them. One tick adds
// 100 arrays of 100000 elements, and ticks are due every 10 ms.
const QByteArray ScriptHog =
    "<script>const hog = []; setInterval(() => { for (let i = 0; i < 100; ++i) "
    "hog.push(new Array(100000).fill(i)); }, 10);</script>";
const QByteArray DomHog =
    "<div id=d></div><script>const d = document.getElementById('d'); setInterval(() => { "
    "for (let i = 0; i < 2000; ++i) { const p = document.createElement('p'); "
    "p.textContent = 'x'.repeat(200) + i; d.appendChild(p); } }, 10);</script>";

// The second field of statm is the resident size in pages. The product is formed before the shift:
// 51200 pages of 4096 bytes are 209715200 bytes, and >> 20 makes that 200 MiB. A process that has
// already gone gives 0, which leaves the peak in main untouched.
qint64 residentMiB(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readLine().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE) >> 20;
}

qint64 ownPeakMiB() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    // The kernel reports this peak in kB, padded with blanks. simplified() reduces them to single
    // spaces so that field 1 is the number: 204800 kB >> 10 is 200 MiB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.simplified().split(' ').value(1).toLongLong() >> 10;
    return 0;
}

// Searches all descendants by class name, so no engine header has to be included here.
QObject *pageOf(WebBrowser &browser) {
    for (QObject *child : browser.findChildren<QObject *>())
        if (child->inherits("QWebEnginePage"))
            return child;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    // Chromium won't start its sandbox as root. The variable has to be set before the engine
    // starts, and a value already present wins.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt requires this attribute before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebBrowser::prepareEngine();
    QApplication app(argc, argv);
    const QString kind = argc > 1 ? argv[1] : "script";
    const int seconds = argc > 2 ? atoi(argv[2]) : 30;

    WebTestServer server;
    server.addPage("/hog.html",
                   "<!doctype html><title>hog</title>" + (kind == "dom" ? DomHog : ScriptHog));
    WebBrowser browser;
    browser.resize(400, 300);
    browser.show();
    browser.Navigate(server.url("/hog.html"));
    QObject *page = pageOf(browser);

    qint64 peak = 0;
    QSet<qint64> renderers;
    QElapsedTimer clock;
    clock.start();
    QTimer sample;
    int ticks = 0;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const qint64 pid = page->property("renderProcessPid").toLongLong();
        const qint64 rss = pid > 0 ? residentMiB(pid) : 0;
        // A set, so a renderer sampled many times counts once and each replacement adds one.
        if (pid > 0)
            renderers.insert(pid);
        peak = std::max(peak, rss);
        // rss is above 0 only when pid is, so kill() never receives pid 0, which would signal the
        // whole process group.
        if (rss > SafetyStopMiB)
            ::kill(pid_t(pid), SIGKILL);
        // Samples come every 100 ms to catch short peaks; every tenth one is printed, which makes
        // about one line a second.
        if (++ticks % 10 == 0)
            std::printf("t=%3llds renderer %lld rss %lld MiB\n", clock.elapsed() / 1000, pid, rss);
        if (clock.elapsed() >= seconds * 1000)
            app.quit();
    });
    sample.start(100);
    app.exec();
    std::printf("%s: renderer peak %lld MiB, %lld renderers in %d s, loads %lld, "
                "viewer process peak %lld MiB\n",
                qPrintable(kind), peak, qint64(renderers.size()), seconds,
                qint64(server.requests().size()), ownPeakMiB());
    std::fflush(stdout);
    return 0;
}
