// The browser control on the real web engine, against a real HTTP server on 127.0.0.1. The
// tests reach the engine's objects only through QObject (class names, properties), since only
// the controls may include the engine's headers.
#include "browser/rules/browserrules.h"
#include "browser/view/webbrowser.h"
#include "catalogue/catalogue.h"
#include "webtestserver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <clocale>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int LoadTimeout = 30000;
// The longest the browser waits between two attempts at a banner, and a little more.
constexpr int LongestRetryPause = 4700;
// Long enough for a navigation that was let through to reach the server.
constexpr int SettleTime = 1500;

// Whatever a test clicks covers the top-left corner of the page.
const QPoint HitPoint(50, 50);

// The .hit style covers 300 by 200 pixels from the top-left corner, so a click at HitPoint always
// lands on the element that carries it. The charset only goes into the meta tag: the caller must
// pass a body already in that encoding.
QByteArray page(const QByteArray &title, const QByteArray &body,
                const QByteArray &charset = "utf-8") {
    return "<!doctype html><html><head><meta charset=" + charset + "><title>" + title +
           "</title><style>body{margin:0} .hit{display:block;position:absolute;left:0;top:0;"
           "width:300px;height:200px;border:0;padding:0;background:#0a0}</style></head><body>" +
           body + "</body></html>";
}

// The address is pasted in unescaped, so it must not contain a double quote.
QByteArray anchor(const QByteArray &href, const QByteArray &attributes = {}) {
    return "<a class=hit " + attributes + " href=\"" + href + "\">go</a>";
}

// A script that writes its outcome into the title, where the test reads it.
QByteArray reporting(const QByteArray &title, const QByteArray &script) {
    // The starting title means "no answer yet", so it has to differ from every outcome the script
    // can report.
    return page(title,
                "<script>function report(t) { document.title = t; }\n" + script + "</script>");
}

// The arguments of one BeforeNavigate2 call, plus what askedByPerson said during it. The two
// object pointers are kept for comparison and are good only while the browser lives.
struct Announcement {
    QObject *sender;
    QObject *frame;
    QString url;
    QVariant flags;
    QVariant target;
    QVariant postData;
    QVariant headers;
    bool byPerson;
};

// Records every BeforeNavigate2 and cancels the one for a chosen address.
class Announcements : public QObject {
public:
    explicit Announcements(WebBrowser &browser) {
        // The connection must be direct: cancel is a reference that the browser reads once the
        // signal returns, so the answer has to be written during the emit.
        connect(
            &browser, &WebBrowser::BeforeNavigate2, this,
            [this, &browser](QObject *sender, QObject *frame, const QVariant &url,
                             const QVariant &flags, const QVariant &target,
                             const QVariant &postData, const QVariant &headers, WordBool &cancel) {
                // askedByPerson is asked here, inside the signal, because its answer belongs to
                // the navigation being announced.
                list.append({sender, frame, url.toString(), flags, target, postData, headers,
                             browser.askedByPerson()});
                // Other addresses leave cancel untouched, so another handler's decision stands.
                // With cancelUrl empty the recorder only records.
                if (url.toString() == cancelUrl)
                    cancel = cancelValue;
            },
            Qt::DirectConnection);
    }

    // Returns the first match, or null. The pointer goes into the list and may dangle once another
    // announcement is appended, so copy the entry before running the event loop again.
    const Announcement *find(const QString &url) const {
        for (const Announcement &a : list)
            if (a.url == url)
                return &a;
        return nullptr;
    }

    QList<Announcement> list;
    QString cancelUrl;
    WordBool cancelValue = WordTrue;
};

// The lookup blocks. A failed one gives an empty list, which must be ruled out before constFirst;
// only the first address counts.
bool resolvesToLoopback(const QString &name) {
    const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
    return !addresses.isEmpty() && addresses.constFirst() == QHostAddress(QHostAddress::LocalHost);
}

// A name other than "localhost" that resolves to 127.0.0.1, as a DNS name someone points there
// would: the one the test command maps in a hosts file of the suite's own
// (ZERUD_TEST_LOOPBACK_NAME, see tests/suite-env.sh), or else one the machine's hosts file has.
class LoopbackName {
public:
    LoopbackName() {
        const QString given = qEnvironmentVariable("ZERUD_TEST_LOOPBACK_NAME");
        // The given name is taken only if it really resolves; otherwise the search goes on in the
        // hosts file.
        if (!given.isEmpty() && resolvesToLoopback(given)) {
            name = given;
            return;
        }
        QFile hosts("/etc/hosts");
        if (!hosts.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : hosts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2 || fields.first() != "127.0.0.1")
                continue;
            // Names beginning with localhost are no use here, since their spelling alone can mark
            // them as private. The tests need a name that only a lookup shows to be loopback.
            for (const QByteArray &field : fields.mid(1))
                if (!field.startsWith("localhost") && !field.startsWith('#') &&
                    resolvesToLoopback(QString::fromLatin1(field))) {
                    name = QString::fromLatin1(field);
                    return;
                }
        }
    }

    QString name; // empty when there is none
};

} // namespace

