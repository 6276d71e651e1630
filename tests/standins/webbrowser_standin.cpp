#include "standins.h"
#include "webbrowser.h"

struct WebBrowser::Impl {
    QString location;
};

WebBrowser::WebBrowser(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>()) {}
WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString &url) {
    standin::record(objectName(), "Navigate", url);
    d->location = url;
}

QString WebBrowser::LocationURL() const {
    return d->location;
}
