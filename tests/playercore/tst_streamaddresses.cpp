// What reaches the engine from an address, and which streams a list names: pure rules, read
// without an engine, a server or a display.

#include "common/networkaddress.h"
#include "player/core/broadcastprotocols.h"
#include "player/core/streamlist.h"

#include <QtTest>

class StreamAddressesTest : public QObject {
    Q_OBJECT

private slots:
    void addressReachesEngineNormalised_data();
    void addressReachesEngineNormalised();
    void listReferencesAreReadLeniently_data();
    void listReferencesAreReadLeniently();
    void pagesComeOverHttpOnly();
    void metafileEntriesNameWhatPlays_data();
    void metafileEntriesNameWhatPlays();
    void mmsRollsOverItsProtocols_data();
    void mmsRollsOverItsProtocols();
    void windowsMediaServerIsKnownByItsAnswer_data();
    void windowsMediaServerIsKnownByItsAnswer();
};

void StreamAddressesTest::addressReachesEngineNormalised_data() {
    // An empty expected text means that the address is refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case scheme, space") << "HTTP://127.0.0.1:8711/Channel One"
                                              << "http://127.0.0.1:8711/Channel%20One";
    // Escapes already there are not escaped again: %25 must not turn into %2525, which would name
    // another resource.
    QTest::newRow("escapes kept") << "http://h/a%25b%20c"
                                  << "http://h/a%25b%20c";
    // Ä becomes its two UTF-8 bytes, C3 84, each escaped by itself.
    QTest::newRow("non-ASCII as UTF-8") << "http://h/Kanal Ä"
                                        << "http://h/Kanal%20%C3%84";
    QTest::newRow("https with query") << "https://h/x?a=1&b=2"
                                      << "https://h/x?a=1&b=2";
    // Only the scheme is put in lower case. The path keeps its letters, since a server may tell
    // VEZI from vezi, and the port stays as written.
    QTest::newRow("broadcast protocols") << "MMS://h:1755/VEZI"
                                         << "mms://h:1755/VEZI";
    QTest::newRow("rtsp") << "rtsp://h/live/a b"
                          << "rtsp://h/live/a%20b";
    QTest::newRow("mmsh") << "mmsh://h/x"
                          << "mmsh://h/x";
    // Three slashes leave the host empty, and without a host there is nothing to connect to,
    // whatever the scheme.
    QTest::newRow("broadcast protocol without host") << "mms:///x"
                                                     << "";
    // An address must not make the engine open a file of the viewer's own machine.
    QTest::newRow("local file") << "file:///etc/passwd"
                                << "";
    QTest::newRow("other scheme") << "ftp://h/x"
                                  << "";
    QTest::newRow("a protocol the player does not speak") << "rtmp://h/x"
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
    // The encoded form is pure ASCII, so Latin-1 reads it without loss. A null and an empty string
    // compare equal, so either counts as a refusal.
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
    // Builds the bytes by hand: the byte order mark, then both halves of every 16-bit unit. The
    // character < is 3C 00 with the little end first and 00 3C with the big end first.
    const auto utf16 = [](const QString &text, bool little) {
        QByteArray bytes = little ? "\xff\xfe" : "\xfe\xff";
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
            bytes.append(little ? low : high).append(little ? high : low);
        }
        return bytes;
    };
    // The à shows that the text is really decoded: U+00E0 has to arrive as its UTF-8 bytes,
    // %C3%A0, from either byte order.
    const QString wide =
        "<ASX VERSION=\"3.0\">\r\n<ENTRY><REF HREF=\"http://h/\u00e0\"/></ENTRY></ASX>";
    QTest::newRow("UTF-16, little end first")
        << utf16(wide, true) << asx << QStringList{"http://h/%C3%A0"};
    QTest::newRow("UTF-16, big end first")
        << utf16(wide, false) << asx << QStringList{"http://h/%C3%A0"};
    // "b c" is resolved against the list's folder and /d against the root of its server. The
    // unquoted value ends at the closing bracket.
    QTest::newRow("several, in order, relative resolved")
        << QByteArray("<asx><entry><ref href=\"mms://h/a\"/><ref href=\"b c\"/></entry>"
                      "<entry><ref href=/d></entry></asx>")
        << asx << QStringList{"mms://h/a", "http://s/list/b%20c", "http://s/d"};
    // &amp; is decoded, while the bare & before y stays as it is, so both forms give a plain
    // ampersand in the address.
    QTest::newRow("bare and escaped ampersands")
        << QByteArray("<asx><title>A & B</title><ref href=\"http://h/a?x=1&y=2&amp;z=3\"/></asx>")
        << asx << QStringList{"http://h/a?x=1&y=2&z=3"};
    // Resolved like any other, an empty reference would give the address of the list itself, and
    // the list would name itself.
    QTest::newRow("a reference without address")
        << QByteArray("<asx><ref href=\"\"/></asx>") << asx << QStringList{};
    QTest::newRow("not a list") << QByteArray("<html><ref href=\"http://h/a\"></html>") << asx
                                << QStringList{};
    // A list has to begin as one: the tag after four bytes of media does not count.
    QTest::newRow("media") << QByteArray("\x47\x40\x11\x10<asx>") << asx << QStringList{};
    // The padding puts the body over the limit. It is refused as a whole, although the entry near
    // its start could be read.
    QTest::newRow("too long") << "<asx>" + entry + QByteArray(streamlist::maxSize, ' ') + "</asx>"
                              << asx << QStringList{};
    // The header decides, not the address, which ends in .asx here. The spaces around b.mp3 are
    // not part of the reference.
    QTest::newRow("m3u: comments, blank lines, CR LF, relative resolved")
        << QByteArray("#EXTM3U\r\n#EXTINF:-1,Radio\r\nhttp://h/a\r\n\r\n  b.mp3  \r\n") << asx
        << QStringList{"http://h/a", "http://s/list/b.mp3"};
    QTest::newRow("m3u without its header, named so")
        << QByteArray("http://h/a\n") << m3u << QStringList{"http://h/a"};
    // Text may follow the header on its line if a space parts them. The row after the next one
    // shows that more letters right behind it do not count.
    QTest::newRow("m3u header with attributes, address not named a list")
        << QByteArray("#EXTM3U x-tvg-url=\"http://h/guide.xml\"\n#EXTINF:-1 tvg-id=\"a\",A\n"
                      "http://h/a\n")
        << QStringLiteral("http://s/get.php?type=m3u_plus") << QStringList{"http://h/a"};
    QTest::newRow("a header that only begins like m3u")
        << QByteArray("#EXTM3UX\nhttp://h/a\n") << asx << QStringList{};
    QTest::newRow("plain text not named a list")
        << QByteArray("http://h/a\n") << asx << QStringList{};
    // The EXT-X tag marks an HLS playlist. Its lines are segments of one stream, so the playlist's
    // own address is returned and seg1.ts is not offered as a stream.
    QTest::newRow("an HLS playlist names no streams, only itself for the engine")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.ts\n") << m3u
        << QStringList{m3u};
    // Both the header and the name fit, but the control bytes at the end are enough to have the
    // body refused.
    QTest::newRow("binary named a list")
        << QByteArray("#EXTM3U\nhttp://h/a\n\x01\x02") << m3u << QStringList{};
    // Keys match in any case, with spaces around the equals sign and quotes around the value
    // allowed. The count, titles and lengths are passed over, and so is the blank line before the
    // section.
    QTest::newRow("pls: any case, quotes, only File entries")
        << QByteArray("\n[Playlist]\nNumberOfEntries=2\nFile1=http://h/a\nTitle1=A\n"
                      "file2 = \"http://h/b\"\nLength1=-1\n")
        << asx << QStringList{"http://h/a", "http://h/b"};
    QTest::newRow("reference list")
        << QByteArray("[Reference]\r\nRef1=http://h/a\r\n") << asx << QStringList{"http://h/a"};
    // The parameter MSWMExt with the value .asf, both in any case, turns http into mmsh. A port
    // that was given stays, and a missing one is written out as 80. With another value, as in
    // Ref3, the address stays http.
    QTest::newRow("reference list naming its server's streaming protocol")
        << QByteArray("[Reference]\r\nRef1=http://h:8080/VEZI?MSWMExt=.asf\r\n"
                      "Ref2=http://h/b?msWMext=.ASF&x=1\r\nRef3=http://h/c?MSWMExt=.wma\r\n")
        << asx
        << QStringList{"mmsh://h:8080/VEZI?MSWMExt=.asf", "mmsh://h:80/b?msWMext=.ASF&x=1",
                       "http://h/c?MSWMExt=.wma"};
    // Neither a missing end tag nor a missing quote ends the reading, and an entry reference
    // counts like any other. &b is no known escape, so it is kept as text.
    QTest::newRow("metafile: not well formed, entry references, every variant of the format")
        << QByteArray("<Asx Version=3><Entry><Ref HREF=mms://h/a><REF href=\"rtsp://h/b\">"
                      "</ENTRY><EntryRef href=\"more.wvx\"/><entry><ref href='http://h/c?a&b'>")
        << asx
        << QStringList{"mms://h/a", "rtsp://h/b", "http://s/list/more.wvx", "http://h/c?a&b"};
    // Expects exactly the entries from 0 to maxEntries - 1. The row tests the cut only while
    // maxEntries is below 1000.
    QByteArray many = "#EXTM3U\n";
    QStringList first;
    for (int i = 0; i < 1000; ++i) {
        many += "http://h/" + QByteArray::number(i) + '\n';
        if (i < streamlist::maxEntries)
            first << QStringLiteral("http://h/%1").arg(i);
    }
    QTest::newRow("only the first entries of a long list") << many << asx << first;
    // The padding is one long comment line, which would be skipped in a short list. Only the size
    // can be the reason for refusing this one.
    QTest::newRow("m3u too long") << "#EXTM3U\nhttp://h/a\n" + QByteArray(streamlist::maxSize, '#')
                                  << asx << QStringList{};
}