// Stands in for the desktop's browser and for any program a scheme could start.
class DesktopStandIn : public QObject {
    Q_OBJECT

public:
    // URL handlers are global to the program and are called by slot name, so open must remain a
    // slot taking a QUrl.
    DesktopStandIn() {
        for (const char *scheme : Schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Without this the desktop service would go on pointing at a destroyed object.
    ~DesktopStandIn() override {
        for (const char *scheme : Schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }

private:
    // The schemes that must not be opened are listed too: a slip then shows up in opened instead
    // of starting a real program.
    static constexpr const char *Schemes[] = {"http", "https", "file", "data", "zerudtest"};
};

// Qt Test runs the private slots as tests in the order declared here, apart from init, cleanup and
// the _data functions, which it calls around them. Helpers therefore belong in the plain private
// section, or they would be run as tests.
class TestWebBrowser : public QObject {
    Q_OBJECT

public:
    TestWebBrowser();

private slots:
    void init();
    void cleanup();

    void navigateLoadsThePageAndAnnouncesItOnce_data();
    void navigateLoadsThePageAndAnnouncesItOnce();
    void navigateRefusesBadAddresses_data();
    void navigateRefusesBadAddresses();
    void announcesEveryNavigationAndHonoursCancel_data();
    void announcesEveryNavigationAndHonoursCancel();
    void refusesWhatPagesAskFor_data();
    void refusesWhatPagesAskFor();
    void staysOnAddressesItMayNotLoad_data();
    void staysOnAddressesItMayNotLoad();
    void handlerMayNavigateInsteadOfTheLink();
    void refusesToStartAsRootWithSandboxOn();
    void showsNoContextMenu();
    void survivesBadServersAndRendererCrashes_data();
    void survivesBadServersAndRendererCrashes();
    void rendersPagesWithoutGpu();
    void pagesRunWithoutTheScriptCompiler();
    void newWindowsGoWhereTheyShould_data();
    void newWindowsGoWhereTheyShould();
    void pagesStayInTheirLane_data();
    void pagesStayInTheirLane();
    void refreshChainFetchesEachPageOnce_data();
    void refreshChainFetchesEachPageOnce();
    void peerConnectionsSendNoUdp_data();
    void peerConnectionsSendNoUdp();
    void recoversFromRendererTrouble_data();
    void recoversFromRendererTrouble();
    void retriesTheBannerUntilItLoads_data();
    void retriesTheBannerUntilItLoads();
    void tabLeavesThePage_data();
    void tabLeavesThePage();

private:
    void addPages();
    bool load(const QString &pathAndQuery);
    bool loadUrl(const QString &url);
    QObject *engineObject(const char *className) const;
    QString title() const;
    void clickPage();
    bool requestedInThisTest(const QString &target) const;

    // Members are destroyed from the last to the first, so the server outlives the browser that
    // talks to it.
    std::unique_ptr<WebTestServer> m_server;
    std::unique_ptr<LoopbackName> m_loopbackName;
    std::unique_ptr<WebBrowser> m_browser;
    std::unique_ptr<Announcements> m_announcements;
    std::unique_ptr<DesktopStandIn> m_desktop;
    // Length of the server's request list when the row began; entries from this index on belong to
    // the row.
    qsizetype m_requestsBefore = 0;
};

// The server is up before any data function names its pages: listing the rows (-datatags,
// which the test command deals out to shards) comes before initTestCase, if that runs at all.
TestWebBrowser::TestWebBrowser()
    : m_server(std::make_unique<WebTestServer>()),
      m_loopbackName(std::make_unique<LoopbackName>()) {
    addPages();
}

// Pages shared by several rows. Each fixture leads to an address with its own query, such as ?link
// or ?inner, so that one fixture's announcement or request cannot be taken for another's.
void TestWebBrowser::addPages() {
    WebTestServer &s = *m_server;
    s.addPage("/home.html", page("home", "<p>home</p>"));
    s.addPage("/target.html", page("target", "<p>target</p>"));
    s.addPage("/popup.html", page("popup", "<p>popup</p>"));
    s.addPage("/red.html", "<html><body style='margin:0;background:#ff0000'></body></html>");
    s.addPage("/link.html", page("link", anchor("/target.html?link")));
    // A form without a method sends GET, so the hidden field ends up in the address as ?q=form.
    s.addPage("/form.html", page("form", "<form action=/target.html><input type=hidden name=q "
                                         "value=form><button class=hit>send</button></form>"));
    // The delay lets the page finish loading first, so load() sees it complete before the script
    // leaves, and no click is involved.
    s.addPage("/script.html", page("script", "<script>setTimeout(() => { location.href = "
                                             "'/target.html?script'; }, 200);</script>"));
    s.addReply("/redirect", {"302 Found", "Location: /target.html?redirected\r\n", {}});
    s.addPage("/redirectlink.html", page("redirect", anchor("/redirect")));
    // The frame itself covers the corner and so does the link inside it, so one click on the view
    // reaches the link through the frame.
    s.addPage("/framed.html", page("framed", "<iframe class=hit src=/inner.html></iframe>"));
    s.addPage("/inner.html", page("inner", anchor("/target.html?inner")));
    s.addPage("/blank.html", page("blank", anchor("/popup.html?link", "target=_blank")));
    s.addPage("/named.html", page("named", anchor("/popup.html?named", "target=elsewhere")));
    s.addPage("/winopen.html",
              page("winopen", "<button class=hit onclick=\"window.open('/popup.html?open', "
                              "'w')\">open</button>"));
    s.addPage("/scriptopen.html",
              page("scriptopen", "<script>setTimeout(() => window.open('/popup.html?script'), "
                                 "200);</script>"));
    s.addPage("/scriptblank.html",
              page("scriptblank", anchor("/popup.html?scriptclick", "id=l target=_blank") +
                                      "<script>setTimeout(() => document.getElementById('l')"
                                      ".click(), 200);</script>"));
    // A query is encoded in the page's own charset. Here à is two bytes in UTF-8 and becomes
    // %C3%A0; the next page stores it as one byte through toLatin1, declares windows-1252 and must
    // give %E0.
    s.addPage("/enc.html", page("enc", anchor("?N=Città Aperta & Co#x")));
    s.addPage("/enc1252.html",
              page("enc1252",
                   QString("<a class=hit href='?N=Città Aperta & Co#x'>go</a>").toLatin1(),
                   "windows-1252"));
    // %23 has to stay encoded: decoded, it would start the fragment right after q=a.
    s.addPage("/hash.html", page("hash", anchor("?q=a%23b#frag")));
}

void TestWebBrowser::init() {
    m_browser = std::make_unique<WebBrowser>();
    m_browser->resize(400, 300);
    m_browser->show();
    // Clicks and screen grabs need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_browser.get()));
    // Connected before any test navigates, so the first announcement is caught too, and ahead of
    // handlers that tests add later.
    m_announcements = std::make_unique<Announcements>(*m_browser);
    m_desktop = std::make_unique<DesktopStandIn>();
    m_requestsBefore = m_server->requests().size();
}

void TestWebBrowser::cleanup() {
    m_desktop.reset();
    // The recorder's handler holds a reference to the browser, so it goes first.
    m_announcements.reset();
    m_browser.reset();
}

bool TestWebBrowser::load(const QString &pathAndQuery) {
    return loadUrl(m_server->url(pathAndQuery));
}

bool TestWebBrowser::loadUrl(const QString &url) {
    // The spy has to exist before Navigate, or an early completion would be missed.
    QSignalSpy completed(m_browser.get(), &WebBrowser::DocumentComplete);
    m_browser->Navigate(url);
    // Runs the event loop until a completion carries both this exact address and success. Failed
    // attempts and other pages do not count, and the address must be written as the browser
    // reports it: "a b" in a query would never match "a%20b".
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : completed)
                if (args.at(0).toString() == url && args.at(1).toBool())
                    return true;
            return false;
        },
        LoadTimeout);
}

// Searches all descendants by class name, subclasses included, which avoids the engine's headers.
// Returns null while the browser has not yet created its view.
QObject *TestWebBrowser::engineObject(const char *className) const {
    for (QObject *child : m_browser->findChildren<QObject *>())
        if (child->inherits(className))
            return child;
    return nullptr;
}

// Reads through the engine's page without a check, so call it only after a navigation has brought
// that object into being.
QString TestWebBrowser::title() const {
    return engineObject("QWebEnginePage")->property("title").toString();
}

// Matches path and query exactly as the server received them; a fragment is not sent, so it must
// not be in the target.
bool TestWebBrowser::requestedInThisTest(const QString &target) const {
    return m_server->requests().indexOf(target, m_requestsBefore) >= 0;
}

// A real click on the widget that takes the view's input.
void TestWebBrowser::clickPage() {
    auto *view = qobject_cast<QWidget *>(engineObject("QWebEngineView"));
    // The view passes its input to a proxy widget. A click sent to the view itself would not reach
    // the page when there is one.
    QWidget *input = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(input, Qt::LeftButton, {}, HitPoint);
}

// Pairs what is passed to Navigate with the one normal form that the signals and LocationURL must
// all report: lower-case scheme, blanks trimmed, a space in the query as %20.
void TestWebBrowser::navigateLoadsThePageAndAnnouncesItOnce_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString home = m_server->url("/home.html");
    QTest::newRow("as given") << home << home;
    QTest::newRow("upper-case scheme") << QString(home).replace("http://", "HTTP://") << home;
    QTest::newRow("spaces around") << "  " + home + "\n" << home;
    QTest::newRow("space in the query")
        << m_server->url("/home.html?a b") << m_server->url("/home.html?a%20b");
}

void TestWebBrowser::navigateLoadsThePageAndAnnouncesItOnce() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const qsizetype requestsBefore = m_server->requests().size();
    QSignalSpy completed(m_browser.get(), &WebBrowser::DocumentComplete);
    m_browser->Navigate(typed);
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, LoadTimeout);
    QCOMPARE(completed.at(0).at(0).toString(), expected);
    QVERIFY(completed.at(0).at(1).toBool());
    QCOMPARE(m_browser->LocationURL(), expected);
    QCOMPARE(title(), QString("home"));

    // Exactly one announcement, although the address was rewritten on the way: tidying must happen
    // before the signal, not cause a second one.
    QCOMPARE(m_announcements->list.size(), 1);
    const Announcement &a = m_announcements->list.at(0);
    // For the main frame, sender and frame are both the browser itself.
    QCOMPARE(a.sender, m_browser.get());
    QCOMPARE(a.frame, m_browser.get());
    QCOMPARE(a.url, expected);
    QCOMPARE(a.flags.toInt(), 0);
    QCOMPARE(a.target.toString(), QString());
    // Post data and headers must be null variants, not empty strings.
    QVERIFY(a.postData.isNull() && a.headers.isNull());
    // Nothing of the engine's own (icons and the like) reaches the server.
    QCOMPARE(m_server->requests().size(), requestsBefore + 1);
}

