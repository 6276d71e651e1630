#include "buttonfeedback.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {

bool changesTheLook(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

class DeferredRepaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !changesTheLook(event->type()) || !button->updatesEnabled())
            return false;
        // Updates come back on the next turn of the event loop, after the event and whatever
        // handler it ran; turning them on schedules the repaint of the button's new look.
        button->setUpdatesEnabled(false);
        QTimer::singleShot(0, button, [button = QPointer<QAbstractButton>(button)] {
            if (button)
                button->setUpdatesEnabled(true);
        });
        return false;
    }
};

} // namespace

void drawButtonsAfterTheirHandlers(QWidget *form) {
    auto *filter = new DeferredRepaint(form);
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>())
        button->installEventFilter(filter);
}
