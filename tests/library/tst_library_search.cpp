#include "cataloguetestsupport.h"
#include "searchmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace cataloguetest;

namespace {

const QString SearchMethod = QStringLiteral("WSSearchDocument.createBlockingSearch");
const QString PageMethod = QStringLiteral("WSSearchDocument.getResultsBySearchID");
const QString DocumentsMethod = QStringLiteral("WSDocMgmt.getDocuments");

} // namespace

class TestLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sources_data();
    void sources();
    void modelOverTestAccount();
    void savedFilters_data();
    void savedFilters();
    void translatedLabelsKeepKeys();
    void sameTextTwiceSendsOne();
    void sameTextWhileSearchingWaitsForIt();
    void clearSearchSendsNothing();
    void filterChangeRunsSameTextAnew();
    void pagesAndFirstIndex();
    void missingDocumentKeepsFirstIndex();
    void sortKeys_data();
    void sortKeys();
    void sortChangeDuringSearch();
    void emptyResultNeedsNoDocuments();
    void failedSearchEnds();
    void newSearchFromDoneSignal();
    void newSearchFromAnswerStaysLoading();
    void deleteWhileLoading();
    void demoSearchToTheEnd();

private:
    // Answers searches with `total` results in pages, and documents for any ids.
    void serveSearch(int total);

    // A single fixture for the whole class: initTestCase starts it once with the demo library, and
    // init resets it before each test.
    CatalogueFixture m_fixture;
};

void TestLibrarySearch::initTestCase()
{
    // Every later test depends on this start; if it fails, the test case stops here.
    QVERIFY(m_fixture.startWithDemoLibrary());
}

void TestLibrarySearch::init()
{
    // Runs before every test function, so each test starts from the fixture's reset state for
    // these three methods.
    m_fixture.reset({ SearchMethod, PageMethod, DocumentsMethod });
}

void TestLibrarySearch::serveSearch(int total)
{
    // Builds one page of a reply: ids "prefix-i" for i from first up to min(total, first + count),
    // with hasMore set while entries remain. For example, total 60, first 50 and count 25 give ids
    // 50 to 59, numberOfResults 10 and hasMore false.
    const auto page = [total](const QString &prefix, int first, int count) {
        QVariantList results;
        const int end = std::min(total, first + count);
        for (int i = first; i < end; ++i) {
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            results.append(QVariantMap { { QStringLiteral("sourceSpecificProperties"),
                QVariantMap { { QStringLiteral("udid"), id } } } });
        }
        // The searchID is "search-" plus the prefix, and the page handler strips it back off with
        // mid(7).
        return QVariantMap { { QStringLiteral("searchID"), QStringLiteral("search-") + prefix },
            { QStringLiteral("hasMore"), end < total },
            { QStringLiteral("totalNumberOfResults"), total },
            { QStringLiteral("numberOfResults"), int(results.size()) },
            { QStringLiteral("results"), results } };
    };
    // Parameter 5 is the sort key and parameter 3 the page size; the first page always starts at
    // entry 0.
    m_fixture.server.setMethodHandler(SearchMethod, [page](const StandinRequest &request) {
        // Results are named after the sort key: "title-0", "rating-0" ...
        const QString key = request.params.value(5).toString();
        QString name = QStringLiteral("other");
        // A title sort gives "title" ids and "rating" gives "rating" ids; any other key gives
        // "other" ids, so tests can tell which sort produced the rows.
        if (key == documentAttributeGuid(AttrTitle))
            name = QStringLiteral("title");
        else if (key == QLatin1String("rating"))
            name = key;
        return StandinReply::result(page(name, 0, request.params.value(3).toInt()));
    });
    m_fixture.server.setMethodHandler(PageMethod, [page](const StandinRequest &request) {
        // mid(7) drops "search-", so later pages keep the id names of the first page. Parameters 2
        // and 3 are the first index and the count.
        const QString prefix = request.params.value(1).toString().mid(7);
        return StandinReply::result(
            page(prefix, request.params.value(2).toInt(), request.params.value(3).toInt()));
    });
    // Returns a document for every id asked for, so every entry on a page becomes a row.
    m_fixture.server.setMethodHandler(DocumentsMethod, [](const StandinRequest &request) {
        QVariantList documents;
        for (const QString &id : textsOf(request.params.value(1)))
            documents.append(documentMap(id));
        return StandinReply::result(documents);
    });
}

