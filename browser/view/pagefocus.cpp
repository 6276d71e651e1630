#include "pagefocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <utility>

namespace {

// The world of the program's own script: the page's scripts share the elements with it, not
// its variables or functions.
constexpr quint32 FocusWorld = QWebEngineScript::ApplicationWorld;

// After the last Tab: long enough for the engine to have moved the focus, and for a script
// that takes it back on blur or on a short timer to have done so.
constexpr int TabSettleMs = 150;

// Remembers, for the key presses the user made (a page cannot make trusted events), the
// elements one walk in one direction has visited. tabOutcome() says whether the last one
// brought the focus somewhere new.
const char *const WalkScript = R"(
(() => {
    let visited = new WeakSet(), from = null, backwards = false;
    addEventListener('keydown', e => {
        if (!e.isTrusted || e.key !== 'Tab')
            return;
        if (e.shiftKey !== backwards)
            visited = new WeakSet();
        backwards = e.shiftKey;
        from = document.activeElement;
        if (from)
            visited.add(from);
    }, true);
    addEventListener('focus', e => {
        if (e.isTrusted && e.target === window)
            visited = new WeakSet();
    }, true);
    globalThis.tabOutcome = () => {
        const at = document.activeElement;
        if (at && (at.tagName === 'IFRAME' || at.tagName === 'FRAME'))
            return 'moved'; // inside a frame, which has a document of its own
        if (!at || at === document.body || at === from || visited.has(at))
            return 'stuck';
        visited.add(at);
        return 'moved';
    };
})();
)";

// Drawn over the page's edges while the keyboard is in the page: a page with nothing to focus
// (a banner) shows no focus of its own.
class FocusFrame : public QWidget {
public:
    explicit FocusFrame(QWidget *over) : QWidget(over) {
        setObjectName(QStringLiteral("pageFocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        over->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), FrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(FrameWidth / 2, FrameWidth / 2, -FrameWidth / 2 - 1,
                                         -FrameWidth / 2 - 1));
    }

private:
    static constexpr int FrameWidth = 2;
};

bool takesTabFocus(const QWidget &w) {
    return (w.focusPolicy() & Qt::TabFocus) && w.isVisible() && w.isEnabled() && !w.focusProxy();
}

bool isPlainOrShifted(const QKeyEvent &key) {
    return !(key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

} // namespace

PageFocus::PageFocus(QWidget *browser, QWebEngineView *view)
    : QObject(browser), browser(browser), view(view) {
    QWebEngineScript walk;
    walk.setName(QStringLiteral("zerud-tab-walk"));
    walk.setSourceCode(QString::fromLatin1(WalkScript));
    walk.setInjectionPoint(QWebEngineScript::DocumentCreation);
    walk.setWorldId(FocusWorld);
    walk.setRunsOnSubFrames(false);
    view->page()->scripts().insert(walk);
    qApp->installEventFilter(this);
    frame = new FocusFrame(view);
    tabSettled.setSingleShot(true);
    tabSettled.setInterval(TabSettleMs);
    connect(&tabSettled, &QTimer::timeout, this, [this] { checkTab(tabForward); });
    placeInput();
}

// The view's input widget comes after the window set its order, and again after a renderer
// is replaced: it goes right after the browser, so that Tab from elsewhere never lands in the
// page other than through the browser's own place.
void PageFocus::placeInput() {
    if (QWidget *input = view ? view->focusProxy() : nullptr; input && input != placed) {
        QWidget::setTabOrder(browser, input);
        placed = input;
    }
}

PageFocus::~PageFocus() {
    qApp->removeEventFilter(this);
}

void PageFocus::enter(int reason) {
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        return;
    // Shift+Tab from the page's first element comes back here: on, out of the browser.
    if (std::exchange(backedOut, false) && reason == Qt::BacktabFocusReason) {
        leave(false);
        return;
    }
    // Focused for this reason, the engine puts the focus on the page's first (last) element.
    QWidget *input = view->focusProxy() ? view->focusProxy() : view.data();
    input->setFocus(Qt::FocusReason(reason));
    showFrame();
}

void PageFocus::showFrame() {
    if (!frame)
        return;
    frame->setGeometry(view->rect());
    frame->raise();
    frame->show();
}

bool PageFocus::leave(bool forward) {
    QWidget *w = browser;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == browser)
            return false;
        if (!browser->isAncestorOf(w) && w->window() == browser->window() && takesTabFocus(*w))
            break;
    }
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QWebEngineView *PageFocus::engineView() const {
    return qobject_cast<QWebEngineView *>(view.data());
}

bool PageFocus::pageHasFocus() const {
    const QWidget *focus = QApplication::focusWidget();
    return view && focus && (focus == view || view->isAncestorOf(focus));
}

// Keys reach the page through the view's input widget. Every object's keys pass here: the
// receiver is only compared, never called.
bool PageFocus::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ChildAdded && watched == view)
        QTimer::singleShot(0, this, &PageFocus::placeInput);
    if (!view || !frame || watched != view->focusProxy())
        return false;
    if (event->type() == QEvent::FocusOut) {
        backedOut = static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason;
        frame->hide();
    }
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            showFrame(); // Shift+Tab from the window's next control lands here directly
    }
    if (event->type() == QEvent::MouseButtonPress)
        frame->hide(); // the pointer is where the user looks
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    if (!isPlainOrShifted(key))
        return false;
    const bool backwards = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
    if (key.key() == Qt::Key_F6)
        return leave(!backwards);
    if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) {
        // Once the keys stop: a held Tab or fast typing is looked at after its last press.
        tabForward = !backwards;
        tabSettled.start();
    }
    return false;
}

void PageFocus::checkTab(bool forward) {
    if (!pageHasFocus())
        return; // the engine passed the focus on past the page's last element
    QWebEngineView *engine = engineView();
    if (!engine)
        return;
    engine->page()->runJavaScript(
        QStringLiteral("typeof tabOutcome === 'function' ? tabOutcome() : 'stuck'"), FocusWorld,
        [self = QPointer<PageFocus>(this), forward](const QVariant &outcome) {
            if (self && self->pageHasFocus() && outcome.toString() != QLatin1String("moved"))
                self->leave(forward);
        });
}
