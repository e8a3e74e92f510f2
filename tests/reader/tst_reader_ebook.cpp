// The open book and its page renderer over fixture books made here.

#include "devicelibrary.h"
#include "devicemanager.h"
#include "deviceproviderregistry.h"
#include "dpio.h"
#include "dpqt.h"
#include "dpstreams.h"
#include "ebook.h"
#include "ebook_p.h"
#include "ebookpagerenderer.h"
#include "fixturebooks.h"
#include "readertestenv.h"
#include "resourceprovider.h"
#include "urlpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Counts pixels whose grey value is below 128 inside r, after clipping r to the image so
// rectangles that run past an edge are safe to pass. QRect's right() and bottom() are inclusive,
// so the loops use <=. For example, QRect(0, 210, 306, 180) on a 306 x 396 page covers rows 210 to
// 389, which is 55080 pixels.
int darkPixels(const QImage &img, QRect r)
{
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ++n;
    return n;
}

// Reads a whole stream into bytes and releases the stream whether or not the read succeeded, so
// each caller hands over ownership. The "<null>" and "<failed>" results cannot match any expected
// content, so a failed read makes the comparison fail with a readable value.
QByteArray readAll(dpio::Stream *s)
{
    dp::Data data;
    if (!s)
        return QByteArray("<null>");
    const bool ok = dpio::readWholeStream(s, &data);
    s->release();
    return ok ? dpDataToQByteArray(data) : QByteArray("<failed>");
}

} // namespace

// Each slot opens its own EBook on fixture files that initTestCase writes into one temporary
// folder. The "_data" slots feed rows to the slot of the same name.
class TestReaderEBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openByType_data();
    void openByType();
    void unsupportedLeavesBookOpen();
    void noDeviceClosesOldBook();
    void brokenBookReportsError();
    void closeSignalOrder();
    void passwordRequest();
    void readingPosition_data();
    void readingPosition();
    void epubReadingPosition();
    void fontSizeClamps_data();
    void fontSizeClamps();
    void resizesMergeIntoOneRepaint();
    void relayoutAnnouncesPosition();
    void pdfFitsAndRefits();
    void locationSurvivesFontChangeAndReopen();
    void neighboursAfterJump();
    void pdfPagePixels();
    void epubPagePixels();
    void surfaceBounded();
    void bookmarksAndSnippets();
    void chapterOfLocation();
    void perBookValues();
    void resourceRules();
    void mouseOverLink();
    void internalLink_data();
    void internalLink();
    void closedFromErrorReport();
    void closedFromRenderError();
    void closedDuringPageMove_data();
    void closedDuringPageMove();
    void cursorTable_data();
    void cursorTable();
    void noRendererAnswers();

private:
    // Path of m_tmp, used as the folder for every fixture file.
    QString m_dir;
    // Paths of the fixture books. m_locked stays empty when the engine tool is missing, and
    // passwordRequest uses that to skip.
    QString m_epub, m_pdf, m_upperPdf, m_onePage, m_text, m_brokenEpub, m_locked, m_wordy;
    // Owns the fixture folder, which lives as long as the test object.
    QTemporaryDir m_tmp;
};

void TestReaderEBook::initTestCase()
{
    // The reader environment is started before any EBook is created, since the books need it.
    startReaderTestEnvironment();
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.path();
    QString error;
    m_epub = m_dir + "/book.epub";
    // The EPUB gets four sample chapters, then one chapter that is a single long word.
    // bookmarksAndSnippets and chapterOfLocation rely on that last chapter.
    auto chapters = fixtures::sampleChapters(4, 12);
    chapters << fixtures::longWordChapter(3000);
    QVERIFY2(fixtures::writeEpub(m_epub, "Reader Fixture", chapters, &error), qPrintable(error));
    QList<fixtures::PdfPage> pages = fixtures::samplePages(5);
    // Page index 1 becomes landscape (842 x 595), so moving onto it forces a new fit.
    // pdfFitsAndRefits and closedDuringPageMove depend on this.
    pages[1].size = QSizeF(842, 595);
    // Page index 2 gets a block, which pdfPagePixels finds as a dark lower half.
    pages[2].block = true;
    m_pdf = m_dir + "/book.pdf";
    // The outline names three entries: "Start" on page 0, "Wide" on page 1 and "End" on page 4.
    // chapterAt later resolves pages 1 to 3 to "Wide".
    QVERIFY(fixtures::writePdf(m_pdf, "Reader PDF", pages,
        { { "Start", 0, 0 }, { "Wide", 1, 1 }, { "End", 4, 0 } }, &error));
    m_upperPdf = m_dir + "/UPPER.PDF";
    // An upper-case copy checks that the format is picked regardless of the case of the extension.
    QVERIFY(QFile::copy(m_pdf, m_upperPdf));
    QVERIFY(
        QFile::copy(m_epub, m_dir + QString::fromUtf8("/Tom & Jerry #1 100% ?\u00e9[x]+;@.epub")));
    m_onePage = m_dir + "/one.pdf";
    QVERIFY(fixtures::writePdf(m_onePage, "One", fixtures::samplePages(1), {}, &error));
    m_text = m_dir + "/notes.txt";
    QVERIFY(fixtures::writeFile(m_text, "text\n"));
    m_brokenEpub = m_dir + "/broken.epub";
    QVERIFY(fixtures::writeFile(m_brokenEpub, "this is not a zip file"));
    fixtures::PdfPage wide;
    wide.size = QSizeF(4000, 200);
    // Twenty words, word000 to word019, each zero-padded to three digits. With the trailing spaces
    // that is 160 characters on one wide page, longer than a snippet may be.
    for (int i = 0; i < 20; ++i)
        wide.text += QString("word%1 ").arg(i, 3, 10, QChar('0'));
    m_wordy = m_dir + "/wordy.pdf";
    QVERIFY(fixtures::writePdf(m_wordy, "Wordy", { wide }, {}, &error));
    // The encrypted PDF can only be made when the engine tool is installed.
    if (!fixtures::engineTool().isEmpty()) {
        m_locked = m_dir + "/locked.pdf";
        QVERIFY2(fixtures::encryptPdf(m_pdf, m_locked, "pw", &error), qPrintable(error));
    }
}