void StreamAddressesTest::listReferencesAreReadLeniently() {
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    QStringList found;
    // Fully encoded, so that the rows can be written with the escapes the engine would get.
    for (const streamlist::Reference &reference : streamlist::references(body, QUrl(address)))
        found << reference.url.toString(QUrl::FullyEncoded);
    QCOMPARE(found, expected);
}

// The views open pages, never a stream's protocols.
void StreamAddressesTest::pagesComeOverHttpOnly() {
    for (const char *text : {"mms://h/x", "rtsp://h/x", "mmsh://h/x", "mmst://h/x"}) {
        QVERIFY2(!netaddress::parse(QString::fromLatin1(text)), text);
        QVERIFY2(netaddress::parseStream(QString::fromLatin1(text)), text);
    }
    // Shows that the refusals above are about the scheme: an ordinary page address still passes.
    QVERIFY(netaddress::parse(QStringLiteral("https://h/x")));
}

// Each reference as "address | title | author | list or stream".
void StreamAddressesTest::metafileEntriesNameWhatPlays_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    // White space within a title shrinks to single spaces. The first entry has its own title but
    // takes the author of the list; the second takes both. An entry reference leads to another
    // list, hence "list".
    QTest::newRow("entries name their references, the list what they do not name")
        << QByteArray("<asx><title>ZED</title><author>Zed & Co</author>"
                      "<entry><title> ZED\n NEWS </title><ref href=a><ref href=b></entry>"
                      "<entry><ref href=c></entry><entryref href=d.asx></asx>")
        << QStringList{"http://s/a|ZED NEWS|Zed & Co|stream", "http://s/b|ZED NEWS|Zed & Co|stream",
                       "http://s/c|ZED|Zed & Co|stream", "http://s/d.asx|ZED|Zed & Co|list"};
    // The title and author come after the reference, so a reference can get its names only once
    // its entry has been read to the end.
    QTest::newRow("an entry's own author; a title after its references still names them")
        << QByteArray("<ASX><ENTRY><REF HREF=\"a\"/><AUTHOR>Radio Zed</AUTHOR>"
                      "<TITLE>Sera &amp; notte</TITLE></ENTRY></ASX>")
        << QStringList{"http://s/a|Sera & notte|Radio Zed|stream"};
    // The body ends inside the entry, and its reference must still be delivered. The three bars in
    // a row are the empty title and author.
    QTest::newRow("an unclosed entry and no titles at all")
        << QByteArray("<asx><entry><ref href=a>") << QStringList{"http://s/a|||stream"};
    // The missing end tag must not swallow the reference that follows. Of the 5000 characters 256
    // are kept.
    QTest::newRow("a title without end is cut at the next tag and at its length")
        << "<asx><entry><title>" + QByteArray(5000, 'x') + "<ref href=a></asx>"
        << QStringList{"http://s/a|" + QString(256, u'x') + "||stream"};
}