// The first five are no usable addresses (99999 is beyond the highest port, 65535); the others are
// well formed but of a scheme that Navigate does not accept.
void TestWebBrowser::navigateRefusesBadAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("no scheme") << "127.0.0.1/home.html";
    QTest::newRow("no host") << "http://";
    QTest::newRow("bad port") << "http://127.0.0.1:99999/";
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("script") << "javascript:alert(1)";
    QTest::newRow("data") << "data:text/html,<b>x</b>";
    QTest::newRow("about") << "about:blank";
}

void TestWebBrowser::navigateRefusesBadAddresses() {
    QFETCH(QString, address);
    // The refusal comes as an exception out of Navigate itself. The short wait afterwards shows
    // that nothing had been started in the background, and since the browser is new, LocationURL
    // is still empty.
    QVERIFY_THROWS_EXCEPTION(ControlError, m_browser->Navigate(address));
    QTest::qWait(200);
    QVERIFY(m_announcements->list.isEmpty());
    QCOMPARE(m_browser->LocationURL(), QString());
}

// Who starts the navigation: the program, a real mouse click, or with None the page's own timer.
enum class Action { Navigate, Click, None };
enum class Frame { Main, Sub };

void TestWebBrowser::announcesEveryNavigationAndHonoursCancel_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("expected"); // relative to the server
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<QString>("targetFrame");
    QTest::addColumn<int>("flags");
    // An int, so that a row can carry a true value other than WordTrue.
    QTest::addColumn<int>("cancel");

    struct Kind {
        const char *name;
        const char *fixture;
        Action action;
        const char *expected;
        Frame frame;
        const char *targetFrame;
        int flags;
    };
    const int newWindow = WebBrowser::NavigateNewWindow;
    // Link targets and window names such as elsewhere or w are not passed on: every new window is
    // announced as _blank. The redirect row judges the second leg, /target.html?redirected, which
    // carries the redirect flag, and not /redirect itself.
    const Kind kinds[] = {
        {"navigate", "/home.html", Action::Navigate, "/target.html?typed", Frame::Main, "", 0},
        {"link", "/link.html", Action::Click, "/target.html?link", Frame::Main, "", 0},
        {"form", "/form.html", Action::Click, "/target.html?q=form", Frame::Main, "", 0},
        {"script", "/script.html", Action::None, "/target.html?script", Frame::Main, "", 0},
        {"redirect", "/redirectlink.html", Action::Click, "/target.html?redirected", Frame::Main,
         "", WebBrowser::NavigateRedirect},
        {"link in a frame", "/framed.html", Action::Click, "/target.html?inner", Frame::Sub, "", 0},
        {"link to a new window", "/blank.html", Action::Click, "/popup.html?link", Frame::Main,
         "_blank", newWindow},
        {"link to a named window", "/named.html", Action::Click, "/popup.html?named", Frame::Main,
         "_blank", newWindow},
        {"window.open on a click", "/winopen.html", Action::Click, "/popup.html?open", Frame::Main,
         "_blank", newWindow},
        {"window.open by a script", "/scriptopen.html", Action::None, "/popup.html?script",
         Frame::Main, "_blank", newWindow},
        {"script click on a link to a new window", "/scriptblank.html", Action::None,
         "/popup.html?scriptclick", Frame::Main, "_blank", newWindow},
        {"non-ASCII query", "/enc.html", Action::Click,
         "/enc.html?N=Citt%C3%A0%20Aperta%20&%20Co#x", Frame::Main, "", 0},
        {"non-ASCII query, windows-1252 page", "/enc1252.html", Action::Click,
         "/enc1252.html?N=Citt%E0%20Aperta%20&%20Co#x", Frame::Main, "", 0},
        {"encoded hash in the query", "/hash.html", Action::Click, "/hash.html?q=a%23b#frag",
         Frame::Main, "", 0},
    };
    for (const Kind &k : kinds) {
        // Every kind runs twice, once let through and once cancelled: 14 kinds give 28 rows, and
        // the row below makes 29.
        for (const int cancel : {int(WordFalse), int(WordTrue)}) {
            const QString name = QString(k.name) + (cancel ? ", cancelled" : ", let through");
            QTest::newRow(qPrintable(name)) << k.fixture << k.action << k.expected << k.frame
                                            << k.targetFrame << k.flags << cancel;
        }
    }
    // Any nonzero value has to count as a cancel, not just WordTrue.
    QTest::newRow("link, cancelled with 1")
        << "/link.html" << Action::Click << "/target.html?link" << Frame::Main << "" << 0 << 1;
}

void TestWebBrowser::announcesEveryNavigationAndHonoursCancel() {
    QFETCH(QString, fixture);
    QFETCH(Action, action);
    QFETCH(QString, expected);
    QFETCH(Frame, frame);
    QFETCH(QString, targetFrame);
    QFETCH(int, flags);
    QFETCH(int, cancel);
    const QString expectedUrl = m_server->url(expected);
    // The announcement includes the fragment but the server never gets it: /hash.html?q=a%23b#frag
    // is requested as /hash.html?q=a%23b.
    const QString request = QUrl(expected).toString(QUrl::RemoveFragment | QUrl::FullyEncoded);
    const bool newWindowAsked = flags & WebBrowser::NavigateNewWindow;
    // Only a person's click sends a window the handler left alone to the desktop.
    const bool toDesktop = !cancel && newWindowAsked && action == Action::Click;
    // Set before the fixture is loaded, because a script fixture navigates by itself soon after.
    // The fixture's own address differs and passes.
    m_announcements->cancelUrl = expectedUrl;
    m_announcements->cancelValue = WordBool(cancel);

    QVERIFY(load(fixture));
    const QString fixtureUrl = m_browser->LocationURL();
    const QString fixtureTitle = title();
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    if (action == Action::Navigate)
        m_browser->Navigate(expectedUrl);
    else if (action == Action::Click)
        clickPage();

    QTRY_VERIFY_WITH_TIMEOUT(m_announcements->find(expectedUrl), LoadTimeout);
    // Copied, because further announcements may move the list's storage while the test waits.
    const Announcement a = *m_announcements->find(expectedUrl);
    QCOMPARE(a.sender, m_browser.get());
    if (frame == Frame::Main) {
        QCOMPARE(a.frame, m_browser.get());
    } else {
        // A sub-frame is announced as an object of its own, a child of the browser, so a handler
        // can tell it from the main page.
        QVERIFY(a.frame != m_browser.get());
        QCOMPARE(a.frame->parent(), m_browser.get());
    }
    QCOMPARE(a.flags.toInt(), flags);
    QCOMPARE(a.target.toString(), targetFrame);
    // A click's navigation is the person's; a script's own, and the redirect after, are not.
    QCOMPARE(a.byPerson, action != Action::None && !(flags & WebBrowser::NavigateRedirect));

    // In these three cases the main view has to stay on the fixture: the navigation was cancelled,
    // went to a new window, or happened inside a frame.
    if (cancel || newWindowAsked || frame == Frame::Sub) {
        // Wait first for the effect that should come, then for the settle time, so that a stray
        // extra one has time to show.
        if (toDesktop)
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop->opened, QList<QUrl>{QUrl(expectedUrl)},
                                      LoadTimeout);
        else if (!cancel && !newWindowAsked)
            QTRY_VERIFY_WITH_TIMEOUT(requestedInThisTest(request), LoadTimeout);
        QTest::qWait(SettleTime);
        QCOMPARE(requestedInThisTest(request), !cancel && frame == Frame::Sub);
        QCOMPARE(m_browser->LocationURL(), fixtureUrl);
        QCOMPARE(title(), fixtureTitle);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(requestedInThisTest(request), LoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_browser->LocationURL(), expectedUrl, LoadTimeout);
    }
    if (!toDesktop)
        QVERIFY(m_desktop->opened.isEmpty());
    // No window of the program's own may have opened, whichever way the row went.
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