// Each row sets whether the library allows global search and audiobooks, the chosen filter and
// book-type labels, and the source list the model must send, in order.
void TestLibrarySearch::sources_data()
{
    QTest::addColumn<bool>("globalSearch");
    QTest::addColumn<bool>("audioBooks");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QStringList>("bookType");
    QTest::addColumn<QStringList>("expected");

    const QStringList all { QStringLiteral("All Titles") };
    const QStringList both { QStringLiteral("E-Books and Audiobooks") };
    QTest::newRow("global, available and suggestions")
        << true << false
        << QStringList { QStringLiteral("Available Now"),
               QStringLiteral("Suggestions for Library") }
        << both << QStringList { CanLoan, Shop };
    QTest::newRow("global, nothing chosen")
        << true << false << QStringList() << both << QStringList { LibraryStock };
    QTest::newRow("global, all three")
        << true << false
        << QStringList { QStringLiteral("Suggestions for Library"), QStringLiteral("All Titles"),
               QStringLiteral("Available Now") }
        << both << QStringList { LibraryStock, CanLoan, Shop };
    QTest::newRow("local, suggestions only")
        << false << false << QStringList { QStringLiteral("Suggestions for Library") } << both
        << QStringList { LibraryStock };
    QTest::newRow("local, nothing chosen")
        << false << false << QStringList() << both << QStringList { LibraryStock };
    // A single unknown label gives no sources at all, whereas choosing nothing falls back to
    // LibraryStock.
    QTest::newRow("local, unknown label")
        << false << false << QStringList { QStringLiteral("x") } << both << QStringList();
    // With audiobooks on, each book-type label adds its own sources in order. Choosing both types
    // and then e-books therefore lists Ebook twice, with Audiobook between the two.
    QTest::newRow("audio, both types and e-books")
        << false << true << all
        << QStringList { QStringLiteral("E-Books and Audiobooks"), QStringLiteral("Only E-Books") }
        << QStringList { LibraryStock, Ebook, Audiobook, Ebook };
    QTest::newRow("audio, audiobooks only")
        << false << true << all << QStringList { QStringLiteral("Only Audiobooks") }
        << QStringList { LibraryStock, Audiobook };
    QTest::newRow("audio, unknown book type")
        << false << true << all << QStringList { QStringLiteral("Comics") }
        << QStringList { LibraryStock };
    // Without audiobooks the book-type labels are not offered, so they add nothing to the sources.
    QTest::newRow("no audio, whatever the book type")
        << true << false << all
        << QStringList { QStringLiteral("Only Audiobooks"), QStringLiteral("Only E-Books") }
        << QStringList { LibraryStock };
}

void TestLibrarySearch::sources()
{
    QFETCH(bool, globalSearch);
    QFETCH(bool, audioBooks);
    QFETCH(QStringList, filter);
    QFETCH(QStringList, bookType);
    QFETCH(QStringList, expected);

    // Connects the program's account to a new library with the row's global-search and audiobook
    // flags.
    QVERIFY(m_fixture.connectToNewLibrary(globalSearch, audioBooks));
    serveSearch(3);
    SearchModel model;
    QCOMPARE(model.audioBooksEnabled(), audioBooks);
    // Global search adds a third filter label; audiobooks bring three book-type labels, and
    // without them there are none.
    QCOMPARE(model.availableSearchFilters().size(), globalSearch ? 3 : 2);
    QCOMPARE(model.availableSearchBookTypeFilters().size(), audioBooks ? 3 : 0);
    model.setSearchFilter(filter);
    model.setSearchBookTypeFilter(bookType);
    QCOMPARE(model.searchSources(), expected);

    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    const QVariantList params = m_fixture.lastParams(SearchMethod);
    // The search request carries ten parameters; the first five are the token, the text, the
    // sources, the page size 25 and 500.
    QCOMPARE(params.size(), 10);
    QCOMPARE(params.value(0).toString(), DigitalLibrary::instance()->token());
    QCOMPARE(params.value(1).toString(), QStringLiteral("river"));
    QCOMPARE(textsOf(params.value(2)), expected);
    QCOMPARE(params.value(3).toInt(), 25);
    QCOMPARE(params.value(4).toInt(), 500);
}

