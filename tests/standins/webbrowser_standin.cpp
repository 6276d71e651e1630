#include "webbrowser.h"

namespace standin {
void record(const QString &object, const QString &operation, const QString &argument = {});
}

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
