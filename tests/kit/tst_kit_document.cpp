// The document kit over its engine: opening, failures, locations, layout, text and pixels.

#include "dpdoc.h"
#include "dpio.h"
#include "dpqt.h"
#include "dpstreams.h"
#include "fixturebooks.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// A file's bytes served in the pieces asked for, counting what went out; reads fail once the
// file is marked gone.
class PieceStream final : public dpio::Stream
{
public:
    // delivered and gone point into the Client that made the stream, so that Client must outlive
    // it.
    PieceStream(const QByteArray &bytes, qsizetype *delivered, const bool *gone)
        : m_bytes(bytes)
        , m_delivered(delivered)
        , m_gone(gone)
    { }
    int getInterfaceID() override { return dp::IID_Stream; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    // The kit ends the stream's life through release, which deletes it.
    void release() override { delete this; }
    void setStreamClient(dpio::StreamClient *client) override { m_client = client; }
    unsigned int getCapabilities() override { return 0; }
    // Reports the whole length straight away, then reports that properties are ready.
    void requestInfo() override
    {
        m_client->totalLengthReady(std::size_t(m_bytes.size()));
        m_client->propertiesReady();
    }
    // Once *m_gone is set, every request reports E_IO_READ instead of data. Otherwise it serves
    // the bytes in [offset, offset + length), clipped at the file's end by mid, adds their count
    // to *m_delivered and flags the piece that reaches the end. With 10 bytes, offset 8 and length
    // 4, it serves 2 bytes and sets the flag.
    void requestBytes(std::size_t offset, std::size_t length) override
    {
        if (*m_gone) {
            m_client->reportError(dp::String("E_IO_READ"));
            return;
        }
        const QByteArray piece = m_bytes.mid(qsizetype(offset), qsizetype(length));
        *m_delivered += piece.size();
        m_client->bytesReady(offset, qByteArrayToDpData(piece),
            qsizetype(offset) + piece.size() >= m_bytes.size());
    }
    void reportWriteError(const dp::String &) override { }

private:
    QByteArray m_bytes;
    qsizetype *m_delivered;
    const bool *m_gone;
    dpio::StreamClient *m_client = nullptr;
};

// Serves the document's own file from disk; records what the kit reports.
class Client final : public dpdoc::DocumentClient
{
public:
    int getInterfaceID() override { return dp::IID_DocumentClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getInterfaceVersion() override { return 1; }
    // Records the capabilities asked for, then opens the URL as a local file; a file that cannot
    // be opened gives nullptr. With servePieces set it returns a PieceStream over a copy of the
    // file. Otherwise it returns a memory stream over the whole file.
    dpio::Stream *getResourceStream(const dp::String &url, unsigned int caps) override
    {
        askedCaps << caps;
        QFile f(QUrl(dpStringToQString(url)).toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        if (servePieces)
            return new PieceStream(f.readAll(), &delivered, &fileGone);
        return dpio::createMemoryStream(qByteArrayToDpData(f.readAll()), dp::String());
    }
    // Kind 0 is always refused, and every kind is refused once stopSearch is set. textAndSearch
    // sets stopSearch to make findText give up.
    bool canContinueProcessing(int kind) override { return kind != 0 && !stopSearch; }
    void reportLoadingState(int state) override { states << state; }
    void reportDocumentError(const dp::String &e) override { errors << dpStringToQString(e); }
    void reportErrorListChange() override { ++listChanges; }
    // Called by the kit when the document needs a password. It answers only when a password was
    // set and the document is known; otherwise the open fails. The counter lets encryptedPdf check
    // that exactly one request was made.
    void requestDocumentPassword() override
    {
        ++passwordRequests;
        if (!password.isEmpty() && document)
            document->setDocumentPassword(qStringToDpString(password));
    }
    void documentSerialized() override { }

    QList<int> states;
    QStringList errors;
    int listChanges = 0;
    int passwordRequests = 0;
    QString password;
    bool stopSearch = false;
    // Set by Doc::open so that requestDocumentPassword can answer the document that asked.
    dpdoc::Document *document = nullptr;
    QList<unsigned int> askedCaps;
    bool servePieces = false;
    // Bytes served by every PieceStream this client made, so pdfReadInPieces can compare the total
    // with the file's size.
    qsizetype delivered = 0;
    bool fileGone = false;
};

class RClient final : public dpdoc::RendererClient
{
public:
    int getInterfaceID() override { return dp::IID_RendererClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getInterfaceVersion() override { return 1; }
    // The screen resolution the renderer is given, in dots per inch.
    double getScreenResolution() override { return 96; }
    void reportContentArea(double, double, double, double) override { }
    void navigateToURL(const dp::String &) override { }
    void reportMouseLocationInfo(const dpdoc::MouseLocationInfo &) override { }
    // Counted so keyboardPaging can tell whether a key made the renderer ask for a repaint.
    void requestRepaint(int, int, int, int) override { ++repaints; }
    void reportAppearanceChange() override { }
    void reportDocumentSizeChange(int) override { }
    void reportRendererError(const dp::String &e) override { errors << dpStringToQString(e); }
    void finishedPainting() override { }
    QStringList errors;
    int repaints = 0;
};

class Key final : public dpdoc::KeyboardEvent
{
public:
    // A key-down event with no modifiers. reject only records the call, so a test can see whether
    // the renderer turned the key down.
    explicit Key(const char *id)
        : m_id(id)
    { }
    int getInterfaceID() override { return dp::IID_KeyboardEvent; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getEventType() override { return dpdoc::EV_KEYBOARD; }
    bool isRejected() override { return m_rejected; }
    void reject() override { m_rejected = true; }
    int getKind() override { return dpdoc::KEY_DOWN; }
    dp::String getKeyIdentifier() override { return m_id; }
    int getModifiers() override { return 0; }

private:
    dp::String m_id;
    bool m_rejected = false;
};

// A surface over a QImage in blue-first byte order.
class ImageSurface final : public dpdoc::Surface
{
public:
    // The image starts black, so any area the renderer leaves unpainted counts as dark.
    explicit ImageSurface(QSize size)
        : image(size, QImage::Format_RGB888)
    {
        image.fill(0);
    }
    int getInterfaceID() override { return dp::IID_Surface; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getSurfaceKind() override { return 0; }
    int getPixelLayout() override { return dpdoc::PL_BGR; }
    unsigned char *getTransferMap(int) override { return nullptr; }
    unsigned char *getDitheringClipMap(int) override { return nullptr; }
    int getDitheringDepth(int) override { return 0; }
    // Hands out a pointer into the image at (x, y), three bytes per pixel, with the image's row
    // length as the stride. The width and height of the band are not checked, so the caller must
    // stay inside the image.
    unsigned char *checkOut(int x, int y, int, int, int *stride) override
    {
        *stride = int(image.bytesPerLine());
        return image.bits() + y * image.bytesPerLine() + x * 3;
    }
    // The kit writes blue first into an image Qt reads as red first. Swapping red and blue after
    // each paint puts the colours right; pdfPixels checks for pure white to catch a wrong order.
    void checkIn(unsigned char *) override { image = image.rgbSwapped(); }
    QImage image;
};

// Owns one Client and the document made for it. The destructor's body releases the document before
// the members are destroyed, so the client it points at is still there.
struct Doc
{
    Client client;
    dpdoc::Document *doc = nullptr;
    ~Doc()
    {
        if (doc)
            doc->release();
    }
    // Creates a document for the MIME type, gives the client its pointer, then sets the file's
    // URL, fully encoded. Loading counts as finished once setURL returns, and the open succeeds
    // only if the last reported state is LS_COMPLETE. A type the kit does not know gives false and
    // leaves doc null.
    bool open(const QString &path, const char *mime)
    {
        doc = dpdoc::Document::createDocument(&client, dp::String(mime));
        if (!doc)
            return false;
        client.document = doc;
        doc->setURL(qStringToDpString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)));
        return !client.states.isEmpty() && client.states.last() == dpdoc::LS_COMPLETE;
    }
};

// A null location gives a null QString, so a failed lookup never equals a real bookmark.
QString bookmark(const dp::ref<dpdoc::Location> &l)
{
    return l ? dpStringToQString(l->getBookmark()) : QString();
}

// QRect's right and bottom are its last pixels, so width times height pixels are tested. A pixel
// counts when its grey level is below 128.
int darkPixels(const QImage &img, QRect r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

class TestKitDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openFailures_data();
    void openFailures();
    void unknownType();
    void encryptedPdf();
    void epubBasics();
    void pdfOutlineAndSizes();
    void bookmarks_data();
    void bookmarks();
    void pagingAndPositions();
    void locationSurvivesRelayout();
    void picturePages();
    void drawnPagesKeepTheirPlaces_data();
    void drawnPagesKeepTheirPlaces();
    void hostileBooks_data();
    void hostileBooks();
    void searchOverPageBreak();
    void textAndSearch();
    void pdfPixels();
    void epubPixels();
    void damagedBooks_data();
    void damagedBooks();
    void keyboardPaging();
    void pdfReadInPieces();
    void oversizedBandRefused();
    void locationOutlivesDocument();
    void dataUrls_data();
    void dataUrls();

private:
    QTemporaryDir m_dir;
    QString m_epub, m_pdf, m_empty, m_text, m_protected;
    // book.epub has m_chapters - 1 sample chapters followed by the long-word chapter.
    int m_chapters = 5;
};

// Runs once before all tests. It registers both engines, then writes into m_dir the fixtures that
// every test shares.
void TestKitDocument::initTestCase()
{
    dpdoc::initEPUB();
    dpdoc::initPDF();
    QVERIFY(m_dir.isValid());
    m_epub = m_dir.filePath("book.epub");
    auto chapters = fixtures::sampleChapters(m_chapters - 1, 15);
    chapters << fixtures::longWordChapter();
    QString error;
    QVERIFY2(fixtures::writeEpub(m_epub, "Fixture Book", chapters, &error), qPrintable(error));
    QList<fixtures::PdfPage> pages = fixtures::samplePages(5);
    // The second page is landscape and the third carries a black block; pdfOutlineAndSizes and
    // pdfPixels depend on both.
    pages[1].size = QSizeF(842, 595);
    pages[2].block = true;
    m_pdf = m_dir.filePath("book.pdf");
    // Each outline entry gives a title, a page index and a level. The tests expect Start and End
    // at the top, Wide and Block under Start, Block at m1:p:2 and End at m1:p:4.
    QVERIFY(fixtures::writePdf(m_pdf, "Fixture PDF", pages,
        { { "Start", 0, 0 }, { "Wide", 1, 1 }, { "Block", 2, 1 }, { "End", 4, 0 } }, &error));
    m_empty = m_dir.filePath("empty.pdf");
    QVERIFY(fixtures::writeFile(m_empty, QByteArray()));
    m_protected = m_dir.filePath("protected.epub");
    // An extra rights entry under META-INF makes the package count as protected content.
    QVERIFY(fixtures::writeEpub(m_protected, "Locked", fixtures::sampleChapters(1, 2), &error,
        { { "META-INF/rights.xml", "<rights/>" } }));
    m_text = m_dir.filePath("notes.txt");
    QVERIFY(fixtures::writeFile(m_text, "just some text\n"));
}

void TestKitDocument::openFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QString>("code");
    QTest::newRow("empty pdf") << "empty" << QByteArray("application/pdf")
                               << "E_EMBED_EMPTY_STREAM";
    QTest::newRow("text as pdf") << "text" << QByteArray("application/pdf")
                                 << "E_PDF_INTERNAL_ERROR";
    QTest::newRow("text as epub") << "text" << QByteArray("application/epub+zip")
                                  << "E_ZIP_NOT_ZIP_ARCHIVE";
    QTest::newRow("missing file") << "missing" << QByteArray("application/pdf")
                                  << "E_IO_CANNOT_OPEN";
    QTest::newRow("protected epub")
        << "protected" << QByteArray("application/epub+zip") << "E_PKG_PROTECTED_CONTENT";
    QTest::newRow("epub as pdf") << "epub" << QByteArray("application/pdf")
                                 << "E_PDF_INTERNAL_ERROR";
    QTest::newRow("epub without chapters")
        << "nochapters" << QByteArray("application/epub+zip") << "E_PKG_NO_SUBDOCS";
    QTest::newRow("pdf without pages")
        << "nopages" << QByteArray("application/pdf") << "E_PKG_NO_SUBDOCS";
    QTest::newRow("epub cut short")
        << "truncated" << QByteArray("application/epub+zip") << "E_ZIP_BAD_EOA_SIGNATURE";
}

void TestKitDocument::openFailures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, mime);
    QFETCH(QString, code);
    // Fixtures that only some rows need are written on demand for those rows.
    const QString noChapters = m_dir.filePath("nochapters.epub");
    const QString noPages = m_dir.filePath("nopages.pdf");
    if (file == "nochapters")
        QVERIFY(fixtures::writeEpub(noChapters, "Nothing", {}));
    if (file == "nopages")
        QVERIFY(fixtures::writePdf(noPages, "Nothing", {}));
    const QString truncated = m_dir.filePath("truncated.epub");
    if (file == "truncated") {
        QFile in(m_epub);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Keeps only the first half of the book, which cuts off the archive's end record.
        QVERIFY(fixtures::writeFile(truncated, in.readAll().left(in.size() / 2)));
    }
    // Maps each row's name to its file; any other name, here missing, maps to a path that does not
    // exist.
    const QString path = file == "truncated" ? truncated
        : file == "nochapters"               ? noChapters
        : file == "nopages"                  ? noPages
        : file == "empty"                    ? m_empty
        : file == "text"                     ? m_text
        : file == "protected"                ? m_protected
        : file == "epub"                     ? m_epub
                                             : m_dir.filePath("nothing-here.pdf");
    Doc d;
    QVERIFY(!d.open(path, mime.constData()));
    QCOMPARE(d.client.states.last(), int(dpdoc::LS_ERROR));
    QCOMPARE(d.client.errors.size(), 1);
    // Only the code is compared, that is, the text before the first space; the rest of the message
    // may vary.
    QCOMPARE(d.client.errors.first().section(' ', 0, 0), code);
    // A failed open reports exactly one error and one list change, and afterwards gives no
    // beginning and no renderer.
    QCOMPARE(d.client.listChanges, 1);
    QCOMPARE(d.doc->getErrorList()->count(), 1);
    QVERIFY(!d.doc->getBeginning());
    QVERIFY(!d.doc->createRenderer(nullptr));
    // No error text may name the underlying engine.
    for (const QString &e : d.client.errors)
        QVERIFY(!e.contains("mupdf", Qt::CaseInsensitive));
}

void TestKitDocument::unknownType()
{
    Client c;
    QVERIFY(!dpdoc::Document::createDocument(&c, dp::String("text/plain")));
}

void TestKitDocument::encryptedPdf()
{
    // Encrypting needs an outside command-line tool; without it the test is skipped instead of
    // failing.
    if (fixtures::engineTool().isEmpty())
        QSKIP("command-line tool not installed");
    const QString locked = m_dir.filePath("locked.pdf");
    QString error;
    QVERIFY2(fixtures::encryptPdf(m_pdf, locked, "secret", &error), qPrintable(error));
    {
        Doc d;
        // With no password set the kit asks once, gets no answer and fails with the security
        // password code.
        QVERIFY(!d.open(locked, "application/pdf"));
        QCOMPARE(d.client.passwordRequests, 1);
        QCOMPARE(
            d.client.errors.first().section(' ', 0, 0), QString("E_PDF_STD_SECURITY_PASSWORD"));
    }
    {
        Doc d;
        // A wrong password also leaves the book unopened.
        d.client.password = "wrong";
        QVERIFY(!d.open(locked, "application/pdf"));
    }
    {
        Doc d;
        d.client.password = "secret";
        QVERIFY(d.open(locked, "application/pdf"));
        // With the right password the whole book opens, and its end lies after all five pages.
        QCOMPARE(d.doc->getEnd()->getPagePosition(), 5.0);
    }
}

void TestKitDocument::epubBasics()
{
    Doc d;
    QVERIFY(d.open(m_epub, "application/epub+zip"));
    // Loading reports incomplete and then complete, in that order, once each.
    QCOMPARE(d.client.states, (QList<int> { dpdoc::LS_INCOMPLETE, dpdoc::LS_COMPLETE }));
    QCOMPARE(
        dpStringToQString(d.doc->getMetadata(dp::String("DC.title"), 0)), QString("Fixture Book"));
    // An unknown metadata key gives a null String, not an empty one.
    QVERIFY(d.doc->getMetadata(dp::String("DC.nothing"), 0).isNull());
    dp::ref<dpdoc::TOCItem> root = d.doc->getTOCRoot();
    QVERIFY(root);
    QCOMPARE(root->getChildCount(), m_chapters);
    QCOMPARE(dpStringToQString(root->getChild(1)->getTitle()), QString("Chapter 2"));
    // EPUB bookmarks have the form m1:e:chapter:offset, with chapters counted from 0, so the
    // second chapter's entry is 1:0.
    QCOMPARE(bookmark(root->getChild(1)->getLocation()), QString("m1:e:1:0"));
    QCOMPARE(bookmark(d.doc->getBeginning()), QString("m1:e:0:0"));
    // The end is a whole page count, with at least one page for each chapter.
    const double end = d.doc->getEnd()->getPagePosition();
    QVERIFY(end >= m_chapters);
    QCOMPARE(end, std::floor(end));
}

void TestKitDocument::pdfOutlineAndSizes()
{
    Doc d;
    QVERIFY(d.open(m_pdf, "application/pdf"));
    QCOMPARE(
        dpStringToQString(d.doc->getMetadata(dp::String("DC.title"), 0)), QString("Fixture PDF"));
    dp::ref<dpdoc::TOCItem> root = d.doc->getTOCRoot();
    // The outline's levels put Wide and Block under Start, leaving two top entries.
    QCOMPARE(root->getChildCount(), 2);
    QCOMPARE(root->getChild(0)->getChildCount(), 2);
    QCOMPARE(dpStringToQString(root->getChild(0)->getChild(0)->getTitle()), QString("Wide"));
    QCOMPARE(bookmark(root->getChild(0)->getChild(1)->getLocation()), QString("m1:p:2"));
    QCOMPARE(bookmark(root->getChild(1)->getLocation()), QString("m1:p:4"));

    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    QVERIFY(r);
    // PDF pages always have fixed layout.
    QCOMPARE(r->getLayoutFlags() & dpdoc::LF_FIXED_LAYOUT, int(dpdoc::LF_FIXED_LAYOUT));
    dpdoc::Rectangle size;
    r->getNaturalSize(&size);
    // The natural size is the page in points: 612 by 792 for the first page and 842 by 595 for the
    // landscape second page after nextPage.
    QCOMPARE(size.xMax, 612.0);
    QCOMPARE(size.yMax, 792.0);
    QVERIFY(r->nextPage());
    r->getNaturalSize(&size);
    QCOMPARE(size.xMax, 842.0);
    QCOMPARE(size.yMax, 595.0);
    r->release();
}

void TestKitDocument::bookmarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("valid");
    // PDF bookmarks have the form m1:p:page with an optional :character. In the five-page book,
    // page 5 stands for the end and is valid, while page 6 is past it.
    QTest::newRow("pdf page") << "m1:p:3" << true << true;
    QTest::newRow("pdf end") << "m1:p:5" << true << true;
    QTest::newRow("pdf past end") << "m1:p:6" << true << false;
    QTest::newRow("pdf char") << "m1:p:2:7" << true << true;
    // Negative numbers, trailing junk, a number too large to hold, an empty text and the other
    // format's bookmarks are all refused.
    QTest::newRow("pdf negative") << "m1:p:-1" << true << false;
    QTest::newRow("pdf junk") << "m1:p:3x" << true << false;
    QTest::newRow("epub in pdf") << "m1:e:0:0" << true << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("overflow") << "m1:p:99999999999" << true << false;
    QTest::newRow("epub") << "m1:e:2:40" << false << true;
    // An EPUB bookmark needs its offset, and its chapter must exist.
    QTest::newRow("epub no offset") << "m1:e:2" << false << false;
    QTest::newRow("epub chapter past end") << "m1:e:9:0" << false << false;
    QTest::newRow("pdf in epub") << "m1:p:1" << false << false;
    QTest::newRow("foreign") << "epubcfi(/6/4!/4)" << false << false;
}