void TestLibrarySearch::modelOverTestAccount()
{
    // The program's account works for a library without global search or audiobooks, the
    // test's own account for one with both: the model follows the account it is given.
    QVERIFY(m_fixture.connectToNewLibrary(false, false));
    // A second account, connected to a library that has both features, while the program's own
    // account stays on a library with neither.
    DigitalLibrary account;
    account.setNatureName(QStringLiteral("nimbo-us"));
    QVERIFY(
        account.connectToLibrary(QStringLiteral("nimbo-us"), m_fixture.newLibraryId(true, true)));
    QVERIFY(account.isAllowGlobalCatalogSearch());
    serveSearch(3);

    SearchModel model(&account);
    QCOMPARE(model.account(), &account);
    QVERIFY(model.audioBooksEnabled());
    QCOMPARE(model.availableSearchFilters().size(), 3);
    model.setSearchFilter({ QStringLiteral("Suggestions for Library") });
    // With global search and audiobooks, suggestions expand to Shop plus both book types.
    QCOMPARE(model.searchSources(), QStringList({ Shop, Ebook, Audiobook }));
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    const QVariantList params = m_fixture.lastParams(SearchMethod);
    QCOMPARE(params.value(0).toString(), account.token());
    QCOMPARE(textsOf(params.value(2)), QStringList({ Shop, Ebook, Audiobook }));
    QCOMPARE(model.rowCount(), 3);

    // Without an account a model works for the program's one.
    SearchModel plain;
    // A model built without an account uses the singleton and its library's features, so it has no
    // audiobooks and two filter labels.
    QCOMPARE(plain.account(), DigitalLibrary::instance());
    QVERIFY(!plain.audioBooksEnabled());
    QCOMPARE(plain.availableSearchFilters().size(), 2);
}

// Each row gives what the settings hold under Search/Filter and Search/BookTypeFilter before the
// model is built, and the lists the model must start with. If nothing is saved, or the saved lists
// are empty, each list falls back to its first label. Without global search a saved Suggestions
// label is dropped, and a list of only unknown filter labels leaves the filter empty rather than
// falling back.
void TestLibrarySearch::savedFilters_data()
{
    QTest::addColumn<bool>("globalSearch");
    QTest::addColumn<QVariant>("savedFilter");
    QTest::addColumn<QVariant>("savedBookType");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QStringList>("bookType");

    const QStringList first { QStringLiteral("All Titles") };
    const QStringList firstType { QStringLiteral("E-Books and Audiobooks") };
    QTest::newRow("nothing saved") << false << QVariant() << QVariant() << first << firstType;
    QTest::newRow("empty lists") << false << QVariant(QStringList()) << QVariant(QStringList())
                                 << first << firstType;
    QTest::newRow("label no longer offered")
        << false
        << QVariant(QStringList {
               QStringLiteral("Suggestions for Library"), QStringLiteral("Available Now") })
        << QVariant(QStringList { QStringLiteral("Only E-Books") })
        << QStringList { QStringLiteral("Available Now") }
        << QStringList { QStringLiteral("Only E-Books") };
    QTest::newRow("offered with global search")
        << true
        << QVariant(QStringList {
               QStringLiteral("Suggestions for Library"), QStringLiteral("Available Now") })
        << QVariant(QStringList { QStringLiteral("Audio Dramas") })
        << QStringList { QStringLiteral("Suggestions for Library"),
               QStringLiteral("Available Now") }
        << QStringList { QStringLiteral("Audio Dramas") };
    QTest::newRow("only unknown labels")
        << false << QVariant(QStringList { QStringLiteral("Everything") }) << QVariant()
        << QStringList() << firstType;
}

