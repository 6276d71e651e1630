/*
 * Checks how the catalogue builds its stream, page and film addresses, which links it takes for
 * films and which host texts it accepts. Most tests are tables: a slot ending in _data fills the
 * rows, and the slot of the same name runs once for each. The configured hosts are shared by all
 * tests in the process. The one test that changes them has to put the defaults back, because
 * others compare with addresses built from the default hosts.
 */
#include "catalogue/catalogue.h"

#include <QSet>
#include <QTest>

using namespace catalogue;

class CatalogueTest : public QObject {
    Q_OBJECT

    const QString base = "HTTP://" + QStringLiteral(EXPECTED_STREAM_HOST) + "/";
    // Built from base, so it must stay declared after it: members are initialised in the order of
    // declaration.
    const QString onDemand = base + "DERORUROTVONDEMAND/";

private slots:
    // QCOMPARE is case-sensitive, so this also pins the scheme's spelling: upper case for the
    // banner page, lower case for the film list. It needs the default hosts to be in force.
    void fixedAddresses() {
        const QString web = QStringLiteral(EXPECTED_WEB_HOST);
        QCOMPARE(streamBaseAddress(), base);
        QCOMPARE(onDemandBase(), onDemand);
        QCOMPARE(bannerPage(), "HTTP://" + web + "/PUBBLICITABANNER.asp");
        QCOMPARE(filmListPage(), "http://" + web + "/vedoTUTTIFQORTV.asp");
    }