void TestWebBrowser::refusesWhatPagesAskFor_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("expectedTitle");

    QTest::newRow("notifications")
        << reporting("asking", "Notification.requestPermission().then(p => report(p));") << false
        << "denied";
    // Code 1 is the geolocation API's "permission denied". Another code would mean that the
    // request got past the permission and failed later.
    QTest::newRow("location") << reporting("asking", R"js(navigator.geolocation.getCurrentPosition(
            () => report('granted'), e => report('refused ' + e.code));)js")
                              << false << "refused 1";
    QTest::newRow("camera and microphone")
        << reporting("asking", R"js(navigator.mediaDevices.getUserMedia({audio: true, video: true})
            .then(() => report('granted'), e => report('refused')).catch(() => report('refused'));)js")
        << false << "refused";
    QTest::newRow("file read by fetch") << reporting("asking", R"js(fetch('file:///etc/hostname')
            .then(() => report('read'), () => report('refused'));)js")
                                        << false << "refused";
    // There are three ways to end: readable text in the frame reports read, an empty or
    // inaccessible document reports refused, and if the frame never loads the timer reports
    // refused after a second.
    QTest::newRow("file read through a frame") << reporting("asking", R"js(
            const frame = document.createElement('iframe');
            frame.src = 'file:///etc/hostname';
            frame.onload = () => { try { report(frame.contentDocument.body.innerText
                ? 'read' : 'refused'); } catch (e) { report('refused'); } };
            document.body.appendChild(frame);
            setTimeout(() => { if (document.title == 'asking') report('refused'); }, 1000);)js")
                                               << false << "refused";
    // Browsers grant full screen only upon a person's gesture, so without the click a refusal
    // would prove nothing.
    QTest::newRow("full screen on a click")
        << page("asking", "<button class=hit onclick=\"document.documentElement"
                          ".requestFullscreen().then(() => document.title = 'granted', "
                          "() => document.title = 'refused')\">x</button>")
        << true << "refused";
}

// Every one of these would show a dialog, open a device or read the disk if let through.
void TestWebBrowser::refusesWhatPagesAskFor() {
    QFETCH(QByteArray, html);
    QFETCH(bool, click);
    QFETCH(QString, expectedTitle);
    m_server->addPage("/asking.html", html);
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();

    QVERIFY(load("/asking.html"));
    if (click)
        clickPage();
    QTRY_COMPARE_WITH_TIMEOUT(title(), expectedTitle, LoadTimeout);
    // A prompt could appear after the script has its answer, so the windows are counted only after
    // a pause.
    QTest::qWait(SettleTime);
    QVERIFY(m_desktop->opened.isEmpty());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

void TestWebBrowser::staysOnAddressesItMayNotLoad_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("click");
    // Three addresses, each tried by script and by click. The data page has a title of its own, so
    // loading it would show at once.
    for (const char *address : {"file:///etc/hostname", "zerudtest://somewhere/x",
                                "data:text/html,<title>data</title>"}) {
        QTest::newRow(qPrintable(QString("script to ") + address)) << QByteArray(address) << false;
        QTest::newRow(qPrintable(QString("click to ") + address)) << QByteArray(address) << true;
    }
}

// Neither the view nor the desktop opens these; the page stays as it was.
void TestWebBrowser::staysOnAddressesItMayNotLoad() {
    QFETCH(QByteArray, address);
    QFETCH(bool, click);
    // The script waits for the load event and 100 ms more, so that load() sees the page complete
    // before it tries to leave.
    const QByteArray leave = click ? anchor(address)
                                   : "<script>onload = () => setTimeout(() => location.href = '" +
                                         address + "', 100);</script>";
    // A document's timers die with it. The title can turn to stayed after two seconds only if this
    // very document is still in place.
    m_server->addPage("/leaving.html",
                      page("leaving", leave + "<script>setTimeout(() => document.title = "
                                              "'stayed', 2000);</script>"));

    QVERIFY(load("/leaving.html"));
    const QString url = m_browser->LocationURL();
    if (click)
        clickPage();
    QTRY_COMPARE_WITH_TIMEOUT(title(), QString("stayed"), LoadTimeout);
    QCOMPARE(m_browser->LocationURL(), url);
    QVERIFY(m_desktop->opened.isEmpty());
}

// What the window does with some links: keep the view where it is and load another page.
void TestWebBrowser::handlerMayNavigateInsteadOfTheLink() {
    const QString clicked = m_server->url("/target.html?link");
    const QString instead = m_server->url("/home.html?instead");
    connect(
        m_browser.get(), &WebBrowser::BeforeNavigate2, this,
        [&](QObject *, QObject *, const QVariant &url, const QVariant &, const QVariant &,
            const QVariant &, const QVariant &, WordBool &cancel) {
            // Navigate announces its own address through the same signal, so the handler is
            // entered again. Without this test it would cancel the replacement too and call itself
            // without end.
            if (url.toString() != clicked)
                return;
            cancel = WordTrue;
            m_browser->Navigate(instead);
        },
        Qt::DirectConnection);
    // The link's announcement is cancelled inside the handler while another load is begun there.
    // The view must end on the second address, and the first must not be requested.
    QVERIFY(load("/link.html"));
    clickPage();
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->LocationURL(), instead, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(title(), QString("home"), LoadTimeout);
    QVERIFY(!requestedInThisTest("/target.html?link"));
}

// Chromium would end the whole program instead; the window gets an error it can report.
void TestWebBrowser::refusesToStartAsRootWithSandboxOn() {
    if (geteuid() != 0)
        QSKIP("only root is refused");
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // main sets this variable for root so that the other tests can run; it is taken away here and
    // put back afterwards. The browser made in init was accepted with it set, so the check has to
    // happen at each construction, not once per program.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QVERIFY_THROWS_EXCEPTION(ControlError, WebBrowser());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

// The engine's own menu offers new windows and the inspector.
void TestWebBrowser::showsNoContextMenu() {
    QVERIFY(load("/link.html"));
    auto *view = qobject_cast<QWidget *>(engineObject("QWebEngineView"));
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, HitPoint);
    QTest::qWait(SettleTime);
    // An open menu would be the application's active popup.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

enum class Trouble { RefusedConnection, NeverAnswers, NotFound, RendererKilled };

void TestWebBrowser::survivesBadServersAndRendererCrashes_data() {
    QTest::addColumn<Trouble>("trouble");
    QTest::newRow("refused connection") << Trouble::RefusedConnection;
    QTest::newRow("server never answers") << Trouble::NeverAnswers;
    QTest::newRow("page not found") << Trouble::NotFound;
    QTest::newRow("renderer killed") << Trouble::RendererKilled;
}

void TestWebBrowser::survivesBadServersAndRendererCrashes() {
    QFETCH(Trouble, trouble);
    QSignalSpy completed(m_browser.get(), &WebBrowser::DocumentComplete);
    // A server that takes the connection and sends no answer.
    WebTestServer silent(true);
    // Listening and then closing yields a port on which nothing listens, so the connection is
    // refused at once instead of timing out.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString closedUrl = QString("http://127.0.0.1:%1/x.html").arg(closed.serverPort());
    closed.close();

    switch (trouble) {
    case Trouble::RefusedConnection:
        m_browser->Navigate(closedUrl);
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), LoadTimeout);
        QCOMPARE(completed.at(0).at(1).toBool(), false);
        break;
    case Trouble::NeverAnswers:
        m_browser->Navigate(silent.url("/x.html"));
        // The load is left hanging on purpose: the load after the switch has to push it aside.
        QTest::qWait(SettleTime);
        break;
    case Trouble::NotFound:
        m_browser->Navigate(m_server->url("/missing.html"));
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), LoadTimeout);
        // An error status still brings a document, here the server's own page titled missing, and
        // the view shows it.
        QCOMPARE(title(), QString("missing"));
        break;
    case Trouble::RendererKilled: {
        QVERIFY(load("/home.html"));
        QObject *page = engineObject("QWebEnginePage");
        const qint64 pid = page->property("renderProcessPid").toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // The id changes once the engine has noticed the death; it may be 0 for a while, which
        // also satisfies this.
        QTRY_VERIFY_WITH_TIMEOUT(page->property("renderProcessPid").toLongLong() != pid,
                                 LoadTimeout);
        break;
    }
    }
    // The common proof for all four troubles: the same browser still loads a page.
    QVERIFY(load("/target.html"));
    QCOMPARE(title(), QString("target"));
}

