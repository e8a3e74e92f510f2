// The page item and the flickable page container in a real window, driven with real input.

#include "demolibrary.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "ebook.h"
#include "ebookdownloader.h"
#include "ebookflickableitem.h"
#include "ebookitem.h"
#include "ebookpagerenderer.h"
#include "ebooksearchmodel.h"
#include "fixturebooks.h"
#include "paintcounting.h"
#include "readertestenv.h"
#include "standindelivery.h"
#include "standinserver.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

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

// Delivers pending deferred deletes at once, so objects released with deleteLater are gone before
// the next check or the next test rather than whenever the event loop next runs.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the pictures the container draws of its own.
using CountingFlickable = PaintCounting<EBookFlickableItem>;

} // namespace

// QtTest runs the private slots in the order declared, each one between init and cleanup.
class TestReaderItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileNameRules();
    void sourceFetchesTheOrderThenOpens();
    void dragReportsBreaches();
    void panDirection();
    void zoomStaysInBounds();
    void geometryStackAndContent();
    void wheelOverPdf();
    void pdfZoomStepsFitOnce();
    void pageShowsTextAndHit();
    void flipTurnsPage();
    void containerDrawsOnlyWhileDragged();

private:
    // Returns the id of the first demo document with the given format, or an empty string when
    // none has it.
    QString demoDocument(const QString &format) const;

    // Documents folder returned by startReaderTestEnvironment; a book fetched from a source is
    // expected to land under it.
    QString m_docs;
    StandinServer m_server;
    DemoLibrary m_demo;
    // Built in initTestCase only after the server has started, from that server and the demo
    // library.
    std::unique_ptr<StandinDelivery> m_delivery;
    QString m_pdf, m_epub;
    // Holds the fixture books for the whole run; their paths stay valid across tests.
    QTemporaryDir m_tmp;
    // Rebuilt by init for each test. The container is parented to the window's content item, so it
    // goes when cleanup deletes the window.
    QQuickWindow *m_window = nullptr;
    CountingFlickable *m_flick = nullptr;
    EBookItem *m_item = nullptr;
};

void TestReaderItems::initTestCase()
{
    m_docs = startReaderTestEnvironment();
    // The server must report a nonzero start before the delivery is built on it.
    QVERIFY(m_server.start() != 0);
    m_delivery = std::make_unique<StandinDelivery>(m_server, m_demo);
    // Device 0 and its library must be loaded before any test fetches a book into that library.
    QVERIFY(DeviceManager::instance()->device(0));
    QVERIFY(DeviceLibrary::forDevice(DeviceManager::instance()->device(0))
                ->waitUntilLoaded(EventWaitMs));
    QString error;
    QList<fixtures::PdfPage> pages = fixtures::samplePages(4);
    // Page index 1 carries the word that the highlight test searches for.
    pages[1].text = "Find the zebra";
    m_pdf = m_tmp.filePath("items.pdf");
    QVERIFY2(fixtures::writePdf(m_pdf, "Items", pages, {}, &error), qPrintable(error));
    m_epub = m_tmp.filePath("items.epub");
    QVERIFY2(fixtures::writeEpub(m_epub, "Items", fixtures::sampleChapters(3, 8), &error),
        qPrintable(error));
}

void TestReaderItems::init()
{
    m_window = new QQuickWindow;
    // The window is four pixels wider and taller than the 500×600 content, which the tests expect
    // at (2, 2), two pixels in from each side.
    m_window->resize(504, 604);
    m_flick = new CountingFlickable(m_window->contentItem());
    m_flick->setSize(QSizeF(504, 604));
    m_item = new EBookItem;
    m_flick->setContent(m_item);
    m_window->show();
    // Input events and window grabs need an exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window, EventWaitMs));
}

void TestReaderItems::cleanup()
{
    delete m_window;
    m_window = nullptr;
    // Deleting the window may leave deferred deletes behind; they run here so nothing carries into
    // the next test.
    flushDeletes();
}

