#pragma once

#include <QWebEnginePage>
#include <functional>

// The page behind the browser control. It is locked down because the engine is only fit for
// trusted content: it asks its owner before every navigation of the main frame and of the
// frames inside it, and it never opens anything of its own (windows, dialogs, file choosers,
// full screen, downloads, devices).
class BrowserPage : public QWebEnginePage {
    Q_OBJECT

public:
    // Decides one navigation; true lets it go on.
    using NavigationFilter =
        std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    BrowserPage(QWebEngineProfile *profile, NavigationFilter filter, QObject *parent);

    // Switches off everything a profile could store, fetch or run on its own.
    static void lockDown(QWebEngineProfile *profile);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;

private:
    void refuseRequests();

    NavigationFilter m_filter;
};
