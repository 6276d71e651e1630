#include "browser/view/webbrowser.h"
#include "standins.h"

struct WebBrowser::Impl {
    QString location;
    bool retryUntilLoaded = false;
};

WebBrowser::WebBrowser(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>()) {}
WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString &url) {
    standin::record(objectName(), "Navigate", url);
    d->location = url;
}

bool WebBrowser::askedByPerson() const {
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
