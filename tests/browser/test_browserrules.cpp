// The browser's own rules, without the engine: which addresses a page may reach, the pauses
// between attempts, the engine's start-up switches.
#include "browser/rules/browserrules.h"
#include "browser/rules/socksrequest.h"

#include <QTest>

using namespace std::chrono_literals;

// Checks the browser's pure rules by feeding literal values to functions in browserrules and
// socksrequest and comparing the answers, with no engine, network or event loop. Five of the tests
// take their input from a table: Qt Test calls the slot ending in _data first, then runs the test
// once per row, and QFETCH picks the columns by name, so names and types must match on both sides.
// The other two tests compute their cases in place. No state passes between slots, so rows can be
// added or run alone.
class TestBrowserRules : public QObject {
    Q_OBJECT

private slots:
    void tellsPrivateHostsFromPublicOnes_data();
    void tellsPrivateHostsFromPublicOnes();
    void letsAPageReachOnlyItsOwnPrivateHost_data();
    void letsAPageReachOnlyItsOwnPrivateHost();
    void gateKeepsPublicAddressesAndOwnHosts_data();
    void gateKeepsPublicAddressesAndOwnHosts();
    void readsSocksRequests_data();
    void readsSocksRequests();
    void retriesSoonThenAFewSecondsApart();
    void waitsLongerAfterEachCrash();
    void capsTheScriptHeapKeepingTheUsersSwitches_data();
    void capsTheScriptHeapKeepingTheUsersSwitches();
};

void TestBrowserRules::tellsPrivateHostsFromPublicOnes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("isPrivate");
    const char *privateHosts[] = {
        "127.0.0.1",
        "127.255.255.254",
        "0.0.0.0",
        "10.0.0.1",
        "10.255.255.255",
        "172.16.0.1",
        "172.31.255.255",
        "192.168.1.1",
        "169.254.169.254",
        "::1",
        "[::1]",
        "::",
        "fc00::1",
        "fd12:3456::1",
        "fe80::1",
        "febf::1",
        "::ffff:127.0.0.1",
        "::ffff:192.168.0.1",
        "localhost",
        "LocalHost",
        "router.localhost",
    };
    const char *publicHosts[] = {
        "8.8.8.8",
        "172.15.255.255",
        "172.32.0.1",
        "192.169.0.1",
        "169.255.0.1",
        "11.0.0.1",
        "2001:db8::1",
        "fec0::1",
        "::ffff:8.8.8.8",
        "example.org",
        "localhost.example.org",
        "192.168.1.1.example.org",
    };
    for (const char *host : privateHosts)
        QTest::newRow(host) << QString(host) << true;
    for (const char *host : publicHosts)
        QTest::newRow(host) << QString(host) << false;
}

void TestBrowserRules::tellsPrivateHostsFromPublicOnes() {
    QFETCH(QString, host);
    QFETCH(bool, isPrivate);
    QCOMPARE(browserrules::isPrivateNetworkHost(host), isPrivate);
}

void TestBrowserRules::letsAPageReachOnlyItsOwnPrivateHost_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ownPage");
    QTest::addColumn<bool>("allowed");
    const QString own = "http://127.0.0.1:8712/PUBBLICITABANNER.asp";
    QTest::newRow("own host and port") << "http://127.0.0.1:8712/img.png" << own << true;
    QTest::newRow("own host, another port") << "http://127.0.0.1:8711/x" << own << false;
    QTest::newRow("another loopback address") << "http://127.0.0.2:8712/x" << own << false;
    QTest::newRow("own port named localhost") << "http://localhost:8712/x" << own << false;
    QTest::newRow("router") << "http://192.168.1.1/setup.cgi" << own << false;
    QTest::newRow("https to own host") << "https://127.0.0.1:8712/x" << own << true;
    QTest::newRow("public host") << "https://example.org/x" << own << true;
    // With an empty page address there is no own host, so a private target is refused.
    QTest::newRow("no page yet") << "http://127.0.0.1:8712/x" << QString() << false;
    QTest::newRow("default port written out") << "http://192.168.1.10:80/x"
                                              << "http://192.168.1.10/list" << true;
    // Neither side writes a port, so the defaults decide: 443 for https against 80 for http, which
    // makes it another service on the same host.
    QTest::newRow("default port of another scheme") << "https://192.168.1.10/x"
                                                    << "http://192.168.1.10/list" << false;
    QTest::newRow("IPv6 own host") << "http://[::1]:8712/x"
                                   << "http://[::1]:8712/" << true;
    QTest::newRow("IPv4 page, IPv6 loopback") << "http://[::1]:8712/x" << own << false;
    QTest::newRow("public page, loopback target") << "http://127.0.0.1:631/"
                                                  << "https://example.org/" << false;
    QTest::newRow("named own host") << "http://LOCALHOST:8712/x"
                                    << "http://localhost:8712/" << true;
    // A data address has no host, so this rule has nothing to refuse.
    QTest::newRow("data address") << "data:text/plain,x" << own << true;
}