void TestReaderEBook::openByType_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("epub") << "book.epub" << int(EBook::EPUBFormat);
    QTest::newRow("pdf") << "book.pdf" << int(EBook::PDFFormat);
    QTest::newRow("upper-case PDF") << "UPPER.PDF" << int(EBook::PDFFormat);
    QTest::newRow("name that needs escaping")
        << QString::fromUtf8("Tom & Jerry #1 100% ?\u00e9[x]+;@.epub") << int(EBook::EPUBFormat);
}

void TestReaderEBook::openByType()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    EBook book;
    QSignalSpy states(&book, &EBook::loadStateChanged);
    // Each row opens one fixture by name and checks the detected format.
    QVERIFY(book.load(m_dir + "/" + file));
    QCOMPARE(int(book.format()), format);
    QCOMPARE(book.loadState(), EBook::Complete);
    // load emits loadStateChanged itself, at least for Incomplete and then Complete, before it
    // returns.
    QVERIFY(states.count() >= 2); // Incomplete, then Complete, inside load
    QVERIFY(book.document());
    QVERIFY(book.kitRenderer());
    QVERIFY(!book.title().isEmpty());
    QVERIFY(book.errorList().isEmpty());
}

// Loads that fail before they reach the kit (a text file, a missing file, an empty path) do not
// close the book that is already open.
void TestReaderEBook::unsupportedLeavesBookOpen()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    QSignalSpy closing(&book, &EBook::aboutToClose);
    QVERIFY(!book.load(m_text));
    QVERIFY(!book.load(m_dir + "/missing.epub"));
    QVERIFY(!book.load(QString()));
    QCOMPARE(closing.count(), 0);
    QCOMPARE(book.loadState(), EBook::Complete);
    QCOMPARE(book.format(), EBook::EPUBFormat);
}

void TestReaderEBook::noDeviceClosesOldBook()
{
    // A device manager over an empty provider registry has no device, so the next load cannot
    // proceed.
    devices::DeviceProviderRegistry empty;
    DeviceManager none(&empty);
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.setDeviceManager(&none);
    QSignalSpy closing(&book, &EBook::aboutToClose);
    // Unlike the unsupported-file case, this load first closes the open PDF (one aboutToClose) and
    // then fails, leaving no state and no document.
    QVERIFY(!book.load(m_epub));
    QCOMPARE(closing.count(), 1);
    QCOMPARE(book.loadState(), EBook::NoLoadState);
    QVERIFY(!book.document());
    book.setDeviceManager(nullptr);
}

void TestReaderEBook::brokenBookReportsError()
{
    EBook book;
    QSignalSpy errors(&book, &EBook::documentError);
    QSignalSpy listChanges(&book, &EBook::errorListChanged);
    // A file that is not a zip archive fails inside the kit. That produces exactly one
    // documentError carrying the kit's message, and one errorListChanged.
    QVERIFY(!book.load(m_brokenEpub));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
        QString("RSMSDK reported a E_ZIP_NOT_ZIP_ARCHIVE error code!"));
    QCOMPARE(listChanges.count(), 1);
    QCOMPARE(book.loadState(), EBook::Error);
    QCOMPARE(book.format(), EBook::NoFormat);
    QVERIFY(!book.document());
    // An empty file is an error too, and nothing crashes.
    const QString empty = m_dir + "/empty.epub";
    // A zero-byte file also ends in the Error state.
    QVERIFY(fixtures::writeFile(empty, QByteArray()));
    QVERIFY(!book.load(empty));
    QCOMPARE(book.loadState(), EBook::Error);
}

void TestReaderEBook::closeSignalOrder()
{
    EBook book;
    QSignalSpy anyClose(&book, &EBook::aboutToClose);
    // Closing a book that was never opened succeeds and emits nothing.
    QVERIFY(book.close());
    QCOMPARE(anyClose.count(), 0);
    QVERIFY(book.load(m_epub));
    QStringList order;
    // The receivers record what the book looks like at each signal, to pin down the order of the
    // close steps.
    connect(&book, &EBook::aboutToClose, this,
        [&] { order << (book.document() ? "aboutToClose(open)" : "aboutToClose(gone)"); });
    connect(&book, &EBook::loadStateChanged, this, [&] {
        order << QString("loadStateChanged(%1,%2,%3)")
                     .arg(int(book.loadState()))
                     .arg(int(book.format()))
                     .arg(book.document() ? "open" : "gone");
    });
    QVERIFY(book.close());
    // aboutToClose arrives while the document still exists. By the time loadStateChanged arrives,
    // the state, the format and the document have all been reset.
    QCOMPARE(order, (QStringList { "aboutToClose(open)", "loadStateChanged(-1,0,gone)" }));
    order.clear();
    // A second close is a no-op that emits nothing.
    QVERIFY(book.close());
    QVERIFY(order.isEmpty());
}

void TestReaderEBook::passwordRequest()
{
    if (m_locked.isEmpty())
        QSKIP("command-line tool not installed");
    EBook book;
    QSignalSpy asked(&book, &EBook::requestPassword);
    QSignalSpy errors(&book, &EBook::documentError);
    // With no receiver filling in a password, the request is made once and the load fails with the
    // kit's password error.
    QVERIFY(!book.load(m_locked));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
        QString("RSMSDK reported a E_PDF_STD_SECURITY_PASSWORD error code!"));
    // The receiver writes the password through the pointer the signal passes, and the load then
    // succeeds with all five pages.
    connect(&book, &EBook::requestPassword, this, [](QString *pw) { *pw = "pw"; });
    QVERIFY(book.load(m_locked));
    QCOMPARE(book.lastPositon(), 5.0);
}

