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
// On Wayland a window's update request is answered once no frame callback is pending for it:
// at once when none is, else when the pending one has arrived. The answer to the first request
// may still be due to a callback that arrived while the last picture was being drawn, with that
// picture's own callback pending: the answer to a second request is the one to go by.
class UpdateAnswers : public QObject {
public:
    explicit UpdateAnswers(QEventLoop &loop) : loop(loop) {}
    void ask(QWindow *window) {
        waiting.append(window);
        waiting.append(window);
        window->installEventFilter(this);
        window->requestUpdate();
    }
    bool allAnswered() const { return waiting.isEmpty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::UpdateRequest || !waiting.removeOne(watched))
            return false;
        if (waiting.contains(watched))
            static_cast<QWindow *>(watched)->requestUpdate();
        else
            watched->removeEventFilter(this);
        if (waiting.isEmpty())
            loop.quit();
        return true; // asked for here only: nothing is to be drawn for it
    }

private:
    QEventLoop &loop;
    QList<QObject *> waiting; // a window once for each answer still due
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
