/*
 * Remembers the last address asked for instead of loading it; only Navigate is journalled and can
 * be made to fail.
 */
#include "browser/view/webbrowser.h"
#include "standins.h"

struct WebBrowser::Impl {
    QString location;
    bool retryUntilLoaded = false;
};

WebBrowser::WebBrowser(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>()) {
    setFocusPolicy(Qt::TabFocus); // a Tab stop, as the real browser
}

void WebBrowser::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
}

bool WebBrowser::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}
WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString &url) {
    // May throw, and LocationURL() then keeps the earlier address.
    standin::record(objectName(), "Navigate", url);
    d->location = url;
}

bool WebBrowser::askedByPerson() const {
    // One flag answers for every browser, so a test cannot set WB and WBL apart.
    return standin::navigationByPerson();
}

QString WebBrowser::LocationURL() const {
    return d->location;
}

bool WebBrowser::retryUntilLoaded() const {
    return d->retryUntilLoaded;
}

void WebBrowser::setRetryUntilLoaded(bool retry) {
    d->retryUntilLoaded = retry;
}
