// The browser's own rules, without the engine: which addresses a page may reach, the pauses
// between attempts, the engine's start-up switches.
#include "browser/rules/browserrules.h"

#include <QTest>

using namespace std::chrono_literals;

class TestBrowserRules : public QObject {
    Q_OBJECT

private slots:
    void tellsPrivateHostsFromPublicOnes_data();
    void tellsPrivateHostsFromPublicOnes();
    void letsAPageReachOnlyItsOwnPrivateHost_data();
    void letsAPageReachOnlyItsOwnPrivateHost();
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
    QTest::newRow("no page yet") << "http://127.0.0.1:8712/x" << QString() << false;
    QTest::newRow("default port written out") << "http://192.168.1.10:80/x"
                                              << "http://192.168.1.10/list" << true;
    QTest::newRow("default port of another scheme") << "https://192.168.1.10/x"
                                                    << "http://192.168.1.10/list" << false;
    QTest::newRow("IPv6 own host") << "http://[::1]:8712/x"
                                   << "http://[::1]:8712/" << true;
    QTest::newRow("IPv4 page, IPv6 loopback") << "http://[::1]:8712/x" << own << false;
    QTest::newRow("public page, loopback target") << "http://127.0.0.1:631/"
                                                  << "https://example.org/" << false;
    QTest::newRow("named own host") << "http://LOCALHOST:8712/x"
                                    << "http://localhost:8712/" << true;
    QTest::newRow("data address") << "data:text/plain,x" << own << true;
}

void TestBrowserRules::letsAPageReachOnlyItsOwnPrivateHost() {
    QFETCH(QString, target);
    QFETCH(QString, ownPage);
    QFETCH(bool, allowed);
    QCOMPARE(browserrules::mayRequest(QUrl(target), QUrl(ownPage)), allowed);
}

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
        QVERIFY(previous >= 2800ms);
    }
    QVERIFY(browserrules::retryPause(1, 0.999) <= 300ms);
    QVERIFY(browserrules::retryPause(40, 0.0) != browserrules::retryPause(40, 0.999));
}

void TestBrowserRules::waitsLongerAfterEachCrash() {
    QCOMPARE(browserrules::crashReloadPause(1), 1000ms);
    QCOMPARE(browserrules::crashReloadPause(2), 2000ms);
    QCOMPARE(browserrules::crashReloadPause(1000), 60000ms);
}

void TestBrowserRules::capsTheScriptHeapKeepingTheUsersSwitches_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray cap =
        "--js-flags=--max-old-space-size=" + QByteArray::number(browserrules::ScriptHeapLimitMiB);
    QTest::newRow("none") << QByteArray() << cap;
    QTest::newRow("blank") << QByteArray("  ") << cap;
    QTest::newRow("others") << QByteArray("--no-sandbox --lang=it")
                            << "--no-sandbox --lang=it " + cap;
    QTest::newRow("the user's own script switches")
        << QByteArray("--js-flags=--max-old-space-size=64")
        << QByteArray("--js-flags=--max-old-space-size=64");
}

void TestBrowserRules::capsTheScriptHeapKeepingTheUsersSwitches() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    QCOMPARE(browserrules::engineFlags(existing), expected);
}

QTEST_APPLESS_MAIN(TestBrowserRules)
#include "test_browserrules.moc"