void StreamAddressesTest::metafileEntriesNameWhatPlays() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const streamlist::Reference &r : streamlist::references(body, QUrl("http://s/x.asx")))
        found << QStringList{r.url.toString(), r.title, r.author,
                             r.isList ? QStringLiteral("list") : QStringLiteral("stream")}
                     .join(u'|');
    QCOMPARE(found, expected);
}

void StreamAddressesTest::mmsRollsOverItsProtocols_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("expected");
    // Each protocol gets its own default port, written out, while the path and query are carried
    // over unchanged. The order of the list is checked too.
    QTest::newRow("default ports, MMS over TCP last")
        << "mms://h/pub/VEZI?x=1"
        << QStringList{"mmsh://h:80/pub/VEZI?x=1", "rtsp://h:554/pub/VEZI?x=1",
                       "mmst://h:1755/pub/VEZI?x=1"};
    // The given port replaces both defaults, and mmst is left out.
    QTest::newRow("an explicit port tried with each protocol that may answer there")
        << "mms://h:8080/VEZI" << QStringList{"mmsh://h:8080/VEZI", "rtsp://h:8080/VEZI"};
}

void StreamAddressesTest::mmsRollsOverItsProtocols() {
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const QUrl &url : broadcast::rollover(QUrl(address)))
        found << url.toString();
    QCOMPARE(found, expected);
}