void TestReaderItems::fileNameRules()
{
    QSignalSpy loadError(m_item, &EBookItem::loadError);
    QSignalSpy changed(m_item, &EBookItem::fileNameChanged);
    // A missing file reports one load error and one name change, and leaves the name empty.
    m_item->setFileName(m_tmp.filePath("missing.pdf"));
    QCOMPARE(loadError.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_item->fileName(), QString());
    // The second change comes from the valid PDF, which also makes book() and eBook() the same
    // object.
    m_item->setFileName(m_pdf);
    QCOMPARE(changed.count(), 2);
    QVERIFY(m_item->isPDF());
    QCOMPARE(m_item->book(), static_cast<QObject *>(m_item->eBook()));
    // Setting the same name again emits no change.
    m_item->setFileName(m_pdf);
    QCOMPARE(changed.count(), 2);
    // An empty name unloads the book.
    m_item->setFileName(QString());
    QCOMPARE(m_item->eBook()->loadState(), EBook::NoLoadState);
}

QString TestReaderItems::demoDocument(const QString &format) const
{
    // The first document of the format wins; the order is that of the demo library's data.
    for (const auto &d : m_demo.data().documents) {
        if (d.format == format)
            return d.id;
    }
    return QString();
}

void TestReaderItems::sourceFetchesTheOrderThenOpens()
{
    // The source names a loan's order document: the book it orders is fetched into this PC's
    // library and opened from there, never inside the setter.
    const QString epubId = demoDocument("EPUB");
    // The demo library must hold an EPUB for the fetch to have something to order.
    QVERIFY(!epubId.isEmpty());
    QSignalSpy source(m_item, &EBookItem::sourceChanged);
    QSignalSpy errors(m_item, &EBookItem::error);
    m_item->setSource(m_delivery->metadataUrl(epubId).toString());
    // The setter only starts the fetch: the name is still empty when it returns.
    QCOMPARE(m_item->fileName(), QString());
    QVERIFY(source.wait(EventWaitMs));
    QCOMPARE(errors.count(), 0);
    // The book is opened from where it was fetched, under the environment's documents folder.
    QVERIFY(m_item->fileName().startsWith(m_docs));
    QVERIFY(m_item->fileName().endsWith(".epub"));
    QCOMPARE(m_item->eBook()->loadState(), EBook::Complete);

    // The same order as a local file.
    const QString order = m_tmp.filePath("loan.acsm");
    QVERIFY(fixtures::writeFile(order, m_delivery->orderDocument(demoDocument("PDF"))));
    m_item->setSource(QUrl::fromLocalFile(order).toString());
    // A new source unloads the previous book at once, before its own fetch ends.
    QCOMPARE(m_item->eBook()->loadState(), EBook::NoLoadState);
    QVERIFY(source.wait(EventWaitMs));
    QVERIFY(m_item->isPDF());

    // A book file is no order document; a refused connection ends the fetch with its error.
    m_item->setSource(QUrl::fromLocalFile(m_epub).toString());
    QCOMPARE(errors.count(), 1);
    // Port 1 refuses the connection. The error may come inside the call or later, so the count is
    // checked before waiting.
    m_item->setSource("https://127.0.0.1:1/order.acsm");
    QVERIFY(errors.count() == 2 || errors.wait(EventWaitMs));
    QVERIFY(!errors.last().first().toString().isEmpty());
    QCOMPARE(m_item->eBook()->loadState(), EBook::NoLoadState);
    // Only the two fetches that ended with an open book emitted sourceChanged; the failures did
    // not.
    QCOMPARE(source.count(), 2);

    // An item deleted while its fetch runs is not touched when the fetch ends.
    EBookDownloader *downloader = EBookDownloader::forDevice(DeviceManager::instance()->device(0));
    QVERIFY(downloader);
    QSignalSpy finished(downloader, &EBookDownloader::downloadFinshed);
    auto *other = new EBookItem;
    other->setSource(m_delivery->metadataUrl(epubId).toString());
    delete other;
    // Passes when the fetch ends without touching the deleted item; the flush then clears anything
    // queued for deletion meanwhile.
    QVERIFY(finished.wait(EventWaitMs));
    flushDeletes();
}