void TestLibrarySearch::savedFilters()
{
    QFETCH(bool, globalSearch);
    QFETCH(QVariant, savedFilter);
    QFETCH(QVariant, savedBookType);
    QFETCH(QStringList, filter);
    QFETCH(QStringList, bookType);

    QVERIFY(m_fixture.connectToNewLibrary(globalSearch, true));
    QSettings *settings = DigitalLibrary::instance()->settings();
    // An invalid QVariant leaves the key unset, unlike a saved empty list.
    if (savedFilter.isValid())
        settings->setValue(QStringLiteral("Search/Filter"), savedFilter);
    if (savedBookType.isValid())
        settings->setValue(QStringLiteral("Search/BookTypeFilter"), savedBookType);

    SearchModel model;
    QCOMPARE(model.searchFilter(), filter);
    QCOMPARE(model.searchBookTypeFilter(), bookType);

    // Changing the filters never writes the file.
    model.setSearchFilter({ QStringLiteral("Available Now") });
    QCOMPARE(settings->value(QStringLiteral("Search/Filter")), savedFilter);
}

void TestLibrarySearch::translatedLabelsKeepKeys()
{
    QVERIFY(m_fixture.connectToNewLibrary(false, true));
    // A list saved by a version that stored the labels as shown.
    QSettings *settings = DigitalLibrary::instance()->settings();
    // With this translator installed, the model offers translated labels, as the first comparison
    // below shows.
    cataloguetest::LabelTranslator translator("SearchModel");
    QVERIFY(QCoreApplication::installTranslator(&translator));
    settings->setValue(
        QStringLiteral("Search/Filter"), QStringList { QStringLiteral("Jetzt ausleihbar") });

    SearchModel model;
    QCOMPARE(model.availableSearchFilters(),
        QStringList({ QStringLiteral("Alle Titel"), QStringLiteral("Jetzt ausleihbar") }));
    QCOMPARE(model.searchFilter(), QStringList { QStringLiteral("Jetzt ausleihbar") });
    // searchFilterKeys maps the shown label back to its key, and the key picks the source:
    // "Available Now" gives CanLoan first.
    QCOMPARE(model.searchFilterKeys(), QStringList { QStringLiteral("Available Now") });
    QCOMPARE(model.searchSources().first(), CanLoan);

    // A shown label chosen in the view is kept as its key.
    model.setSearchFilter({ QStringLiteral("Alle Titel") });
    QCOMPARE(model.searchFilterKeys(), QStringList { QStringLiteral("All Titles") });
    // Once the translator is gone, the stored key itself is shown, and it still picks the same
    // source.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    // Another language changes what is shown, not what is sent.
    QCOMPARE(model.searchFilter(), QStringList { QStringLiteral("All Titles") });
    QCOMPARE(model.searchSources().first(), LibraryStock);
}

void TestLibrarySearch::sameTextTwiceSendsOne()
{
    serveSearch(10);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.totalNumberOfResults(), 10);
    QVERIFY(!model.hasLoadMore());

    // Repeating the text of a finished search emits searchDone at once and stays in state 2,
    // sending neither a search nor a documents request.
    model.search(QStringLiteral("river"));
    QCOMPARE(done.size(), 2);
    QCOMPARE(model.state(), 2);
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 1);
    QCOMPARE(m_fixture.server.requestsFor(DocumentsMethod).size(), 1);
    // load() from a view after the search does nothing either.
    model.load();
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 1);
}

void TestLibrarySearch::sameTextWhileSearchingWaitsForIt()
{
    // A repeat of the text while its search is out must not end that search early: the views
    // would show "no books" for a search that is still coming.
    serveSearch(10);
    // Stalling getDocuments keeps the first search in flight after its search request has been
    // answered.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_fixture.server.setFault(DocumentsMethod, stall);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 1));
    // Sent while the first search still waits for its documents: no searchDone, and the model
    // stays loading.
    model.search(QStringLiteral("river"));
    QCOMPARE(done.size(), 0);
    QCOMPARE(model.state(), 1);

    // Its own answer ends it, once.
    m_fixture.server.clearFaults();
    m_fixture.server.releaseStalled();
    // Releasing the stall delivers the held documents, which end the one search with a single
    // searchDone.
    QVERIFY(done.wait());
    QCOMPARE(done.size(), 1);
    QCOMPARE(model.state(), 2);
    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 1);

    // During "more" as well.
    serveSearch(60);
    model.search(QStringLiteral("lake"));
    QVERIFY(done.wait());
    QCOMPARE(model.rowCount(), 25);
    m_fixture.server.setFault(DocumentsMethod, stall);
    model.loadMore();
    // Three documents requests so far: one for river, one for lake's first page and one for
    // loadMore's page, which is held by the stall.
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 3));
    model.search(QStringLiteral("lake"));
    // Still two searchDone signals, for river and for lake's first page, and the model stays
    // loading while the page is held.
    QCOMPARE(done.size(), 2);
    QCOMPARE(model.state(), 1);
    m_fixture.server.clearFaults();
    // Releases the held page so no request stays stalled once the test ends.
    m_fixture.server.releaseStalled();
}