void StreamAddressesTest::windowsMediaServerIsKnownByItsAnswer_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("pragma");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expected");
    // The length of 12 is needed because the literal contains zero bytes. The sixteen bytes after
    // it come from the hex text, so left(14) below takes the first part and two bytes more, and
    // mid(12) only the second part.
    const QByteArray framed = QByteArray("$H\x17\x03\0\0\0\0\0\x0c\x17\x03", 12) +
                              QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    // The content type alone is enough, with every other part of the answer empty.
    QTest::newRow("framed content type") << QByteArray("application/x-mms-framed") << QByteArray()
                                         << QByteArray() << QByteArray() << true;
    QTest::newRow("header content type, any case")
        << QByteArray("Application/vnd.ms.wms-hdr.asfv1") << QByteArray("Other") << QByteArray()
        << QByteArray() << true;
    // The type says nothing here, so the server's name and its features have to come together. The
    // row with the name but no features, further down, is not accepted.
    QTest::newRow("named by its server and features, as a generic type")
        << QByteArray("application/octet-stream") << QByteArray("Cougar 4.1.0.3921")
        << QByteArray("features=\"broadcast\"") << QByteArray() << true;
    QTest::newRow("a framed header alone")
        << QByteArray("application/octet-stream") << QByteArray() << QByteArray() << framed << true;
    QTest::newRow("a framed header's first bytes")
        << QByteArray() << QByteArray() << QByteArray() << framed.left(14) << true;
    QTest::newRow("its server name without features")
        << QByteArray("video/x-ms-asf") << QByteArray("Cougar 9.6") << QByteArray("no-cache")
        << QByteArray() << false;
    // The body is what stays of the framed one without its first 12 bytes. It must not count: a
    // file of this kind can lie on any web server.
    QTest::newRow("a plain ASF file") << QByteArray("video/x-ms-asf") << QByteArray("nginx")
                                      << QByteArray() << framed.mid(12) << false;
    // Shares the first two bytes, $H, with the framed body and differs from the third on, so two
    // matching bytes must not be enough.
    QTest::newRow("text that begins with the frame's letters")
        << QByteArray("text/plain") << QByteArray() << QByteArray() << QByteArray("$Header: x")
        << false;
    QTest::newRow("an MPEG-TS stream") << QByteArray("video/mp2t") << QByteArray("nginx")
                                       << QByteArray() << QByteArray("\x47\x40\x11\x10") << false;
}

void StreamAddressesTest::windowsMediaServerIsKnownByItsAnswer() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, pragma);
    QFETCH(QByteArray, body);
    QFETCH(bool, expected);
    const QList<QByteArray> pragmas{"no-cache", pragma};
    QCOMPARE(broadcast::isWindowsMediaServer({contentType, server, pragmas, body}), expected);
}

// The rules need neither widgets nor a display, so this main function creates no more than a core
// application.
QTEST_GUILESS_MAIN(StreamAddressesTest)
#include "tst_streamaddresses.moc"