    void hostRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The port rows sit on the edges of the range: 65535 passes and 65536 fails, as does 0.
        // "h:+80" is there because a number parser that takes a sign would let it through. An IPv6
        // address needs its brackets even without a port, since its own colons could not be told
        // from the one before the port.
        const struct {
            const char *name, *text;
            bool valid;
        } rows[] = {
            {"name", "streams.example.net", true},
            {"name and port", "streams.example.net:8711", true},
            {"single label", "localhost", true},
            {"ipv4 and port", "127.0.0.1:8711", true},
            {"ipv6 and port", "[::1]:8712", true},
            {"ipv6 without port", "[fe80::1]", true},
            {"ipv6 with ipv4 tail", "[::ffff:127.0.0.1]:80", true},
            {"underscore and dash", "my_host-1.lan", true},
            {"highest port", "h:65535", true},
            {"empty", "", false},
            {"port only", ":8711", false},
            {"scheme", "http://streams.example.net", false},
            {"path", "streams.example.net/live", false},
            {"trailing slash", "127.0.0.1:8711/", false},
            {"query", "h?x=1", false},
            {"fragment", "h#x", false},
            {"user", "me@h", false},
            {"inner space", "stream host", false},
            {"leading space", " h", false},
            {"carriage return", "h\r", false},
            {"line feed before header", "h\nX-Evil: 1", false},
            {"tab", "h\t", false},
            {"empty port", "h:", false},
            {"port zero", "h:0", false},
            {"port too high", "h:65536", false},
            {"port with sign", "h:+80", false},
            {"port with letters", "h:80a", false},
            {"two ports", "h:80:81", false},
            {"empty label", "a..b", false},
            {"trailing dot", "a.b.", false},
            {"label starts with dash", "-a.b", false},
            {"non-ascii letter", "citt\u00e0.it", false},
            {"ipv6 without brackets", "::1", false},
            {"ipv6 unclosed", "[::1", false},
            {"ipv6 with letters", "[::g]", false},
            {"text after brackets", "[::1]x", false},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.text) << r.valid;
    }

    // Every address glues the host between a scheme and a path: anything but a bare host with an
    // optional port would change what the address means, or smuggle a line into the request.
    void hostRule() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isHostAndPort(text), valid);
    }

    void configuredHostsReachEveryAddress() {
        // The two hosts differ in name and port, so an address built from the wrong one shows up.
        // The IPv6 brackets must reach the address unchanged.
        QVERIFY(configureHosts("s.example:81", "[::1]:82"));
        QCOMPARE(streamBaseAddress(), "HTTP://s.example:81/");
        QCOMPARE(onDemandBase(), "HTTP://s.example:81/DERORUROTVONDEMAND/");
        QCOMPARE(bannerPage(), "HTTP://[::1]:82/PUBBLICITABANNER.asp");
        QCOMPARE(filmListPage(), "http://[::1]:82/vedoTUTTIFQORTV.asp");
        // The link's own host, w, is dropped: only the name A is taken from it and put behind the
        // configured stream host. value_or turns a missing result into "-", which no film address
        // equals.
        QCOMPARE(filmAddress("http://w/DERORUROTVONDEMAND?N=A").value_or("-"),
                 "HTTP://s.example:81/DERORUROTVONDEMAND/A");

        // A refused pair leaves both hosts as they were, even when one of the two is good.
        QVERIFY(!configureHosts("good.example", "bad/host"));
        // The bad host now comes first, so storing either host before both are checked would fail
        // one of the two calls.
        QVERIFY(!configureHosts("bad host", "good.example"));
        QCOMPARE(streamHost(), "s.example:81");
        QCOMPARE(webHost(), "[::1]:82");

        // Later tests compare with base, which holds the default stream host.
        QVERIFY(configureHosts(defaultStreamHost(), defaultWebHost()));
        QCOMPARE(streamBaseAddress(), base);
    }

    void channelTable_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        const struct {
            const char *button, *stream;
        } rows[] = {
            {"ZERUD", "VEZI"},
            {"LSWEBTV", "RA ZURUDORA WEBTV"},
            {"ZED", "VARUDIVIRODAD"},
            {"BTMOONLIGHT", "DUZIDAZOD WEBTV"},
            {"DERORURO", "DERORUROTV"},
            {"btmusita", "VARUDIVIRODAD MUSICA ITALIANA"},
            {"btZIZUVADUVODEWEBTV", "ZIZUVADUVODEWEBTV"},
            {"BTQORVIDEO", "VARUDIVIRODAD VIDEO"},
        };
        // The row number is the index into channels(), so the table above must keep the
        // catalogue's order. A channel added there needs a row here to be checked.
        int row = 0;
        for (const auto &r : rows) {
            QTest::newRow(r.button) << row++ << r.button << base + r.stream;
        }
    }

    // Every row, in tab order, gives its address with inner spaces and case kept.
    void channelTable() {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, address);
        const Channel &channel = channels().at(row);
        QCOMPARE(channel.button, button);
        QCOMPARE(liveStreamAddress(streamBaseAddress(), channel.streamName), address);
    }

    void liveRuleUsesTheBaseItIsGiven() {
        // Base and name are simply joined: no slash is added, and an empty base leaves the name
        // alone.
        QCOMPARE(liveStreamAddress("HTTP://elsewhere:81/", "VEZI"), "HTTP://elsewhere:81/VEZI");
        QCOMPARE(liveStreamAddress("", "RA ZURUDORA WEBTV"), "RA ZURUDORA WEBTV");
    }

    // Two rules are tested together. A link is a film link when the marker DERORUROTVONDEMAND
    // stands unbroken anywhere in it, in any ASCII case. The film is then all the text after the
    // first "?N=", put behind the on-demand base.
    void filmLinks_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isFilm");
        QTest::addColumn<QString>("film"); // for film links; "-" when it names no film

        QTest::newRow("marker in path")
            << "http://w/DERORUROTVONDEMAND/v.asp?N=Aurora" << true << onDemand + "Aurora";
        QTest::newRow("marker lower case")
            << "http://w/derorurotvondemand/v.asp?N=Aurora" << true << onDemand + "Aurora";
        QTest::newRow("marker mixed case in host")
            << "http://DeRoRuRoTvOnDeMaNd.example/?N=Aurora" << true << onDemand + "Aurora";
        // The marker may even stand in the query: the name is still what follows "?N=", here A.
        QTest::newRow("marker in query")
            << "http://w/v.asp?x=derorurotvondemand?N=A" << true << onDemand + "A";
        QTest::newRow("marker broken by space")
            << "http://w/DERORURO TVONDEMAND/?N=A" << false << "-";
        QTest::newRow("marker broken by dash")
            << "http://w/DERORURO-TVONDEMAND?N=A" << false << "-";
        QTest::newRow("plain page") << filmListPage() << false << "-";
        QTest::newRow("empty") << "" << false << "-";
        // The name runs to the end of the link, so neither "&" nor "#" cuts it short, and its
        // escapes are not decoded.
        QTest::newRow("ampersand params and fragment")
            << "http://w/DERORUROTVONDEMAND?N=Sale%20%26%20Pepe&lang=it#t=10" << true
            << onDemand + "Sale%20%26%20Pepe&lang=it#t=10";
        QTest::newRow("tag twice, first counts")
            << "http://w/DERORUROTVONDEMAND?N=One?N=Two" << true << onDemand + "One?N=Two";
        // An empty name still counts as a name and gives the bare folder, not "-".
        QTest::newRow("ends in tag") << "http://w/DERORUROTVONDEMAND?N=" << true << onDemand;
        // Unlike the marker, the tag is case-sensitive, so "?n=" makes a film link that names no
        // film.
        QTest::newRow("lower-case tag only")
            << "http://w/DERORUROTVONDEMAND?n=Aurora" << true << "-";
        QTest::newRow("no tag") << "http://w/DERORUROTVONDEMAND/Aurora.mp4" << true << "-";
        QTest::newRow("name kept unescaped") << "http://w/DERORUROTVONDEMAND?N=Citt%C3%A0 Notturna"
                                             << true << onDemand + "Citt%C3%A0 Notturna";
        QTest::newRow("non-ascii name as text")
            << "http://w/DERORUROTVONDEMAND?N=Città" << true << onDemand + "Città";
        // Dot segments never take a normalising server above the on-demand folder.
        const QString up = "%252E%252E";
        // Each dot of a dot segment becomes "%252E". A server that decodes once gets "%2E", which
        // is still text and not a dot, so ".." cannot climb.
        QTest::newRow("../ escaped")
            << "http://w/DERORUROTVONDEMAND?N=../../../../etc/passwd" << true
            << onDemand + up + "/" + up + "/" + up + "/" + up + "/etc/passwd";
        // For a dot that is already encoded only "%" turns into "%25", so "%2e" gives "%252e" and
        // keeps the case of its digit.
        QTest::newRow("percent-encoded dots")
            << "http://w/DERORUROTVONDEMAND?N=%2e%2E/x" << true << onDemand + "%252e%252E/x";
        QTest::newRow("half encoded")
            << "http://w/DERORUROTVONDEMAND?N=.%2E/x" << true << onDemand + "%252E%252E/x";
        QTest::newRow("backslashes") << "http://w/DERORUROTVONDEMAND?N=..\\..\\win.ini" << true
                                     << onDemand + up + "\\" + up + "\\win.ini";
        // "%2F" and "%5c" end a segment just as "/" and "\" do, but are themselves copied
        // unchanged.
        QTest::newRow("encoded slashes") << "http://w/DERORUROTVONDEMAND?N=..%2F..%5cx" << true
                                         << onDemand + up + "%2F" + up + "%5cx";
        QTest::newRow("single dot")
            << "http://w/DERORUROTVONDEMAND?N=./A" << true << onDemand + "%252E/A";
        // Only a segment that is exactly one or two dots is rewritten; dots beside other
        // characters stay.
        QTest::newRow("dots in a name kept")
            << "http://w/DERORUROTVONDEMAND?N=A..B/...x/.hidden/end.." << true
            << onDemand + "A..B/...x/.hidden/end..";
        // The rewriting stops at the first "?" or "#" of the name, as dot segments count only in a
        // path.
        QTest::newRow("query and fragment kept as they stand")
            << "http://w/DERORUROTVONDEMAND?N=A?p=../x#../y" << true << onDemand + "A?p=../x#../y";
        // The last segment is checked too, although no slash follows it.
        QTest::newRow("trailing ..")
            << "http://w/DERORUROTVONDEMAND?N=A/.." << true << onDemand + "A/" + up;
    }

    void filmLinks() {
        QFETCH(QString, address);
        QFETCH(bool, isFilm);
        QFETCH(QString, film);
        QCOMPARE(isFilmLink(address), isFilm);
        // For other links the film column is only a filler and is not compared.
        if (isFilm)
            QCOMPARE(filmAddress(address).value_or("-"), film);
    }

    // Case folding is ASCII only: a Unicode upper-casing would turn the dotless i or the long s
    // into ASCII letters and find a marker that is not there.
    void caseFoldingIsAsciiOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upper");
        QTest::newRow("ascii") << "abcXYZ az"
                               << "ABCXYZ AZ";
        // Only a to z change, so "città" becomes "CITTà", with its last letter still in lower
        // case.
        QTest::newRow("accented kept") << "città ü"
                                       << "CITTà ü";
        QTest::newRow("dotless i kept") << "\u0131"
                                        << "\u0131";
        QTest::newRow("long s kept") << "\u017f"
                                     << "\u017f";
    }

    void caseFoldingIsAsciiOnly() {
        QFETCH(QString, text);
        QFETCH(QString, upper);
        QCOMPARE(asciiUpper(text), upper);
    }
};

// Runs the tests without an application object, so a test added here cannot count on an event
// loop. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_APPLESS_MAIN(CatalogueTest)
#include "test_catalogue.moc"
