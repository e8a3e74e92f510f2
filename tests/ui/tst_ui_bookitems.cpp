// The painted rating and cover items, the page model, the combo and filter boxes, and the book
// list views rendered over a small model.
#include "bookcoveraccess.h"
#include "bookcoveritem.h"
#include "booklistfakes.h"
#include "combobox.h"
#include "filterbox.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "pagemodel.h"
#include "paintcounting.h"
#include "ratingitem.h"
#include "standincovers.h"
#include "standinserver.h"
#include "uibase.h"
#include "uitestsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Paints the item straight through its paint() into an offscreen image, so pixels can be read
// without a window or scene graph; every pixel the item leaves alone keeps alpha 0, which the size
// and placement checks below rely on.
QImage paintedImage(QQuickPaintedItem &item, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined data, so it is cleared first; without this the alpha-0 checks
    // would read leftovers.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// Lit stars are amber, unlit ones light grey.
bool isLit(QRgb pixel)
{
    // Red above 200, green between 120 and 200 and blue below 90; for example qRgb(255, 170, 0)
    // passes.
    return qRed(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) < 200 && qBlue(pixel) < 90;
}
// Grey means red and blue within 10 of each other, red above 180 and full opacity; qRgb(211, 211,
// 211) passes, an amber pixel fails on the red-blue gap, and an undrawn, transparent pixel fails
// on alpha.
bool isUnlit(QRgb pixel)
{
    return qAbs(qRed(pixel) - qBlue(pixel)) < 10 && qRed(pixel) > 180 && qAlpha(pixel) == 255;
}

// Counts the pictures a cover draws.
using CountingCover = PaintCounting<BookCoverItem>;

// Writes each page as "first-last" source rows, so a model whose pages cover rows 0–6 and 7–13
// gives { "0-6", "7-13" }, ready to compare with the expected tables.
QStringList pageRanges(const PageModel &model)
{
    QStringList ranges;
    for (int i = 0; i < model.rowCount(); ++i) {
        const Page *page = model.page(i);
        ranges.append(QStringLiteral("%1-%2").arg(page->firstRow()).arg(page->lastRow()));
    }
    return ranges;
}

// Rows "0" to "n-1", so each row's display text equals its source row number and a page's first
// text can be checked against firstRow(); n of 0 or less gives an empty list.
QStringList numbers(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QString::number(i));
    return list;
}

} // namespace

class TestUiBookItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void ratingClamps();
    void sharedRatingItem();
    void ratingStars_data();
    void ratingStars();
    void ratingFromQmlNumber();
    void ratingClick_data();
    void ratingClick();

    void coverSizes();
    void coverFromCache();
    void coverArrives();
    void coverOnePixelIsNoCover();
    void coverAnswerForEarlierId();
    void coverDrawnOnlyWithPicture();

    void pageTable_data();
    void pageTable();
    void pageSpacing();
    void pagesReplacedInsideReset();
    void pageDataChange();
    void pageItemProperties();

    void comboItems();
    void comboChoiceThroughMenu();
    void filterChecks();
    void filterSingleSelection();
    void filterMenuOpensAgainQueued();

    void renderListViews();

private:
    // Removed with its contents when the test object is destroyed, taking the cache folder with
    // it.
    QTemporaryDir m_root;
    // Shared by all slots; tests that count its requests first take the current count, since
    // earlier slots leave their own requests behind.
    StandinServer m_server;
};

// Runs once before the other slots; the environment and the application property are set first so
// they are in place before the singletons below are first used, and the server is started before
// its port and address are handed on.
void TestUiBookItems::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
    qputenv("APPDATA", QDir(m_root.path()).filePath(QStringLiteral("appdata")).toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));
    // A zero return from start() counts as failure here.
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    // Every id gets a cover except those starting with "nocover"; the nocover-* identifiers in the
    // cover tests rely on this.
    standincovers::serveCovers(
        m_server, [](const QString &id) { return !id.startsWith(QLatin1String("nocover")); });
    // coverFromCache writes straight into this cache folder, so it has to exist.
    QVERIFY(BookCoverImageAccess::instance()->hasCacheDirectory());
    UIBase::instance();
}

