#include "browserrenderer.h"

#include "browser/rules/browserrules.h"
#include "common/networkaddress.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <csignal>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long the page in view may take to answer before its renderer counts as stuck.
constexpr auto AnswerLimit = 1s;
// How long an ended renderer may take to be reported gone before the load goes ahead anyway.
constexpr auto EndLimit = 2s;
constexpr auto MemoryCheckInterval = 250ms;

qint64 residentBytes(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readLine().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// An error status from the server counts as a failed load: what it sends is no page of ours.
// (The engine reports every status there, 200 included.)
bool loadFailed(const QWebEngineLoadingInfo &info) {
    constexpr int FirstErrorStatus = 400;
    return info.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
           (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
            info.errorCode() >= FirstErrorStatus);
}

} // namespace

BrowserRenderer::BrowserRenderer(QWebEnginePage *page, QObject *parent)
    : QObject(parent), m_page(page) {
    for (QTimer *timer : {&m_probeTimer, &m_endTimer, &m_reloadTimer})
        timer->setSingleShot(true);
    m_probeTimer.setInterval(AnswerLimit);
    m_endTimer.setInterval(EndLimit);
    m_memoryTimer.setInterval(MemoryCheckInterval);
    connect(&m_probeTimer, &QTimer::timeout, this, &BrowserRenderer::onProbeUnanswered);
    connect(&m_endTimer, &QTimer::timeout, this, [this] {
        m_loadOnRendererEnd = false;
        startLoad(m_target);
    });
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { startLoad(m_reloadUrl); });
    connect(&m_memoryTimer, &QTimer::timeout, this, &BrowserRenderer::checkMemory);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &BrowserRenderer::onLoadingChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &BrowserRenderer::onTerminated);
    // Watched all along: the engine does not always report a renderer's start.
    m_memoryTimer.start();
}

void BrowserRenderer::setRetryUntilLoaded(bool retry) {
    m_retryUntilLoaded = retry;
}

void BrowserRenderer::load(const QUrl &url) {
    m_reloadTimer.stop();
    m_target = url;
    m_replaced = m_page->url();
    m_awaitingTarget = true;
    m_failures = 0;
    m_crashes = 0;
    if (m_loadOnRendererEnd)
        return; // the renderer is on its way out; the load follows
    if (m_page->renderProcessPid() <= 0 || m_page->url().isEmpty()) {
        startLoad(url);
        return;
    }
    probeThenLoad();
}

void BrowserRenderer::startLoad(const QUrl &url) {
    m_reloadTimer.stop();
    m_page->load(url);
}

// The renderer of the page in view must take part in the next load, and a renderer stuck in a
// script never would: ask it something first, and load once it answers.
void BrowserRenderer::probeThenLoad() {
    const quint64 probe = ++m_probes;
    m_probeInFlight = probe;
    m_probeTimer.start();
    const QPointer<BrowserRenderer> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                          [self, probe](const QVariant &) {
                              if (self)
                                  self->onProbeAnswered(probe);
                          });
}

void BrowserRenderer::onProbeAnswered(quint64 probe) {
    if (probe != m_probeInFlight)
        return;
    m_probeInFlight = 0;
    m_probeTimer.stop();
    startLoad(m_target);
}

void BrowserRenderer::onProbeUnanswered() {
    m_probeInFlight = 0;
    m_loadOnRendererEnd = true;
    m_endTimer.start();
    endRenderer("does not answer");
}

void BrowserRenderer::endRenderer(const char *why) {
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 0)
        return;
    qWarning("WebBrowser: page renderer %lld %s; ending it", pid, why);
    ::kill(pid_t(pid), SIGKILL);
}

void BrowserRenderer::onLoadingChanged(const QWebEngineLoadingInfo &info) {
    const auto status = info.status();
    if (!m_awaitingTarget || status == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    // The page in view may still finish its own load while the next one waits for the
    // renderer's answer; that end says nothing of the next page.
    if (info.url() == m_replaced && info.url() != m_target)
        return;
    if (status == QWebEngineLoadingInfo::LoadStoppedStatus) {
        m_awaitingTarget = false;
        return;
    }
    if (!loadFailed(info)) {
        m_awaitingTarget = false;
        m_failures = 0;
        return;
    }
    if (!m_retryUntilLoaded) {
        m_awaitingTarget = false;
        return;
    }
    ++m_failures;
    const auto pause =
        browserrules::retryPause(m_failures, QRandomGenerator::global()->generateDouble());
    loadLater(m_target, pause);
}

void BrowserRenderer::onTerminated(QWebEnginePage::RenderProcessTerminationStatus status,
                                   int exitCode) {
    qWarning("WebBrowser: page renderer ended (status %d, exit code %d)", int(status), exitCode);
    if (m_loadOnRendererEnd) {
        m_loadOnRendererEnd = false;
        m_endTimer.stop();
        startLoad(m_target);
        return;
    }
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    // What was asked for comes back if it had not loaded yet (the renderer of the page it was
    // to replace may be the one that died), otherwise what was in view.
    const QUrl inView = m_page->url();
    const bool showInView = !m_awaitingTarget && netaddress::isNetworkScheme(inView);
    loadLater(showInView ? inView : m_target, browserrules::crashReloadPause(++m_crashes));
}

void BrowserRenderer::loadLater(const QUrl &url, std::chrono::milliseconds pause) {
    m_reloadUrl = url;
    m_reloadTimer.start(pause);
}

void BrowserRenderer::checkMemory() {
    const qint64 pid = m_page->renderProcessPid();
    constexpr qint64 limit = qint64(browserrules::RendererMemoryLimitMiB) << 20;
    if (pid > 0 && residentBytes(pid) > limit)
        endRenderer("went beyond its memory limit");
}
