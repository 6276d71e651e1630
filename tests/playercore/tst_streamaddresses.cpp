// What reaches the engine from an address, and which streams a list names: pure rules, read
// without an engine, a server or a display.

#include "common/networkaddress.h"
#include "player/core/streamlist.h"

#include <QtTest>

class StreamAddressesTest : public QObject {
    Q_OBJECT

private slots:
    void addressReachesEngineNormalised_data();
    void addressReachesEngineNormalised();
    void listReferencesAreReadLeniently_data();
    void listReferencesAreReadLeniently();
};

void StreamAddressesTest::addressReachesEngineNormalised_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case scheme, space") << "HTTP://127.0.0.1:8711/Channel One"
                                              << "http://127.0.0.1:8711/Channel%20One";
    QTest::newRow("escapes kept") << "http://h/a%25b%20c"
                                  << "http://h/a%25b%20c";
    QTest::newRow("non-ASCII as UTF-8") << "http://h/Kanal Ä"
                                        << "http://h/Kanal%20%C3%84";
    QTest::newRow("https with query") << "https://h/x?a=1&b=2"
                                      << "https://h/x?a=1&b=2";
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "";
    QTest::newRow("other scheme") << "ftp://h/x"
                                  << "";
    QTest::newRow("no host") << "http:///x"
                             << "";
    QTest::newRow("plain words") << "not an address"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void StreamAddressesTest::addressReachesEngineNormalised() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromLatin1(netaddress::encoded(text)), expected);
}

void StreamAddressesTest::listReferencesAreReadLeniently_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("expected");
    const QString asx = QStringLiteral("http://s/list/x.asx");
    const QString m3u = QStringLiteral("http://s/list/x.m3u");
    const QByteArray entry = "<entry><ref href=\"http://h/a\"/></entry>";
    QTest::newRow("plain") << "<asx version=\"3.0\">" + entry + "</asx>" << asx
                           << QStringList{"http://h/a"};
    QTest::newRow("declaration, comment, byte order mark, upper case")
        << QByteArray("\xef\xbb\xbf <?xml version=\"1.0\"?>\n<!-- a -->\n<ASX VERSION=\"3.0\">"
                      "<ENTRY><REF HREF = 'http://h/a' /></ENTRY></ASX>")
        << asx << QStringList{"http://h/a"};
    QTest::newRow("several, in order, relative resolved")
        << QByteArray("<asx><entry><ref href=\"mms://h/a\"/><ref href=\"b c\"/></entry>"
                      "<entry><ref href=/d></entry></asx>")
        << asx << QStringList{"mms://h/a", "http://s/list/b%20c", "http://s/d"};
    QTest::newRow("bare and escaped ampersands")
        << QByteArray("<asx><title>A & B</title><ref href=\"http://h/a?x=1&y=2&amp;z=3\"/></asx>")
        << asx << QStringList{"http://h/a?x=1&y=2&z=3"};
    QTest::newRow("a reference without address")
        << QByteArray("<asx><ref href=\"\"/></asx>") << asx << QStringList{};
    QTest::newRow("not a list") << QByteArray("<html><ref href=\"http://h/a\"></html>") << asx
                                << QStringList{};
    QTest::newRow("media") << QByteArray("\x47\x40\x11\x10<asx>") << asx << QStringList{};
    QTest::newRow("too long") << "<asx>" + entry + QByteArray(streamlist::maxSize, ' ') + "</asx>"
                              << asx << QStringList{};
    QTest::newRow("m3u: comments, blank lines, CR LF, relative resolved")
        << QByteArray("#EXTM3U\r\n#EXTINF:-1,Radio\r\nhttp://h/a\r\n\r\n  b.mp3  \r\n") << asx
        << QStringList{"http://h/a", "http://s/list/b.mp3"};
    QTest::newRow("m3u without its header, named so")
        << QByteArray("http://h/a\n") << m3u << QStringList{"http://h/a"};
    QTest::newRow("m3u header with attributes, address not named a list")
        << QByteArray("#EXTM3U x-tvg-url=\"http://h/guide.xml\"\n#EXTINF:-1 tvg-id=\"a\",A\n"
                      "http://h/a\n")
        << QStringLiteral("http://s/get.php?type=m3u_plus") << QStringList{"http://h/a"};
    QTest::newRow("a header that only begins like m3u")
        << QByteArray("#EXTM3UX\nhttp://h/a\n") << asx << QStringList{};
    QTest::newRow("plain text not named a list")
        << QByteArray("http://h/a\n") << asx << QStringList{};
    QTest::newRow("an HLS playlist names no streams")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.ts\n") << m3u
        << QStringList{};
    QTest::newRow("binary named a list")
        << QByteArray("#EXTM3U\nhttp://h/a\n\x01\x02") << m3u << QStringList{};
    QTest::newRow("pls: any case, quotes, only File entries")
        << QByteArray("\n[Playlist]\nNumberOfEntries=2\nFile1=http://h/a\nTitle1=A\n"
                      "file2 = \"http://h/b\"\nLength1=-1\n")
        << asx << QStringList{"http://h/a", "http://h/b"};
    QTest::newRow("reference list")
        << QByteArray("[Reference]\r\nRef1=http://h/a\r\n") << asx << QStringList{"http://h/a"};
    QByteArray many = "#EXTM3U\n";
    QStringList first;
    for (int i = 0; i < 1000; ++i) {
        many += "http://h/" + QByteArray::number(i) + '\n';
        if (i < streamlist::maxEntries)
            first << QStringLiteral("http://h/%1").arg(i);
    }
    QTest::newRow("only the first entries of a long list") << many << asx << first;
    QTest::newRow("m3u too long") << "#EXTM3U\nhttp://h/a\n" + QByteArray(streamlist::maxSize, '#')
                                  << asx << QStringList{};
}

void StreamAddressesTest::listReferencesAreReadLeniently() {
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const QUrl &url : streamlist::references(body, QUrl(address)))
        found << url.toString(QUrl::FullyEncoded);
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(StreamAddressesTest)
#include "tst_streamaddresses.moc"