// Traced: 7 clamps to 5 (first signal), -2 to 0 (second), 0 equals the current rating and adds
// none, so the count is 2 before the last step.
void TestUiBookItems::ratingClamps()
{
    RatingItem item;
    QSignalSpy changed(&item, &RatingItem::ratingChanged);
    item.setRating(7);
    QCOMPARE(item.rating(), 5);
    item.setRating(-2);
    QCOMPARE(item.rating(), 0);
    item.setRating(0);
    QCOMPARE(changed.count(), 2);
    // A value that clamps to the current rating is still announced.
    item.setRating(-1);
    QCOMPARE(changed.count(), 3);
}

// The same pointer comes back on each call and it has no parent; a click at x = 100 gives 3, the
// same as the "100" row of ratingClick.
void TestUiBookItems::sharedRatingItem()
{
    RatingItem *shared = RatingItem::sharedInstance();
    QCOMPARE(RatingItem::sharedInstance(), shared);
    QVERIFY(!shared->parent());
    shared->setRatingOnClick(100);
    QCOMPARE(shared->rating(), 3);
}

// Rows cover no star, some stars and all stars lit, at both star sizes.
void TestUiBookItems::ratingStars_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rating");
    QTest::newRow("small 0") << int(RatingItem::SmallSize) << 0;
    QTest::newRow("small 2") << int(RatingItem::SmallSize) << 2;
    QTest::newRow("small 5") << int(RatingItem::SmallSize) << 5;
    QTest::newRow("big 0") << int(RatingItem::BigSize) << 0;
    QTest::newRow("big 3") << int(RatingItem::BigSize) << 3;
    QTest::newRow("big 5") << int(RatingItem::BigSize) << 5;
}

// Stars are 32 px big or 16 px small, so the implicit size is five stars by one, e.g. 160 × 32 for
// big.
void TestUiBookItems::ratingStars()
{
    QFETCH(int, size);
    QFETCH(int, rating);
    RatingItem item;
    item.setStarSize(RatingItem::StarSize(size));
    item.setRating(rating);
    const int star = size == RatingItem::BigSize ? 32 : 16;
    QCOMPARE(item.implicitWidth(), 5.0 * star);
    QCOMPARE(item.implicitHeight(), 1.0 * star);

    // Sized larger than its stars: they stay at image size from the top-left corner.
    const QImage image = paintedImage(item, QSize(5 * star + 40, star + 20));
    for (int i = 0; i < 5; ++i) {
        // Samples the middle of star i; with small stars, star 3 (i = 2) is read at x = 40, y = 9.
        const QRgb centre = image.pixel(i * star + star / 2, star / 2 + 1);
        if (i < rating)
            QVERIFY2(isLit(centre), qPrintable(QStringLiteral("star %1 unlit").arg(i + 1)));
        else
            QVERIFY2(isUnlit(centre), qPrintable(QStringLiteral("star %1 lit").arg(i + 1)));
    }
    // The image is 40 px wider and 20 px taller than the five stars; these points lie 10 px past
    // the row's right edge and below it, so they must stay transparent.
    QCOMPARE(qAlpha(image.pixel(5 * star + 10, star / 2)), 0);
    QCOMPARE(qAlpha(image.pixel(star / 2, star + 10)), 0);
}

// Either rounding of 2.5 is accepted; what matters is that every star is either fully lit or fully
// unlit.
void TestUiBookItems::ratingFromQmlNumber()
{
    // An average such as 2.5 arrives as a whole number of stars: no star is drawn half lit.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import com.vellox.ui 1.0\nRatingItem { property real average: 2.5; rating: average }",
        QUrl());
    // create() gives a null pointer on a QML error, caught next with the component's error text;
    // the unique_ptr then owns the object.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *item = qobject_cast<RatingItem *>(object.get());
    QVERIFY(item->rating() == 2 || item->rating() == 3);
    const QImage image = paintedImage(*item, QSize(80, 16));
    for (int i = 0; i < 5; ++i) {
        // Three points across each 16 px star, left of, at and right of its middle, on row 10; a
        // half-lit star would mix results here.
        for (int x : { i * 16 + 6, i * 16 + 8, i * 16 + 10 }) {
            const QRgb pixel = image.pixel(x, 10);
            QVERIFY(i < item->rating() ? isLit(pixel) : isUnlit(pixel));
        }
    }
}

