#pragma once

#include <QMutex>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// Keeps the pages of one profile off this machine and the local network: a request to a
// loopback or private-network address is dropped before it leaves, unless it goes to the host
// and port the browser itself was sent to. Blocks drive-by requests to home routers and to
// services listening on this machine.
//
// Names other than "localhost" are not looked up here: a name that resolves into the private
// network passes (looking it up would hold the engine and could still be answered differently
// when the engine connects). One gap is the engine's own: it follows a redirect of a page's
// request (an image, a fetch) before it asks about the new address, so such a request goes out
// though its answer never reaches the page. Navigations are checked before they are followed.
class BrowserLane : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    // Installs itself on the profile; the profile must go before it.
    BrowserLane(QWebEngineProfile *profile, QObject *parent);

    // The page the browser was sent to; its host and port stay reachable.
    void setOwnPage(const QUrl &url);

    // Whether a page may send a request to `url`. The engine does not stop a navigation that a
    // redirect sends out of its lane, so navigations ask here too.
    bool allows(const QUrl &url) const;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QUrl ownPage() const;

    mutable QMutex m_mutex; // the engine may ask from a thread of its own
    QUrl m_ownPage;
};
