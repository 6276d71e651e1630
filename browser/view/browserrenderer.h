#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>

class QWebEngineLoadingInfo;

// Keeps one page's renderer fit to show the next page. A load asked for while the page in view
// is stuck in a script does not wait on it: the renderer is ended and the load goes ahead. A
// renderer that grows beyond its memory limit is ended. A renderer that ended abnormally is
// replaced by reloading the page after a pause. On request, an address that failed to load is
// tried again after growing pauses until it has loaded once.
class BrowserRenderer : public QObject {
    Q_OBJECT

public:
    BrowserRenderer(QWebEnginePage *page, QObject *parent);

    // Loads `url` in place of whatever the page shows or was about to load.
    void load(const QUrl &url);

    bool retryUntilLoaded() const { return m_retryUntilLoaded; }
    void setRetryUntilLoaded(bool retry);

private:
    void startLoad(const QUrl &url);
    void probeThenLoad();
    void onProbeAnswered(quint64 probe);
    void onProbeUnanswered();
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void loadLater(const QUrl &url, std::chrono::milliseconds pause);
    void checkMemory();
    void endRenderer(const char *why);

    QWebEnginePage *m_page;
    QUrl m_target;                 // the address last asked for
    QUrl m_replaced;               // the page in view when m_target was asked for
    QUrl m_reloadUrl;              // what m_reloadTimer loads
    bool m_awaitingTarget = false; // the page has not yet finished loading m_target
    bool m_retryUntilLoaded = false;
    int m_failures = 0;   // failed loads of m_target in a row
    int m_crashes = 0;    // abnormal renderer ends since m_target was asked for
    quint64 m_probes = 0; // serial of the last probe sent
    quint64 m_probeInFlight = 0;
    bool m_loadOnRendererEnd = false; // the renderer was ended to let m_target load
    QTimer m_probeTimer;
    QTimer m_endTimer;
    QTimer m_reloadTimer;
    QTimer m_memoryTimer;
};