void TestReaderItems::dragReportsBreaches()
{
    m_item->setFileName(m_pdf);
    QSignalSpy left(m_flick, &EBookFlickableItem::leftBorderBreached);
    QSignalSpy right(m_flick, &EBookFlickableItem::rightBorderBreached);
    QSignalSpy down(m_flick, &EBookFlickableItem::mouseDown);
    QSignalSpy up(m_flick, &EBookFlickableItem::mouseUp);
    // The PDF is fitted to the view with a two-pixel margin on each side.
    QCOMPARE(m_flick->contentGeometry(), QRectF(2, 2, 500, 600));
    // Dragging right by 150 moves the content's left edge from 2 to 152. The left breach is
    // expected as that edge over the 500 width, 0.304.
    QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(m_window, QPoint(250, 300));
    QCOMPARE(down.count(), 1);
    QVERIFY(!left.isEmpty());
    QCOMPARE(left.last().at(0).toDouble(), 152.0 / 500);
    // Moving to 50 is 50 left of the press, which puts the left edge at -48 and the right edge at
    // 452. A right breach is then reported.
    QTest::mouseMove(m_window, QPoint(50, 300));
    QVERIFY(!right.isEmpty());
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(50, 300));
    QCOMPARE(up.count(), 1);
    // After the release moves do nothing.
    const QRectF after = m_flick->contentGeometry();
    QTest::mouseMove(m_window, QPoint(300, 300));
    QCOMPARE(m_flick->contentGeometry(), after);
}

void TestReaderItems::panDirection()
{
    // Horizontal pan keeps only the 30-pixel x part of the (30, 40) drag: the left edge goes from
    // 2 to 32 and the top stays at 2.
    m_flick->setAllowedPanDirection(EBookFlickableItem::Horizontal_PanDirection);
    QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(m_window, QPoint(130, 140));
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(130, 140));
    QCOMPARE(m_flick->contentGeometry().topLeft(), QPointF(32, 2));
    // Geometry is not reset between drags: the vertical pan adds only the 40-pixel y part from
    // where the first drag left the content, giving (32, 42).
    m_flick->setAllowedPanDirection(EBookFlickableItem::Vertical_PanDirection);
    QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(m_window, QPoint(130, 140));
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(130, 140));
    QCOMPARE(m_flick->contentGeometry().topLeft(), QPointF(32, 42));
}

void TestReaderItems::zoomStaysInBounds()
{
    // One zoom step at the top-left corner scales by 1.1 about that point: 500×600 becomes 550×660
    // and the corner stays at (2, 2), so 500 of 550 pixels show.
    m_flick->zoomInAt(QPointF(2, 2));
    QCOMPARE(m_flick->contentGeometry(), QRectF(2, 2, 550, 660));
    QCOMPARE(m_flick->visibleWidth(), 500.0 / 550);
    // These are far more steps than the bounds allow. The size must stop within the renderer's
    // side and area limits while still going past 1000 wide.
    for (int i = 0; i < 200; ++i)
        m_flick->zoomIn();
    const QRectF big = m_flick->contentGeometry();
    QVERIFY(big.width() <= EBookPageRenderer::kMaxSurfaceSide);
    QVERIFY(big.height() <= EBookPageRenderer::kMaxSurfaceSide);
    QVERIFY(big.width() * big.height() <= double(EBookPageRenderer::kMaxSurfacePixels));
    QVERIFY(big.width() > 1000);
    // A wheel or pinch past the bound changes nothing.
    m_flick->zoomIn();
    QCOMPARE(m_flick->contentGeometry(), big);
    // Zooming out stops at the container's minimum share of the 500-pixel view width, which is
    // under 100 pixels.
    for (int i = 0; i < 400; ++i)
        m_flick->zoomOut();
    const QRectF small = m_flick->contentGeometry();
    QVERIFY(small.width() >= 500 * EBookFlickableItem::kMinZoomShare);
    QVERIFY(small.width() < 100);
    m_flick->zoomOut();
    QCOMPARE(m_flick->contentGeometry(), small);
    // zoomOne returns to the fitted geometry whatever the zoom before it.
    m_flick->zoomOne();
    QCOMPARE(m_flick->contentGeometry(), QRectF(2, 2, 500, 600));
}

