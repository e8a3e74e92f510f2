#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "category.h"
#include "pcappwindow.h"
#include "screen.h"
#include "searchmodel.h"
#include "standincovers.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>

using namespace apptest;

namespace {

constexpr int BookFormatRole = 42;

int fictionRow(const Category *root)
{
    for (int row = 0; row < root->rowCount(); ++row) {
        if (root->index(row, 0).data(Category::CategoryTitleRole) == QLatin1String("Fiction"))
            return row;
    }
    return -1;
}

} // namespace

// End to end with the demo library: a signed-in patron walks the category tree, filters the
// catalogue and searches it, with real mouse and key input on the main window.
class TestBrowseSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // First: nothing may have asked the tree about sub-categories before its clicks.
    void firstClickOnTileOpensSubCategories();
    void openRightAfterBackLeavesNoStalePage();
    void browseCategoryAndSubCategoryThenFilter();
    void listAtTopAfterLoadMore();
    void searchKnownTitleAndPageResults();
    void returnTwiceWhileSearching();

private:
    // The item of that name on the page shown now: visible, with its centre inside the window
    // (pages of a stack lie side by side, only one of them in view).
    QQuickItem *shown(const QString &name, QQuickItem *below = nullptr) const;
    QQuickItem *waitShown(const QString &name, QQuickItem *below = nullptr) const;
    QList<QQuickItem *> allShown(const QString &name, QQuickItem *below = nullptr) const;
    static bool slidesEnded(QQuickItem *item);
    void click(QQuickItem *item) const;
    void clickTab(const char *tabName, int index) const;
    QString listTitle(QQuickItem *list) const;
    QAbstractItemModel *listModel(QQuickItem *list) const;
    int rpcCalls(const QString &method) const;

    StandinFixture m_standin;
    RecordingScreen m_screen;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestBrowseSearch::initTestCase()
{
    standincovers::serveDemoCovers(m_standin.server, m_standin.demo);
    QVERIFY(m_standin.start());
    QVERIFY(signInDemoPatron());

    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
}

void TestBrowseSearch::cleanupTestCase()
{
    m_window.reset();
}

QQuickItem *TestBrowseSearch::shown(const QString &name, QQuickItem *below) const
{
    const QList<QQuickItem *> items = allShown(name, below);
    return items.isEmpty() ? nullptr : items.first();
}

QList<QQuickItem *> TestBrowseSearch::allShown(const QString &name, QQuickItem *below) const
{
    QList<QQuickItem *> found;
    QQuickItem *root = below ? below : m_window->view()->rootObject();
    if (!root)
        return found;
    const QRectF view(QPointF(0, 0), QSizeF(m_window->view()->size()));
    // Items made by repeaters and list views are found through the item tree only.
    QList<QQuickItem *> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->objectName() == name) {
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            if (item->width() > 0 && view.contains(centre))
                found.append(item);
        }
        pending.append(item->childItems());
    }
    return found;
}

bool TestBrowseSearch::slidesEnded(QQuickItem *item)
{
    // The page strips of the window and of the tabs stand still at their current page; a busy
    // machine may draw no frame for a while in the middle of a slide.
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (up->objectName() != QLatin1String("viewStackList")
            && up->objectName() != QLatin1String("mainView"))
            continue;
        auto *current = up->property("currentItem").value<QQuickItem *>();
        if (current && !qFuzzyCompare(1 + up->property("contentX").toReal(), 1 + current->x()))
            return false;
    }
    return true;
}

QQuickItem *TestBrowseSearch::waitShown(const QString &name, QQuickItem *below) const
{
    // One that takes clicks (a page sliding out takes none), at rest: two looks between two
    // frames of a slide would see it still, so it must stay put for a while.
    QPointer<QQuickItem> item;
    QPointF last;
    QElapsedTimer still;
    const bool settled = QTest::qWaitFor(
        [&] {
            QQuickItem *now = nullptr;
            for (QQuickItem *candidate : allShown(name, below)) {
                if (candidate->isEnabled()) {
                    now = candidate;
                    break;
                }
            }
            if (!now || now != item.data()) {
                item = now;
                if (now)
                    last = now->mapToScene(QPointF(0, 0));
                still.start();
                return false;
            }
            const QPointF position = now->mapToScene(QPointF(0, 0));
            if (position != last) {
                last = position;
                still.restart();
            }
            return still.elapsed() >= 100 && slidesEnded(now);
        },
        EventWaitMs);
    return settled ? item.data() : nullptr;
}

void TestBrowseSearch::click(QQuickItem *item) const
{
    QVERIFY(item);
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(m_window->view(), centre);
    QTest::mousePress(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre, 20);
}