void TestReaderEBook::readingPosition_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("reading");
    // A one-page book maps every fraction to position 0. For five pages, fraction 0.5 lands on
    // position 2 (0.5 of last index 4), and reading is position over page count: 2 / 5 = 0.4.
    // Fraction 1 gives 4 / 5 = 0.8, and fractions outside 0..1 behave like 0 or 1.
    QTest::newRow("one page, 0") << "one.pdf" << 0.0 << 0.0 << 0.0;
    QTest::newRow("one page, 0.5") << "one.pdf" << 0.5 << 0.0 << 0.0;
    QTest::newRow("one page, 1") << "one.pdf" << 1.0 << 0.0 << 0.0;
    QTest::newRow("five pages, below 0") << "book.pdf" << -3.0 << 0.0 << 0.0;
    QTest::newRow("five pages, 0.5") << "book.pdf" << 0.5 << 2.0 << 0.4;
    QTest::newRow("five pages, 1") << "book.pdf" << 1.0 << 4.0 << 0.8;
    QTest::newRow("five pages, above 1") << "book.pdf" << 7.0 << 4.0 << 0.8;
}

void TestReaderEBook::readingPosition()
{
    QFETCH(QString, file);
    QFETCH(double, fraction);
    QFETCH(double, position);
    QFETCH(double, reading);
    EBook book;
    QVERIFY(book.load(m_dir + "/" + file));
    book.resizePage(300, 400);
    // Starting at 0.7 means each row moves the book, including the rows that land on 0, so all
    // three signals fire.
    book.setReadingPosition(0.7);
    QStringList order;
    connect(&book, &EBook::positionChanged, this, [&] { order << "position"; });
    connect(&book, &EBook::locationChanged, this, [&] { order << "location"; });
    connect(&book, &EBook::readingPositionChanged, this, [&] { order << "reading"; });
    book.setReadingPosition(fraction);
    // The signals arrive in a fixed order: position, then location, then reading position.
    QCOMPARE(order, (QStringList { "position", "location", "reading" }));
    QCOMPARE(book.position(), position);
    QCOMPARE(book.readingPosition(), reading);
}

void TestReaderEBook::epubReadingPosition()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    book.resizePage(300, 400);
    // For an EPUB the number of positions depends on the layout, so it is read after resizePage.
    const double end = book.lastPositon();
    QVERIFY(end > 10);
    book.setReadingPosition(0.5);
    // Halfway through the page positions, to within the character the location falls on.
    QVERIFY(qAbs(book.position() - end / 2) < 0.05);
    QVERIFY(qAbs(book.readingPosition() - 0.5) < 0.01);
    book.setReadingPosition(1);
    // Fraction 1 lands on the last position, which is one less than the count, so there is no next
    // page.
    QCOMPARE(book.position(), end - 1);
    QVERIFY(!book.nextPage());
    book.setReadingPosition(0);
    QCOMPARE(book.position(), 0.0);
    // The start of the book has the location "m1:e:0:0", and there is no previous page.
    QCOMPARE(book.location(), QString("m1:e:0:0"));
    QVERIFY(!book.previousPage());
}

void TestReaderEBook::fontSizeClamps_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("increase");
    QTest::addColumn<bool>("result");
    QTest::addColumn<double>("after");
    // Each step changes the size by 2 (20 becomes 22 or 18), clamped to the range 7 to 50. A step
    // that cannot change the size returns false.
    QTest::newRow("48 up clamps to 50") << 48.0 << true << true << 50.0;
    QTest::newRow("50 up stays") << 50.0 << true << false << 50.0;
    QTest::newRow("7.5 down clamps to 7") << 7.5 << false << true << 7.0;
    QTest::newRow("7 down stays") << 7.0 << false << false << 7.0;
    QTest::newRow("20 up") << 20.0 << true << true << 22.0;
    QTest::newRow("20 down") << 20.0 << false << true << 18.0;
}

void TestReaderEBook::fontSizeClamps()
{
    QFETCH(double, start);
    QFETCH(bool, increase);
    QFETCH(bool, result);
    QFETCH(double, after);
    EBook book;
    QVERIFY(book.load(m_epub));
    book.resizePage(300, 400);
    EBookPageRenderer *r = book.pageRenderer();
    // setFontSize both sets and clamps the size without repainting, so the spy starts counting
    // only after it.
    QVERIFY(r->setFontSize(start));
    QCOMPARE(r->fontSize(), start);
    QSignalSpy images(&book, &EBook::pageImageChanged);
    QCOMPARE(increase ? book.increaseFontSize() : book.decreaseFontSize(), result);
    QVERIFY(qAbs(r->fontSize() - after) < 1e-9);
    // A step that changed the size repaints exactly once, and a refused step does not repaint at
    // all.
    QCOMPARE(images.count(), result ? 1 : 0);
    // setFontSize clamps too and never repaints.
    QVERIFY(r->setFontSize(100));
    QCOMPARE(r->fontSize(), 50.0);
    QVERIFY(r->setFontSize(1));
    QCOMPARE(r->fontSize(), 7.0);
    QCOMPARE(images.count(), result ? 1 : 0);
}