// Under Xvfb without a GPU the engine still has to put the page on the screen.
void TestWebBrowser::rendersPagesWithoutGpu() {
    QVERIFY(load("/red.html"));
    const QPoint centre = m_browser->mapToGlobal(m_browser->rect().center());
    // Reads one pixel from the screen, not from the widget, so the picture must have come all the
    // way. Polling is needed because painting follows the end of the load. The body's colour fills
    // the whole view, so the centre will do.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_browser->screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage().pixelColor(0, 0),
        QColor(Qt::red), LoadTimeout);
}

// The script engine runs without its compiler, which takes WebAssembly away, and keeps the
// program's cap on a page's heap besides.
void TestWebBrowser::pagesRunWithoutTheScriptCompiler() {
    // typeof gives "undefined" for a missing name instead of throwing, so the script always gets
    // as far as writing both answers, separated by a space.
    m_server->addPage("/engine.html",
                      page("probe", "<script>document.title = typeof WebAssembly + ' ' + "
                                    "Math.round(performance.memory.jsHeapSizeLimit / 1048576);"
                                    "</script>"));
    QVERIFY(load("/engine.html"));
    QTRY_VERIFY_WITH_TIMEOUT(title() != QLatin1String("probe"), LoadTimeout);
    qInfo("the page sees: %s", qPrintable(title()));
    QCOMPARE(title().section(' ', 0, 0), QStringLiteral("undefined"));
    // The switch limits only the old part of the heap while the page is told a total, so 64 MiB
    // are allowed on top.
    QVERIFY2(title().section(' ', 1).toInt() <= browserrules::ScriptHeapLimitMiB + 64,
             qPrintable(title()));
}

// Who asks for the window. The difference matters because only a click by a person may send an
// ordinary page to the desktop.
enum class Opener { Script, ScriptClick, UserClick, UserClickOpeningTwo };

QByteArray openingPage(Opener opener, const QByteArray &href) {
    // The 200 ms let the page finish loading, and show that the request comes from a timer and not
    // from a gesture.
    const QByteArray soon = "<script>setTimeout(() => ";
    switch (opener) {
    case Opener::Script:
        return page("opening", soon + "window.open('" + href + "'), 200);</script>");
    case Opener::ScriptClick:
        return page("opening", anchor(href, "id=l target=_blank") + soon +
                                   "document.getElementById('l').click(), 200);</script>");
    case Opener::UserClick:
        return page("opening", anchor(href, "target=_blank"));
    case Opener::UserClickOpeningTwo:
        // The second address ends in &again, so the two are distinct and cannot be merged merely
        // for being equal.
        return page("opening", "<button class=hit onclick=\"window.open('" + href +
                                   "'); window.open('" + href + "&again')\">open</button>");
    }
    return {};
}

void TestWebBrowser::newWindowsGoWhereTheyShould_data() {
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<bool>("film");
    QTest::addColumn<int>("handedOver"); // film links the window's handler took
    QTest::addColumn<int>("desktopOpens");
    QTest::newRow("film by window.open") << Opener::Script << true << 1 << 0;
    QTest::newRow("film by a script click on a link to a new window")
        << Opener::ScriptClick << true << 1 << 0;
    QTest::newRow("film by a click on a link to a new window")
        << Opener::UserClick << true << 1 << 0;
    QTest::newRow("other page by window.open") << Opener::Script << false << 0 << 0;
    QTest::newRow("other page by a script click on a link to a new window")
        << Opener::ScriptClick << false << 0 << 0;
    QTest::newRow("other page by a click on a link to a new window")
        << Opener::UserClick << false << 0 << 1;
    // One click is worth one window on the desktop, however many the page tries to open with it.
    QTest::newRow("two other pages opened on one click")
        << Opener::UserClickOpeningTwo << false << 0 << 1;
}