void TestLibrarySearch::clearSearchSendsNothing()
{
    serveSearch(10);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    // Forgets the recorded requests so the last check sees only what clearSearch sent.
    m_fixture.server.clearRequests();

    model.clearSearch();
    // clearSearch ends at once, with a second searchDone, no rows, a zero total and state 2.
    QCOMPARE(done.size(), 2);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.totalNumberOfResults(), 0);
    QCOMPARE(model.state(), 2);
    QVERIFY(waitForSettledNetwork());
    QVERIFY(m_fixture.server.requests().isEmpty());
}

void TestLibrarySearch::filterChangeRunsSameTextAnew()
{
    serveSearch(10);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    QSignalSpy filterChanged(&model, &SearchModel::searchFilterChanged);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));

    model.setSearchFilter({ QStringLiteral("All Titles") }); // unchanged
    QCOMPARE(filterChanged.size(), 0);
    model.setSearchFilter({ QStringLiteral("Available Now") });
    QCOMPARE(filterChanged.size(), 1);
    // The same text under a changed filter counts as a new search, unlike the repeat in
    // sameTextTwiceSendsOne.
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 2);
    // The new request leads with CanLoan, the source for "Available Now".
    QCOMPARE(textsOf(m_fixture.lastParams(SearchMethod).value(2)).first(), CanLoan);
}

void TestLibrarySearch::pagesAndFirstIndex()
{
    serveSearch(60);
    SearchModel model;
    // The tester checks the model's consistency after every change and reports failures through
    // QtTest.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy done(&model, &SearchModel::searchDone);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.search(QStringLiteral("river"));
    // state is already 1 right after search() is called, before any reply arrives.
    QCOMPARE(model.state(), 1);
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.rowCount(), 25);
    QVERIFY(model.hasLoadMore());
    QCOMPARE(model.totalNumberOfResults(), 60);
    const QVariantList ids = m_fixture.lastParams(DocumentsMethod).value(1).toList();
    QCOMPARE(ids.size(), 25);
    QCOMPARE(ids.first().toString(), QStringLiteral("title-0"));

    // Later pages must append rows without another model reset.
    const int resetsAfterFirst = int(reset.size());
    model.loadMore();
    // A second loadMore while the page is on its way sends nothing.
    model.loadMore();
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(m_fixture.server.requestsFor(PageMethod).size(), 1);
    const QVariantList params = m_fixture.lastParams(PageMethod);
    QCOMPARE(params.value(0).toString(), DigitalLibrary::instance()->token());
    QCOMPARE(params.value(1).toString(), QStringLiteral("search-title"));
    // The page request carries the token, the search id, first index 25 and count 25.
    QCOMPARE(params.value(2).toInt(), 25);
    QCOMPARE(params.value(3).toInt(), 25);
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(int(reset.size()), resetsAfterFirst);

    // The third page holds only entries 50 to 59, so rows reach 60 and nothing more is left to
    // load.
    model.loadMore();
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.rowCount(), 60);
    QVERIFY(!model.hasLoadMore());
    QCOMPARE(model.documents().at(59).documentID(), QStringLiteral("title-59"));
}