void TestReaderEBook::resizesMergeIntoOneRepaint()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    // Waiting lets the repaint scheduled by load itself pass before the spies start.
    QTest::qWait(250); // the load's own delayed repaint
    QSignalSpy images(&book, &EBook::pageImageChanged);
    QSignalSpy widths(&book, &EBook::pageWidthChanged);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    book.resizePage(300, 400);
    // The three resizes are 50 ms apart, so each one comes before the delayed repaint of the one
    // before it.
    QTest::qWait(50);
    book.resizePage(320, 420);
    QTest::qWait(50);
    book.resizePage(340, 440);
    QElapsedTimer sinceLast;
    sinceLast.start();
    // If the three steps took 180 ms or more, an earlier timer might already have fired, and the
    // counts below would prove nothing.
    if (sinceFirst.elapsed() >= 180)
        QSKIP("the machine is too slow for 50 ms steps");
    QCOMPARE(images.count(), 0);
    qint64 repaintedAfter = -1;
    connect(&book, &EBook::pageImageChanged, this, [&] { repaintedAfter = sinceLast.elapsed(); });
    // All three resizes fold into one repaint, arriving at least 190 ms after the last resize.
    // That shows each resize restarts the delay.
    QTRY_COMPARE(images.count(), 1);
    QVERIFY2(repaintedAfter >= 190, qPrintable(QString::number(repaintedAfter)));
    QTest::qWait(250);
    QCOMPARE(images.count(), 1);
    // pageWidthChanged is emitted once for each distinct size, not once for each repaint.
    QCOMPARE(widths.count(), 3);
    QCOMPARE(book.pageImage().size(), QSize(340, 440));
    // The same size again changes nothing.
    book.resizePage(340, 440);
    QCOMPARE(widths.count(), 3);
}

void TestReaderEBook::relayoutAnnouncesPosition()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    book.resizePage(300, 400);
    QTRY_VERIFY(!book.pageImage().isNull());
    // The page count of the 300 x 400 layout, used to check that a smaller page yields more pages.
    const double pages = book.lastPositon();
    // Views that show the page count and the place learn of the new layout once it settles.
    double seenPages = -1;
    QString seenLocation;
    connect(&book, &EBook::positionChanged, this, [&] { seenPages = book.lastPositon(); });
    connect(&book, &EBook::locationChanged, this, [&] { seenLocation = book.location(); });
    book.resizePage(150, 200);
    // resizePage does not announce the new position synchronously. The signals come only once the
    // delayed relayout has run.
    QCOMPARE(seenPages, -1.0);
    QTRY_VERIFY(seenPages > pages);
    // The location announced during the relayout is the one the book still reports afterwards.
    QCOMPARE(seenLocation, book.location());
}

void TestReaderEBook::pdfFitsAndRefits()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    QSignalSpy widths(&book, &EBook::pageWidthChanged);
    // The first page, 612 x 792, fits into 600 x 800 with width as the limit: 600 wide and 600 *
    // 792 / 612 ≈ 776.47 high.
    book.resizePage(600, 800);
    // 612 x 792 fitted into 600 x 800.
    QVERIFY(qAbs(book.pageWidth() - 600) < 0.01);
    QVERIFY(qAbs(book.pageHeight() - 600 * 792.0 / 612) < 0.01);
    // The landscape page, 842 x 595, refits to 600 wide and 600 * 595 / 842 ≈ 423.99 high, which
    // emits pageWidthChanged again.
    QVERIFY(book.nextPage()); // the wide page
    QVERIFY(qAbs(book.pageWidth() - 600) < 0.01);
    QVERIFY(qAbs(book.pageHeight() - 600 * 595.0 / 842) < 0.01);
    QTRY_COMPARE(book.pageImage().size(), QSizeF(book.pageWidth(), book.pageHeight()).toSize());
    QVERIFY(widths.count() >= 2);
    // The same asked size again fits the page again rather than taking the asked size.
    book.resizePage(600, 800);
    QVERIFY(qAbs(book.pageWidth() - 600) < 0.01);
    QVERIFY(qAbs(book.pageHeight() - 600 * 595.0 / 842) < 0.01);
}

void TestReaderEBook::locationSurvivesFontChangeAndReopen()
{
    QString saved;
    {
        EBook book;
        QVERIFY(book.load(m_epub));
        book.resizePage(300, 400);
        for (int i = 0; i < 5; ++i)
            QVERIFY(book.nextPage());
        // EPUB locations begin with "m1:e:", and PDF ones seen here begin with "m1:p:".
        saved = book.location();
        QVERIFY(saved.startsWith("m1:e:"));
        QVERIFY(book.increaseFontSize());
        QVERIFY(book.increaseFontSize());
        // Changing the font reflows the text but keeps the saved location, and that location stays
        // on the visible page.
        QCOMPARE(book.location(), saved);
        QVERIFY(book.pageRenderer()->isOnScreen(saved));
        QVERIFY(book.decreaseFontSize());
        QCOMPARE(book.location(), saved);
        QVERIFY(book.pageRenderer()->isOnScreen(saved));
    }
    EBook again;
    QVERIFY(again.load(m_epub));
    again.resizePage(500, 300);
    // A location saved from one book object still resolves in a new one with a different page
    // size.
    again.setLocation(saved);
    QCOMPARE(again.location(), saved);
    QVERIFY(again.pageRenderer()->isOnScreen(saved));
    // A stored location that does not parse changes nothing.
    again.setLocation("garbage");
    QCOMPARE(again.location(), saved);
    // An unparseable location also maps to reading position 0.
    QCOMPARE(again.readingPositionAt("garbage"), 0.0);
}