// The expected ratings match x / 32 rounded to the nearest whole star, halves up, then kept within
// 0 to 5: 16/32 = 0.5 gives 1, 48/32 = 1.5 gives 2, 144/32 = 4.5 gives 5, 200/32 = 6.25 stops at 5
// and -40 stops at 0.
void TestUiBookItems::ratingClick_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("rating");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("15") << 15 << 0;
    QTest::newRow("16") << 16 << 1;
    QTest::newRow("47") << 47 << 1;
    QTest::newRow("48") << 48 << 2;
    QTest::newRow("100") << 100 << 3;
    QTest::newRow("144") << 144 << 5;
    QTest::newRow("200") << 200 << 5;
    QTest::newRow("-40") << -40 << 0;
}

void TestUiBookItems::ratingClick()
{
    QFETCH(int, x);
    QFETCH(int, rating);
    RatingItem item; // small stars: the click still counts in big-star units
    // Starting from 4 shows the click replaces the rating, since no expected value equals 4.
    item.setRating(4);
    item.setRatingOnClick(x);
    QCOMPARE(item.rating(), rating);
}

// "large" is no accepted name: the item reports "unknown", keeps the medium 86 × 131 implicit size
// and asks the server for nothing while its size is unknown; once a known size is set, the
// remembered id is fetched.
void TestUiBookItems::coverSizes()
{
    // Taken before the item exists, so the later comparison counts only requests made by this
    // test.
    const int before = int(m_server.requests().size());
    BookCoverItem item;
    QCOMPARE(item.bookCoverSize(), QStringLiteral("medium"));
    QCOMPARE(QSizeF(item.implicitWidth(), item.implicitHeight()), QSizeF(86, 131));
    item.setBookCoverSize(QStringLiteral("large"));
    QCOMPARE(item.bookCoverSize(), QStringLiteral("unknown"));
    QCOMPARE(QSizeF(item.implicitWidth(), item.implicitHeight()), QSizeF(86, 131));
    item.setBookIdentifier(QStringLiteral("book-large"));
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(int(m_server.requests().size()), before);
    QCOMPARE(BookCoverImageAccess::instance()->pendingDownloads(), 0);

    QSignalSpy sizeChanged(&item, &BookCoverItem::coverSizeChanged);
    item.setBookCoverSize(QStringLiteral("small"));
    QCOMPARE(QSizeF(item.implicitWidth(), item.implicitHeight()), QSizeF(50, 69));
    item.setBookCoverSize(QStringLiteral("big"));
    QCOMPARE(QSizeF(item.implicitWidth(), item.implicitHeight()), QSizeF(160, 224));
    QCOMPARE(sizeChanged.count(), 2);
    QTRY_VERIFY(item.hasCoverImage());
    // After the switch to "big", the cache holds the cover under size index 2 at the big width of
    // 160.
    QVERIFY(BookCoverImageAccess::instance()->cachedCover(QStringLiteral("book-large"), 2).width()
        == 160);
}

// A red PNG is placed at the cache path for size index 1, the default medium size, so the cover
// must come from disk and the server request count must not move.
void TestUiBookItems::coverFromCache()
{
    const QString id = QStringLiteral("cached-7");
    QImage red(86, 131, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(BookCoverImageAccess::instance()->cacheFilePath(id, 1), "PNG"));
    const int before = int(m_server.requests().size());

    BookCoverItem item;
    // Half the medium cover in each direction, so the painted picture shows whether it is scaled
    // to the item.
    item.setSize(QSizeF(43, 65));
    QSignalSpy changed(&item, &BookCoverItem::hasCoverImageChanged);
    item.setBookIdentifier(id);
    // The answer comes from the event loop, never during the request.
    QVERIFY(!item.hasCoverImage());
    QCOMPARE(changed.count(), 0);
    QTRY_VERIFY(item.hasCoverImage());
    QCOMPARE(int(m_server.requests().size()), before);

    // Scaled into the item's own rectangle.
    const QImage image = paintedImage(item, QSize(60, 80));
    QCOMPARE(image.pixel(20, 30), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(image.pixel(50, 30)), 0);
    QCOMPARE(qAlpha(image.pixel(20, 70)), 0);
}

// Item size and medium cover size are both 86 × 131, so no scaling happens and the painted centre
// pixel equals the cached picture's.
void TestUiBookItems::coverArrives()
{
    BookCoverItem item;
    item.setSize(QSizeF(86, 131));
    item.setBookIdentifier(QStringLiteral("arrives-3"));
    QVERIFY(!item.hasCoverImage());
    // Before the answer the centre is transparent: nothing is painted without a picture.
    const QImage before = paintedImage(item, QSize(86, 131));
    QCOMPARE(qAlpha(before.pixel(43, 65)), 0);
    QTRY_VERIFY(item.hasCoverImage());
    const QImage after = paintedImage(item, QSize(86, 131));
    QCOMPARE(qAlpha(after.pixel(43, 65)), 255);
    const QImage cached
        = BookCoverImageAccess::instance()->cachedCover(QStringLiteral("arrives-3"), 1);
    QCOMPARE(cached.size(), QSize(86, 131));
    // The cached image is converted to the painted format so the two pixels are compared in the
    // same representation.
    QCOMPARE(after.pixel(43, 65), cached.convertToFormat(after.format()).pixel(43, 65));
}

