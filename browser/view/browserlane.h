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
// This is the check by spelling, which catches literal addresses and "localhost" early and
// names them in the log. Names are not looked up here (a lookup here could be answered
// differently when the engine connects); the pages' gate (pagegate.h) decides every connection
// by the address it really goes to, redirects of a page's requests included.
class BrowserLane : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    // Installs itself on the profile; the profile must go before it.
    BrowserLane(QWebEngineProfile *profile, QObject *parent);
    ~BrowserLane() override;

    // The page the browser was sent to; its host and port stay reachable, here and at the gate.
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