void TestReaderItems::geometryStackAndContent()
{
    const QRectF fitted = m_flick->contentGeometry();
    // Popping an empty stack leaves the geometry alone.
    m_flick->popContentGeometry();
    QCOMPARE(m_flick->contentGeometry(), fitted);
    // A push, a zoom and then a pop restore the pushed geometry.
    m_flick->pushContentGeometry();
    m_flick->zoomIn();
    m_flick->popContentGeometry();
    QCOMPARE(m_flick->contentGeometry(), fitted);
    // A 1000×700 content placed at (-100, -50) is pulled back so that its top left lands at (0,
    // 0).
    m_flick->setContentGeometry(QRectF(-100, -50, 1000, 700));
    m_flick->returnToBounds();
    QCOMPARE(m_flick->contentGeometry().topLeft(), QPointF(0, 0));

    QSignalSpy content(m_flick, &EBookFlickableItem::contentChanged);
    QPointer<EBookItem> old = m_item;
    // A plain QQuickItem is not taken as content. The container announces null content, reports no
    // content and shows the full width, 1.0.
    auto *plain = new QQuickItem;
    m_flick->setContent(plain);
    QCOMPARE(content.count(), 1);
    QCOMPARE(content.first().at(0).value<QQuickItem *>(), nullptr);
    QCOMPARE(m_flick->content(), nullptr);
    QCOMPARE(m_flick->visibleWidth(), 1.0);
    // The old page item is gone once deferred deletes have run, as the guarded pointer shows.
    delete plain;
    flushDeletes();
    QVERIFY(!old);
}

void TestReaderItems::wheelOverPdf()
{
    QSignalSpy zoomIn(m_item, &EBookItem::zoomInRequest);
    QSignalSpy zoomOut(m_item, &EBookItem::zoomOutRequest);
    QSignalSpy wheelUp(m_flick, &EBookFlickableItem::wheelUp);
    QSignalSpy wheelDown(m_flick, &EBookFlickableItem::wheelDown);
    // Sends a vertical wheel event straight to the window at (200, 200); an angle delta of 120 is
    // one notch up and -120 one notch down.
    auto wheel = [this](int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(200, 200), m_window->mapToGlobal(QPointF(200, 200)), QPoint(),
            QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &e);
    };
    // Over an EPUB the wheel only signals and asks for no zoom.
    m_item->setFileName(m_epub);
    wheel(120, {});
    QCOMPARE(zoomIn.count(), 0);
    QCOMPARE(wheelUp.count(), 1);
    // Over a PDF each notch asks for a zoom in its direction and also signals the wheel.
    m_item->setFileName(m_pdf);
    wheel(120, {});
    wheel(-120, {});
    QCOMPARE(zoomIn.count(), 1);
    QCOMPARE(zoomOut.count(), 1);
    QCOMPARE(wheelUp.count(), 2);
    QCOMPARE(wheelDown.count(), 1);
    // With this set, wheel signals come only while Control is held, and they carry true as their
    // second argument.
    m_flick->setSignalWheelEventsOnControlKey(true);
    wheel(120, {});
    QCOMPARE(wheelUp.count(), 2);
    wheel(120, Qt::ControlModifier);
    QCOMPARE(wheelUp.count(), 3);
    QCOMPARE(wheelUp.last().at(1).toBool(), true);
}

void TestReaderItems::pdfZoomStepsFitOnce()
{
    m_item->setFileName(m_pdf);
    EBook *book = m_item->eBook();
    // The first rendered page settles the fitted width that the zoom is measured against.
    QTRY_VERIFY(!book->pageImage().isNull());
    const qreal fitted = book->pageWidth();
    QSignalSpy widths(book, &EBook::pageWidthChanged);
    // A zoom changes the page item's size many times in a row; the page is fitted once after.
    for (int i = 0; i < 5; ++i)
        m_flick->zoomIn();
    // No fit happens inside the zoom calls themselves.
    QCOMPARE(widths.count(), 0);
    QTRY_COMPARE(widths.count(), 1);
    // The single fit matches five 1.1 steps, about 1.61 times the first width, within one pixel.
    QVERIFY(qAbs(book->pageWidth() - fitted * 1.1 * 1.1 * 1.1 * 1.1 * 1.1) < 1);
    // A second fit would follow within its short delay (nothing else tells of it).
    QTest::qWait(30);
    QCOMPARE(widths.count(), 1);
}