void TestBrowserRules::letsAPageReachOnlyItsOwnPrivateHost() {
    QFETCH(QString, target);
    QFETCH(QString, ownPage);
    QFETCH(bool, allowed);
    QCOMPARE(browserrules::mayRequest(QUrl(target), QUrl(ownPage)), allowed);
}

// Holds the jitter fixed while the failures go from 1 to 40, because the pause is only required
// not to shrink for one and the same jitter. Jitter is an argument, which keeps the outcome
// repeatable.
void TestBrowserRules::retriesSoonThenAFewSecondsApart() {
    for (const double jitter : {0.0, 0.5, 0.999}) {
        std::chrono::milliseconds previous{0};
        for (int failures = 1; failures <= 40; ++failures) {
            const auto pause = browserrules::retryPause(failures, jitter);
            QVERIFY(pause >= 200ms);
            QVERIFY(pause <= browserrules::LongestRetryPause);
            QVERIFY(pause >= previous);
            previous = pause;
        }
        // After 40 failures the pause must have grown to the plateau, between 2800 ms and
        // LongestRetryPause.
        QVERIFY(previous >= 2800ms);
    }
    QVERIFY(browserrules::retryPause(1, 0.999) <= 300ms);
    // Jitter must still tell at the plateau. Cutting the pause to the limit after adding jitter
    // could make both values equal and fail here.
    QVERIFY(browserrules::retryPause(40, 0.0) != browserrules::retryPause(40, 0.999));
}

// The steps 1000 and 2000 fit both adding and doubling, so growth in between is not pinned down.
// The count of 1000 proves the ceiling of 60000 ms and that a large count does not overflow.
void TestBrowserRules::waitsLongerAfterEachCrash() {
    QCOMPARE(browserrules::crashReloadPause(1), 1000ms);
    QCOMPARE(browserrules::crashReloadPause(2), 2000ms);
    QCOMPARE(browserrules::crashReloadPause(1000), 60000ms);
}

void TestBrowserRules::capsTheScriptHeapKeepingTheUsersSwitches_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected");
    // The closing quote is left off on purpose: a row adds either the quote alone or the user's
    // script switches and then the quote. The quotes hold the value together because it contains
    // spaces.
    const QByteArray own = "\"--js-flags=--jitless --max-old-space-size=" +
                           QByteArray::number(browserrules::ScriptHeapLimitMiB);
    QTest::newRow("none") << QByteArray() << own + '"';
    QTest::newRow("blank") << QByteArray("  ") << own + '"';
    QTest::newRow("others") << QByteArray("--no-sandbox --lang=it")
                            << "--no-sandbox --lang=it " + own + '"';
    // The user's script switches are taken out of their place and joined to the program's in a
    // single --js-flags. They come last, so that 64 overrides the program's heap size, since the
    // script engine lets a later flag win.
    QTest::newRow("the user's own script switches, after the program's")
        << QByteArray("--lang=it --js-flags=--max-old-space-size=64")
        << "--lang=it " + own + " --max-old-space-size=64\"";
    QTest::newRow("the user's quoted script switches")
        << QByteArray("\"--js-flags=--no-jitless --stack-size=900\" --lang=it")
        << "--lang=it " + own + " --no-jitless --stack-size=900\"";
    // Splitting at every space would tear this switch in two; quoted text has to survive as one
    // piece, quotes included.
    QTest::newRow("a quoted switch of the user's stays whole")
        << QByteArray("\"--user-agent=A B\"") << "\"--user-agent=A B\" " + own + '"';
}

void TestBrowserRules::capsTheScriptHeapKeepingTheUsersSwitches() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    QCOMPARE(browserrules::engineFlags(existing), expected);
}

// Each row asks two separate questions: own is the answer for host and port, allowed is what
// remains of the resolved addresses. Rows about own pages leave the addresses empty.
void TestBrowserRules::gateKeepsPublicAddressesAndOwnHosts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QStringList>("allowed");
    const QStringList none;
    QTest::newRow("a public name") << "cdn.example" << 443 << QStringList{"93.184.216.34"} << false
                                   << QStringList{"93.184.216.34"};
    QTest::newRow("a name on loopback") << "vm" << 80 << QStringList{"127.0.0.1"} << false << none;
    // The filter works address by address: one private entry neither condemns the name nor slips
    // through with the public one.
    QTest::newRow("a name on loopback and public: only the public one")
        << "mixed.example" << 80 << QStringList{"127.0.0.1", "::1", "93.184.216.34"} << false
        << QStringList{"93.184.216.34"};
    // The scope suffix %1 must not hide that the address is link-local.
    QTest::newRow("a name on a scoped link-local address")
        << "printer.example" << 80 << QStringList{"fe80::1%1"} << false << none;
    QTest::newRow("a name on an IPv4 address written as IPv6")
        << "sneaky.example" << 80 << QStringList{"::ffff:192.168.1.1"} << false << none;
    QTest::newRow("the own page's host on loopback")
        << "web.example" << 8712 << none << true << none;
    QTest::newRow("the own page's host at another port")
        << "web.example" << 8713 << none << false << none;
    QTest::newRow("the own page's host, other case")
        << "WEB.example" << 8712 << none << true << none;
    QTest::newRow("the other page's literal host, default port")
        << "127.0.0.1" << 80 << none << true << none;
    QTest::newRow("an IPv6 own host") << "[::1]" << 8080 << none << true << none;
}