void TestUiBookItems::coverOnePixelIsNoCover()
{
    BookCoverItem item;
    QSignalSpy changed(&item, &BookCoverItem::hasCoverImageChanged);
    item.setBookIdentifier(QStringLiteral("nocover-1"));
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!item.hasCoverImage());
}

// The slot is called by name directly, once with another book's id and once with the right id at
// size index 0, which differs from the item's medium size; neither answer may be taken.
void TestUiBookItems::coverAnswerForEarlierId()
{
    BookCoverItem item;
    item.setBookIdentifier(QStringLiteral("nocover-2"));
    QSignalSpy changed(&item, &BookCoverItem::hasCoverImageChanged);
    QImage green(86, 131, QImage::Format_RGB32);
    green.fill(Qt::green);
    QVERIFY(QMetaObject::invokeMethod(&item, "onCoverDownloaded",
        Q_ARG(QString, QStringLiteral("earlier")), Q_ARG(int, 1), Q_ARG(QImage, green)));
    QVERIFY(QMetaObject::invokeMethod(&item, "onCoverDownloaded",
        Q_ARG(QString, QStringLiteral("nocover-2")), Q_ARG(int, 0), Q_ARG(QImage, green)));
    QVERIFY(!item.hasCoverImage());
    QCOMPARE(changed.count(), 0);
}

// CountingCover counts how often paint() runs, which tells an undrawn cover from one drawn in
// white.
void TestUiBookItems::coverDrawnOnlyWithPicture()
{
    // Until its picture arrives, and for a book without one, a cover holds no picture of its own
    // and draws none; the placeholder around it shows instead.
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(200, 200);
    auto *cover = new CountingCover(window.contentItem());
    cover->setSize(QSizeF(86, 131));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, EventWaitMs));
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    QSignalSpy changed(cover, &BookCoverItem::hasCoverImageChanged);
    cover->setBookIdentifier(QStringLiteral("nocover-4"));
    // Waits for the "nocover" answer before checking what is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, EventWaitMs);
    // Old frames are dropped and a repaint is forced, so the paint count is checked after a frame
    // rendered with the answer in place.
    frames.clear();
    cover->update();
    QVERIFY(frames.wait(EventWaitMs));
    QCOMPARE(cover->paints, 0);
    // The window's white background shows through where the cover draws nothing.
    QCOMPARE(window.grabWindow().pixel(43, 65), qRgb(255, 255, 255));

    cover->setBookIdentifier(QStringLiteral("drawn-5"));
    QTRY_VERIFY_WITH_TIMEOUT(cover->hasCoverImage(), EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(cover->paints > 0, EventWaitMs);
    QVERIFY(window.grabWindow().pixel(43, 65) != qRgb(255, 255, 255));

    // Another book: the old picture goes at once, before the new one is asked for.
    const int drawn = cover->paints;
    cover->setBookIdentifier(QStringLiteral("nocover-6"));
    QVERIFY(!cover->hasCoverImage());
    frames.clear();
    QVERIFY(frames.wait(EventWaitMs));
    QCOMPARE(window.grabWindow().pixel(43, 65), qRgb(255, 255, 255));
    QCOMPARE(cover->paints, drawn);
}