void TestReaderEBook::neighboursAfterJump()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(306, 396);
    QTRY_VERIFY(!book.pageImage().isNull());
    // Draws the image of the following page ahead of time without moving the book.
    book.ensureNextPageImage();
    const QImage nextOfFirst = book.nextPageImage();
    QVERIFY(!nextOfFirst.isNull());
    book.setPosition(3);
    // Jumping to another page drops both cached neighbour images.
    QVERIFY(book.nextPageImage().isNull());
    QVERIFY(book.previousPageImage().isNull());
    book.ensurePreviousPageImage();
    book.ensureNextPageImage();
    // The neighbours were drawn without moving.
    QCOMPARE(book.position(), 3.0); // the neighbours were drawn without moving
    const QImage prev = book.previousPageImage();
    const QImage next = book.nextPageImage();
    QVERIFY(!prev.isNull() && !next.isNull());
    QVERIFY(next != nextOfFirst);
    QVERIFY(prev != next);
    QVERIFY(book.nextPage());
    // Moving to the next page shows exactly the image drawn ahead for it.
    QCOMPARE(book.pageImage(), next);
    QVERIFY(book.previousPage());
    // Two steps back from position 4 reach position 2, whose image was drawn ahead while the book
    // sat at 3.
    QVERIFY(book.previousPage());
    QCOMPARE(book.position(), 2.0);
    QCOMPARE(book.pageImage(), prev);
}

void TestReaderEBook::pdfPagePixels()
{
    EBook book;
    QVERIFY(book.load(m_pdf));
    // Half of 612 x 792 is an exact fit, so the image is exactly 306 x 396.
    book.resizePage(306, 396);
    book.setPosition(2);
    const QImage img = book.pageImage();
    QCOMPARE(img.size(), QSize(306, 396));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    // Black block in the lower half, white paper in the middle, "Page 3" at the top left.
    QVERIFY(darkPixels(img, QRect(0, 210, 306, 180)) > 306 * 170);
    QCOMPARE(darkPixels(img, QRect(0, 60, 306, 120)), 0);
    QVERIFY(darkPixels(img, QRect(15, 10, 80, 25)) > 20);
    QCOMPARE(darkPixels(img, QRect(200, 10, 100, 25)), 0);
    QCOMPARE(img.pixelColor(300, 100), QColor(Qt::white));

    // Colours keep their channels: a red mark over the page text shows red.
    dpdoc::Range hit;
    // Finds the page's heading text so that a highlight can be placed over it.
    QVERIFY(book.document()->findText(nullptr, nullptr, 0, dp::String("Page 3"), &hit));
    book.kitRenderer()->addHighlight(1, hit.beginning.get(), hit.end.get());
    // Highlight 1 is coloured pure red. If the red and blue channels were swapped, the mark would
    // show blue instead.
    book.kitRenderer()->setHighlightColor(1, 0, dpdoc::Color { 255, 0, 0, 255 });
    book.updateCurrentPage();
    const QImage marked = book.pageImage();
    int red = 0, blue = 0;
    for (int y = 5; y < 40; ++y)
        for (int x = 15; x < 100; ++x) {
            const QColor c = marked.pixelColor(x, y);
            // A pixel counts as red or blue only when the other two channels are low, so black
            // text and white paper count as neither.
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            blue += c.blue() > 200 && c.green() < 60 && c.red() < 60;
        }
    QVERIFY(red > 20);
    QCOMPARE(blue, 0);
}

void TestReaderEBook::epubPagePixels()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    book.resizePage(300, 400);
    book.updateCurrentPage();
    const QImage img = book.pageImage();
    QCOMPARE(img.size(), QSize(300, 400));
    const int dark = darkPixels(img, img.rect());
    // The page holds some text but far from a solid fill: more than 500 dark pixels, and fewer
    // than a third of the 120000.
    QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
    QVERIFY(dark < 300 * 400 / 3);
    // The heading "Chapter 1" sits at the top left; the bottom margin is blank paper.
    QVERIFY(darkPixels(img, QRect(30, 50, 130, 35)) > 150);
    QCOMPARE(darkPixels(img, QRect(200, 50, 100, 35)), 0);
    QCOMPARE(darkPixels(img, QRect(0, 385, 300, 15)), 0);
}

void TestReaderEBook::surfaceBounded()
{
    EBook book;
    QVERIFY(book.load(m_epub));
    // An absurd size is cut down to fit both the side limit and the area limit, yet stays above
    // zero.
    book.resizePage(1e7, 1e7);
    QVERIFY(book.pageWidth() <= EBookPageRenderer::kMaxSurfaceSide);
    QVERIFY(book.pageWidth() * book.pageHeight() <= EBookPageRenderer::kMaxSurfacePixels);
    QVERIFY(book.pageWidth() > 0);
    // A non-finite width leaves the page width at 0.
    book.resizePage(qInf(), 10);
    QCOMPARE(book.pageWidth(), 0.0);
    // A normal size afterwards works again, so the earlier bad sizes left no lasting state.
    book.resizePage(200, 300);
    book.updateCurrentPage();
    QCOMPARE(book.pageImage().size(), QSize(200, 300));
}