void TestLibrarySearch::missingDocumentKeepsFirstIndex()
{
    // The service leaves out a document of the first page: the next page still starts after
    // the 25 entries already taken, so no entry is shown twice.
    serveSearch(60);
    // The documents handler skips title-3, so the first page yields only 24 rows.
    m_fixture.server.setMethodHandler(DocumentsMethod, [](const StandinRequest &request) {
        QVariantList documents;
        for (const QString &id : textsOf(request.params.value(1))) {
            if (id != QLatin1String("title-3"))
                documents.append(documentMap(id));
        }
        return StandinReply::result(documents);
    });
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.rowCount(), 24);
    model.loadMore();
    QVERIFY(done.wait(EventWaitMs));
    // The next page starts at 25, the number of entries taken, not at 24, the number of rows.
    QCOMPARE(m_fixture.lastParams(PageMethod).value(2).toInt(), 25);
    QCOMPARE(model.rowCount(), 49);
    QStringList ids;
    for (const WSTDocument &document : model.documents())
        ids.append(document.documentID());
    QCOMPARE(ids.removeDuplicates(), 0);

    // A page whose documents failed is asked for again from the same entry.
    m_fixture.server.setError(DocumentsMethod, 500, QStringLiteral("broken"));
    // With documents failing, the rows stay at 49.
    model.loadMore();
    QVERIFY(done.wait(EventWaitMs));
    // The failed page asked for entries from 50 and does not move the first index.
    QCOMPARE(m_fixture.lastParams(PageMethod).value(2).toInt(), 50);
    QCOMPARE(model.rowCount(), 49);
    m_fixture.server.clearFaults();
    // removeMethod and serveSearch restore the documents handler that answers every id.
    m_fixture.server.removeMethod(DocumentsMethod);
    serveSearch(60);
    model.loadMore();
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(m_fixture.lastParams(PageMethod).value(2).toInt(), 50);
    // The retry asks again from 50, and its ten entries bring 49 rows to 59.
    QCOMPARE(model.rowCount(), 59);
}

void TestLibrarySearch::sortKeys_data()
{
    // Rows come from the shared helper with option, key and descending columns.
    addSortKeyRows();
}

void TestLibrarySearch::sortKeys()
{
    QFETCH(int, option);
    QFETCH(QString, key);
    QFETCH(bool, descending);

    serveSearch(5);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.setSortOption(option);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    const QVariantList params = m_fixture.lastParams(SearchMethod);
    // Parameter 5 is the sort key and parameter 6 whether it is descending.
    QCOMPARE(params.value(5).toString(), key);
    QCOMPARE(params.value(6).toBool(), descending);
}

void TestLibrarySearch::sortChangeDuringSearch()
{
    serveSearch(60);
    StandinFault slow;
    // Delays getDocuments by 300 ms, so the first order's documents are still in flight when the
    // sort changes.
    slow.delayMs = 300;
    m_fixture.server.setFault(DocumentsMethod, slow);

    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 1));
    // The documents of the first order are on their way.
    model.setSortOption(2);
    QCOMPARE(model.state(), 1);
    QVERIFY(done.wait(EventWaitMs));
    // Exactly one searchDone, even after all traffic settles: the late documents of the first
    // order must neither end the new search nor add rows.
    QCOMPARE(done.size(), 1);
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(done.size(), 1);

    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 2);
    QCOMPARE(m_fixture.lastParams(SearchMethod).value(5).toString(), QStringLiteral("rating"));
    QCOMPARE(model.rowCount(), 25);
    // Every row comes from the rating search; a "title-" id would mean the stale answer was taken.
    for (const WSTDocument &document : model.documents())
        QVERIFY2(document.documentID().startsWith(QLatin1String("rating-")),
            qPrintable(document.documentID()));
}

void TestLibrarySearch::emptyResultNeedsNoDocuments()
{
    // A total of zero means no ids, so the search ends without asking for documents.
    serveSearch(0);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("nothing"));
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.state(), 2);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(m_fixture.server.requestsFor(DocumentsMethod).isEmpty());
}

void TestLibrarySearch::failedSearchEnds()
{
    // A 500 error on the search request still ends with searchDone, state 2, no rows and nothing
    // more to load.
    m_fixture.server.setError(SearchMethod, 500, QStringLiteral("broken"));
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("river"));
    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(model.state(), 2);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.hasLoadMore());
    QVERIFY(m_fixture.server.requestsFor(DocumentsMethod).isEmpty());
}