void TestBrowserRules::gateKeepsPublicAddressesAndOwnHosts() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QStringList, resolved);
    QFETCH(bool, own);
    QFETCH(QStringList, allowed);
    const QList<QUrl> ownPages = {QUrl("http://web.example:8712/banner.html"),
                                  QUrl("http://127.0.0.1/list.html"), QUrl("http://[::1]:8080/")};
    QCOMPARE(browserrules::isOwnPageHost(host, port, ownPages), own);
    QList<QHostAddress> addresses;
    for (const QString &a : resolved)
        addresses.append(QHostAddress(a));
    QStringList kept;
    // Comparing the text of what was kept checks the order as well as the choice.
    for (const QHostAddress &a : browserrules::publicAddresses(addresses))
        kept.append(a.toString());
    QCOMPARE(kept, allowed);
}

void TestBrowserRules::readsSocksRequests_data() {
    using socksrequest::Outcome;
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // The length is passed because the bytes contain zeros; without it QByteArray would stop at
    // the first one. In these literals a hex escape also swallows any hex digits after it, so a
    // name beginning with a to f needs a split literal.
    const QByteArray hello("\x05\x01\x00", 3);
    QTest::newRow("a name") << hello << QByteArray("\x05\x01\x00\x03\x02vm\x00\x50", 9)
                            << Outcome::Complete << "vm" << 80;
    // The port comes high byte first: 0x1f90 is 31 * 256 + 144 = 8080.
    QTest::newRow("an IPv4 address")
        << hello << QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90", 10) << Outcome::Complete
        << "127.0.0.1" << 8080;
    QTest::newRow("an IPv6 address")
        << hello
        << QByteArray("\x05\x01\x00\x04", 4) + QByteArray(15, '\0') + QByteArray("\x01\x01\xbb", 3)
        << Outcome::Complete << "::1" << 443;
    // Five bytes of name are promised and two are there. More may still arrive, so this is
    // Incomplete, while a zero length or port 0 can never become valid and is Malformed.
    QTest::newRow("a name cut short")
        << hello << QByteArray("\x05\x01\x00\x03\x05vm", 7) << Outcome::Incomplete << "" << 0;
    QTest::newRow("an empty name")
        << hello << QByteArray("\x05\x01\x00\x03\x00\x00\x50", 7) << Outcome::Malformed << "" << 0;
    QTest::newRow("port 0") << hello << QByteArray("\x05\x01\x00\x03\x02vm\x00\x00", 9)
                            << Outcome::Malformed << "" << 0;
    QTest::newRow("BIND, not CONNECT") << hello << QByteArray("\x05\x02\x00\x03\x02vm\x00\x50", 9)
                                       << Outcome::Malformed << "" << 0;
    QTest::newRow("UDP ASSOCIATE")
        << hello << QByteArray("\x05\x03\x00\x01\x7f\x00\x00\x01\x00\x35", 10) << Outcome::Malformed
        << "" << 0;
    QTest::newRow("SOCKS 4") << QByteArray("\x04\x01\x00\x50", 4) << QByteArray()
                             << Outcome::Malformed << "" << 0;
    QTest::newRow("a greeting that wants a password")
        << QByteArray("\x05\x01\x02", 3) << QByteArray() << Outcome::Malformed << "" << 0;
    // Two methods are announced and one has arrived, so the verdict must wait for the second.
    QTest::newRow("a greeting cut short")
        << QByteArray("\x05\x02\x02", 3) << QByteArray() << Outcome::Incomplete << "" << 0;
}

// The greeting is read first; the request only once it is complete.
void TestBrowserRules::readsSocksRequests() {
    using socksrequest::Outcome;
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, request);
    QFETCH(Outcome, outcome);
    QFETCH(QString, host);
    QFETCH(int, port);
    const socksrequest::Read hello = socksrequest::readGreeting(greeting);
    // For rows that fail at the greeting, the outcome column speaks of the greeting and the
    // request stays unread.
    if (hello.outcome != Outcome::Complete) {
        QCOMPARE(hello.outcome, outcome);
        return;
    }
    // The count of used bytes must be exact, or the next message would be read from the wrong
    // offset.
    QCOMPARE(hello.used, greeting.size());
    QString readHost;
    quint16 readPort = 0;
    const socksrequest::Read read = socksrequest::readConnect(request, &readHost, &readPort);
    QCOMPARE(read.outcome, outcome);
    // Host and port mean something only for a complete request; the other rows carry an empty name
    // and 0 as fillers.
    if (outcome == Outcome::Complete) {
        QCOMPARE(read.used, request.size());
        QCOMPARE(readHost, host);
        QCOMPARE(int(readPort), port);
    }
}

// This main creates no application object, so the functions under test must work without one.
QTEST_APPLESS_MAIN(TestBrowserRules)
#include "test_browserrules.moc"
