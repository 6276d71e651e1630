#include "framecallbacks.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>
#include <QWindow>

bool hidingRacesFrameCallbacks() {
    static const bool races = QGuiApplication::platformName().startsWith(u"wayland") &&
                              QLibraryInfo::version() < QVersionNumber(6, 4, 3);
    return races;
}

namespace {
// On Wayland a window's update request is answered only once its pending frame callback has
// arrived: an answered request with nothing drawn since means no callback is pending.
class UpdateAnswers : public QObject {
public:
    explicit UpdateAnswers(QEventLoop &loop) : loop(loop) {}
    void ask(QWindow *window) {
        waiting.append(window);
        window->installEventFilter(this);
        window->requestUpdate();
    }
    bool allAnswered() const { return waiting.isEmpty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::UpdateRequest || !waiting.removeOne(watched))
            return false;
        watched->removeEventFilter(this);
        if (waiting.isEmpty())
            loop.quit();
        return true; // asked for here only: nothing is to be drawn for it
    }

private:
    QEventLoop &loop;
    QList<QObject *> waiting;
};
} // namespace

void waitForFrameCallbacks(const QList<QWindow *> &windows) {
    constexpr int boundMs = 100; // a compositor that shows nothing of the window answers never
    QEventLoop loop;
    UpdateAnswers answers(loop);
    for (QWindow *window : windows)
        if (window && window->handle() && window->isVisible())
            answers.ask(window);
    if (answers.allAnswered())
        return;
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