void TestLibrarySearch::newSearchFromDoneSignal()
{
    // A view may start another search, or clear, while the model is handling an answer; the
    // wrapper that delivers it must outlive its own signal.
    serveSearch(30);
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    int step = 0;
    // At step 0 a new search starts inside the first answer's sizeChanged, and at step 1 the model
    // is cleared inside the second answer's, both while the model is still handling that answer.
    connect(&model, &BookListModel::sizeChanged, &model, [&] {
        if (step == 0 && model.rowCount() == 25) {
            ++step;
            model.search(QStringLiteral("lake"));
        } else if (step == 1 && model.rowCount() == 25) {
            ++step;
            model.clearSearch();
        }
    });
    model.search(QStringLiteral("river"));
    QVERIFY(QTest::qWaitFor([&] { return step == 2; }, EventWaitMs));
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.state(), 2);
}

void TestLibrarySearch::newSearchFromAnswerStaysLoading()
{
    // The search started while the first answer is handled is not reported done by the rest
    // of that answer, and its "more" waits for its own first page.
    serveSearch(60);
    StandinFault slow;
    slow.delayMs = 200;
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    bool started = false;
    int doneAtStart = -1;
    // Starts the second search from the first page's modelReset, with its search request delayed
    // by 200 ms so it stays out.
    connect(&model, &QAbstractItemModel::modelReset, &model, [&] {
        if (started || model.rowCount() != 25)
            return;
        started = true;
        m_fixture.server.setFault(SearchMethod, slow);
        model.search(QStringLiteral("lake"));
        // The searchDone count at the moment the second search starts; the rest of the first
        // answer must not add to it.
        doneAtStart = int(done.size());
    });
    model.search(QStringLiteral("river"));
    QVERIFY(QTest::qWaitFor([&] { return started; }, EventWaitMs));
    QCOMPARE(model.state(), 1);
    QCOMPARE(int(done.size()), doneAtStart);
    // loadMore while the new search waits for its first page sends no page request.
    model.loadMore();
    QVERIFY(m_fixture.server.requestsFor(PageMethod).isEmpty());

    QVERIFY(done.wait(EventWaitMs));
    QCOMPARE(int(done.size()), doneAtStart + 1);
    QCOMPARE(model.state(), 2);
    QCOMPARE(model.rowCount(), 25);
    QCOMPARE(m_fixture.server.requestsFor(SearchMethod).size(), 2);
    // The last search request is the second search's, with the text "lake".
    QCOMPARE(m_fixture.lastParams(SearchMethod).value(1).toString(), QStringLiteral("lake"));
}

void TestLibrarySearch::deleteWhileLoading()
{
    serveSearch(30);
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_fixture.server.setFault(DocumentsMethod, stall);
    // On the heap so it can be deleted while its documents request is stalled; releasing the stall
    // then delivers the answer with no model left.
    auto *model = new SearchModel;
    QSignalSpy done(model, &SearchModel::searchDone);
    model->search(QStringLiteral("river"));
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 1));
    delete model;
    m_fixture.server.releaseStalled();
    QVERIFY(waitForSettledNetwork());
}

void TestLibrarySearch::demoSearchToTheEnd()
{
    // The demo library's own search, paged through to its end.
    QVERIFY(CatalogueFixture::connectTo(QStringLiteral("1001")));
    SearchModel model;
    QSignalSpy done(&model, &SearchModel::searchDone);
    model.search(QStringLiteral("the"));
    QVERIFY(done.wait(EventWaitMs));
    const int total = model.totalNumberOfResults();
    QVERIFY2(total > 50, qPrintable(QString::number(total)));
    int pages = 1;
    // Capped at 30 pages, so a model that keeps reporting more cannot loop forever.
    while (model.hasLoadMore() && pages < 30) {
        model.loadMore();
        QVERIFY(done.wait(EventWaitMs));
        ++pages;
    }
    // More than 50 results at 25 rows a page take at least three pages.
    QVERIFY(pages >= 3);
    QCOMPARE(model.rowCount(), total);
    QStringList ids;
    for (const WSTDocument &document : model.documents())
        ids.append(document.documentID());
    // After duplicates are removed, the size must still equal the total, so every document id is
    // distinct.
    ids.removeDuplicates();
    QCOMPARE(ids.size(), total);
}

// QTEST_MAIN supplies the application object and runs every private slot as a test.
QTEST_MAIN(TestLibrarySearch)
#include "tst_library_search.moc"
