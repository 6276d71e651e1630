#include "webbrowser.h"

#include "browser/rules/browserrules.h"
#include "browser/view/browserlane.h"
#include "browser/view/browserpage.h"
#include "browser/view/browserrenderer.h"
#include "browser/view/pagefocus.h"
#include "browser/view/pagegate.h"
#include "common/networkaddress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// Chromium has no name for the window a link or a script asks for once it reaches us.
const QString UnnamedWindow = QStringLiteral("_blank");

// Frames nobody gave an address yet, or given their content inline, hold nothing from elsewhere.
bool isInlineContent(const QUrl &url, bool isMainFrame) {
    if (url.scheme() == QLatin1String("about"))
        return url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc");
    return !isMainFrame && url.scheme() == QLatin1String("data");
}

bool mayLoad(const QUrl &url, bool isMainFrame) {
    return netaddress::isNetworkScheme(url) || isInlineContent(url, isMainFrame);
}

QUrl parseAddress(const QString &text) {
    const std::optional<QUrl> url = netaddress::parse(text);
    if (!url)
        throw ControlError(
            ("Navigate: not an http or https address: \"" + text.trimmed() + "\"").toStdString());
    return *url;
}

// Chromium aborts the whole program when started as root with its sandbox on; refuse first.
bool sandboxSwitchedOff() {
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox") ||
           QCoreApplication::arguments().contains("--no-sandbox");
}

void checkEngineCanStart() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw ControlError("the web engine needs a QApplication");
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        throw ControlError("the web engine must be created on the GUI thread");
    if (geteuid() == 0 && !sandboxSwitchedOff())
        throw ControlError("the web engine refuses to run as root with its sandbox on "
                           "(set QTWEBENGINE_DISABLE_SANDBOX=1 to run it anyway)");
}

int flagsFor(QWebEnginePage::NavigationType type) {
    return type == QWebEnginePage::NavigationTypeRedirect ? WebBrowser::NavigateRedirect : 0;
}

// Runs once, on the turn of the event loop after the window it watches was first exposed, and
// so drawn. Goes with its owner.
class AfterFirstExpose : public QObject {
public:
    AfterFirstExpose(QWindow *window, QObject *owner, std::function<void()> run)
        : QObject(owner), run(std::move(run)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                run();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> run;
};

// How long after a click or a key press the navigation it starts may take to be announced.
constexpr qint64 PersonInputMs = 2000;

// Calls back on every click or key press a person makes in the widget or inside it. Those
// come from the window system; a page's script cannot make one.
class PersonInput : public QObject {
public:
    PersonInput(QWidget *watched, std::function<void()> onInput)
        : QObject(watched), watched(watched), onInput(std::move(onInput)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *target, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress &&
            type != QEvent::TouchEnd)
            return false;
        // The filter sees every object's events, some sent to objects being destroyed (a view
        // going hides and moves the focus): the target is only compared, never called.
        if (target == watched || watched->findChildren<QObject *>().contains(target))
            onInput();
        return false;
    }

private:
    QWidget *watched;
    std::function<void()> onInput;
};

// Runs on every show of the widget it watches.
class OnShow : public QObject {
public:
    OnShow(QWidget *widget, std::function<void()> run) : QObject(widget), run(std::move(run)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show)
            run();
        return false;
    }

private:
    std::function<void()> run;
};

} // namespace

struct WebBrowser::Impl {
    explicit Impl(WebBrowser *owner) : q(owner) { subFrame.setObjectName("subframe"); }

    void startEngine();
    void startWhenDrawn();

    bool allowNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void onNewWindowRequested(const QUrl &url, bool userInitiated);
    bool announce(QObject *frame, const QUrl &url, int flags, const QString &targetFrame,
                  bool byPerson);
    bool takePersonInput();
    void load(const QUrl &url);

    WebBrowser *q;
    QObject subFrame;
    QWebEngineProfile *profile = nullptr;
    BrowserLane *lane = nullptr;
    BrowserPage *page = nullptr;
    BrowserRenderer *renderer = nullptr;
    PageFocus *focus = nullptr;
    QWebEngineView *view = nullptr;
    QVBoxLayout *layout = nullptr;
    bool announcing = false;
    bool announcedByPerson = false;
    QElapsedTimer lastPersonInput; // valid while an input waits for its navigation
    bool waitingForWindow = false;
    bool retryUntilLoaded = false;
    std::optional<QUrl> pending; // asked for before the engine started
};

// Starting the web engine takes longer than drawing the whole window without it: a window
// about to be drawn for the first time is drawn first, and the engine starts right after.
// Otherwise, and whenever the browser is used before that, it starts at once.
void WebBrowser::Impl::startWhenDrawn() {
    if (view || waitingForWindow)
        return;
    QWidget *top = q->window();
    QWindow *window = top->windowHandle();
    if (!top->isVisible() || !window || window->isExposed())
        return startEngine();
    waitingForWindow = true;
    new AfterFirstExpose(window, q, [this] { startEngine(); });
}

void WebBrowser::Impl::startEngine() {
    if (view)
        return;
    pagegate::start();
    // No storage name: off the record, nothing is written to disk.
    profile = new QWebEngineProfile(q);
    BrowserPage::lockDown(profile);
    lane = new BrowserLane(profile, q);
    page = new BrowserPage(
        profile,
        [this](const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame) {
            return allowNavigation(url, type, isMainFrame);
        },
        q);
    renderer = new BrowserRenderer(page, q);
    renderer->setRetryUntilLoaded(retryUntilLoaded);
    view = new QWebEngineView(q);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(view);
    focus = new PageFocus(q, view);

    QObject::connect(page, &QWebEnginePage::newWindowRequested, q,
                     [this](QWebEngineNewWindowRequest &request) {
                         onNewWindowRequested(request.requestedUrl(), request.isUserInitiated());
                     });
    QObject::connect(page, &QWebEnginePage::loadFinished, q,
                     [this](bool ok) { emit q->DocumentComplete(q->LocationURL(), ok); });
    if (pending)
        load(*std::exchange(pending, std::nullopt));
}

