/*
 * Data-driven tests of the URL helpers and the content type lookup: percentEscape,
 * nativePathForUrl, rootHoldsUrl and contentTypeForName. Each _data slot fills a table of rows.
 * The slot of the same name then runs once per row, fetches that row's columns and compares the
 * result of one call. everyByte checks percentEscape byte by byte with a loop instead of rows.
 */
#include "contenttypes.h"
#include "urlpaths.h"

#include <QtTest>

using namespace devices;

class TestDeviceUrls : public QObject
{
    Q_OBJECT

private slots:
    void escaping_data();
    void escaping();
    void everyByte();
    void nativePaths_data();
    void nativePaths();
    void rootHolds_data();
    void rootHolds();
    void contentTypes_data();
    void contentTypes();
};

void TestDeviceUrls::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // Spaces become %20 while slashes stay, so an escaped path keeps its shape.
    QTest::newRow("plain path") << "/home/ann/Documents/My Digital Editions/"
                                << "/home/ann/Documents/My%20Digital%20Editions/";
    // Every character in this row comes back unchanged; it is the same set that everyByte treats
    // as kept.
    QTest::newRow("kept punctuation") << "!\"$'()*,-./:<=>[\\]^_`{|}~"
                                      << "!\"$'()*,-./:<=>[\\]^_`{|}~";
    // These eight punctuation characters are always escaped, each as two uppercase hex digits.
    QTest::newRow("escaped punctuation") << " #%&+;?@"
                                         << "%20%23%25%26%2B%3B%3F%40";
    // Control characters and DEL are escaped like any other byte outside the kept set.
    QTest::newRow("control and delete") << QString::fromLatin1("\t\n\x7f") << "%09%0A%7F";
    // é is encoded as UTF-8 first, and then each of its two bytes is escaped on its own.
    QTest::newRow("utf-8 bytes") << QStringLiteral("café") << "caf%C3%A9";
    // The % sign is itself escaped, so escaping twice is not the same as escaping once: a%20b
    // becomes a%2520b.
    QTest::newRow("already escaped is escaped again") << "a%20b"
                                                      << "a%2520b";
}

void TestDeviceUrls::escaping()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(percentEscape(text), escaped);
}