void TestReaderEBook::bookmarksAndSnippets()
{
    EBook epub;
    QVERIFY(epub.load(m_epub));
    epub.resizePage(300, 400);
    QVERIFY(epub.nextPage());
    const QString mark = epub.currentBookmarkLocation();
    QVERIFY(mark.startsWith("m1:e:"));
    QVERIFY(epub.pageRenderer()->isOnScreen(mark));
    QVERIFY(!epub.pageRenderer()->isOnScreen("m1:e:3:0"));
    // A snippet is the text at a location, at most 80 characters, with whitespace already
    // collapsed.
    const QString snippet = epub.snippetAt(mark);
    QVERIFY(!snippet.isEmpty());
    QVERIFY(snippet.size() <= 80);
    QCOMPARE(snippet, snippet.simplified());
    // The last chapter is one long word: inside it there is no whitespace, so no snippet.
    epub.lastPage();
    QCOMPARE(epub.chapter(), QString("One Word"));
    QCOMPARE(epub.snippetAt("m1:e:4:100"), QString());
    // Position 0 maps to the start location, and back to reading position 0.
    QCOMPARE(epub.bookmarkStringAt(0), QString("m1:e:0:0"));
    QCOMPARE(epub.readingPositionAt("m1:e:0:0"), 0.0);

    EBook wordy;
    QVERIFY(wordy.load(m_wordy));
    // The page holds 160 characters with no break near 80, so the snippet is cut at exactly 80.
    const QString first = wordy.snippetAt("m1:p:0");
    QCOMPARE(first.size(), 80);
    QVERIFY(first.startsWith("word000 word001"));

    EBook pdf;
    QVERIFY(pdf.load(m_pdf));
    pdf.resizePage(306, 396);
    pdf.setPosition(3);
    // A PDF bookmark names the page index: position 3 gives "m1:p:3". Only that page counts as on
    // screen.
    QCOMPARE(pdf.currentBookmarkLocation(), QString("m1:p:3"));
    QVERIFY(pdf.pageRenderer()->isOnScreen("m1:p:3"));
    QVERIFY(!pdf.pageRenderer()->isOnScreen("m1:p:2"));
    // The PDF snippet is the page's text, "Page 4" for page index 3.
    QCOMPARE(pdf.snippet(), QString("Page 4"));
    QCOMPARE(pdf.lastPositon(), 5.0);
}

void TestReaderEBook::chapterOfLocation()
{
    EBook pdf;
    QVERIFY(pdf.load(m_pdf));
    // An outline entry covers its own page and every page up to the next entry, so pages 1 to 3
    // fall under "Wide".
    QCOMPARE(pdf.chapterAt("m1:p:1"), QString("Wide"));
    QCOMPARE(pdf.chapterAt("m1:p:3"), QString("Wide"));
    QCOMPARE(pdf.chapterAt("m1:p:4"), QString("End"));
    // A location that does not parse has no chapter.
    QCOMPARE(pdf.chapterAt("nonsense"), QString());
    EBook epub;
    QVERIFY(epub.load(m_epub));
    epub.resizePage(300, 400);
    QCOMPARE(epub.chapter(), QString("Chapter 1"));
    // In the EPUB the number after "m1:e:" picks the chapter counting from 0, so 2 falls in
    // "Chapter 3".
    QCOMPARE(epub.chapterAt("m1:e:2:15"), QString("Chapter 3"));
}

void TestReaderEBook::perBookValues()
{
    // The values live in the books' records of this PC's library.
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    QVERIFY(library);
    QVERIFY(library->waitUntilLoaded(EventWaitMs));
    // Records are created for four book IDs, and collecting new items confirms that all four
    // reached the library.
    library->startCollectingNewItems();
    for (int i = 1; i <= 4; ++i) {
        const QString url
            = devices::fileUrlForPath(library->folderPath() + QString("per-book-%1.epub").arg(i));
        dp::ref<dplib::ContentRecord> record
            = library->kitLibrary()->createContentRecord(qStringToDpString(url), nullptr);
        QVERIFY(record);
        record->setPrivateData(
            "vellox-PC", "documentID", qStringToDpString(QString("book-%1").arg(i)));
    }
    QCOMPARE(library->takeNewItems().size(), 4);

    EBook book;
    // The zoom level defaults to 1.0 for an ID that has no record.
    QCOMPARE(book.getLastReadZoomLevel("no-such-book"), 1.0);
    book.setLastReadZoomLevel("no-such-book", 2.0); // no item: nothing is kept
    QCOMPARE(book.getLastReadZoomLevel("no-such-book"), 1.0);
    book.setLastReadZoomLevel("book-1", 1.75);
    QCOMPARE(book.getLastReadZoomLevel("book-1"), 1.75);
    // no renderer: "12"
    book.setLastReadFontSize("book-2"); // no renderer: "12"
    QCOMPARE(EBook::bookValue("book-2", "fontSize"), QString("12"));
    QVERIFY(book.load(m_epub));
    // No stored size: 12 grown by 1.1 three times, 12 * 1.331 = 15.972.
    book.getLastReadFontSize("book-3"); // unset: default size times 1.1 three times
    QVERIFY(qAbs(book.pageRenderer()->fontSize() - 12 * 1.331) < 1e-9);
    book.pageRenderer()->setFontSize(18);
    book.setLastReadFontSize("book-3");
    QCOMPARE(EBook::bookValue("book-3", "fontSize"), QString("18"));
    book.pageRenderer()->setFontSize(10);
    // A stored size overrides the current one, bringing 10 back to 18.
    book.getLastReadFontSize("book-3");
    QCOMPARE(book.pageRenderer()->fontSize(), 18.0);
    // A stored value beyond the limit is clamped on reading, so "900" becomes 50.
    EBook::setBookValue("book-4", "fontSize", "900");
    book.getLastReadFontSize("book-4");
    QCOMPARE(book.pageRenderer()->fontSize(), 50.0);
}