// A handler that takes film links as the window does: whoever asked for the window, a film
// link plays; nothing else a script opens goes anywhere; a person's click on another page goes
// to the desktop's browser, once.
void TestWebBrowser::newWindowsGoWhereTheyShould() {
    QFETCH(Opener, opener);
    QFETCH(bool, film);
    QFETCH(int, handedOver);
    QFETCH(int, desktopOpens);
    const QByteArray href = film ? "/DeroruroTVonDemand/vedo.asp?N=Roma" : "/popup.html?other";
    m_server->addPage("/opening.html", openingPage(opener, href));
    QStringList films;
    // Serves as the connection's context: it is destroyed when the function returns, which ends
    // the connection before the captured locals disappear.
    QObject handler;
    connect(
        m_browser.get(), &WebBrowser::BeforeNavigate2, &handler,
        [&](QObject *, QObject *, const QVariant &url, const QVariant &, const QVariant &,
            const QVariant &, const QVariant &, WordBool &cancel) {
            if (!catalogue::isFilmLink(url.toString()))
                return;
            films.append(url.toString());
            cancel = WordTrue;
        },
        Qt::DirectConnection);
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();

    QVERIFY(load("/opening.html"));
    const QString opening = m_browser->LocationURL();
    if (opener == Opener::UserClick || opener == Opener::UserClickOpeningTwo)
        clickPage();
    QTRY_VERIFY_WITH_TIMEOUT(m_announcements->find(m_server->url(href)), LoadTimeout);
    // The recorder from init notes the address even when the handler below it cancels, so this
    // holds for films and other pages alike.
    QCOMPARE(m_announcements->find(m_server->url(href))->flags.toInt(),
             int(WebBrowser::NavigateNewWindow));
    QTest::qWait(SettleTime);
    QCOMPARE(films.size(), handedOver);
    QCOMPARE(m_desktop->opened.size(), desktopOpens);
    // Whatever becomes of the link, this browser must not fetch it: a film goes to the handler,
    // another page to the desktop or nowhere.
    QVERIFY(!requestedInThisTest(href));
    QCOMPARE(m_browser->LocationURL(), opening);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

enum class Reach { Fetch, Image, Frame, Navigation, Redirect, RedirectedFetch, WebSocket };
enum class Where { OtherPort, LocalhostName, Ipv6Loopback, OwnHost, LoopbackName, OwnHostByName };

void TestWebBrowser::pagesStayInTheirLane_data() {
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<Where>("where");
    QTest::addColumn<bool>("reached");
    const std::pair<const char *, Reach> reaches[] = {
        {"fetch", Reach::Fetch},         {"image", Reach::Image},
        {"frame", Reach::Frame},         {"navigation", Reach::Navigation},
        {"redirect", Reach::Redirect},   {"redirected fetch", Reach::RedirectedFetch},
        {"web socket", Reach::WebSocket}};
    // Seven ways to three places make 21 rows; the four below add special spellings.
    for (const auto &[name, reach] : reaches) {
        QTest::addRow("%s to another port on loopback", name) << reach << Where::OtherPort << false;
        QTest::addRow("%s to a name that resolves to loopback", name)
            << reach << Where::LoopbackName << false;
        QTest::addRow("%s to its own host", name) << reach << Where::OwnHost << true;
    }
    // The same server at the same port, yet refused: the host's name differs from the page's.
    QTest::newRow("fetch from its own port named localhost")
        << Reach::Fetch << Where::LocalhostName << false;
    QTest::newRow("fetch to IPv6 loopback") << Reach::Fetch << Where::Ipv6Loopback << false;
    QTest::newRow("fetch to its own host, a name that resolves to loopback")
        << Reach::Fetch << Where::OwnHostByName << true;
    QTest::newRow("web socket to its own host, a name that resolves to loopback")
        << Reach::WebSocket << Where::OwnHostByName << true;
}

// Builds a page that makes one attempt at the target. Images and frames start while the page is
// parsed; the others wait 100 ms, so that the page has completed before it tries to leave. Both
// redirect kinds ask for /out on the page's own host, which is allowed, so the refusal has to
// happen at the second hop. A web socket opens with an HTTP request, and that is what the server's
// list shows.
QByteArray reachingPage(Reach reach, const QByteArray &target) {
    const QByteArray soon = "<script>setTimeout(() => ";
    switch (reach) {
    case Reach::Fetch:
        return page("reaching", soon + "fetch('" + target + "').catch(() => 0), 100);</script>");
    case Reach::Image:
        return page("reaching", "<img src='" + target + "'>");
    case Reach::Frame:
        return page("reaching", "<iframe src='" + target + "'></iframe>");
    case Reach::Navigation:
        return page("reaching", soon + "location.href = '" + target + "', 100);</script>");
    case Reach::Redirect:
        return page("reaching", soon + "location.href = '/out', 100);</script>");
    case Reach::RedirectedFetch:
        return page("reaching", soon + "fetch('/out').catch(() => 0), 100);</script>");
    case Reach::WebSocket:
        return page("reaching", soon + "new WebSocket('" +
                                    QByteArray(target).replace("http://", "ws://") +
                                    "'), 100);</script>");
    }
    return {};
}

// A page from the web host may not reach services on this machine or the local network,
// however their address is spelt or whatever name leads there; its own host stays reachable.
void TestWebBrowser::pagesStayInTheirLane() {
    QFETCH(Reach, reach);
    QFETCH(Where, where);
    QFETCH(bool, reached);
    std::unique_ptr<WebTestServer> service;
    QString target;
    QString pageUrl = m_server->url("/reaching.html");
    // The row's name goes into the path, so a late request from another row cannot be counted
    // here.
    const QString path = "/service.html?" + QString(QTest::currentDataTag()).replace(' ', '-');
    const QString loopbackName = m_loopbackName->name;
    if ((where == Where::LoopbackName || where == Where::OwnHostByName) && loopbackName.isEmpty())
        QSKIP("no name but localhost resolves to 127.0.0.1 here");
    switch (where) {
    case Where::OtherPort:
        service = std::make_unique<WebTestServer>();
        target = service->url(path);
        break;
    case Where::LocalhostName:
        target = QString("http://localhost:%1%2").arg(m_server->port()).arg(path);
        break;
    case Where::Ipv6Loopback:
        // The server throws when it cannot listen, which on a machine without IPv6 is grounds for
        // skipping, not failing.
        try {
            service = std::make_unique<WebTestServer>(false, QHostAddress::LocalHostIPv6);
        } catch (const std::exception &) {
            QSKIP("no IPv6 loopback here");
        }
        target = service->url(path);
        break;
    case Where::OwnHost:
        target = m_server->url(path);
        break;
    case Where::LoopbackName:
        service = std::make_unique<WebTestServer>();
        target = QString("http://%1:%2%3").arg(loopbackName).arg(service->port()).arg(path);
        break;
    case Where::OwnHostByName:
        pageUrl = QString("http://%1:%2/reaching.html").arg(loopbackName).arg(m_server->port());
        target = QString("http://%1:%2%3").arg(loopbackName).arg(m_server->port()).arg(path);
        break;
    }
    // The list to watch is that of the extra service if there is one, otherwise the page's own
    // server.
    const WebTestServer &server = service ? *service : *m_server;
    const qsizetype before = server.requests().size();
    const auto requested = [&] { return server.requests().indexOf(path, before) >= 0; };
    // Registered before the load, since the page may follow /out 100 ms after it arrives.
    m_server->addReply("/out", {"302 Found", "Location: " + target.toUtf8() + "\r\n", {}});
    m_server->addPage("/reaching.html", reachingPage(reach, target.toUtf8()));

    QVERIFY(loadUrl(pageUrl));
    if (reached) {
        QTRY_VERIFY_WITH_TIMEOUT(requested(), LoadTimeout);
    } else {
        // A refusal leaves no mark on the server, so the test can only give the attempt time to
        // arrive and then look.
        QTest::qWait(SettleTime);
        QVERIFY(!requested());
    }
}

void TestWebBrowser::refreshChainFetchesEachPageOnce_data() {
    QTest::addColumn<QByteArray>("refresh"); // how a page sends the browser to "%1"
    QTest::addColumn<bool>("retry");         // retryUntilLoaded, as the banner has it
    // Three of these are markup for the body and the last is a response header; the test tells
    // them apart by the leading <.
    const std::pair<const char *, QByteArray> ways[] = {
        {"meta refresh", "<meta http-equiv=refresh content='0;url=%1'>"},
        {"script", "<script>location.href='%1'</script>"},
        {"script replace", "<script>location.replace('%1')</script>"},
        {"Refresh header", "Refresh: 0; url=%1\r\n"},
    };
    for (const auto &[name, refresh] : ways) {
        QTest::addRow("%s", name) << refresh << false;
        QTest::addRow("%s, retrying until loaded", name) << refresh << true;
    }
}

// A chain of pages that send the browser on to the next: each page is asked for once, and the
// first is not tried again because the next one took its place before it finished.
void TestWebBrowser::refreshChainFetchesEachPageOnce() {
    QFETCH(QByteArray, refresh);
    QFETCH(bool, retry);
    constexpr int Pages = 4;
    // Makes paths unique to the row, so requests of the other rows stay out of the count: "script,
    // retrying until loaded" gives /chain-script-retrying-until-loaded-0 and so on.
    const QByteArray tag = QByteArray(QTest::currentDataTag()).replace(' ', '-').replace(',', "");
    const auto path = [&](int i) { return "/chain-" + tag + '-' + QByteArray::number(i); };
    for (int i = 0; i < Pages; ++i) {
        // The last page has no successor and so ends the chain.
        const QByteArray next = i + 1 < Pages ? QByteArray(refresh).replace("%1", path(i + 1)) : "";
        const QByteArray body =
            page("chain " + QByteArray::number(i), next.startsWith('<') ? next : "");
        const QByteArray header = next.startsWith('<') ? "" : next;
        m_server->addReply(path(i), {"200 OK", "Content-Type: text/html\r\n" + header, body});
    }
    m_browser->setRetryUntilLoaded(retry);
    m_browser->Navigate(m_server->url(QString::fromLatin1(path(0))));
    // title() needs the engine's page, which Navigate brings into being, so its arrival is awaited
    // first.
    QTRY_VERIFY(engineObject("QWebEnginePage"));
    QTRY_COMPARE_WITH_TIMEOUT(title(), QString("chain %1").arg(Pages - 1), LoadTimeout);
    // Longer than the longest pause between attempts: a mistaken retry of an earlier page would
    // have been sent by now.
    QTest::qWait(LongestRetryPause);
    for (int i = 0; i < Pages; ++i)
        QCOMPARE(m_server->requests().mid(m_requestsBefore).count(QString::fromLatin1(path(i))), 1);
}

void TestWebBrowser::peerConnectionsSendNoUdp_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("a STUN server on 127.0.0.1") << "127.0.0.1";
    // The name may be empty; the row exists all the same and the test skips it.
    QTest::newRow("a STUN server by a name that resolves to loopback") << m_loopbackName->name;
}