// The URL goes out fully percent-encoded so that a handler can still tell an encoded "%23" in
// a query from the "#" that starts a fragment, and non-ASCII letters arrive as the engine will
// send them (percent-encoded bytes in the page's own encoding).
bool WebBrowser::Impl::announce(QObject *frame, const QUrl &url, int flags,
                                const QString &targetFrame, bool byPerson) {
    WordBool cancel = WordFalse;
    const QScopedValueRollback<bool> guard(announcing, true);
    const QScopedValueRollback<bool> person(announcedByPerson, byPerson);
    emit q->BeforeNavigate2(q, frame, QVariant(url.toString(QUrl::FullyEncoded)), QVariant(flags),
                            QVariant(targetFrame), QVariant(), QVariant(), cancel);
    return cancel != WordFalse;
}

bool WebBrowser::Impl::allowNavigation(const QUrl &url, QWebEnginePage::NavigationType type,
                                       bool isMainFrame) {
    QObject *frame = isMainFrame ? static_cast<QObject *>(q) : &subFrame;
    const bool byPerson = takePersonInput() || type == QWebEnginePage::NavigationTypeTyped;
    const bool cancelled = announce(frame, url, flagsFor(type), QString(), byPerson);
    return !cancelled && mayLoad(url, isMainFrame) && lane->allows(url);
}

// The views never become windows. Every request for one is announced, whoever made it, so that
// the handler can take the address; what it leaves goes to the desktop's own browser only when
// a person clicked for it, so a page's script alone never opens anything.
void WebBrowser::Impl::onNewWindowRequested(const QUrl &url, bool userInitiated) {
    const bool byPerson = takePersonInput() || userInitiated;
    const bool cancelled = announce(q, url, NavigateNewWindow, UnnamedWindow, byPerson);
    if (cancelled || !userInitiated || !netaddress::isNetworkScheme(url))
        return;
    // Leave the engine's callback before handing the address to another program.
    QTimer::singleShot(0, q, [url] { QDesktopServices::openUrl(url); });
}

// One input, one navigation: a script that navigates in a loop after a click gets the first.
bool WebBrowser::Impl::takePersonInput() {
    const bool fresh = lastPersonInput.isValid() && lastPersonInput.elapsed() < PersonInputMs;
    lastPersonInput.invalidate();
    return fresh;
}

void WebBrowser::Impl::load(const QUrl &url) {
    if (!view) {
        pending = url;
        return startWhenDrawn();
    }
    lane->setOwnPage(url);
    // A handler navigating from inside BeforeNavigate2 would start a load in the middle of the
    // engine deciding another one; start it once the engine is done.
    if (!announcing) {
        renderer->load(url);
        return;
    }
    QTimer::singleShot(0, renderer, [target = renderer, url] { target->load(url); });
}

WebBrowser::WebBrowser(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>(this)) {
    checkEngineCanStart();
    d->subFrame.setParent(this);
    d->layout = new QVBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    // A stop of its own in the window's Tab order, where the window definition puts it: the
    // view comes later, at the end of the order, and the focus goes on into it from here.
    setFocusPolicy(Qt::TabFocus);
    new OnShow(this, [impl = d.get()] { impl->startWhenDrawn(); });
    new PersonInput(this, [impl = d.get()] { impl->lastPersonInput.start(); });
}

// The engine wants the view and the page gone before their profile, and the profile before
// the interceptor it calls.
WebBrowser::~WebBrowser() {
    delete d->renderer;
    delete d->focus; // it watches every event, the view's own while it goes among them
    d->focus = nullptr;
    delete d->view;
    delete d->page;
    delete d->profile;
    delete d->lane;
    d->subFrame.setParent(nullptr);
}

void WebBrowser::focusInEvent(QFocusEvent *event) {
    if (d->focus)
        d->focus->enter(event->reason());
    QWidget::focusInEvent(event);
}

// The page passes the focus on past its last (or first) element through here, and Tab comes
// here while the view is not there yet.
bool WebBrowser::focusNextPrevChild(bool next) {
    return (d->focus && d->focus->leave(next)) || QWidget::focusNextPrevChild(next);
}

void WebBrowser::Navigate(const QString &url) {
    d->load(parseAddress(url));
}

void WebBrowser::prepareEngine() {
    // The pages' content reaches assistive technology (links by their names, to focus and
    // follow). The engine builds it only while assistive technology is in use.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            browserrules::engineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")) + ' ' +
                pagegate::prepare());
}

bool WebBrowser::retryUntilLoaded() const {
    return d->retryUntilLoaded;
}

void WebBrowser::setRetryUntilLoaded(bool retry) {
    d->retryUntilLoaded = retry;
    if (d->renderer)
        d->renderer->setRetryUntilLoaded(retry);
}

bool WebBrowser::askedByPerson() const {
    return d->announcing && d->announcedByPerson;
}

QString WebBrowser::LocationURL() const {
    if (!d->page)
        return d->pending ? d->pending->toString(QUrl::FullyEncoded) : QString();
    return d->page->url().toString(QUrl::FullyEncoded);
}
