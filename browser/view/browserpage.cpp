#include "browserpage.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace {

void lockDownSettings(QWebEngineSettings *settings) {
    using S = QWebEngineSettings;
    const S::WebAttribute off[] = {
        S::PluginsEnabled,
        S::JavascriptCanAccessClipboard,
        S::JavascriptCanPaste,
        S::LocalContentCanAccessFileUrls,
        S::LocalContentCanAccessRemoteUrls,
        S::FullScreenSupportEnabled,
        S::ScreenCaptureEnabled,
        S::AllowRunningInsecureContent,
        S::AllowGeolocationOnInsecureOrigins,
        S::AllowWindowActivationFromJavaScript,
        S::AutoLoadIconsForPage,
        S::TouchIconsEnabled,
        S::DnsPrefetchEnabled,
        S::PdfViewerEnabled,
        S::NavigateOnDropEnabled,
        S::WebGLEnabled,
        S::Accelerated2dCanvasEnabled,
        S::HyperlinkAuditingEnabled,
        S::SpatialNavigationEnabled,
    };
    for (const S::WebAttribute attribute : off)
        settings->setAttribute(attribute, false);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    // Off, the engine drops a window a script opens before anyone hears of it, film links
    // included. On, every request reaches the control, which opens no window of its own and
    // hands only a person's click to the desktop.
    settings->setAttribute(S::JavascriptCanOpenWindows, true);
    // Other schemes would be handed to the desktop, which opens programs of its own.
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile *profile, NavigationFilter filter, QObject *parent)
    : QWebEnginePage(profile, parent), m_filter(std::move(filter)) {
    refuseRequests();
}

void BrowserPage::lockDown(QWebEngineProfile *profile) {
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    lockDownSettings(profile->settings());
    // Not accepting a download request cancels it; say so explicitly all the same.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
}

// Every request a page can make of the user or of the machine is answered "no" at once, so
// that no dialog ever appears and no device is ever opened.
void BrowserPage::refuseRequests() {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this,
            [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    return m_filter(url, type, isMainFrame);
}

// No page of ours ever becomes a window: returning none makes the engine offer the request
// through newWindowRequested, which the control answers, and drop the new page otherwise.
QWebEnginePage *BrowserPage::createWindow(WebWindowType) {
    return nullptr;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) {
    return {};
}

void BrowserPage::javaScriptAlert(const QUrl &, const QString &) {}

bool BrowserPage::javaScriptConfirm(const QUrl &, const QString &) {
    return false;
}

bool BrowserPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) {
    return false;
}