// A page's peer connection asks a STUN server on loopback for its address: not one datagram
// arrives, by literal address or by name.
void TestWebBrowser::peerConnectionsSendNoUdp() {
    QFETCH(QString, host);
    if (host.isEmpty())
        QSKIP("no name but localhost resolves to 127.0.0.1 here");
    QUdpSocket stun;
    // Port 0 lets the system choose a free one. The socket never answers; it only collects what
    // arrives.
    QVERIFY(stun.bind(QHostAddress::LocalHost, 0));
    const QByteArray server = "stun:" + host.toUtf8() + ':' + QByteArray::number(stun.localPort());
    // Without a data channel the offer would describe no connection and no addresses would be
    // gathered. setLocalDescription is what starts the gathering, and with it any query to the
    // STUN server.
    m_server->addPage(
        "/webrtc.html",
        reporting("webrtc",
                  "const pc = new RTCPeerConnection({iceServers: [{urls: '" + server +
                      "'}]});\n"
                      "pc.createDataChannel('d');\n"
                      "pc.onicegatheringstatechange = () => report(pc.iceGatheringState);\n"
                      "pc.createOffer().then(o => pc.setLocalDescription(o))\n"
                      "  .then(() => report('offered'), e => report('failed ' + e));"));
    QVERIFY(load("/webrtc.html"));
    // The title changes when the offer is made or the gathering moves on, which proves that the
    // script ran; silence from a script that failed to start would mean nothing.
    QTRY_VERIFY_WITH_TIMEOUT(title() != "webrtc", LoadTimeout);
    QTest::qWait(3 * SettleTime);
    QVERIFY2(!stun.hasPendingDatagrams(), qPrintable("the page reached " + server));
}

// Two of these use up memory in different places: script arrays fill the script heap, while
// paragraphs and their text lie largely outside it, so a cap on that heap alone does not stop
// them.
enum class RendererTrouble { Killed, ScriptHeapWithoutEnd, DocumentWithoutEnd, HungScript };

void TestWebBrowser::recoversFromRendererTrouble_data() {
    QTest::addColumn<RendererTrouble>("trouble");
    QTest::newRow("renderer killed: the page comes back by itself") << RendererTrouble::Killed;
    QTest::newRow("script heap without end: the page comes back by itself")
        << RendererTrouble::ScriptHeapWithoutEnd;
    QTest::newRow("document without end: the page comes back by itself")
        << RendererTrouble::DocumentWithoutEnd;
    QTest::newRow("script that never ends: the next page loads at once")
        << RendererTrouble::HungScript;
}

// Before the renderer was watched, a page stuck in a script held up the next page by ~40 s.
constexpr int HungPageLimit = 10000;

void TestWebBrowser::recoversFromRendererTrouble() {
    QFETCH(RendererTrouble, trouble);
    m_browser->setRetryUntilLoaded(true);
    // The arrays stay reachable through hog, so collection cannot free them: each tick keeps
    // another 200 * 100000 = 20 million elements.
    m_server->addPage("/hog.html", page("hog", "<script>const hog = []; setInterval(() => { "
                                               "for (let i = 0; i < 200; ++i) hog.push(new "
                                               "Array(100000).fill(i)); }, 10);</script>"));
    m_server->addPage("/growing.html",
                      page("growing", "<script>setInterval(() => { for (let i = 0; i < 500; ++i) "
                                      "document.body.appendChild(document.createElement('p'))"
                                      ".textContent = 'x'.repeat(4000) + i; }, 10);</script>"));
    // The endless loop begins 100 ms after the script runs, so the load can complete first;
    // otherwise load(fixture) would time out.
    m_server->addPage("/stuck.html",
                      page("stuck", "<script>setTimeout(() => { for (;;) {} }, 100);</script>"));
    const QString fixture = trouble == RendererTrouble::Killed                 ? "/home.html"
                            : trouble == RendererTrouble::ScriptHeapWithoutEnd ? "/hog.html"
                            : trouble == RendererTrouble::DocumentWithoutEnd   ? "/growing.html"
                                                                               : "/stuck.html";
    QVERIFY(load(fixture));
    QObject *page = engineObject("QWebEnginePage");
    const qint64 pid = page->property("renderProcessPid").toLongLong();
    QVERIFY(pid > 0);
    // Taken after the first load: any further request for the fixture is the browser's own doing.
    const qsizetype loads = m_server->requests().count(fixture);

    switch (trouble) {
    case RendererTrouble::Killed:
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // A killed renderer differs only in how it dies; from here it must recover like the two
        // that run out of memory.
        [[fallthrough]];
    case RendererTrouble::ScriptHeapWithoutEnd:
    case RendererTrouble::DocumentWithoutEnd:
        // Three times the usual limit, 90 s, since the page first has to grow until its renderer
        // falls.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().count(fixture) > loads, 3 * LoadTimeout);
        // The id is 0 while no renderer runs, so wait for a real one before comparing it with the
        // old.
        QTRY_VERIFY_WITH_TIMEOUT(page->property("renderProcessPid").toLongLong() > 0, LoadTimeout);
        QVERIFY(page->property("renderProcessPid").toLongLong() != pid);
        break;
    case RendererTrouble::HungScript: {
        // Well past the script's 100 ms, so the renderer is surely caught in its loop.
        QTest::qWait(500);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(load("/target.html"));
        qInfo("the next page loaded %lld ms after Navigate", clock.elapsed());
        // load() alone would accept up to 30 s; the clock sets the stricter limit.
        QVERIFY(clock.elapsed() < HungPageLimit);
        break;
    }
    }
    QVERIFY(load("/target.html"));
    QCOMPARE(title(), QString("target"));
}

enum class BannerFault { NothingListening, ServerError };

void TestWebBrowser::retriesTheBannerUntilItLoads_data() {
    QTest::addColumn<BannerFault>("fault");
    QTest::addColumn<bool>("retry");
    QTest::newRow("server not up yet") << BannerFault::NothingListening << true;
    QTest::newRow("server answering 503 for a while") << BannerFault::ServerError << true;
    QTest::newRow("server not up yet, no retries asked") << BannerFault::NothingListening << false;
}