// The tables fit floor(pageSize / (itemSize + spacing)) items per page, capped by maxItems rows:
// 800 / 111 = 7.2 gives 7, 111 / 111 gives 1, 100 / 111 gives 0 and so no pages; spacing of -86 or
// -90 leaves no positive step and no pages.
void TestUiBookItems::pageTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("maxItems");
    QTest::addColumn<double>("pageSize");
    QTest::addColumn<double>("itemSize");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<QStringList>("pages");

    // Only the first 25 of 60 rows are paged: three full pages of 7 and a last one of 4, rows
    // 21–24.
    QTest::newRow("60 rows, 25 paged")
        << 60 << 25 << 800.0 << 86.0 << 25.0 << QStringList { "0-6", "7-13", "14-20", "21-24" };
    // Groups of 7 over 800 rows; the last group starts at 798 and stops at 799, giving "798-799".
    QStringList many;
    for (int first = 0; first < 800; first += 7)
        many.append(QStringLiteral("%1-%2").arg(first).arg(qMin(first + 6, 799)));
    QTest::newRow("800 rows, all paged") << 800 << 800 << 800.0 << 86.0 << 25.0 << many;
    QTest::newRow("fewer than a page") << 3 << 25 << 800.0 << 86.0 << 25.0 << QStringList { "0-2" };
    QTest::newRow("no rows") << 0 << 25 << 800.0 << 86.0 << 25.0 << QStringList();
    QTest::newRow("no page size") << 60 << 25 << 0.0 << 86.0 << 25.0 << QStringList();
    QTest::newRow("page holds no item") << 60 << 25 << 100.0 << 86.0 << 25.0 << QStringList();
    QTest::newRow("spacing cancels item") << 60 << 25 << 800.0 << 86.0 << -86.0 << QStringList();
    QTest::newRow("spacing beyond item") << 60 << 25 << 800.0 << 86.0 << -90.0 << QStringList();
    QTest::newRow("negative maxItems") << 60 << -3 << 800.0 << 86.0 << 25.0 << QStringList();
    QTest::newRow("one item per page")
        << 3 << 25 << 111.0 << 86.0 << 25.0 << QStringList { "0-0", "1-1", "2-2" };
}

// Besides the ranges, pageAt() must answer null at -1 and one past the last page, and a page's row
// 0 must read the source row at its firstRow().
void TestUiBookItems::pageTable()
{
    QFETCH(int, rows);
    QFETCH(int, maxItems);
    QFETCH(double, pageSize);
    QFETCH(double, itemSize);
    QFETCH(double, spacing);
    QFETCH(QStringList, pages);

    QStringListModel source(numbers(rows));
    PageModel model;
    model.setSourceModel(&source);
    model.setMaxItems(maxItems);
    model.setItemSize(itemSize);
    model.setMinimumSpacing(spacing);
    model.setPageSize(pageSize);
    QCOMPARE(pageRanges(model), pages);
    QCOMPARE(model.rowCount(), int(pages.size()));
    QVERIFY(!model.pageAt(-1));
    QVERIFY(!model.pageAt(model.rowCount()));
    if (!pages.isEmpty()) {
        auto *last = qobject_cast<Page *>(model.pageAt(model.rowCount() - 1));
        QCOMPARE(last->data(last->index(0), Qt::DisplayRole).toString(),
            QString::number(last->firstRow()));
    }
}

// With only 3 rows the spacing is still that of a full page of 7: 800 − 7 × 86 = 198 px spread
// over 8 gaps, two of them margins, gives 24.75.
void TestUiBookItems::pageSpacing()
{
    QStringListModel source(numbers(3));
    PageModel model;
    model.setSourceModel(&source);
    model.setItemSize(86);
    model.setMinimumSpacing(25);
    QSignalSpy spacing(&model, &PageModel::recommendedSpacingChanged);
    model.setPageSize(800);
    QCOMPARE(spacing.count(), 1);
    // Spread as for a full page of 7, also when the page holds fewer.
    QCOMPARE(model.recommendedSpacing(), 24.75);
    QCOMPARE(model.recommendedMargin(), 24.75);
}

// With the page size of 7 and a limit of 25 rows, 30 rows give 4 pages (0–6, 7–13, 14–20, 21–24);
// after removing 10, the 20 left give 3.
void TestUiBookItems::pagesReplacedInsideReset()
{
    QStringListModel source(numbers(30));
    PageModel model;
    model.setSourceModel(&source);
    model.setItemSize(86);
    model.setMinimumSpacing(25);
    model.setPageSize(800);
    QCOMPARE(model.rowCount(), 4);

    // A view shows the last page; books are added and removed meanwhile.
    QPointer<Page> shown = model.page(3);
    QVERIFY(shown);
    int seenDuringReset = -1;
    bool aliveDuringReset = false;
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [&] {
        // Until the reset is announced, a view still sees the old pages, and they answer.
        seenDuringReset = model.rowCount();
        aliveDuringReset = shown && model.page(3) == shown.data();
        if (shown)
            shown->data(shown->index(0), Qt::DisplayRole);
    });
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // One removal gives exactly one reset, and the handler above runs before it.
    source.removeRows(0, 10);
    QCOMPARE(seenDuringReset, 4);
    QVERIFY(aliveDuringReset);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(pageRanges(model), (QStringList { "0-6", "7-13", "14-19" }));
    QVERIFY(model.page(2) != shown.data());
    // The old page reads nothing out of range and goes at the next turn of the event loop.
    QVERIFY(shown);
    QVERIFY(!shown->data(shown->index(0), Qt::DisplayRole).isValid());
    QTRY_VERIFY(!shown);

    source.insertRows(0, 20);
    QCOMPARE(model.rowCount(), 4); // maxItems 25 of 40 rows
    QCOMPARE(reset.count(), 2);

    // Emptying the source is one more reset and leaves no pages.
    source.setStringList(QStringList());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(reset.count(), 3);
}