void TestKitDocument::bookmarks()
{
    QFETCH(QString, text);
    QFETCH(bool, pdf);
    QFETCH(bool, valid);
    Doc d;
    QVERIFY(pdf ? d.open(m_pdf, "application/pdf") : d.open(m_epub, "application/epub+zip"));
    dp::ref<dpdoc::Location> l = d.doc->getLocationFromBookmark(qStringToDpString(text));
    // A valid bookmark must come back unchanged from the location it made.
    QCOMPARE(bool(l), valid);
    if (valid)
        QCOMPARE(bookmark(l), text);
}

void TestKitDocument::pagingAndPositions()
{
    Doc d;
    QVERIFY(d.open(m_epub, "application/epub+zip"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    // Positions in reflowable text depend on the viewport, so the viewport is set before any
    // paging.
    r->setViewport(400, 500, true);
    const double end = d.doc->getEnd()->getPagePosition();
    int turns = 0;
    double last = -1;
    // Each turn must land on the next whole position, 0, 1, 2 and so on. The cap of 1000 stops a
    // renderer that never reports the last page.
    do {
        const double pos = r->getCurrentLocation()->getPagePosition();
        QCOMPARE(pos, double(turns));
        QVERIFY(pos > last);
        last = pos;
        ++turns;
    } while (r->nextPage() && turns < 1000);
    // The number of screens equals the end position: with an end of 7, positions 0 to 6 are shown.
    QCOMPARE(double(turns), end);
    QVERIFY(!r->nextPage());
    QVERIFY(r->previousPage());
    // Positions map to locations and back within the page.
    dp::ref<dpdoc::Location> mid = d.doc->getLocationFromPagePosition(end / 2);
    QVERIFY(mid);
    QVERIFY(qAbs(mid->getPagePosition() - end / 2) < 1.0);
    // A position past the end or below zero gives no location, and the end position itself gives
    // the same place as getEnd.
    QVERIFY(!d.doc->getLocationFromPagePosition(end + 1));
    QVERIFY(!d.doc->getLocationFromPagePosition(-0.5));
    QCOMPARE(d.doc->getLocationFromPagePosition(end)->compare(d.doc->getEnd().get()), 0);
    // Going to the end lands on the last screen, where no further turn is possible.
    QVERIFY(r->navigateToLocation(d.doc->getEnd().get()));
    QVERIFY(!r->nextPage());
    r->release();
}

void TestKitDocument::locationSurvivesRelayout()
{
    Doc d;
    QVERIFY(d.open(m_epub, "application/epub+zip"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(400, 500, true);
    // Moves a few screens in, so the remembered place is not the book's start.
    for (int i = 0; i < 4; ++i)
        QVERIFY(r->nextPage());
    const QString before = bookmark(r->getCurrentLocation());
    QVERIFY(before.startsWith("m1:e:"));
    dp::ref<dpdoc::Location> place = r->getCurrentLocation();
    // After each font size change the current bookmark stays the same. The remembered place lies
    // on the new screen, with its beginning included and its end excluded.
    for (double size : { 20.0, 9.0, 30.0 }) {
        r->setDefaultFontSize(size);
        QCOMPARE(bookmark(r->getCurrentLocation()), before);
        dp::ref<dpdoc::Location> b = r->getScreenBeginning(), e = r->getScreenEnd();
        QVERIFY(b->compare(place.get()) <= 0);
        QVERIFY(place->compare(e.get()) < 0);
    }
    // The same must hold after the viewport changes shape.
    r->setViewport(800, 300, true);
    dp::ref<dpdoc::Location> b = r->getScreenBeginning(), e = r->getScreenEnd();
    QVERIFY(b->compare(place.get()) <= 0 && place->compare(e.get()) < 0);
    r->release();
}

// Pages that hold only a picture are counted, shown and reached both ways.
void TestKitDocument::picturePages()
{
    const QString path = m_dir.filePath("pictures.epub");
    QString error;
    // The first chapter holds pictures, the second plain text, and pictureEntry supplies the image
    // file inside the package.
    QVERIFY2(fixtures::writeEpub(path, "Pictures",
                 { fixtures::picturesChapter("Pictures", 4), fixtures::sampleChapters(1, 4)[0] },
                 &error, fixtures::pictureEntry()),
        qPrintable(error));
    Doc d;
    QVERIFY(d.open(path, "application/epub+zip"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(300, 400, true);
    ImageSurface s(QSize(300, 400));
    const double end = d.doc->getEnd()->getPagePosition();
    QStringList places;
    int turns = 0, pictures = 0;
    do {
        QCOMPARE(r->getCurrentLocation()->getPagePosition(), double(turns));
        places << bookmark(r->getCurrentLocation());
        r->paint(0, 0, 300, 400, &s);
        // A screen counts as a picture page when more than a quarter of its 120000 pixels, that is
        // 30000, are dark.
        if (darkPixels(s.image, QRect(0, 0, 300, 400)) > 300 * 400 / 4)
            ++pictures;
        ++turns;
    } while (r->nextPage() && turns < 1000);
    QCOMPARE(pictures, 3);
    QCOMPARE(double(turns), end);
    QVERIFY(turns >= 6);
    // The title page, then the picture and the text after it, which start at the same place:
    // the stored place leads to the picture, the first of them.
    QCOMPARE(places[1], places[2]);
    // Going to the shared place must show position 1, the picture, not the text that follows it.
    QVERIFY(
        r->navigateToLocation(d.doc->getLocationFromBookmark(qStringToDpString(places[2])).get()));
    QCOMPARE(r->getCurrentLocation()->getPagePosition(), 1.0);
    QCOMPARE(d.doc->getLocationFromBookmark(qStringToDpString(places[2]))->getPagePosition(), 1.0);
    // The contents lead to the chapter's first page and the next chapter's.
    QVERIFY(r->navigateToLocation(d.doc->getTOCRoot()->getChild(1)->getLocation().get()));
    QCOMPARE(bookmark(r->getCurrentLocation()), QString("m1:e:1:0"));
    // And back again, one page at a time, through every page.
    QVERIFY(r->navigateToLocation(d.doc->getEnd().get()));
    QCOMPARE(r->getCurrentLocation()->getPagePosition(), end - 1);
    int back = 0;
    // Walking back, each screen must show the position and the bookmark recorded for it on the way
    // forward. After turns - 1 steps the walk reaches the first screen.
    while (r->previousPage() && back < 1000) {
        ++back;
        QCOMPARE(r->getCurrentLocation()->getPagePosition(), end - 1 - back);
        QCOMPARE(bookmark(r->getCurrentLocation()), places.value(turns - 1 - back));
    }
    QCOMPARE(back, turns - 1);
    // Every page's own text lies between its screen beginning and end.
    QVERIFY(r->navigateToLocation(d.doc->getBeginning().get()));
    do {
        const auto b = r->getScreenBeginning(), e = r->getScreenEnd();
        // Each screen's beginning is never after its end and sits at that screen's own position.
        QVERIFY(b->compare(e.get()) <= 0);
        QCOMPARE(b->getPagePosition(), r->getCurrentLocation()->getPagePosition());
    } while (r->nextPage());
    r->release();
}

void TestKitDocument::drawnPagesKeepTheirPlaces_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<double>("fontSize");
    // A font size of 0 keeps the default size and makes the later change go to 20; any other value
    // changes it to that value minus 6.
    QTest::newRow("text and a long word") << "book.epub" << 0.0;
    QTest::newRow("pages without text") << "drawn-pictures.epub" << 0.0;
    QTest::newRow("larger font") << "book.epub" << 22.0;
    QTest::newRow("mixed markup") << "drawn-mixed.epub" << 0.0;
}

// Pages drawn as they are turned to sit where the same pages sit when only turned: the start,
// the end and the position of every page met on the way forward and back, after the font size
// and the viewport change, after a jump into the middle and to a search hit, and of every page
// of the book afterwards.
void TestKitDocument::drawnPagesKeepTheirPlaces()
{
    QFETCH(QString, book);
    QFETCH(double, fontSize);
    const QString path = m_dir.filePath(book);
    QString error;
    if (book == "drawn-pictures.epub") {
        QVERIFY2(fixtures::writeEpub(path, "Pictures",
                     { fixtures::sampleChapters(1, 3)[0], fixtures::picturesChapter("Pictures", 3),
                         fixtures::sampleChapters(1, 4)[0] },
                     &error, fixtures::pictureEntry()),
            qPrintable(error));
    } else if (book == "drawn-mixed.epub") {
        QList<fixtures::EpubChapter> chapters = fixtures::sampleChapters(4, 6);
        // Leaves a chapter with only its title.
        chapters[1].paragraphs.clear(); // the title alone
        // Hidden, removed, table, SVG, enlarged and raised text all on one page, so pages with
        // unusual markup are measured too.
        chapters[2].rawBody
            = "<p style=\"visibility:hidden\">hidden words here</p>"
              "<p style=\"display:none\">unseen words there</p>"
              "<table><tr><td>cell one</td><td>cell two</td></tr></table>"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"50\">"
              "<text x=\"5\" y=\"30\">drawn text</text></svg>"
              "<p>inline <span style=\"font-size:300%\">large</span> and "
              "<sup>raised</sup> words</p>";
        // A chapter whose title is a single space, inserted as the fourth chapter.
        fixtures::EpubChapter blank;
        blank.title = " ";
        chapters.insert(3, blank);
        QVERIFY2(fixtures::writeEpub(path, "Mixed", chapters, &error), qPrintable(error));
    }
    // Runs the same walk on a freshly opened document and returns one line per stop: the current
    // bookmark, the screen's beginning and end bookmarks, and the page position. With draw set,
    // each stop is painted first. Comparing a run without painting with a run with painting shows
    // whether painting moves any page.
    auto places = [&](bool draw) {
        QStringList out;
        Doc d;
        if (!d.open(path, "application/epub+zip"))
            return out;
        RClient rc;
        dpdoc::Renderer *r = d.doc->createRenderer(&rc);
        QSize size(300, 400);
        r->setViewport(size.width(), size.height(), true);
        if (fontSize > 0)
            r->setDefaultFontSize(fontSize);
        auto note = [&] {
            if (draw) {
                ImageSurface s(size);
                r->paint(0, 0, size.width(), size.height(), &s);
            }
            // Three bookmarks fill %1 to %3 in a single arg call, and the position fills %4
            // afterwards.
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(bookmark(r->getCurrentLocation()), bookmark(r->getScreenBeginning()),
                           bookmark(r->getScreenEnd()))
                       .arg(r->getCurrentLocation()->getPagePosition());
        };
        // Turns |pages| screens, forward for a positive count and back for a negative one, noting
        // each new screen. A turn that fails at either end stops the loop early.
        auto turn = [&](int pages) {
            for (int i = 0; i < std::abs(pages) && (pages > 0 ? r->nextPage() : r->previousPage());
                 ++i)
                note();
        };
        note();
        turn(6);
        // Changing the font size, and the viewport further down, makes the renderer lay the pages
        // out again in the middle of the walk.
        r->setDefaultFontSize(fontSize > 0 ? fontSize - 6 : 20);
        note();
        turn(4);
        size = QSize(250, 350);
        r->setViewport(size.width(), size.height(), true);
        note();
        turn(3);
        const double end = d.doc->getEnd()->getPagePosition();
        r->navigateToLocation(d.doc->getLocationFromPagePosition(end / 2).get());
        note();
        turn(3);
        turn(-5);
        dpdoc::Range hit;
        // The hit is visited only when the phrase is found, and this is the same in both runs.
        if (d.doc->findText(nullptr, nullptr, 0, dp::String("paragraph3:"), &hit)) {
            r->navigateToLocation(hit.beginning.get());
            note();
            turn(2);
        }
        r->navigateToLocation(d.doc->getEnd().get());
        note();
        turn(-3);
        // Every page of the book, not drawn.
        draw = false;
        r->navigateToLocation(d.doc->getBeginning().get());
        int turns = 0;
        do
            note();
        while (r->nextPage() && ++turns < 1000);
        r->release();
        return out;
    };
    const QStringList turned = places(false);
    // More than 20 stops makes sure the walk really moved through the book.
    QVERIFY(turned.size() > 20);
    QCOMPARE(places(true), turned);
}

void TestKitDocument::hostileBooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code"); // empty: opens
    QTest::newRow("deep nesting") << "deep"
                                  << "E_PKG_ERROR_IN_SUBDOC";
    QTest::newRow("unclosed nesting") << "unclosed"
                                      << "E_PKG_ERROR_IN_SUBDOC";
    QTest::newRow("one huge paragraph") << "paragraph"
                                        << "E_PKG_RESOURCE_TOO_LONG";
    QTest::newRow("chapter unpacks large") << "unpacks"
                                           << "E_PKG_RESOURCE_TOO_LONG";
    QTest::newRow("false page count") << "count"
                                      << "E_PDF_INTERNAL_ERROR";
    QTest::newRow("page count past the tree") << "count1000"
                                              << "E_PDF_INTERNAL_ERROR";
    QTest::newRow("megabyte chapter") << "normal"
                                      << "";
    QTest::newRow("deep but sane") << "sane"
                                   << "";
}

// Books made to exhaust the engine fail with an error code; large ordinary ones still open.
void TestKitDocument::hostileBooks()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    // Rows whose kind starts with count are PDFs; every other row builds a single EPUB chapter.
    const bool pdf = kind.startsWith("count");
    const QString path = m_dir.filePath("hostile-" + kind + (pdf ? ".pdf" : ".epub"));
    fixtures::EpubChapter ch;
    ch.title = "Hostile";
    // Nesting 100000 levels deep is expected to be refused; the sane row below nests only 150
    // levels and must open.
    if (kind == "deep")
        ch.rawBody = QString("<div>").repeated(100000) + "x" + QString("</div>").repeated(100000);
    else if (kind == "unclosed")
        ch.rawBody = QString("<span>").repeated(100000);
    else if (kind == "paragraph")
        ch.paragraphs << QString("word ").repeated(1200000);
    else if (kind == "unpacks")
        ch.rawBody = "<!--" + QString(20 * 1024 * 1024, ' ') + "-->";
    else if (kind == "sane")
        ch.rawBody = QString("<div><br>").repeated(150) + "deep" + QString("</div>").repeated(150);
    else if (kind == "normal")
        ch = fixtures::sampleChapters(1, 3300)[0]; // about a megabyte of paragraphs
    // The PDF's page count of 5 is replaced by a far larger number, although only five pages
    // exist.
    if (pdf) {
        QVERIFY(fixtures::writePdf(path, "Pages", fixtures::samplePages(5)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray count = kind == "count" ? "/Count 2000000000" : "/Count 1000";
        // The trailing space keeps the match from hitting a longer number such as /Count 50.
        QVERIFY(bytes.contains("/Count 5 "));
        bytes.replace("/Count 5 ", count + ' ');
        f.close();
        QVERIFY(fixtures::writeFile(path, bytes));
    } else {
        QVERIFY(fixtures::writeEpub(path, "Hostile", { ch }));
    }
    Doc d;
    const bool opened = d.open(path, pdf ? "application/pdf" : "application/epub+zip");
    if (!code.isEmpty()) {
        QVERIFY(!opened);
        // value(0) gives an empty string when no error was reported, so that case fails the
        // comparison instead of reading past the list.
        QCOMPARE(d.client.errors.value(0).section(' ', 0, 0), code);
        return;
    }
    QVERIFY(opened);
    const double end = d.doc->getEnd()->getPagePosition();
    QVERIFY(end >= 1);
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    // A book that opened must allow a jump to its middle and one more turn from there.
    QVERIFY(r->navigateToLocation(d.doc->getLocationFromPagePosition(end / 2).get()));
    QVERIFY(r->nextPage());
    r->release();
}

void TestKitDocument::searchOverPageBreak()
{
    const QString path = m_dir.filePath("numbers.epub");
    // One long chapter of numbered text, spread over many screens.
    QVERIFY(fixtures::writeEpub(path, "Numbers", { fixtures::numberedChapter("Numbers", 2000) }));
    Doc d;
    QVERIFY(d.open(path, "application/epub+zip"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(300, 400, true);
    // The first screen's text, split into words.
    const QStringList first
        = dpStringToQString(d.doc->getText(r->getScreenBeginning().get(), r->getScreenEnd().get()))
              .split(' ', Qt::SkipEmptyParts);
    const auto pageEnd = r->getScreenEnd();
    QVERIFY(r->nextPage());
    const QStringList second
        = dpStringToQString(d.doc->getText(r->getScreenBeginning().get(), r->getScreenEnd().get()))
              .split(' ', Qt::SkipEmptyParts);
    QVERIFY(first.size() > 2 && second.size() > 2);
    // The last word of the first screen and the first word of the second, joined by a space, so
    // the search must match across the page break.
    const QString phrase = first.last() + ' ' + second.first();
    dpdoc::Range hit;
    QVERIFY2(
        d.doc->findText(nullptr, nullptr, 0, qStringToDpString(phrase), &hit), qPrintable(phrase));
    // The hit starts before the first screen's end and finishes after it.
    QVERIFY(hit.beginning->compare(pageEnd.get()) < 0);
    QVERIFY(hit.end->compare(pageEnd.get()) > 0);
    QCOMPARE(dpStringToQString(d.doc->getText(hit.beginning.get(), hit.end.get())), phrase);
    // Searching backward with whole-word matching must find the same crossing.
    QVERIFY(d.doc->findText(nullptr, nullptr, dpdoc::FF_BACKWARD | dpdoc::FF_WHOLE_WORD,
        qStringToDpString(phrase), &hit));
    QVERIFY(hit.beginning->compare(pageEnd.get()) < 0);
    r->release();

    // Fixed layout: the end lies on the next page.
    Doc p;
    QVERIFY(p.open(m_pdf, "application/pdf"));
    // In the PDF the phrase starts on the first page and ends on the second, at character 5 of
    // page index 1.
    QVERIFY(p.doc->findText(nullptr, nullptr, 0, dp::String("Page 1 Page 2"), &hit));
    QCOMPARE(bookmark(hit.beginning), QString("m1:p:0"));
    QCOMPARE(bookmark(hit.end), QString("m1:p:1:5"));
    // The highlight shows on the page where the phrase ends as well.
    RClient prc;
    dpdoc::Renderer *pr = p.doc->createRenderer(&prc);
    // The view is opened on the page where the hit ends, at half size.
    QVERIFY(pr->navigateToLocation(hit.end.get()));
    dpdoc::Matrix half;
    half.a = half.d = 0.5;
    pr->setEnvironmentMatrix(half);
    pr->setViewport(306, 396, true);
    pr->addHighlight(1, hit.beginning.get(), hit.end.get());
    pr->setHighlightColor(1, 0, dpdoc::Color { 255, 255, 0, 255 });
    // 421 by 298 is the landscape second page at half size. More than 20 yellow pixels where the
    // text begins show the highlight on this page too.
    ImageSurface surface(QSize(421, 298));
    pr->paint(0, 0, 421, 298, &surface);
    int yellow = 0;
    for (int x = 15; x < 100; ++x)
        for (int y = 5; y < 40; ++y) {
            const QColor c = surface.image.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    QVERIFY(yellow > 20);
    pr->release();
}

void TestKitDocument::textAndSearch()
{
    Doc d;
    QVERIFY(d.open(m_pdf, "application/pdf"));
    auto p3 = d.doc->getLocationFromBookmark(dp::String("m1:p:3"));
    auto p4 = d.doc->getLocationFromBookmark(dp::String("m1:p:4"));
    // Pages count from 0, so the text from index 3 to index 4 is the fourth page's line.
    QCOMPARE(dpStringToQString(d.doc->getText(p3.get(), p4.get())).simplified(), QString("Page 4"));
    // Bounds given in reverse order give empty text.
    QCOMPARE(dpStringToQString(d.doc->getText(p4.get(), p3.get())), QString());
    dpdoc::Range hit;
    // Searching from page index 3 finds the fifth page's heading; without FF_MATCH_CASE the
    // lowercase query still matches.
    QVERIFY(d.doc->findText(p3.get(), nullptr, 0, dp::String("page 5"), &hit));
    QCOMPARE(bookmark(hit.beginning), QString("m1:p:4"));
    QCOMPARE(bookmark(hit.end), QString("m1:p:4:5"));
    // With case matching, the uppercase query finds nothing.
    QVERIFY(!d.doc->findText(nullptr, nullptr, dpdoc::FF_MATCH_CASE, dp::String("PAGE"), &hit));
    // Searching backward from the end meets the last page first.
    QVERIFY(d.doc->findText(nullptr, nullptr, dpdoc::FF_BACKWARD, dp::String("page"), &hit));
    QCOMPARE(bookmark(hit.beginning), QString("m1:p:4"));
    // canContinueProcessing now answers false, so the search gives up without a hit.
    d.client.stopSearch = true;
    QVERIFY(!d.doc->findText(nullptr, nullptr, 0, dp::String("page"), &hit));

    Doc e;
    QVERIFY(e.open(m_epub, "application/epub+zip"));
    dpdoc::Range word;
    QVERIFY(e.doc->findText(nullptr, nullptr, 0, dp::String("Chapter3 paragraph2"), &word));
    // The match lies in chapter index 2, the third chapter.
    QCOMPARE(bookmark(word.beginning).section(':', 0, 2), QString("m1:e:2"));
    QCOMPARE(dpStringToQString(e.doc->getText(word.beginning.get(), word.end.get())),
        QString("Chapter3 paragraph2"));
}

void TestKitDocument::pdfReadInPieces()
{
    // Pages with a long run of text each: most of the file is page content.
    QList<fixtures::PdfPage> pages = fixtures::samplePages(300);
    for (int i = 0; i < pages.size(); ++i)
        pages[i].text += QStringLiteral(" ") + QString(20000, QLatin1Char('x'));
    const QString path = m_dir.filePath("long.pdf");
    QVERIFY(fixtures::writePdf(path, "Long", pages));
    const qint64 size = QFileInfo(path).size();

    Doc d;
    d.client.servePieces = true;
    QVERIFY(d.open(path, "application/pdf"));
    // The PDF engine asks once, for piecewise reading.
    QCOMPARE(d.client.askedCaps, QList<unsigned int> { dpio::READ_PIECES });
    // Open, page count and the last page's size read the page entries, not the pages' contents.
    QVERIFY2(d.client.delivered < size / 4,
        qPrintable(QStringLiteral("%1 of %2 bytes").arg(d.client.delivered).arg(size)));
    // Reading the last page's text only has to fetch what that page needs.
    auto p298 = d.doc->getLocationFromBookmark(dp::String("m1:p:298"));
    auto p299 = d.doc->getLocationFromBookmark(dp::String("m1:p:299"));
    QCOMPARE(dpStringToQString(d.doc->getText(p298.get(), p299.get())).section(' ', 0, 1),
        QString("Page 299"));

    // The file going away under an open book: pages not read yet come out empty (the engine
    // passes over what it cannot read in a page) and search finds nothing; nothing crashes.
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    QVERIFY(r);
    r->setViewport(300, 400, true);
    // From here on every read reports an error.
    d.client.fileGone = true;
    r->navigateToLocation(d.doc->getLocationFromBookmark(dp::String("m1:p:150")).get());
    ImageSurface surface(QSize(300, 400));
    r->paint(0, 0, 300, 400, &surface);
    dpdoc::Range hit;
    QVERIFY(!d.doc->findText(nullptr, nullptr, 0, dp::String("Page 150"), &hit));
    r->release();

    // A package is checked whole before it opens: it is read whole.
    Doc e;
    e.client.servePieces = true;
    QVERIFY(e.open(m_epub, "application/epub+zip"));
    // The EPUB engine asks for no capabilities and reads every byte of the file.
    QCOMPARE(e.client.askedCaps, QList<unsigned int> { 0u });
    QCOMPARE(e.client.delivered, QFileInfo(m_epub).size());
}

void TestKitDocument::pdfPixels()
{
    Doc d;
    QVERIFY(d.open(m_pdf, "application/pdf"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->navigateToLocation(d.doc->getLocationFromBookmark(dp::String("m1:p:2")).get());
    // 612 x 792 points at half size.
    dpdoc::Matrix half;
    half.a = half.d = 0.5;
    r->setEnvironmentMatrix(half);
    r->setViewport(306, 396, true);
    ImageSurface s(QSize(306, 396));
    r->paint(0, 0, 306, 396, &s);
    QVERIFY(rc.errors.isEmpty());
    // Lower half is the black block, the upper half white paper with "Page 3" at the top left.
    QVERIFY(darkPixels(s.image, QRect(0, 210, 306, 180)) > 306 * 170);
    // Rows 60 to 179, between the heading and the block, must have no dark pixel at all.
    QCOMPARE(darkPixels(s.image, QRect(0, 60, 306, 120)), 0);
    // The heading's corner has some dark pixels, while the right side of the same rows has none.
    QVERIFY(darkPixels(s.image, QRect(15, 10, 80, 25)) > 20);
    QCOMPARE(darkPixels(s.image, QRect(200, 10, 100, 25)), 0);
    // Pure white paper, not a tinted background (channel order is right).
    QCOMPARE(s.image.pixelColor(300, 100), QColor(Qt::white));

    // A highlight over the page text tints it.
    dpdoc::Range hit;
    QVERIFY(d.doc->findText(nullptr, nullptr, 0, dp::String("Page 3"), &hit));
    r->addHighlight(1, hit.beginning.get(), hit.end.get());
    r->setHighlightColor(1, 0, dpdoc::Color { 255, 255, 0, 255 });
    // Repainting with the highlight in place; the scan stops at the first yellow pixel it finds.
    r->paint(0, 0, 306, 396, &s);
    bool yellow = false;
    for (int x = 15; x < 100 && !yellow; ++x)
        for (int y = 5; y < 40 && !yellow; ++y) {
            const QColor c = s.image.pixelColor(x, y);
            yellow = c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    QVERIFY(yellow);
    // Once the layer is cleared, highlight 0 of layer 1 no longer exists.
    r->removeAllHighlights(1);
    dpdoc::Range none;
    QVERIFY(!r->getHighlight(1, 0, &none));
    r->release();
}

void TestKitDocument::epubPixels()
{
    Doc d;
    QVERIFY(d.open(m_epub, "application/epub+zip"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(300, 400, true);
    ImageSurface s(QSize(300, 400));
    r->paint(0, 0, 300, 400, &s);
    const int dark = darkPixels(s.image, QRect(0, 0, 300, 400));
    // More than 500 dark pixels and fewer than half of 120000: the screen is neither blank nor
    // mostly dark.
    QVERIFY(dark > 500);
    QVERIFY(dark < 300 * 400 / 2);
    // A larger font puts fewer characters on the first screen.
    const double before = r->getScreenEnd()->getPagePosition();
    const QString endBefore = bookmark(r->getScreenEnd());
    r->setDefaultFontSize(24);
    r->paint(0, 0, 300, 400, &s);
    // A larger font puts less text on the screen, so the screen's end moves.
    QVERIFY(bookmark(r->getScreenEnd()) != endBefore);
    Q_UNUSED(before);
    r->release();
}

void TestKitDocument::damagedBooks_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("mime");
    // 0 cut in half, 1 every 97th byte flipped, 2 cut to 300, above: a few random bytes changed
    QTest::addColumn<int>("damage");
    // Makes 200 rows, each damage number once for the EPUB and once for the PDF.
    for (int damage = 0; damage < 100; ++damage) {
        QTest::addRow("epub %d", damage) << "epub" << QByteArray("application/epub+zip") << damage;
        QTest::addRow("pdf %d", damage) << "pdf" << QByteArray("application/pdf") << damage;
    }
}

// Damaged files either open and can be walked, or fail with an error code; nothing crashes.
void TestKitDocument::damagedBooks()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, mime);
    QFETCH(int, damage);
    QFile in(source == "epub" ? m_epub : m_pdf);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    if (damage == 0)
        bytes.truncate(bytes.size() / 2);
    else if (damage == 1)
        for (qsizetype i = 50; i < bytes.size(); i += 97)
            bytes[i] = char(~bytes[i]);
    else if (damage == 2)
        bytes.truncate(300);
    else {
        // Seeded with the row's number, so each row damages the same bytes on every run. Between 1
        // and 20 bytes get random values.
        QRandomGenerator g(damage);
        const int flips = 1 + int(g.bounded(20));
        for (int k = 0; k < flips; ++k) {
            const qsizetype at = qsizetype(g.bounded(quint32(bytes.size())));
            bytes[at] = char(g.bounded(256));
        }
    }
    const QString path = m_dir.filePath(QString("damaged-%1-%2.%1").arg(source).arg(damage));
    QVERIFY(fixtures::writeFile(path, bytes));
    Doc d;
    // A failed open must end in LS_ERROR with an error that starts with E_.
    if (!d.open(path, mime.constData())) {
        QCOMPARE(d.client.states.last(), int(dpdoc::LS_ERROR));
        QVERIFY(d.client.errors.value(0).startsWith("E_"));
        return;
    }
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(200, 260, true);
    ImageSurface surface(QSize(200, 260));
    int pages = 0;
    // Paints and turns through at most 200 screens.
    do {
        r->paint(0, 0, 200, 260, &surface);
    } while (r->nextPage() && ++pages < 200);
    // The results are ignored here; these calls only have to return.
    d.doc->getTOCRoot();
    d.doc->getText(d.doc->getBeginning().get(), d.doc->getEnd().get());
    dpdoc::Range hit;
    d.doc->findText(nullptr, nullptr, 0, dp::String("alpha"), &hit);
    // Any error the renderer reports must be a code.
    for (const QString &e : rc.errors)
        QVERIFY(e.startsWith("E_"));
    r->release();
}

void TestKitDocument::keyboardPaging()
{
    Doc d;
    QVERIFY(d.open(m_pdf, "application/pdf"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    r->setViewport(300, 400, true);
    Key down("PageDown"), up("PageUp"), other("F7");
    // PageDown moves to the next page and asks for exactly one repaint.
    r->handleEvent(&down);
    QCOMPARE(bookmark(r->getCurrentLocation()), QString("m1:p:1"));
    QCOMPARE(rc.repaints, 1);
    r->handleEvent(&up);
    r->handleEvent(&up); // already at the first page: no move, no repaint
    QCOMPARE(bookmark(r->getCurrentLocation()), QString("m1:p:0"));
    QCOMPARE(rc.repaints, 2);
    // An unhandled key is rejected, so whoever sent it can handle it.
    r->handleEvent(&other);
    QVERIFY(other.isRejected());
    r->release();
}

void TestKitDocument::oversizedBandRefused()
{
    Doc d;
    QVERIFY(d.open(m_pdf, "application/pdf"));
    RClient rc;
    dpdoc::Renderer *r = d.doc->createRenderer(&rc);
    ImageSurface s(QSize(4, 4));
    // A band of 100000 by 100000 is refused with a single error code.
    r->paint(0, 0, 100000, 100000, &s);
    QCOMPARE(rc.errors, QStringList { "E_PKG_IMAGE_TOO_LARGE" });
    r->release();
}

void TestKitDocument::locationOutlivesDocument()
{
    dp::ref<dpdoc::Location> kept;
    dp::ref<dpdoc::TOCItem> toc;
    {
        // The document is released at the end of this block, while the location and the outline
        // are still held.
        Doc d;
        QVERIFY(d.open(m_pdf, "application/pdf"));
        kept = d.doc->getEnd();
        toc = d.doc->getTOCRoot();
    }
    // After release the position reads 0, but the bookmark still names the end; outline children
    // no longer give a location.
    QCOMPARE(kept->getPagePosition(), 0.0);
    QCOMPARE(bookmark(kept), QString("m1:p:5"));
    QVERIFY(!toc->getChild(0)->getLocation());
}

void TestKitDocument::dataUrls_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("type");
    // With no media type given, text/plain is reported; AAEC in base64 decodes to the bytes 0, 1
    // and 2.
    QTest::newRow("plain") << QByteArray("data:,Hello%20there") << true << QByteArray("Hello there")
                           << QByteArray("text/plain");
    QTest::newRow("base64") << QByteArray("data:image/png;base64,AAEC") << true
                            << QByteArray("\x00\x01\x02", 3) << QByteArray("image/png");
    // Bad base64, a missing comma and any other scheme give no stream.
    QTest::newRow("bad base64") << QByteArray("data:;base64,@@@@") << false << QByteArray()
                                << QByteArray();
    QTest::newRow("no comma") << QByteArray("data:text/plain") << false << QByteArray()
                              << QByteArray();
    QTest::newRow("not data") << QByteArray("file:///etc/passwd") << false << QByteArray()
                              << QByteArray();
}

void TestKitDocument::dataUrls()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, type);
    dpio::Stream *s = dpio::createDataURLStream(dp::String(url.constData()));
    QCOMPARE(s != nullptr, valid);
    if (!s)
        return;
    dp::Data data;
    dp::String contentType;
    // Reads the whole stream into the bytes and its content type; the stream is released after the
    // read.
    QVERIFY(dpio::readWholeStream(s, &data, &contentType));
    s->release();
    QCOMPARE(dpDataToQByteArray(data), bytes);
    QCOMPARE(QByteArray(contentType.utf8()), type);
}

QTEST_GUILESS_MAIN(TestKitDocument)
#include "tst_kit_document.moc"