void TestReaderEBook::resourceRules()
{
    EBook book;
    // The document client answers resource requests on behalf of the book. Here it is tested
    // directly, without loading a book.
    EBookDocumentClient client(&book);
    QCOMPARE(client.getInterfaceID(), 38);
    // The client hands itself out for its own interface name and nothing for any other name.
    QCOMPARE(client.getOptionalInterface("dpdoc::DocumentClient"), static_cast<void *>(&client));
    QCOMPARE(client.getOptionalInterface("dpdoc::Other"), nullptr);
    // canContinueProcessing answers true for a nonzero argument and false for 0.
    QVERIFY(client.canContinueProcessing(1));
    QVERIFY(!client.canContinueProcessing(0));
    // A builtin URL returns a small placeholder HTML document.
    QVERIFY(readAll(client.getResourceStream(dp::String("builtin://"), 0))
                .contains("<h1>Dummy document</h1>"));
    // A data URL returns its own payload, "abc".
    QCOMPARE(readAll(client.getResourceStream(dp::String("data:,abc"), 0)), QByteArray("abc"));
    // The book's own file is readable, another file is not.
    const QByteArray own = QUrl::fromLocalFile(m_epub).toEncoded();
    // Only the file named by documentUrl may be read: the EPUB is returned and starts with the zip
    // signature "PK".
    client.documentUrl = QString::fromUtf8(own);
    QCOMPARE(readAll(client.getResourceStream(dp::String(own.constData()), 0)).left(2),
        QByteArray("PK"));
    const QByteArray other = QUrl::fromLocalFile(m_pdf).toEncoded();
    // Other local files are refused, and so is a res URL that climbs out of the resource folder
    // with "..".
    QCOMPARE(client.getResourceStream(dp::String(other.constData()), 0), nullptr);
    QCOMPARE(client.getResourceStream(dp::String("file:///etc/passwd"), 0), nullptr);
    QCOMPARE(client.getResourceStream(dp::String("res:///../../../../etc/passwd"), 0), nullptr);
    // A font in the resource folder.
    const QDir res = ResourceProvider::instance()->resourceFolder();
    // The process id keeps this file apart from files made by other running copies of the test.
    const QString name = QString("tst-font-%1.otf").arg(QCoreApplication::applicationPid());
    QVERIFY(fixtures::writeFile(res.filePath(name), "OTTO"));
    const QByteArray resUrl = "res:///" + name.toUtf8();
    QCOMPARE(
        readAll(client.getResourceStream(dp::String(resUrl.constData()), 0)), QByteArray("OTTO"));
    // The font file is removed so the shared resource folder is left as it was found.
    QFile::remove(res.filePath(name));
}

namespace {

// A minimal mouse event for handleEvent. It carries a kind and a position, always reports button
// 0, and remembers whether it was rejected.
class Mouse : public dpdoc::MouseEvent
{
public:
    Mouse(int kind, double x, double y)
        : m_kind(kind)
        , m_x(x)
        , m_y(y)
    { }
    int getInterfaceID() override { return dp::IID_MouseEvent; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getEventType() override { return dpdoc::EV_MOUSE; }
    bool isRejected() override { return m_rejected; }
    void reject() override { m_rejected = true; }
    int getKind() override { return m_kind; }
    int getButton() override { return 0; }
    double getX() override { return m_x; }
    double getY() override { return m_y; }

private:
    int m_kind;
    double m_x, m_y;
    // Starts unrejected, and reject() only ever sets it.
    bool m_rejected = false;
};

} // namespace

void TestReaderEBook::mouseOverLink()
{
    const QString file = m_dir + "/link.pdf";
    QList<fixtures::PdfPage> pages = fixtures::samplePages(1);
    pages[0].linkUri = "https://example.org/more";
    QVERIFY(fixtures::writePdf(file, "Link", pages));
    EBook book;
    QVERIFY(book.load(file));
    book.resizePage(306, 396);
    QSignalSpy cursors(&book, &EBook::cursorRequest);
    QSignalSpy tips(&book, &EBook::toolTipRequest);
    // the link covers the top 50 pixels
    Mouse over(dpdoc::MOUSE_MOVE, 100, 20); // the link covers the top 50 pixels
    book.handleEvent(&over);
    // Hovering over the link asks for a pointing-hand cursor and a tool tip showing the link's
    // URI.
    QCOMPARE(cursors.count(), 1);
    QCOMPARE(cursors.at(0).at(0).value<Qt::CursorShape>(), Qt::PointingHandCursor);
    QCOMPARE(tips.count(), 1);
    QCOMPARE(tips.at(0).at(0).toString(), QString("https://example.org/more"));
    Mouse away(dpdoc::MOUSE_MOVE, 100, 300);
    book.handleEvent(&away);
    // Leaving the link asks for the arrow cursor again but sends no new tool tip.
    QCOMPARE(cursors.count(), 2);
    QCOMPARE(cursors.at(1).at(0).value<Qt::CursorShape>(), Qt::ArrowCursor);
    QCOMPARE(tips.count(), 1);
    // A receiver of the cursor request may close the book; the tool tip still arrives.
    connect(&book, &EBook::cursorRequest, &book, [&book] { book.close(); });
    book.handleEvent(&over);
    QCOMPARE(cursors.count(), 3);
    QCOMPARE(tips.count(), 2);
    QVERIFY(!book.document());
}

void TestReaderEBook::internalLink_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<double>("position");
    // A link to page index 2 of three moves the book there.
    QTest::newRow("last page") << 2 << 2.0;
    // A damaged file may point a link at a page it does not have: the book stays put.
    QTest::newRow("past the last page") << 98 << 0.0;
}

void TestReaderEBook::internalLink()
{
    QFETCH(int, target);
    QFETCH(double, position);
    const QString file = m_dir + QString("/link-%1.pdf").arg(target);
    QList<fixtures::PdfPage> pages = fixtures::samplePages(3);
    pages[0].linkPage = target;
    QVERIFY(fixtures::writePdf(file, "Inner link", pages));
    EBook book;
    QVERIFY(book.load(file));
    book.resizePage(306, 396);
    QSignalSpy errors(&book, &EBook::renderError);
    // The click lands in the same top strip where the link sits in mouseOverLink.
    Mouse click(dpdoc::MOUSE_CLICK, 100, 20);
    book.handleEvent(&click);
    QCOMPARE(book.position(), position);
    book.updateCurrentPage();
    // Even after an out-of-range link, the current page still renders with no render error.
    QCOMPARE(errors.count(), 0);
    QVERIFY(!book.pageImage().isNull());
}