// Rows 7–13 form page 1, so source row 9 is its local row 9 − 7 = 2; only that page reports the
// change, with both corners at row 2.
void TestUiBookItems::pageDataChange()
{
    QStringListModel source(numbers(20));
    PageModel model;
    model.setSourceModel(&source);
    model.setItemSize(86);
    model.setMinimumSpacing(25);
    model.setPageSize(800);
    QSignalSpy first(model.page(0), &QAbstractItemModel::dataChanged);
    QSignalSpy second(model.page(1), &QAbstractItemModel::dataChanged);
    source.setData(source.index(9), QStringLiteral("nine"));
    QCOMPARE(first.count(), 0);
    QCOMPARE(second.count(), 1);
    QCOMPARE(second.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(second.at(0).at(1).value<QModelIndex>().row(), 2);
    QCOMPARE(model.page(1)->data(model.page(1)->index(2), Qt::DisplayRole).toString(),
        QStringLiteral("nine"));
}

// Ten rows at 7 per page give 2 pages; a limit of 5 rows leaves 1 page; the page count signal may
// fire more than twice while the settings arrive one by one.
void TestUiBookItems::pageItemProperties()
{
    PageModelItem item;
    QCOMPARE(item.maxItems(), 25);
    QCOMPARE(item.pageCount(), 0);
    QStringListModel source(numbers(10));
    QSignalSpy count(&item, &PageModelItem::pageCountChanged);
    QSignalSpy maxItems(&item, &PageModelItem::maxItemsChanged);
    item.setSourceModel(&source);
    item.setItemSize(86);
    item.setMinimumSpacing(25);
    QCOMPARE(item.pageCount(), 0); // no width yet
    item.setPageSize(800);
    QCOMPARE(item.pageCount(), 2);
    item.setMaxItems(5);
    QCOMPARE(item.pageCount(), 1);
    QCOMPARE(maxItems.count(), 1);
    QVERIFY(count.count() >= 2);
    // Anything but a list model is no source.
    QObject plain;
    item.setSourceModel(&plain);
    QVERIFY(!item.sourceModel());
    QCOMPARE(item.pageCount(), 0);
}

// Signal counts traced: items 2 (two setItems); current item and index 3 each, from the first
// setItems, setCurrentIndex(2) and the repeated setItems.
void TestUiBookItems::comboItems()
{
    ComboBox box;
    QCOMPARE(box.button()->text(), QStringLiteral("Combo Box"));
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.currentItem(), QString());

    QSignalSpy items(&box, &ComboBox::itemsChanged);
    QSignalSpy item(&box, &ComboBox::currentItemChanged);
    QSignalSpy index(&box, &ComboBox::currentIndexChanged);
    const QStringList options { "Title", "Author", "Rating" };
    box.setItems(options);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.button()->text(), QStringLiteral("Title"));
    box.setCurrentIndex(2);
    QCOMPARE(box.currentItem(), QStringLiteral("Rating"));
    // The same list again still resets the choice and says so.
    box.setItems(options);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(items.count(), 2);
    QCOMPARE(item.count(), 3);
    QCOMPARE(index.count(), 3);

    // An index past the end, -1 and an unknown name all leave the choice alone, so the index
    // signal count stays at 3.
    box.setCurrentIndex(7);
    box.setCurrentIndex(-1);
    box.setCurrentItem(QStringLiteral("Newest"));
    QCOMPARE(index.count(), 3);
    box.setCurrentItem(QStringLiteral("Author"));
    QCOMPARE(box.currentIndex(), 1);

    // An empty list leaves no choice and no menu entries, but the button keeps the last shown
    // text.
    box.setItems(QStringList());
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.button()->text(), QStringLiteral("Author"));
    QVERIFY(box.menu()->actions().isEmpty());
}