// Walks bytes 1 to 255. Letters, digits and the kept punctuation must come back as they are; any
// other byte becomes % and two uppercase hex digits. For byte 10, number(10, 16) gives a, toUpper
// gives A and rightJustified gives 0A, so the expected text is %0A.
void TestDeviceUrls::everyByte()
{
    const QByteArray kept = "!\"$'()*,-./:<=>[\\]^_`{|}~";
    for (int b = 1; b < 256; ++b) {
        const char c = char(b);
        const bool alnum
            = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        const QByteArray out = percentEscape(QByteArray(1, c));
        if (alnum || kept.contains(c))
            QCOMPARE(out, QByteArray(1, c));
        else
            QCOMPARE(out, "%" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0'));
    }
}

void TestDeviceUrls::nativePaths_data()
{
    QTest::addColumn<QString>("url");
    // The kind is stored as an int so the enum can pass through a QTest column. Rows that are
    // refused expect an empty path.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("local") << "file:///home/ann/book.epub" << int(NativePath::Local)
                           << "/home/ann/book.epub";
    // Decoding happens only once: %20 turns into a space, but %2520 only turns into %20 in the
    // name.
    QTest::newRow("decoded once") << "file:///tmp/My%20Books/a%2520b.pdf" << int(NativePath::Local)
                                  << "/tmp/My Books/a%20b.pdf";
    QTest::newRow("utf-8") << "file:///tmp/caf%C3%A9" << int(NativePath::Local)
                           << QStringLiteral("/tmp/café");
    // An empty path after the three slashes still gives the root folder.
    QTest::newRow("root") << "file:///" << int(NativePath::Local) << "/";
    QTest::newRow("host") << "file://server/share/a.epub" << int(NativePath::Unsupported) << "";
    QTest::newRow("localhost") << "file://localhost/tmp/a" << int(NativePath::Unsupported) << "";
    QTest::newRow("partition zero root") << "file://" << int(NativePath::Unsupported) << "";
    // Drive-letter paths and a fourth leading slash are refused as well.
    QTest::newRow("drive letter") << "file:///C:/Books/a.epub" << int(NativePath::Unsupported)
                                  << "";
    QTest::newRow("four slashes") << "file:////server/x" << int(NativePath::Unsupported) << "";
    // A .. step that climbs above the path's start is refused. This also holds when it is written
    // as %2E%2E, so the check sees the decoded path.
    QTest::newRow("climbs out of its root")
        << "file:///media/READER/../../home/ann/.profile" << int(NativePath::Unsupported) << "";
    QTest::newRow("climbs out, escaped")
        << "file:///media/READER/%2E%2E/x" << int(NativePath::Unsupported) << "";
    // Dots inside a name are not parent steps, and the path is kept as written.
    QTest::newRow("dots inside a name")
        << "file:///media/READER/a..b/..c" << int(NativePath::Local) << "/media/READER/a..b/..c";
    // A NUL byte that appears only after decoding is refused.
    QTest::newRow("nul byte") << "file:///tmp/a%00b" << int(NativePath::Unsupported) << "";
    QTest::newRow("web") << "http://example.com/a.epub" << int(NativePath::Unsupported) << "";
    // The session scheme needs a device name as its host and a path after it. The path comes back
    // decoded and without the host, and it may not climb out either.
    QTest::newRow("session") << "activesync://Pocket/My%20Documents/a.epub"
                             << int(NativePath::Session) << "/My Documents/a.epub";
    QTest::newRow("session without device")
        << "activesync:///x" << int(NativePath::Unsupported) << "";
    QTest::newRow("session without path")
        << "activesync://Pocket" << int(NativePath::Unsupported) << "";
    QTest::newRow("session climbs out") << "activesync://Pocket/My%20Documents/../../Windows/x"
                                        << int(NativePath::Unsupported) << "";
}

void TestDeviceUrls::nativePaths()
{
    QFETCH(QString, url);
    QFETCH(int, kind);
    QFETCH(QString, path);
    const NativePath native = nativePathForUrl(url);
    QCOMPARE(int(native.kind), kind);
    QCOMPARE(native.path, path);
}

void TestDeviceUrls::rootHolds_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("holds");
    // A root holds itself and anything below it, but only at a folder boundary: READER2 is not
    // inside READER.
    QTest::newRow("below") << "file:///media/READER"
                           << "file:///media/READER/x.epub" << true;
    QTest::newRow("itself") << "file:///media/READER"
                            << "file:///media/READER" << true;
    QTest::newRow("longer name") << "file:///media/READER"
                                 << "file:///media/READER2/x" << false;
    QTest::newRow("catch-all") << "file://"
                               << "file:///home/a" << true;
    // A trailing slash on the root makes no difference.
    QTest::newRow("root with slash") << "file:///media/R/"
                                     << "file:///media/R/x" << true;
    // Names are compared with case, so reader does not hold READER.
    QTest::newRow("case differs") << "file:///media/reader"
                                  << "file:///media/READER/x" << false;
    QTest::newRow("other scheme") << "file://"
                                  << "http://x/" << false;
    // An empty root holds nothing.
    QTest::newRow("empty root") << ""
                                << "file:///x" << false;
}

void TestDeviceUrls::rootHolds()
{
    QFETCH(QString, root);
    QFETCH(QString, url);
    QFETCH(bool, holds);
    QCOMPARE(rootHoldsUrl(root, url), holds);
}

void TestDeviceUrls::contentTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // Each of the listed extensions is matched in all lowercase and in all uppercase.
    QTest::newRow("epub") << "a.epub"
                          << "application/epub+zip";
    QTest::newRow("EPUB") << "a.EPUB"
                          << "application/epub+zip";
    QTest::newRow("pdf") << "x.y.pdf"
                         << "application/pdf";
    QTest::newRow("PDF") << "x.PDF"
                         << "application/pdf";
    QTest::newRow("xhtml") << "c.xhtml"
                           << "application/xhtml+xml";
    QTest::newRow("XHTML") << "c.XHTML"
                           << "application/xhtml+xml";
    QTest::newRow("html") << "c.html"
                          << "text/html";
    QTest::newRow("HTML") << "c.HTML"
                          << "text/html";
    QTest::newRow("svg") << "i.svg"
                         << "image/svg+xml";
    QTest::newRow("SVG") << "i.SVG"
                         << "image/svg+xml";
    // Mixed case is not among the direct matches; the row expects the general lookup to give the
    // EPUB type.
    QTest::newRow("mixed case goes to the database") << "a.Epub"
                                                     << "application/epub+zip";
    QTest::newRow("database") << "cover.png"
                              << "image/png";
    // Only the text after the last dot counts, so a.tar.gz is a gzip file.
    QTest::newRow("by the last dot only") << "a.tar.gz"
                                          << "application/gzip";
    // An unknown extension, a name with no dot and a trailing dot all fall back to
    // application/octet-stream.
    QTest::newRow("unknown") << "data.zzzqqq"
                             << "application/octet-stream";
    QTest::newRow("no dot") << "README"
                            << "application/octet-stream";
    QTest::newRow("trailing dot") << "name."
                                  << "application/octet-stream";
}

void TestDeviceUrls::contentTypes()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(contentTypeForName(name), type);
}

QTEST_GUILESS_MAIN(TestDeviceUrls)
#include "tst_devices_urls.moc"