// The banner is loaded once per run: a failed load is tried again until it succeeds, and
// never after.
void TestWebBrowser::retriesTheBannerUntilItLoads() {
    QFETCH(BannerFault, fault);
    QFETCH(bool, retry);
    m_browser->setRetryUntilLoaded(retry);
    // The port is picked before anything listens on it, so the browser can be sent to an address
    // that only comes alive later.
    const quint16 port = WebTestServer::freePort();
    std::unique_ptr<WebTestServer> server;
    const auto startServer = [&] {
        // The 503 reply is registered after the page under the same path and takes its place until
        // the test puts the page back.
        server = std::make_unique<WebTestServer>(false, QHostAddress::LocalHost, port);
        server->addPage("/banner.html", page("banner", "<p>banner</p>"));
        if (fault == BannerFault::ServerError)
            server->addReply(
                "/banner.html",
                {"503 Service Unavailable", "Content-Type: text/html\r\n", "<title>busy</title>"});
    };
    if (fault == BannerFault::ServerError)
        startServer();
    const QString banner = QString("http://127.0.0.1:%1/banner.html").arg(port);
    QSignalSpy completed(m_browser.get(), &WebBrowser::DocumentComplete);
    m_browser->Navigate(banner);

    // Time for the first few attempts, which come quickly, to fail.
    QTest::qWait(2500);
    if (fault == BannerFault::NothingListening) {
        startServer();
    } else {
        // The 503 came with a document, yet it must count as a failure: a second request proves
        // the retry.
        QVERIFY(server->requests().size() >= 2);
        server->addPage("/banner.html", page("banner", "<p>banner</p>"));
    }
    // For a server started just now this is 0, as no events have been handled in between.
    const qsizetype before = server->requests().size();
    // The next attempt may be a full pause away, and the load then takes its own time: 4700 +
    // 30000 ms.
    const int patience = LongestRetryPause + LoadTimeout;
    if (!retry) {
        // Two of the longest pauses, 9400 ms, without a request show that a single failure is
        // final when retries are off.
        QTest::qWait(2 * LongestRetryPause);
        QCOMPARE(server->requests().size(), before);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(title(), QString("banner"), patience);
    const qsizetype afterLoad = server->requests().size();
    // The first attempt after the server recovers must be enough.
    QCOMPARE(afterLoad, before + 1);
    QTest::qWait(2 * LongestRetryPause);
    // Once loaded, the retries must have stopped for good.
    QCOMPARE(server->requests().size(), afterLoad);
}

int main(int argc, char **argv) {
    // The engine will not start as root with its sandbox on; only tests switch it off.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt reads this attribute when the application object is created, so it must be set before
    // that, and the engine's preparation has to come earlier as well.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebBrowser::prepareEngine();
    QApplication app(argc, argv);
    // QApplication adopts the locale of the environment. Putting the number format back afterwards
    // keeps the decimal point a dot in C functions.
    std::setlocale(LC_NUMERIC, "C");
    // Made after the application object, because its constructor already starts the server and
    // looks up names.
    TestWebBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_webbrowser.moc"

// Three links that write the id of the element with the focus into the title.
QByteArray linksPage(const QByteArray &script) {
    // The extra script comes after l1, l2 and l3 are defined, so a row can use those names
    // directly.
    return page("none", "<a id=l1 href=#1>one</a> <a id=l2 href=#2>two</a> "
                        "<a id=l3 href=#3>three</a><script>"
                        "document.addEventListener('focusin', e => document.title = e.target.id);"
                        "const [l1, l2, l3] = ['l1', 'l2', 'l3'].map(i => "
                        "document.getElementById(i));" +
                            script + "</script>");
}

void TestWebBrowser::tabLeavesThePage_data() {
    QTest::addColumn<QByteArray>("script");
    // The most presses of Tab (Shift+Tab) after the one that entered the page until the focus
    // is out; a page without tricks takes exactly that many, one per link.
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("backward");
    QTest::addColumn<bool>("exactly");
    // Entering puts the focus on the first link, then come l1 to l2, l2 to l3 and l3 out: three
    // presses.
    QTest::newRow("plain links") << QByteArray() << 3 << 3 << true;
    QTest::newRow("last link takes the focus back on blur")
        << QByteArray("l3.addEventListener('blur', () => l3.focus());") << 3 << 2 << false;
    QTest::newRow("first link takes the focus back on blur")
        << QByteArray("l1.addEventListener('blur', () => l1.focus());") << 2 << 3 << false;
    // The listener catches the key on its way down and cancels it, so the focus never moves inside
    // the page; a single press must still lead out.
    QTest::newRow("Tab swallowed") << QByteArray("addEventListener('keydown', e => { if (e.key "
                                                 "== 'Tab') e.preventDefault(); }, true);")
                                   << 1 << 1 << false;
    // 50 ms is much shorter than the 400 ms between presses, so the focus is back on l2 before
    // each next key.
    QTest::newRow("focus taken back every 50 ms")
        << QByteArray("setInterval(() => l2.focus(), 50);") << 2 << 2 << false;
    // The page cancels the real key, sends itself a copy and moves the focus on its own. isTrusted
    // is false for the copy, which keeps the listener from answering itself forever. After l3
    // comes the script element, which takes no focus, so the page itself offers no way out there.
    QTest::newRow("Tab faked by the page")
        << QByteArray("addEventListener('keydown', e => { if (e.key == 'Tab' && e.isTrusted) {"
                      "e.preventDefault(); dispatchEvent(new KeyboardEvent('keydown', {key: "
                      "'Tab'})); document.activeElement.nextElementSibling?.focus(); }}, true);")
        << 3 << 2 << false;
}

// Tab and Shift+Tab walk into the page, through its links and out again to the window's next
// control, whatever the page's script does to keep the focus; F6 leaves at once.
void TestWebBrowser::tabLeavesThePage() {
    QFETCH(QByteArray, script);
    QFETCH(int, forward);
    QFETCH(int, backward);
    QFETCH(bool, exactly);
    m_server->addPage("/links.html", linksPage(script));
    // A window of the test's own, because Tab needs neighbours to leave to; the browser from init
    // stays unused.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QPushButton("before", &window);
    auto *browser = new WebBrowser(&window);
    auto *after = new QPushButton("after", &window);
    for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(browser),
                       static_cast<QWidget *>(after)})
        column->addWidget(w);
    // As the window definition orders its controls, before the view exists.
    QWidget::setTabOrder(before, browser);
    QWidget::setTabOrder(browser, after);
    window.resize(400, 300);
    window.show();
    QSignalSpy completed(browser, &WebBrowser::DocumentComplete);
    browser->Navigate(m_server->url("/links.html"));
    QVERIFY(completed.wait(LoadTimeout));
    window.activateWindow();
    // In an inactive window no widget holds the focus and every check below would fail.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The engine's input widget lies somewhere below the browser. With no focus widget at all the
    // answer is false.
    const auto inPage = [&] { return browser->isAncestorOf(QApplication::focusWidget()); };
    // Starts on one button, enters the page with Tab or Shift+Tab, then presses the key until the
    // focus has left or the allowed number is used up, and expects it on the other button. F6 too
    // is tried after entering with Tab.
    const auto walk = [&](QPushButton *from, QPushButton *to, int most, Qt::Key key,
                          int pauseMs = 400) {
        const Qt::KeyboardModifiers shift =
            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab, shift);
        QTRY_VERIFY(inPage());
        auto *frame = browser->findChild<QWidget *>("pageFocusFrame");
        QVERIFY(frame && frame->isVisible()); // the keyboard is in the page, even on no link
        QTest::qWait(pauseMs);
        int presses = 0;
        for (; presses < most && inPage(); ++presses) {
            // The focus widget is looked up anew for each press, since the last one may have moved
            // it.
            QTest::keyClick(QApplication::focusWidget(), key, shift);
            QTest::qWait(pauseMs); // past the program's look at the page, or typing fast
        }
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::focusWidget() == to,
                                  qPrintable(QKeySequence(key).toString()), 3000);
        // On the plain page fewer presses would mean that a link was skipped; on the others
        // leaving earlier is fine.
        if (exactly)
            QCOMPARE(presses, most);
        // Ten turns of the 50 ms timer: long enough for a page that snatches the focus to try
        // again.
        QTest::qWait(500);
        QCOMPARE(QApplication::focusWidget(), to); // the page did not take it back
        QVERIFY(!frame->isVisible());
    };
    walk(before, after, forward, Qt::Key_Tab);
    walk(after, before, backward, Qt::Key_Backtab);
    // One press only, from the first link, whatever the script does with keys or focus.
    walk(before, after, 1, Qt::Key_F6);
    if (exactly) // typed fast, or Tab held: nothing left out, nothing cut short
        walk(before, after, forward, Qt::Key_Tab, 40);
}