void TestBrowseSearch::clickTab(const char *tabName, int index) const
{
    QQuickItem *tab
        = m_window->view()->rootObject()->findChild<QQuickItem *>(QLatin1String(tabName));
    QVERIFY(tab);
    click(tab);
    QTRY_COMPARE(m_window->currentTabIndex(), index);
}

QString TestBrowseSearch::listTitle(QQuickItem *list) const
{
    auto *title = list->findChild<QQuickItem *>(QStringLiteral("listTitle"));
    return title ? title->property("text").toString() : QString();
}

QAbstractItemModel *TestBrowseSearch::listModel(QQuickItem *list) const
{
    return qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>());
}

int TestBrowseSearch::rpcCalls(const QString &method) const
{
    int calls = 0;
    for (const StandinRequest &request : m_standin.server.requests())
        calls += request.rpcMethod == method;
    return calls;
}

void TestBrowseSearch::firstClickOnTileOpensSubCategories()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    // The service is slow to say whether a category has children: each click below comes
    // before that answer, as a quick patron's does.
    StandinFault slow;
    slow.delayMs = 1500;
    m_standin.server.setFault(QStringLiteral("WSContentCategoryMgmt.getChildrenBySearchSource"), slow);
    clickTab("browseTab", 1);

    // A category with sub-categories opens them, at every level.
    QQuickItem *fiction = waitShown(QStringLiteral("categoryTile_Fiction"));
    QVERIFY(fiction);
    click(fiction);
    QQuickItem *scienceFiction = waitShown(QStringLiteral("categoryTile_Science Fiction"));
    QVERIFY(scienceFiction);
    QVERIFY(!shown(QStringLiteral("categoryBookList")));
    QCOMPARE(shown(QStringLiteral("categoryTitle"))->property("text").toString(),
        QStringLiteral("Fiction"));
    // Its Back button lies wholly below the tab bar and the bar's shadow.
    QQuickItem *tabBar = m_window->view()->rootObject()->findChild<QQuickItem *>(
        QStringLiteral("appWindowTabBar"));
    QVERIFY(tabBar);
    QVERIFY(shown(QStringLiteral("categoryBackButton"))->mapToScene(QPointF(0, 0)).y()
        >= tabBar->mapToScene(QPointF(0, tabBar->height())).y());
    click(scienceFiction);
    QVERIFY(waitShown(QStringLiteral("categoryTile_Space Opera")));
    QVERIFY(!shown(QStringLiteral("categoryBookList")));
    QCOMPARE(shown(QStringLiteral("categoryTitle"))->property("text").toString(),
        QStringLiteral("Science Fiction"));
    // One without opens its books.
    click(waitShown(QStringLiteral("categoryTile_Time Travel")));
    QQuickItem *books = waitShown(QStringLiteral("categoryBookList"));
    QVERIFY(books);
    QCOMPARE(shown(QStringLiteral("booksTitle"))->property("text").toString(),
        QStringLiteral("Time Travel"));

    // A filter change builds the tree anew; the first click there opens sub-categories too.
    click(waitShown(QStringLiteral("booksBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Space Opera")));
    click(waitShown(QStringLiteral("categoryBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Mystery")));
    click(waitShown(QStringLiteral("categoryBackButton")));
    QPointer<QQuickItem> before = waitShown(QStringLiteral("categoryTile_Fiction"));
    QVERIFY(before);
    click(waitShown(QStringLiteral("categoryFilterButton")));
    QQuickItem *panel = waitShown(QStringLiteral("categoryFilterPanel"));
    QVERIFY(panel);
    click(waitShown(QStringLiteral("bookTypeEntry_Only E-Books"), panel));
    fiction = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            fiction = shown(QStringLiteral("categoryTile_Fiction"));
            return fiction && fiction != before;
        },
        EventWaitMs));
    // Laid out in its cell before it is clicked.
    fiction = waitShown(QStringLiteral("categoryTile_Fiction"));
    click(fiction);
    QVERIFY(waitShown(QStringLiteral("categoryTile_Mystery")));
    QVERIFY(!shown(QStringLiteral("categoryBookList")));

    // As it was for the tests that follow.
    m_standin.server.clearFaults();
    click(waitShown(QStringLiteral("categoryBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Fiction")));
    click(waitShown(QStringLiteral("categoryFilterButton")));
    panel = waitShown(QStringLiteral("categoryFilterPanel"));
    click(waitShown(QStringLiteral("bookTypeEntry_E-Books and Audiobooks"), panel));
    QTRY_COMPARE(DigitalLibrary::instance()->rootCategory()->bookTypeFilter(),
        QStringLiteral("E-Books and Audiobooks"));
    QTRY_VERIFY(DigitalLibrary::instance()->rootCategory()->isSubCategoriesLoaded());
    clickTab("featuredTab", 0);
}

