#include "formevents.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace {

class ShowBinding : public QObject {
public:
    ShowBinding(QWidget *form, QByteArray handler) : QObject(form), handler(std::move(handler)) {
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A show from the window system (restoring from minimised) is spontaneous; only
        // setVisible(true) on a hidden form sends the non-spontaneous one.
        if (event->type() == QEvent::Show && !event->spontaneous())
            QMetaObject::invokeMethod(watched, handler.constData(), Qt::DirectConnection);
        return false;
    }

private:
    QByteArray handler;
};

} // namespace

void bindFormEvents(QWidget *form) {
    const QByteArray onShow = form->property("onShow").toString().toLatin1();
    if (!onShow.isEmpty())
        new ShowBinding(form, onShow);
}