void TestReaderEBook::closedFromErrorReport()
{
    // A receiver may close the book while the kit is still reading it.
    EBook book;
    QVERIFY(book.load(m_pdf));
    connect(&book, &EBook::documentError, &book, [&book] { book.close(); });
    // The close happens inside the failed load of the broken file, and the book ends with no
    // format and no document.
    QVERIFY(!book.load(m_brokenEpub));
    QCOMPARE(book.format(), EBook::NoFormat);
    QVERIFY(book.document() == nullptr);
    QVERIFY(book.load(m_epub));
    // Closing while the next load is still Incomplete makes that load fail, leaving no document
    // and no image.
    connect(&book, &EBook::loadStateChanged, &book, [&book] {
        if (book.loadState() == EBook::Incomplete)
            book.close();
    });
    QVERIFY(!book.load(m_pdf));
    QVERIFY(book.document() == nullptr);
    QVERIFY(book.pageImage().isNull());
    // Closing an already closed book still reports success.
    QVERIFY(book.close());
}

void TestReaderEBook::closedFromRenderError()
{
    // The kit reports a render error from inside its paint; the receiver hears of it after the
    // paint and may close the book then.
    EBook book;
    QVERIFY(book.load(m_pdf));
    QSignalSpy errors(&book, &EBook::renderError);
    connect(&book, &EBook::renderError, &book, [&book] { book.close(); });
    book.pageRenderer()->reportRendererError(dp::String("E_PKG_INTERNAL_ERROR page"));
    // The report is not delivered synchronously; it arrives only once the event loop runs.
    QCOMPARE(errors.count(), 0);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("E_PKG_INTERNAL_ERROR page"));
    QVERIFY(!book.document());
}

void TestReaderEBook::closedDuringPageMove_data()
{
    QTest::addColumn<QString>("signal");
    // Each row closes the book from one of the four signals a page move emits.
    QTest::newRow("page image") << "pageImageChanged";
    QTest::newRow("page width") << "pageWidthChanged";
    QTest::newRow("position") << "positionChanged";
    QTest::newRow("location") << "locationChanged";
}

// A receiver may close the book from any signal of a page move.
void TestReaderEBook::closedDuringPageMove()
{
    QFETCH(QString, signal);
    EBook book;
    QVERIFY(book.load(m_pdf));
    book.resizePage(300, 400);
    QSignalSpy closing(&book, &EBook::aboutToClose);
    auto closeBook = [&book] { book.close(); };
    if (signal == "pageImageChanged")
        connect(&book, &EBook::pageImageChanged, &book, closeBook);
    else if (signal == "pageWidthChanged")
        connect(&book, &EBook::pageWidthChanged, &book, closeBook);
    else if (signal == "positionChanged")
        connect(&book, &EBook::positionChanged, &book, closeBook);
    else
        connect(&book, &EBook::locationChanged, &book, closeBook);
    // Moving onto the landscape page changes the image, the width, the position and the location,
    // so every row's signal fires during this call.
    QVERIFY(book.nextPage()); // the wide page: a new fit, a new image, new positions
    // Wherever the close happens, it runs exactly once and leaves no document. A further move then
    // fails.
    QCOMPARE(closing.count(), 1);
    QVERIFY(!book.document());
    QVERIFY(!book.nextPage());
}

void TestReaderEBook::cursorTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("shape");
    // Each row pairs a cursor kind number from the kit with the Qt shape expected for it. Kinds
    // missing from the table, such as -1, fall back to the arrow.
    const QList<QPair<int, Qt::CursorShape>> rows
        = { { 1, Qt::ArrowCursor }, { 2, Qt::CrossCursor }, { 3, Qt::ArrowCursor },
              { 4, Qt::PointingHandCursor }, { 5, Qt::SizeAllCursor }, { 7, Qt::SizeHorCursor },
              { 9, Qt::SizeBDiagCursor }, { 14, Qt::SizeFDiagCursor }, { 16, Qt::SizeVerCursor },
              { 18, Qt::SplitHCursor }, { 19, Qt::SplitVCursor }, { 21, Qt::IBeamCursor },
              { 22, Qt::WaitCursor }, { 23, Qt::WhatsThisCursor }, { 24, Qt::BusyCursor },
              { 25, Qt::ArrowCursor }, { 29, Qt::ForbiddenCursor }, { -1, Qt::ArrowCursor } };
    for (const auto &r : rows)
        QTest::addRow("kind %d", r.first) << r.first << int(r.second);
}

void TestReaderEBook::cursorTable()
{
    QFETCH(int, kind);
    QFETCH(int, shape);
    // cursorForKind is static, so no book is needed.
    QCOMPARE(int(EBookPageRenderer::cursorForKind(kind)), shape);
}

void TestReaderEBook::noRendererAnswers()
{
    // A book that never loaded answers every query with a neutral value: 0, an empty string, a
    // null image, or false for moves.
    EBook book;
    QCOMPARE(book.position(), 0.0);
    QCOMPARE(book.readingPosition(), 0.0);
    QCOMPARE(book.location(), QString());
    QVERIFY(!book.increaseFontSize());
    QVERIFY(!book.nextPage());
    QCOMPARE(book.lastPositon(), 0.0);
    QVERIFY(book.pageImage().isNull());
    QCOMPARE(book.format(), EBook::NoFormat);
    QCOMPARE(book.loadState(), EBook::NoLoadState);
    // Setters on a book with nothing loaded are accepted and have no effect.
    book.setPosition(3);
    book.setLocation("m1:p:1");
    QCOMPARE(book.title(), QString());
    QVERIFY(book.errorList().isEmpty());
}

QTEST_MAIN(TestReaderEBook)
#include "tst_reader_ebook.moc"