void TestBrowseSearch::openRightAfterBackLeavesNoStalePage()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    clickTab("browseTab", 1);
    QQuickItem *stack = m_window->view()->rootObject()->findChild<QQuickItem *>(
        QStringLiteral("browsePage"));
    QVERIFY(stack);
    click(waitShown(QStringLiteral("categoryTile_Fiction")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Mystery")));

    // Back, and a click on the first page while it is still sliding in.
    click(waitShown(QStringLiteral("categoryBackButton")));
    QQuickItem *nonFiction = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (nonFiction = shown(QStringLiteral("categoryTile_Non-Fiction"))) != nullptr; },
        EventWaitMs));
    // Pressed where it is now: nothing may run between finding the spot and the press, or
    // the slide moves the tile away from it.
    const QPoint spot
        = nonFiction->mapToScene(QPointF(nonFiction->width() / 2, nonFiction->height() / 2))
              .toPoint();
    QTest::mousePress(m_window->view(), Qt::LeftButton, Qt::NoModifier, spot);
    QTest::mouseRelease(m_window->view(), Qt::LeftButton, Qt::NoModifier, spot);
    QVERIFY(waitShown(QStringLiteral("categoryTile_History")));
    QVERIFY(waitShown(QStringLiteral("showAllBooksTile")));

    // Back leads to the first page, the page left before is gone.
    click(waitShown(QStringLiteral("categoryBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Fiction")));
    QVERIFY(!shown(QStringLiteral("categoryTile_Mystery")));
    QTRY_COMPARE(stack->property("tabCount").toInt(), 1);
    clickTab("featuredTab", 0);
}

void TestBrowseSearch::browseCategoryAndSubCategoryThenFilter()
{
    // The pages work without a single warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    clickTab("browseTab", 1);

    // The root: one tile per category, the filter button, no way back. A tile knows whether
    // its category has sub-categories once the service has told.
    Category *root = DigitalLibrary::instance()->rootCategory();
    // The page asks the service when it is first shown.
    QTRY_VERIFY_WITH_TIMEOUT(root->isSubCategoriesLoaded(), EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        root->index(fictionRow(root), 0).data(Category::HasSubCategoriesRole).toBool(), EventWaitMs);
    QQuickItem *fiction = waitShown(QStringLiteral("categoryTile_Fiction"));
    QVERIFY(fiction);
    QVERIFY(shown(QStringLiteral("categoryTile_Non-Fiction")));
    QVERIFY(shown(QStringLiteral("categoryTile_Children")));
    QVERIFY(shown(QStringLiteral("categoryFilterButton")));
    QVERIFY(!shown(QStringLiteral("categoryBackButton")));

    // A category: its sub-categories, with a way back and a tile for all its books.
    click(fiction);
    QQuickItem *mystery = waitShown(QStringLiteral("categoryTile_Mystery"));
    QVERIFY(mystery);
    QVERIFY(shown(QStringLiteral("categoryTile_Science Fiction")));
    QVERIFY(shown(QStringLiteral("showAllBooksTile")));
    QQuickItem *title = shown(QStringLiteral("categoryTitle"));
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("Fiction"));
    QVERIFY(!shown(QStringLiteral("categoryFilterButton")));

    // A sub-category without sub-categories of its own: its books.
    click(mystery);
    QQuickItem *books = waitShown(QStringLiteral("categoryBookList"));
    QVERIFY(books);
    QTRY_VERIFY(listTitle(books).startsWith(QLatin1String("1 - ")));
    QAbstractItemModel *model = listModel(books);
    QVERIFY(model);
    const int allBooks = model->rowCount();
    QVERIFY(allBooks > 0);
    QCOMPARE(listTitle(books),
        QStringLiteral("1 - %1 of %2 book(s)")
            .arg(allBooks)
            .arg(books->property("totalAvailableBooks").toInt()));
    QCOMPARE(shown(QStringLiteral("booksTitle"))->property("text").toString(),
        QStringLiteral("Mystery"));
    bool mixed = false;
    for (int row = 0; row < model->rowCount(); ++row)
        mixed
            = mixed || model->index(row, 0).data(BookFormatRole).toString() != QLatin1String("MP3");
    QVERIFY(mixed);

    // Back to the root.
    click(waitShown(QStringLiteral("booksBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Mystery")));
    click(waitShown(QStringLiteral("categoryBackButton")));
    QVERIFY(waitShown(QStringLiteral("categoryTile_Fiction")));

    // The filter: audiobooks only, for the whole tree.
    click(waitShown(QStringLiteral("categoryFilterButton")));
    QQuickItem *panel = waitShown(QStringLiteral("categoryFilterPanel"));
    QVERIFY(panel);
    QVERIFY(!shown(QStringLiteral("categoryFilterButton")));
    QCOMPARE(panel->property("currentBookTypeItem").toString(),
        QStringLiteral("E-Books and Audiobooks"));
    click(waitShown(QStringLiteral("bookTypeEntry_Only Audiobooks"), panel));
    QTRY_COMPARE(DigitalLibrary::instance()->rootCategory()->bookTypeFilter(),
        QStringLiteral("Only Audiobooks"));

    // The tree comes again; a tile click closes the panel.
    // The page asks the service when it is first shown.
    QTRY_VERIFY_WITH_TIMEOUT(root->isSubCategoriesLoaded(), EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        root->index(fictionRow(root), 0).data(Category::HasSubCategoriesRole).toBool(), EventWaitMs);
    fiction = nullptr;
    QTRY_VERIFY((fiction = shown(QStringLiteral("categoryTile_Fiction"))) != nullptr);
    click(fiction);
    QVERIFY(!panel->isVisible());
    mystery = waitShown(QStringLiteral("categoryTile_Mystery"));
    QVERIFY(mystery);
    click(mystery);
    books = waitShown(QStringLiteral("categoryBookList"));
    QVERIFY(books);
    QTRY_VERIFY(listTitle(books).startsWith(QLatin1String("1 - ")));
    model = listModel(books);
    QVERIFY(model->rowCount() > 0);
    QVERIFY(model->rowCount() < allBooks);
    for (int row = 0; row < model->rowCount(); ++row)
        QCOMPARE(model->index(row, 0).data(BookFormatRole).toString(), QStringLiteral("MP3"));
}