void TestReaderItems::pageShowsTextAndHit()
{
    m_item->setFileName(m_pdf);
    EBook *book = m_item->eBook();
    // Position 1 is the page that carries the searched word.
    book->setPosition(1);
    QSignalSpy image(book, &EBook::pageImageChanged);
    // The image may be ready before the spy exists, so an already rendered page also passes.
    QVERIFY(image.wait(EventWaitMs) || !book->pageImage().isNull());
    // The text sits in the top 150 rows, and rows 400 to 599 stay blank.
    QTRY_VERIFY(darkPixels(m_window->grabWindow(), QRect(0, 0, 504, 150)) > 50);
    const QImage plain = m_window->grabWindow();
    QVERIFY(darkPixels(plain, QRect(0, 0, 504, 150)) > 50);
    QCOMPARE(darkPixels(plain, QRect(0, 400, 504, 200)), 0);

    auto *search = book->searchModel();
    search->search("zebra");
    // The row count is read straight after the call, so the one hit is expected at once.
    QCOMPARE(search->rowCount(), 1);
    // The highlight tints the page where the word is and nowhere else.
    int changed = 0, changedElsewhere = 0;
    // Compares a new grab with the plain one pixel by pixel, counting all changes and those below
    // row 150; QTRY_VERIFY repeats it until the highlight has been drawn.
    const auto compare = [&] {
        const QImage hit = m_window->grabWindow();
        changed = changedElsewhere = 0;
        for (int y = 0; y < hit.height(); ++y)
            for (int x = 0; x < hit.width(); ++x)
                if (hit.pixel(x, y) != plain.pixel(x, y)) {
                    ++changed;
                    if (y > 150)
                        ++changedElsewhere;
                }
        return changed > 20;
    };
    QTRY_VERIFY(compare());
    QVERIFY(changed > 20);
    QCOMPARE(changedElsewhere, 0);
}

void TestReaderItems::flipTurnsPage()
{
    m_item->setFileName(m_pdf);
    EBook *book = m_item->eBook();
    // A fresh PDF opens at its first page.
    QCOMPARE(book->location(), QString("m1:p:0"));
    QSignalSpy moved(book, &EBook::locationChanged);
    m_flick->flipNext();
    // The first layout's own announcement may come first on a busy machine: wait for the page.
    QTRY_COMPARE(book->location(), QString("m1:p:1"));
    QVERIFY(moved.count() >= 1);
}

void TestReaderItems::containerDrawsOnlyWhileDragged()
{
    // Between drags the container shows nothing of its own: it holds no picture the size of the
    // view and draws none at a page turn.
    m_item->setFileName(m_epub);
    EBook *book = m_item->eBook();
    // The page must be rendered before frames and paints are counted.
    QTRY_VERIFY_WITH_TIMEOUT(!book->pageImage().isNull(), EventWaitMs);
    QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
    // A page turn without a drag swaps a frame, but the container paints nothing of its own while
    // the page item still shows text.
    book->nextPage();
    QVERIFY(frames.wait(EventWaitMs));
    QCOMPARE(m_flick->paints, 0);
    QVERIFY(darkPixels(m_window->grabWindow(), QRect(0, 0, 504, 604)) > 50);

    // A drag uncovers the neighbouring page, drawn by the container under the page.
    QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(400, 300));
    frames.clear();
    QTest::mouseMove(m_window, QPoint(100, 300));
    QTRY_VERIFY_WITH_TIMEOUT(m_flick->paints > 0, EventWaitMs);
    const QImage dragged = m_window->grabWindow();
    QVERIFY(darkPixels(dragged, QRect(300, 0, 200, 604)) > 20);

    QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(100, 300));
    // After the release and a reset, the paint count taken once the next frame is out must stay
    // the same across another page turn.
    m_flick->resetContentGeometry();
    frames.clear();
    QVERIFY(frames.wait(EventWaitMs));
    const int afterDrag = m_flick->paints;
    book->nextPage();
    frames.clear();
    QVERIFY(frames.wait(EventWaitMs));
    QCOMPARE(m_flick->paints, afterDrag);
}

QTEST_MAIN(TestReaderItems)
#include "tst_reader_items.moc"
