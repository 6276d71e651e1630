/*
 * Blocks requests that mayRequest refuses for the page the browser was sent to. setOwnPage hands
 * that page to this check and to the gate alike, and the destructor withdraws it from the gate.
 */
#include "browserlane.h"

#include "browser/rules/browserrules.h"
#include "browser/view/pagegate.h"

#include <QMutexLocker>
#include <QWebEngineProfile>

BrowserLane::BrowserLane(QWebEngineProfile *profile, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent) {
    profile->setUrlRequestInterceptor(this);
}

BrowserLane::~BrowserLane() {
    pagegate::forgetOwnPage(this);
}

void BrowserLane::setOwnPage(const QUrl &url) {
    const QMutexLocker lock(&m_mutex);
    m_ownPage = url;
    // Done under the lock, so that concurrent calls reach the gate in the order in which m_ownPage
    // changed.
    pagegate::setOwnPage(this, url);
}

QUrl BrowserLane::ownPage() const {
    const QMutexLocker lock(&m_mutex);
    return m_ownPage;
}

bool BrowserLane::allows(const QUrl &url) const {
    if (browserrules::mayRequest(url, ownPage()))
        return true;
    qInfo("WebBrowser: a page's request to %s was blocked (private network)",
          qPrintable(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    return false;
}

void BrowserLane::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (!allows(info.requestUrl()))
        info.block(true);
}