void TestBrowseSearch::searchKnownTitleAndPageResults()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    clickTab("searchTab", 2);
    QQuickItem *field = waitShown(QStringLiteral("searchField"));
    QVERIFY(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QQuickItem *results = shown(QStringLiteral("searchResults"));
    QVERIFY(results);
    QQuickItem *loadMore
        = results->parentItem()->findChild<QQuickItem *>(QStringLiteral("loadMoreBox"));
    QVERIFY(loadMore);

    // A known title, with the "search" button.
    click(field);
    QTest::keyClicks(m_window->view(), QStringLiteral("northern bridge"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("northern bridge"));
    click(shown(QStringLiteral("searchButton")));
    QTRY_COMPARE(listTitle(results), QStringLiteral("1 - 1 of 1 book(s)"));
    QAbstractItemModel *model = listModel(results);
    QVERIFY(model);
    QCOMPARE(
        model->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Northern Bridge"));
    QVERIFY(shown(QStringLiteral("bookRow_doc-0039"), results));
    QVERIFY(m_screen.messages().isEmpty());
    QVERIFY(!loadMore->isVisible());

    // A common word, with the Return key: pages of 25.
    click(field);
    QTest::keyClick(m_window->view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_window->view(), QStringLiteral("the"));
    QTest::keyClick(m_window->view(), Qt::Key_Return);
    const QRegularExpression firstPage(QStringLiteral("^1 - 25 of (\\d+) book\\(s\\)$"));
    QTRY_VERIFY(firstPage.match(listTitle(results)).hasMatch());
    const int total = firstPage.match(listTitle(results)).captured(1).toInt();
    QVERIFY(total > 50);
    QCOMPARE(model->rowCount(), 25);
    QTRY_VERIFY(loadMore->isVisible());
    click(loadMore);
    QTRY_COMPARE(model->rowCount(), 50);
    QTRY_COMPARE(listTitle(results), QStringLiteral("1 - 50 of %1 book(s)").arg(total));
    QVERIFY(loadMore->isVisible());

    // Another filter with the same text searches again, narrowed.
    const int searches = rpcCalls(QStringLiteral("WSSearchDocument.createBlockingSearch"));
    click(shown(QStringLiteral("searchFilterButton")));
    QQuickItem *panel = waitShown(QStringLiteral("searchFilterPanel"));
    QVERIFY(panel);
    click(waitShown(QStringLiteral("bookTypeEntry_Only Audiobooks"), panel));
    QTRY_COMPARE(rpcCalls(QStringLiteral("WSSearchDocument.createBlockingSearch")), searches + 1);
    const QRegularExpression narrowed(QStringLiteral("^1 - (\\d+) of (\\d+) book\\(s\\)$"));
    QTRY_VERIFY(narrowed.match(listTitle(results)).hasMatch()
        && narrowed.match(listTitle(results)).captured(2).toInt() < total);
    for (int row = 0; row < model->rowCount(); ++row)
        QCOMPARE(model->index(row, 0).data(BookFormatRole).toString(), QStringLiteral("MP3"));

    // Leaving the tab closes the panel.
    clickTab("browseTab", 1);
    QVERIFY(!panel->isVisible());
}

void TestBrowseSearch::returnTwiceWhileSearching()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    clickTab("searchTab", 2);
    QQuickItem *field = waitShown(QStringLiteral("searchField"));
    QVERIFY(field);
    QQuickItem *results = shown(QStringLiteral("searchResults"));
    QQuickItem *notice = results->findChild<QQuickItem *>(QStringLiteral("noBooksNotice"));
    QVERIFY(notice);
    QObject *model = DigitalLibrary::instance()->searchEngine();
    const int searches = rpcCalls(QStringLiteral("WSSearchDocument.createBlockingSearch"));

    click(field);
    QTest::keyClick(m_window->view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_window->view(), QStringLiteral("harbor"));
    QTest::keyClick(m_window->view(), Qt::Key_Return);
    // Still out when Return comes again.
    QCOMPARE(model->property("state").toInt(), 1);
    QTest::keyClick(m_window->view(), Qt::Key_Return);
    QVERIFY(!notice->isVisible());
    QCOMPARE(listTitle(results), QStringLiteral("searching..."));
    QCOMPARE(model->property("state").toInt(), 1);

    // The one search ends with its books.
    const QRegularExpression found(QStringLiteral("^1 - (\\d+) of (\\d+) book\\(s\\)$"));
    QTRY_VERIFY(found.match(listTitle(results)).hasMatch());
    QVERIFY(!notice->isVisible());
    QCOMPARE(rpcCalls(QStringLiteral("WSSearchDocument.createBlockingSearch")), searches + 1);
}

void TestBrowseSearch::listAtTopAfterLoadMore()
{
    // "Load More" shows the list from its first row, under no fade, to its last page.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/QML/")));
    clickTab("searchTab", 2);
    QQuickItem *field = waitShown(QStringLiteral("searchField"));
    QQuickItem *results = shown(QStringLiteral("searchResults"));
    QQuickItem *list = results->findChild<QQuickItem *>(QStringLiteral("bookList"));
    QQuickItem *topFade = results->findChild<QQuickItem *>(QStringLiteral("topGradient"));
    QQuickItem *bar = shown(QStringLiteral("searchScrollBar"))
                          ->findChild<QQuickItem *>(QStringLiteral("nativeScrollBar"));
    QQuickItem *loadMore
        = results->parentItem()->findChild<QQuickItem *>(QStringLiteral("loadMoreBox"));
    QVERIFY(list && topFade && bar && loadMore);
    click(field);
    QTest::keyClick(m_window->view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_window->view(), QStringLiteral("the"));
    QTest::keyClick(m_window->view(), Qt::Key_Return);
    QAbstractItemModel *model = listModel(results);
    QTRY_COMPARE(model->rowCount(), 25);
    QTRY_VERIFY(loadMore->isVisible());

    const auto atTop = [&] {
        return list->property("atYBeginning").toBool()
            && list->property("contentY").toReal() == list->property("originY").toReal()
            && !topFade->isVisible();
    };
    int pages = 1;
    while (loadMore->isVisible() && pages < 30) {
        // Down the list first, a page with the scroll bar, as a patron reading it.
        const QPoint trough
            = bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 40)).toPoint();
        QTest::mouseClick(m_window->view(), Qt::LeftButton, Qt::NoModifier, trough);
        QTRY_VERIFY(!list->property("atYBeginning").toBool());
        const qreal range = bar->property("maximum").toReal();

        click(loadMore);
        ++pages;
        QTRY_VERIFY(model->rowCount() > 25 * (pages - 1));
        QTRY_COMPARE(model->property("state").toInt(), 2);
        QTRY_VERIFY(atTop());
        QVERIFY(bar->property("maximum").toReal() > range);
    }
    // The last page: the box goes, the list stays at its top.
    QVERIFY(!loadMore->isVisible());
    QVERIFY(pages > 2);
    QTRY_VERIFY(atTop());

    // An empty field for the tests that follow.
    click(field);
    QTest::keyClick(m_window->view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window->view(), Qt::Key_Backspace);
    QCOMPARE(field->property("text").toString(), QString());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestBrowseSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_browsesearch.moc"