// The QML file only gives the box a scene to live in; the box sits at the root's top-left with its
// implicit size, so the click at (10, 10) lands on it.
void TestUiBookItems::comboChoiceThroughMenu()
{
    QQuickWidget view;
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/QML/ListViewGradients.qml")));
    view.resize(300, 200);
    auto *box = new ComboBox(view.rootObject());
    box->setItems({ "Title", "Author", "Rating", "Newest" });
    box->setSize(QSizeF(box->implicitWidth(), box->implicitHeight()));
    // The box must be wider than 40 px for the point at x = 10 to fall inside its button.
    QVERIFY(box->implicitWidth() > 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, EventWaitMs));

    QSignalSpy index(box, &ComboBox::currentIndexChanged);
    QSignalSpy closed(box, &ComboBox::menuClosed);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // The menu opens from the event loop, not inside the click.
    QVERIFY(!box->menu()->isVisible());
    QTRY_VERIFY(box->menu()->isVisible());
    // The third entry, "Rating", is clicked at the middle of its menu geometry, as a user would.
    QAction *rating = box->menu()->actions().at(2);
    QTest::mouseClick(
        box->menu(), Qt::LeftButton, {}, box->menu()->actionGeometry(rating).center());
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(index.count(), 1);
    QCOMPARE(box->currentIndex(), 2);
    QCOMPARE(box->currentItem(), QStringLiteral("Rating"));
    QVERIFY(!box->button()->isChecked());
}

// With the default state set to unticked, checks given before any items exist are kept, and the
// first checked entry becomes the current item.
void TestUiBookItems::filterChecks()
{
    FilterBox box;
    QCOMPARE(box.text(), QStringLiteral("Filter Box"));
    box.setDefaultCheckState(false);
    box.setCheckedItems({ "EPUB", "MP3" });
    QCOMPARE(box.checkedItems(), (QStringList { "EPUB", "MP3" }));
    QCOMPARE(box.currentItem(), QStringLiteral("EPUB"));
    QSignalSpy current(&box, &FilterBox::currentItemChanged);
    // The repeated "EPUB" is dropped, the earlier checks survive, and "PDF" arrives unticked.
    box.setItems({ "PDF", "EPUB", "MP3", "EPUB" });
    QCOMPARE(box.items(), (QStringList { "PDF", "EPUB", "MP3" }));
    QCOMPARE(box.checkedItems(), (QStringList { "EPUB", "MP3" }));
    QCOMPARE(current.count(), 1);
    QVERIFY(!box.menu()->actions().at(0)->isChecked());

    QSignalSpy checked(&box, &FilterBox::checkedItemsChanged);
    // Ticking "PDF" twice and ticking "DOC", which is no entry, give one signal in all.
    box.checkItem(QStringLiteral("PDF"));
    box.checkItem(QStringLiteral("PDF"));
    box.checkItem(QStringLiteral("DOC"));
    QCOMPARE(checked.count(), 1);
    QVERIFY(box.isItemChecked(QStringLiteral("PDF")));
    box.uncheckItem(QStringLiteral("EPUB"));
    // A newly ticked entry joins the end of the list, so "PDF" follows "MP3".
    QCOMPARE(box.checkedItems(), (QStringList { "MP3", "PDF" }));
    QCOMPARE(checked.count(), 2);
    // An entry already ticked is not toggled again, so it does not rejoin the emptied list.
    box.setCurrentItem(QStringLiteral("MP3"));
    QCOMPARE(box.checkedItems(), QStringList());
    QVERIFY(!box.menu()->isVisible());

    // With the default check state left as it is, setItems ticks every entry.
    FilterBox all;
    all.setItems({ "PDF", "EPUB" });
    QCOMPARE(all.checkedItems(), (QStringList { "PDF", "EPUB" }));
}

// Single selection turns the default check state off and leaves only the first entry ticked;
// neither unticking it nor asking for two ticks changes that.
void TestUiBookItems::filterSingleSelection()
{
    FilterBox box;
    box.setItems({ "All", "Loans", "Holds" });
    QSignalSpy current(&box, &FilterBox::currentItemChanged);
    box.setSingleSelection(true);
    QVERIFY(!box.defaultCheckState());
    QCOMPARE(box.checkedItems(), QStringList { "All" });
    box.uncheckItem(QStringLiteral("All"));
    box.setCheckedItems({ "Loans", "Holds" });
    QCOMPARE(box.checkedItems(), QStringList { "All" });

    // A user's choice in the open menu.
    current.clear();
    // Triggering the action stands in for the user's pick: "Loans" becomes current, "All" is
    // unticked, and the menu closes from the event loop.
    box.menu()->actions().at(1)->trigger();
    QCOMPARE(box.currentItem(), QStringLiteral("Loans"));
    QVERIFY(current.count() >= 1);
    QVERIFY(!box.menu()->actions().at(0)->isChecked());
    QTRY_VERIFY(!box.menu()->isVisible());
}

// Every entry starts ticked, so clicking "EPUB" unticks it; the handler checks that the menu is
// already hidden while listeners run.
void TestUiBookItems::filterMenuOpensAgainQueued()
{
    QQuickWidget view;
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/QML/ListViewGradients.qml")));
    view.resize(300, 200);
    auto *box = new FilterBox(view.rootObject());
    box->setItems({ "PDF", "EPUB", "MP3" });
    box->setSize(QSizeF(box->implicitWidth(), box->implicitHeight()));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, EventWaitMs));

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(box->menu()->isVisible());
    bool visibleInsideHandler = true;
    connect(box, &FilterBox::checkedItemsChanged, this,
        [&] { visibleInsideHandler = box->menu()->isVisible(); });
    QAction *epub = box->menu()->actions().at(1);
    QTest::mouseClick(box->menu(), Qt::LeftButton, {}, box->menu()->actionGeometry(epub).center());
    QCOMPARE(box->checkedItems(), (QStringList { "PDF", "MP3" }));
    QVERIFY(!visibleInsideHandler);
    // Opened again for further ticks, from the event loop.
    QTRY_VERIFY(box->menu()->isVisible());
    // Hiding the menu by hand also leaves the button unchecked.
    box->menu()->hide();
    QVERIFY(!box->button()->isChecked());

    // Leaving the scene closes an open menu.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(box->menu()->isVisible());
    // Taking the box out of the scene closes its menu at once, with no wait for the event loop.
    box->setParentItem(nullptr);
    QVERIFY(!box->menu()->isVisible());
    delete box;
}

// Renders both book list views over nine loanable books of 40 and saves each as an image; any
// warning logged while loading or drawing fails the test.
void TestUiBookItems::renderListViews()
{
    WarningCollector warnings;
    BookListContext context;
    FakeBookList books;
    books.addBooks(9, QStringLiteral("CAN_LOAN"));
    // A total of 40 against 9 rows in the model, matching the totalAvailableBooks set on each
    // view.
    books.setProperty("totalSize", 40);

    const QDir out(QStringLiteral(UI_TEST_OUTPUT_DIR));
    struct Shot
    {
        const char *qml;
        QSize size;
        const char *file;
    };
    // Each pass loads one QML view at its own size and writes its own image file.
    for (const Shot &shot : { Shot { "HorizontalBookListView.qml", QSize(820, 220), "shelf.png" },
             Shot { "VerticalBookListView.qml", QSize(900, 520), "framedlist.png" } }) {
        QQuickWidget view;
        UIBase::instance()->prepareQMLView(&view);
        // The context properties must be in place before setSource(), since the QML reads them
        // while loading.
        context.apply(view.rootContext());
        view.setSource(QUrl(QStringLiteral("qrc:/QML/") + QLatin1String(shot.qml)));
        // A null root object means loading failed; the collected warnings say why.
        QVERIFY2(view.rootObject(), qPrintable(warnings.messages().join('\n')));
        view.rootObject()->setProperty("title", QStringLiteral("New and Noteworthy"));
        view.rootObject()->setProperty("totalAvailableBooks", 40);
        view.rootObject()->setProperty("model", QVariant::fromValue<QObject *>(&books));
        view.resize(shot.size);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, EventWaitMs));
        // Covers of books with one arrive from the stand-in.
        QTRY_VERIFY(BookCoverImageAccess::instance()->pendingDownloads() == 0);
        QVERIFY(waitForSettledNetwork());
        const QImage image = view.grabFramebuffer();
        QVERIFY(image.save(out.filePath(QLatin1String(shot.file))));
    }
    QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join('\n')));
}

// A widget application is needed because the views and the boxes' menus are widgets; qExec runs
// initTestCase and then the test slots.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestUiBookItems test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_bookitems.moc"
