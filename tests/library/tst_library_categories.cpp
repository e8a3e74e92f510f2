/*
 * Tests drive a Category tree and its CategoryBooks lists against the scripted server in
 * m_fixture, which answers three RPC methods: the category roots, the children of one category,
 * and the documents of one category. Before each test, init() hands those three methods to the
 * fixture's reset(); serveTree() and serveBooks() then install the answers most tests use. Each
 * test builds a Category, calls load() or reload(), and polls with qWaitFor until a loaded flag or
 * a books state turns. It then checks rows, roles, signals and the recorded request parameters,
 * read by position. The chosen filter and book type persist under the "Categories/" settings keys,
 * and a later Category instance reads them back.
 */
#include "cataloguetestsupport.h"
#include "category.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace cataloguetest;

namespace {

// RPC method names that the server's scripts and requestsFor() are keyed by; every test reads the
// parameters of these calls by index.
const QString RootsMethod
    = QStringLiteral("WSContentCategoryMgmt.getCatalogContentCategoryRootsBySearchSource");
const QString ChildrenMethod = QStringLiteral("WSContentCategoryMgmt.getChildrenBySearchSource");
const QString DocumentsMethod
    = QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource");

// Builds the record map of one category with size and subtreeSize both set to the document count:
// {"d-2","d-3"} gives size 2 and subtreeSize 2, and subCategoriesSortedByName reads that 2 through
// CategorySizeRole.
QVariantMap categoryMap(const QString &id, const QString &name, const QStringList &documents = {})
{
    return QVariantMap { { QStringLiteral("ID"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("size"), int(documents.size()) },
        { QStringLiteral("subtreeSize"), int(documents.size()) },
        { QStringLiteral("documentsIDs"), documents } };
}

} // namespace

// QTest runs each private slot as a test function in declaration order, calling init() before
// every one and before every row of a _data table.
class TestLibraryCategories : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests; if the demo library does not start, the whole run fails.
    void initTestCase();
    // Passes the three method names to the fixture's reset() before every test.
    void init();

    void sourceKeys_data();
    void sourceKeys();
    void requestsCarryKeys();
    void offeredFilters_data();
    void offeredFilters();
    void translatedLabelsKeepKeys();
    void filterChanges();
    void bookTypeAnyText();
    void filterWithoutReload();
    void subCategoriesSortedByName();
    void failedSubCategoriesChangeNothing();
    void keyDocuments();
    void hasSubCategoriesNeverWaits();
    void hasSubCategoriesFollowsLoadedChildren();
    void unfilteredNames();
    void booksFilteredBySubCategories();
    void bookPages_data();
    void bookPages();
    void booksSortKeys_data();
    void booksSortKeys();
    void booksSortChangeWhileLoading();
    void booksSortChangeFromPageSignal();
    void reloadRebuildsTree();
    void deleteWhileLoading();
    void demoTree();

private:
    // Installs four roots, two children under "Art" and ten plain documents.
    void serveTree();
    // Installs a documents handler that serves a numbered run of total documents in pages.
    void serveBooks(int total);

    CatalogueFixture m_fixture;
};

void TestLibraryCategories::initTestCase()
{
    QVERIFY(m_fixture.startWithDemoLibrary());
}

void TestLibraryCategories::init()
{
    m_fixture.reset({ RootsMethod, ChildrenMethod, DocumentsMethod });
}

// Roots "Zoo", "art", "Art", "Bee"; "Art" has two children; documents d-0 ... d-9.
void TestLibraryCategories::serveTree()
{
    // The roots come in the order Zoo, art, Art, Bee; the tests expect the model to list them as
    // Art, Bee, Zoo, art, so "art" sorts after "Zoo" and the ordering is case-sensitive.
    m_fixture.server.setResult(RootsMethod,
        QVariantList {
            categoryMap(QStringLiteral("c-zoo"), QStringLiteral("Zoo"), { QStringLiteral("d-1") }),
            categoryMap(QStringLiteral("c-art-lower"), QStringLiteral("art")),
            categoryMap(QStringLiteral("c-art"), QStringLiteral("Art"),
                { QStringLiteral("d-2"), QStringLiteral("d-3") }),
            categoryMap(QStringLiteral("c-bee"), QStringLiteral("Bee")) });
    // Answers by parameter 1, the parent ID. Only "c-art" has children (Painting with d-2, Clay
    // with d-3); every other parent, the two children included, gets an empty list, which is what
    // makes its probe say "no".
    m_fixture.server.setMethodHandler(ChildrenMethod, [](const StandinRequest &request) {
        if (request.params.value(1).toString() == QLatin1String("c-art")) {
            return StandinReply::result(
                QVariantList { categoryMap(QStringLiteral("c-paint"), QStringLiteral("Painting"),
                                   { QStringLiteral("d-2") }),
                    categoryMap(QStringLiteral("c-clay"), QStringLiteral("Clay"),
                        { QStringLiteral("d-3") }) });
        }
        return StandinReply::result(QVariantList());
    });
    // Ten documents give every category's key-document request a first document, named "d-0".
    serveBooks(10);
}

void TestLibraryCategories::serveBooks(int total)
{
    // Parameter 7 is the offset, 8 the page size and 5 the sort key. The reply holds at most count
    // documents and never passes total: with total 60, first 50 and count 26, n = min(26, 10) =
    // 10; an offset past the end makes total - first negative, which is clamped to 0.
    m_fixture.server.setMethodHandler(DocumentsMethod, [total](const StandinRequest &request) {
        const int first = request.params.value(7).toInt();
        const int count = request.params.value(8).toInt();
        const QString key = request.params.value(5).toString();
        const int n = std::max(0, std::min(count, total - first));
        // With no sort key the prefix is "d"; a sort key prefixes it, so the key "rating" gives
        // IDs starting "rating-d-", which the sort tests check.
        return StandinReply::result(documentMaps(
            key.isEmpty() ? QStringLiteral("d") : key + QStringLiteral("-d"), first, n));
    });
}

// Each row gives the audiobook flag, the filter label, the book type label and the search-source
// keys the static searchSourcesFor() must return, in order.
void TestLibraryCategories::sourceKeys_data()
{
    QTest::addColumn<bool>("audioBooks");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("bookType");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("available now, no audiobooks")
        << false << QStringLiteral("Available Now") << QString() << QStringList { CanLoan };
    QTest::newRow("all titles") << false << QStringLiteral("All Titles") << QString()
                                << QStringList { LibraryStock };
    QTest::newRow("suggestions") << false << QStringLiteral("Suggestions for Library") << QString()
                                 << QStringList { Shop };
    // A filter text that matches no label, or an empty text, selects all three sources in the
    // order Shop, LibraryStock, CanLoan.
    QTest::newRow("unknown text") << false << QStringLiteral("Everything") << QString()
                                  << QStringList { Shop, LibraryStock, CanLoan };
    QTest::newRow("empty text") << false << QString() << QString()
                                << QStringList { Shop, LibraryStock, CanLoan };
    // With audiobooks on, the book type appends Ebook, Audiobook or both after the filter's
    // source; an unknown type such as "Comics" appends nothing.
    QTest::newRow("audio, both types")
        << true << QStringLiteral("All Titles") << QStringLiteral("E-Books and Audiobooks")
        << QStringList { LibraryStock, Ebook, Audiobook };
    QTest::newRow("audio, e-books")
        << true << QStringLiteral("Available Now") << QStringLiteral("Only E-Books")
        << QStringList { CanLoan, Ebook };
    QTest::newRow("audio, audiobooks")
        << true << QStringLiteral("All Titles") << QStringLiteral("Only Audiobooks")
        << QStringList { LibraryStock, Audiobook };
    QTest::newRow("audio, unknown book type")
        << true << QStringLiteral("All Titles") << QStringLiteral("Comics")
        << QStringList { LibraryStock };
}

void TestLibraryCategories::sourceKeys()
{
    QFETCH(bool, audioBooks);
    QFETCH(QString, filter);
    QFETCH(QString, bookType);
    QFETCH(QStringList, expected);

    QCOMPARE(Category::searchSourcesFor(filter, bookType, audioBooks), expected);
    // Without audiobooks the book type must make no difference, so the same filter with "Only
    // E-Books" has to give the same keys.
    if (!audioBooks)
        QCOMPARE(
            Category::searchSourcesFor(filter, QStringLiteral("Only E-Books"), false), expected);
}

void TestLibraryCategories::requestsCarryKeys()
{
    // The second argument turns audiobooks off, which is why no book-type labels are offered
    // below.
    QVERIFY(m_fixture.connectToNewLibrary(false, false));
    serveTree();
    Category root;
    QVERIFY(!root.audioBooksEnabled());
    QVERIFY(root.availableBookTypeFilters().isEmpty());
    // The search sources follow the filter at once, before anything has loaded.
    root.setFilter(QStringLiteral("Available Now"));
    QCOMPARE(root.searchSources(), QStringList { CanLoan });
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // Row 0 is "Art" because of the name sort, so its children are the ones that exist.
    auto *art = qobject_cast<Category *>(root.subCategoryAt(0));
    QVERIFY(art);
    QCOMPARE(art->name(), QStringLiteral("Art"));
    art->load();
    QVERIFY(QTest::qWaitFor([&] { return art->isSubCategoriesLoaded(); }, EventWaitMs));
    // Loading Art's book list adds the one page request to the six key-document requests.
    qobject_cast<CategoryBooks *>(art->books())->load();
    // Key documents of the four roots and the two children, and the page of books.
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 7));

    // The roots; the probes of the four roots and of Art's two children; Art's children.
    QVERIFY(m_fixture.waitForRequests(ChildrenMethod, 7));
    QList<StandinRequest> requests = m_fixture.server.requestsFor(RootsMethod);
    requests += m_fixture.server.requestsFor(ChildrenMethod);
    // One roots request plus seven children requests. The sources sit at parameter 2 of the roots
    // call and parameter 3 of the children call, and each must hold only CanLoan, the key of
    // "Available Now".
    QCOMPARE(requests.size(), 8);
    for (const StandinRequest &request : std::as_const(requests))
        QCOMPARE(textsOf(request.params.value(request.rpcMethod == RootsMethod ? 2 : 3)),
            QStringList { CanLoan });
    // Key-document and page requests carry the sources at parameter 4.
    for (const StandinRequest &request : m_fixture.server.requestsFor(DocumentsMethod))
        QCOMPARE(textsOf(request.params.value(4)), QStringList { CanLoan });
    // Every children request has six parameters; both of Art's requests must carry 1 at index 2, 0
    // at index 4 and -1 at index 5, so these values do not tell the probe from the full load.
    int ofArt = 0;
    for (const StandinRequest &request : m_fixture.server.requestsFor(ChildrenMethod)) {
        const QVariantList children = request.params;
        QCOMPARE(children.size(), 6);
        if (children.value(1).toString() != QLatin1String("c-art"))
            continue;
        ++ofArt;
        QCOMPARE(children.value(2).toInt(), 1);
        QCOMPARE(children.value(4).toInt(), 0);
        QCOMPARE(children.value(5).toInt(), -1);
    }
    // Its probe and the load of its children.
    QCOMPARE(ofArt, 2);
}

void TestLibraryCategories::offeredFilters_data()
{
    QTest::addColumn<bool>("globalSearch");
    QTest::addColumn<QVariant>("savedFilter");
    QTest::addColumn<QVariant>("savedBookType");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("bookType");

    // Saved values are only taken when they match an offered label exactly; otherwise the defaults
    // "All Titles" and "E-Books and Audiobooks" apply.
    QTest::newRow("nothing saved")
        << false << QVariant() << QVariant() << QStringLiteral("All Titles")
        << QStringLiteral("E-Books and Audiobooks");
    QTest::newRow("saved labels") << true << QVariant(QStringLiteral("Suggestions for Library"))
                                  << QVariant(QStringLiteral("Only Audiobooks"))
                                  << QStringLiteral("Suggestions for Library")
                                  << QStringLiteral("Only Audiobooks");
    QTest::newRow("suggestions no longer offered")
        << false << QVariant(QStringLiteral("Suggestions for Library")) << QVariant()
        << QStringLiteral("All Titles") << QStringLiteral("E-Books and Audiobooks");
    // "all titles" differs from the offered label only in case and is still rejected, as is the
    // unknown book type "Comics".
    QTest::newRow("labels of no kind")
        << false << QVariant(QStringLiteral("all titles")) << QVariant(QStringLiteral("Comics"))
        << QStringLiteral("All Titles") << QStringLiteral("E-Books and Audiobooks");
}

void TestLibraryCategories::offeredFilters()
{
    QFETCH(bool, globalSearch);
    QFETCH(QVariant, savedFilter);
    QFETCH(QVariant, savedBookType);
    QFETCH(QString, filter);
    QFETCH(QString, bookType);

    // The second argument enables audiobooks, so all three book-type labels are offered.
    QVERIFY(m_fixture.connectToNewLibrary(globalSearch, true));
    QSettings *settings = DigitalLibrary::instance()->settings();
    if (savedFilter.isValid())
        settings->setValue(QStringLiteral("Categories/Filter"), savedFilter);
    if (savedBookType.isValid())
        settings->setValue(QStringLiteral("Categories/BookTypeFilter"), savedBookType);

    Category root;
    QStringList offered { QStringLiteral("All Titles"), QStringLiteral("Available Now") };
    // "Suggestions for Library" is offered only with global search.
    if (globalSearch)
        offered << QStringLiteral("Suggestions for Library");
    QCOMPARE(root.availableFilters(), offered);
    QCOMPARE(root.availableBookTypeFilters(),
        QStringList({ QStringLiteral("E-Books and Audiobooks"), QStringLiteral("Only E-Books"),
            QStringLiteral("Only Audiobooks") }));
    QCOMPARE(root.filter(), filter);
    QCOMPARE(root.bookTypeFilter(), bookType);
    // Building the lists writes nothing.
    QCOMPARE(settings->value(QStringLiteral("Categories/Filter")), savedFilter);

    // A sub-category offers no labels of its own.
    Category sub(WSTContentCategory(categoryMap(QStringLiteral("c"), QStringLiteral("C"))),
        root.account(), &root);
    QVERIFY(sub.availableFilters().isEmpty());
    QVERIFY(!sub.isRootCategory());
    QVERIFY(root.isRootCategory());
    // Only sub-categories own a book list; the root's books() is null.
    QVERIFY(root.books() == nullptr);
    QVERIFY(sub.books() != nullptr);
}

void TestLibraryCategories::translatedLabelsKeepKeys()
{
    QVERIFY(m_fixture.connectToNewLibrary(false, true));
    QSettings *settings = DigitalLibrary::instance()->settings();
    // Translates the labels of the "Category" context, so the shown labels differ from the stored
    // keys.
    cataloguetest::LabelTranslator translator("Category");
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A file of a version that stored the label as shown.
    settings->setValue(QStringLiteral("Categories/Filter"), QStringLiteral("Jetzt ausleihbar"));
    serveTree();
    {
        Category root;
        QCOMPARE(root.availableFilters(),
            QStringList({ QStringLiteral("Alle Titel"), QStringLiteral("Jetzt ausleihbar") }));
        QCOMPARE(root.filter(), QStringLiteral("Jetzt ausleihbar"));
        // filterKey() gives the untranslated key behind the shown label, and the search sources
        // follow that key.
        QCOMPARE(root.filterKey(), QStringLiteral("Available Now"));
        QCOMPARE(root.searchSources().first(), CanLoan);

        // Turns on writing of later filter changes to settings.
        QVERIFY(root.saveAdvancedFilter());
        root.setFilter(QStringLiteral("Alle Titel"));
        QCOMPARE(root.filterKey(), QStringLiteral("All Titles"));
        // What is stored does not depend on the language.
        QCOMPARE(settings->value(QStringLiteral("Categories/Filter")).toString(),
            QStringLiteral("All Titles"));
    }
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    Category root;
    // The stored key "All Titles" is shown untranslated once the translator is gone.
    QCOMPARE(root.filter(), QStringLiteral("All Titles"));
}

void TestLibraryCategories::filterChanges()
{
    QVERIFY(m_fixture.connectToNewLibrary(false, true));
    serveTree();
    QSettings *settings = DigitalLibrary::instance()->settings();
    Category root;
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    QSignalSpy filterChanged(&root, &Category::filterChanged);
    QSignalSpy reset(&root, &QAbstractItemModel::modelReset);
    // Drops the requests of the first load so the waits below count only reloads caused by filter
    // changes.
    m_fixture.server.clearRequests();

    // Unchanged, or not offered: no save, no reload, no signal.
    root.setFilter(QStringLiteral("All Titles"));
    // Without global search "Suggestions for Library" is not offered, so it is ignored like an
    // unchanged value.
    root.setFilter(QStringLiteral("Suggestions for Library"));
    QCOMPARE(filterChanged.size(), 0);
    QCOMPARE(reset.size(), 0);

    // Before saveAdvancedFilter() a change stays in memory.
    root.setFilter(QStringLiteral("Available Now"));
    QCOMPARE(filterChanged.size(), 1);
    QVERIFY(!settings->contains(QStringLiteral("Categories/Filter")));
    // A real change reloads the tree, which shows up as a new roots request even though nothing
    // was saved.
    QVERIFY(m_fixture.waitForRequests(RootsMethod, 1));

    QVERIFY(root.saveAdvancedFilter());
    root.setFilter(QStringLiteral("All Titles"));
    QCOMPARE(filterChanged.size(), 2);
    QCOMPARE(settings->value(QStringLiteral("Categories/Filter")).toString(),
        QStringLiteral("All Titles"));
    // The second change gives the second roots request after the clear.
    QVERIFY(m_fixture.waitForRequests(RootsMethod, 2));
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    QCOMPARE(root.subCategoryCount(), 4);

    // After changeAdvancedFilter() each read rebuilds the list from the file.
    settings->setValue(QStringLiteral("Categories/Filter"), QStringLiteral("Available Now"));
    QVERIFY(root.changeAdvancedFilter());
    // Two labels, since global search is off.
    QCOMPARE(root.availableFilters().size(), 2);
    QCOMPARE(root.filter(), QStringLiteral("Available Now"));
    QCOMPARE(filterChanged.size(), 3);
}

void TestLibraryCategories::bookTypeAnyText()
{
    QVERIFY(m_fixture.connectToNewLibrary(false, true));
    serveTree();
    QSettings *settings = DigitalLibrary::instance()->settings();
    Category root;
    // Enables saving, so the book type below is written to settings.
    QVERIFY(root.saveAdvancedFilter());
    QSignalSpy filterChanged(&root, &Category::filterChanged);
    // Setting the current default must send nothing and emit nothing.
    root.setBookTypeFilter(QStringLiteral("E-Books and Audiobooks")); // unchanged
    QCOMPARE(filterChanged.size(), 0);
    QVERIFY(m_fixture.server.requestsFor(RootsMethod).isEmpty());

    // Any text is taken as a book type, saved, signalled and reloaded; since an unknown type adds
    // no source, only LibraryStock from the default "All Titles" remains.
    root.setBookTypeFilter(QStringLiteral("Comics"));
    QCOMPARE(filterChanged.size(), 1);
    QCOMPARE(root.bookTypeFilter(), QStringLiteral("Comics"));
    QCOMPARE(settings->value(QStringLiteral("Categories/BookTypeFilter")).toString(),
        QStringLiteral("Comics"));
    QCOMPARE(root.searchSources(), QStringList { LibraryStock });
    QVERIFY(m_fixture.waitForRequests(RootsMethod, 1));
}

void TestLibraryCategories::filterWithoutReload()
{
    // Global search on, audiobooks off.
    QVERIFY(m_fixture.connectToNewLibrary(true, false));
    serveTree();
    QSettings *settings = DigitalLibrary::instance()->settings();
    Category root;
    // A library without audiobooks empties the saved book type.
    QCOMPARE(settings->value(QStringLiteral("Categories/BookTypeFilter")).toString(), QString());
    QVERIFY(root.saveAdvancedFilter());
    QSignalSpy filterChanged(&root, &Category::filterChanged);
    // The label is offered here, so it is applied, signalled and saved, but no reload is sent.
    root.setFilterWithoutReload(QStringLiteral("Suggestions for Library"));
    QCOMPARE(filterChanged.size(), 1);
    QCOMPARE(settings->value(QStringLiteral("Categories/Filter")).toString(),
        QStringLiteral("Suggestions for Library"));
    // An unoffered label is dropped without a signal.
    root.setFilterWithoutReload(QStringLiteral("Nonsense"));
    QCOMPARE(filterChanged.size(), 1);
    // Waiting for a quiet network makes the absence of roots requests meaningful.
    QVERIFY(waitForSettledNetwork());
    QVERIFY(m_fixture.server.requestsFor(RootsMethod).isEmpty());
}

void TestLibraryCategories::subCategoriesSortedByName()
{
    serveTree();
    Category root;
    // The tester checks the model's consistency after every change and fails the test through
    // QtTest on any breach.
    QAbstractItemModelTester tester(&root, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy loaded(&root, &Category::isSubCategoriesLoadedChanged);
    QSignalSpy subLoaded(&root, &Category::subCategoriesLoaded);
    QSignalSpy names(&root, &Category::subCategoryNamesChanged);
    root.load();
    // A second load() while the first is under way must not send a second request.
    root.load();
    QVERIFY(subLoaded.wait(EventWaitMs));
    QCOMPARE(m_fixture.server.requestsFor(RootsMethod).size(), 1);
    const QVariantList params = m_fixture.lastParams(RootsMethod);
    // Parameter 0 is the library's token and parameter 1 must be 1.
    QCOMPARE(params.value(0).toString(), DigitalLibrary::instance()->token());
    QCOMPARE(params.value(1).toInt(), 1);

    const QStringList expected { QStringLiteral("Art"), QStringLiteral("Bee"),
        QStringLiteral("Zoo"), QStringLiteral("art") };
    QCOMPARE(root.subCategoryNames(), expected);
    QCOMPARE(root.unfilteredSubCategoryNames(), expected);
    // One loaded-change signal and one names-change signal for the whole load.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(names.size(), 1);
    QCOMPARE(root.rowCount(), 4);
    QCOMPARE(root.data(root.index(2, 0)).toString(), QStringLiteral("Zoo"));
    QCOMPARE(
        root.data(root.index(0, 0), Category::CategoryIDRole).toString(), QStringLiteral("c-art"));
    QCOMPARE(root.data(root.index(0, 0), Category::CategorySizeRole).toInt(), 2);
    // Row 4 is past the four rows, so the read gives an invalid value.
    QVERIFY(!root.data(root.index(4, 0)).isValid());
    // Role 40 is not served, while 39 is exposed under the name "hasSubCategories".
    QVERIFY(!root.data(root.index(0, 0), 40).isValid());
    QCOMPARE(root.roleNames().value(39), QByteArray("hasSubCategories"));

    // Indexes outside 0 to count - 1 give null rather than a category.
    QVERIFY(root.subCategoryAt(-1) == nullptr);
    QVERIFY(root.subCategoryAt(root.subCategoryCount()) == nullptr);
    auto *art = qobject_cast<Category *>(root.subCategoryAt(0));
    QCOMPARE(art->id(), QStringLiteral("c-art"));
    QCOMPARE(art->property("title").toString(), QStringLiteral("Art"));
    // The lookup by name is exact: "zoo" finds nothing and gives an empty record.
    QCOMPARE(root.subCategoryRecord(QStringLiteral("Zoo")).ID(), QStringLiteral("c-zoo"));
    QVERIFY(root.subCategoryRecord(QStringLiteral("zoo")).isEmpty());
}

void TestLibraryCategories::failedSubCategoriesChangeNothing()
{
    // The roots call fails with code 500.
    m_fixture.server.setError(RootsMethod, 500, QStringLiteral("broken"));
    Category root;
    root.load();
    QVERIFY(m_fixture.waitForRequests(RootsMethod, 1));
    QVERIFY(waitForSettledNetwork());
    // A failed load leaves the tree empty and unloaded.
    QVERIFY(!root.isSubCategoriesLoaded());
    QCOMPARE(root.rowCount(), 0);
    // Started for good until a reload.
    root.load();
    QVERIFY(waitForSettledNetwork());
    // Still one request: after a failure load() does not try again.
    QCOMPARE(m_fixture.server.requestsFor(RootsMethod).size(), 1);
    serveTree();
    // reload() is what clears the failed start and asks again.
    root.reload();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
}

void TestLibraryCategories::keyDocuments()
{
    serveTree();
    Category root;
    QSignalSpy changed(&root, &QAbstractItemModel::dataChanged);
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // Each sub-category's key document comes as a change of its whole row; the rows also change
    // when a sub-category learns whether it has sub-categories of its own, which may come first.
    const auto keyDocumentAnswers = [&] {
        int answers = 0;
        // Counts dataChanged signals with an empty roles list, which is how a key-document answer
        // reports its whole row; probe answers carry a role list and are not counted.
        for (const QList<QVariant> &arguments : std::as_const(changed))
            answers += arguments.value(2).value<QList<int>>().isEmpty() ? 1 : 0;
        return answers;
    };
    // At least one key-document answer for each of the four roots.
    QVERIFY(QTest::qWaitFor([&] { return keyDocumentAnswers() >= 4; }, EventWaitMs));
    auto *zoo = qobject_cast<Category *>(root.subCategoryAt(2));
    // Zoo sits in row 2, and its key document is the first document served, "d-0".
    QCOMPARE(zoo->keyDocumentID(), QStringLiteral("d-0"));
    QCOMPARE(
        root.data(root.index(2, 0), Category::KeyDocumentIDRole).toString(), QStringLiteral("d-0"));
    QCOMPARE(root.data(root.index(2, 0), Category::KeyDocumentTitleRole).toString(),
        QStringLiteral("d-0"));
    QCOMPARE(root.data(root.index(2, 0), Category::KeyDocumentAuthorRole).toString(),
        QStringLiteral("Author of d-0"));
    // One row per answer.
    for (const QList<QVariant> &arguments : std::as_const(changed))
        QCOMPARE(arguments.at(0).toModelIndex().row(), arguments.at(1).toModelIndex().row());

    // Keeps the last documents request made for "c-zoo".
    QVariantList params;
    for (const StandinRequest &request : m_fixture.server.requestsFor(DocumentsMethod)) {
        if (request.params.value(1).toString() == QLatin1String("c-zoo"))
            params = request.params;
    }
    // The key-document request has nine parameters: true at 2, null at 3 and 5 (no sort key),
    // false at 6, offset 0 and a count of 1, so only one document is asked for.
    QCOMPARE(params.size(), 9);
    QCOMPARE(params.value(2).toBool(), true);
    QVERIFY(params.value(3).isNull());
    QVERIFY(params.value(5).isNull());
    QCOMPARE(params.value(6).toBool(), false);
    QCOMPARE(params.value(7).toInt(), 0);
    QCOMPARE(params.value(8).toInt(), 1);
}

void TestLibraryCategories::hasSubCategoriesNeverWaits()
{
    serveTree();
    StandinFault slow;
    // Each children answer is held back 200 ms, so reads can happen before the answers.
    slow.delayMs = 200;
    m_fixture.server.setFault(ChildrenMethod, slow);
    Category root;
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // The root itself answers "no" at once and counts as known.
    QVERIFY(!root.hasSubCategories());
    QVERIFY(root.hasSubCategoriesKnown());

    // Every new row asks the service at once, before anything reads it: a view that acts on
    // the answer when the row is clicked must not be the one to ask.
    QVERIFY(m_fixture.waitForRequests(ChildrenMethod, 4));
    QSignalSpy changed(&root, &QAbstractItemModel::dataChanged);
    const QModelIndex art = root.index(0, 0);
    auto *artCategory = qobject_cast<Category *>(root.subCategoryAt(0));
    QSignalSpy artChanged(artCategory, &Category::hasSubCategoriesChanged);
    // Until the answer the reads give "no" at once, and say that it is not the answer yet; no
    // event is processed inside a model read.
    if (!artCategory->hasSubCategoriesKnown()) {
        const int before = int(changed.size());
        QCOMPARE(root.data(art, Category::HasSubCategoriesRole).toBool(), false);
        QVERIFY(!artCategory->property("hasSubCategoriesKnown").toBool());
        // The read caused no row change, so no event ran during it.
        QCOMPARE(changed.size(), before);
    }

    // Each answer is told on the category and on its row, whatever it is.
    const auto probeRowsTold = [&] {
        QSet<int> rows;
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            // Counts rows whose dataChanged carried only HasSubCategoriesRole.
            if (signal.at(2).value<QList<int>>() == QList<int> { Category::HasSubCategoriesRole })
                rows.insert(signal.at(0).toModelIndex().row());
        }
        return rows;
    };
    // Polls until all four rows have been told, "yes" or "no".
    QTRY_COMPARE(probeRowsTold(), QSet<int>({ 0, 1, 2, 3 }));
    QCOMPARE(artChanged.size(), 1);
    const qsizetype probes = m_fixture.server.requestsFor(ChildrenMethod).size();
    for (int row = 0; row < root.rowCount(); ++row) {
        auto *sub = qobject_cast<Category *>(root.subCategoryAt(row));
        QVERIFY(sub->hasSubCategoriesKnown());
        // Only row 0, Art, has children.
        QCOMPARE(root.data(root.index(row, 0), Category::HasSubCategoriesRole).toBool(), row == 0);
    }
    QVERIFY(artCategory->property("hasSubCategories").toBool());
    // Kept: reads ask no more.
    QTest::qWait(50);
    QCOMPARE(m_fixture.server.requestsFor(ChildrenMethod).size(), probes);

    // Loading the children answers too, without a probe.
    auto *zoo = qobject_cast<Category *>(root.subCategoryAt(2));
    // Loading Zoo's children sends one children request and answers hasSubCategories from the
    // empty result.
    zoo->load();
    QVERIFY(QTest::qWaitFor([&] { return zoo->isSubCategoriesLoaded(); }, EventWaitMs));
    QVERIFY(!zoo->hasSubCategories());
    QCOMPARE(m_fixture.server.requestsFor(ChildrenMethod).size(), probes + 1);

    // A failed probe is an answer as well: "no".
    m_fixture.server.setError(ChildrenMethod, 500, QStringLiteral("down"));
    // Every probe of the rebuilt rows now fails with code 500.
    root.reload();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // Row 0 is a new Art object after the reload, so it is fetched again.
    auto *again = qobject_cast<Category *>(root.subCategoryAt(0));
    QVERIFY(QTest::qWaitFor([&] { return again->hasSubCategoriesKnown(); }, EventWaitMs));
    QVERIFY(!again->hasSubCategories());
}

void TestLibraryCategories::hasSubCategoriesFollowsLoadedChildren()
{
    // The probe said yes; the children loaded later are none: the answer turns false and the
    // row is told.
    serveTree();
    Category root;
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    auto *art = qobject_cast<Category *>(root.subCategoryAt(0));
    QCOMPARE(art->name(), QStringLiteral("Art"));
    // The call starts the probe; its result is only read once the wait below succeeds.
    art->hasSubCategories();
    QVERIFY(QTest::qWaitFor([&] { return art->hasSubCategories(); }, EventWaitMs));

    // From now on every children request, Art's included, returns an empty list.
    m_fixture.server.setResult(ChildrenMethod, QVariantList());
    QSignalSpy changed(art, &Category::hasSubCategoriesChanged);
    QSignalSpy rows(&root, &QAbstractItemModel::dataChanged);
    art->load();
    QVERIFY(QTest::qWaitFor([&] { return art->isSubCategoriesLoaded(); }, EventWaitMs));
    QVERIFY(!art->hasSubCategories());
    // The turn from true to false is signalled once on the category.
    QCOMPARE(changed.size(), 1);
    // The change must also reach the root as a dataChanged on row 0 with HasSubCategoriesRole.
    QTRY_VERIFY(std::any_of(rows.cbegin(), rows.cend(), [&](const QList<QVariant> &signal) {
        return signal.at(0).toModelIndex() == root.index(0, 0)
            && signal.at(2).value<QList<int>>() == QList<int> { Category::HasSubCategoriesRole };
    }));
    QCOMPARE(root.data(root.index(0, 0), Category::HasSubCategoriesRole).toBool(), false);
}

void TestLibraryCategories::unfilteredNames()
{
    serveTree();
    Category root;
    QAbstractItemModelTester tester(&root, QAbstractItemModelTester::FailureReportingMode::QtTest);
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    QSignalSpy reset(&root, &QAbstractItemModel::modelReset);
    QSignalSpy unfiltered(&root, &Category::unfilteredSubCategoryNamesChanged);
    // At first all names are unfiltered, so row 1, Bee, is not marked.
    QVERIFY(!root.data(root.index(1, 0), Category::IsCategoryFilteredRole).toBool());
    // Setting the same list emits nothing.
    root.setUnfilteredSubCategoryNames(root.unfilteredSubCategoryNames());
    QCOMPARE(unfiltered.size(), 0);
    // Set through the property system; the list leaves out Bee, which gives one names signal and
    // one model reset.
    root.setProperty("unfilteredSubCategoryNames",
        QStringList { QStringLiteral("Art"), QStringLiteral("Zoo"), QStringLiteral("art") });
    QCOMPARE(unfiltered.size(), 1);
    QCOMPARE(reset.size(), 1);
    // A row whose name is missing from the list reports true for IsCategoryFilteredRole; Art,
    // still listed, reports false.
    QVERIFY(root.data(root.index(1, 0), Category::IsCategoryFilteredRole).toBool());
    QVERIFY(!root.data(root.index(0, 0), Category::IsCategoryFilteredRole).toBool());
}

void TestLibraryCategories::booksFilteredBySubCategories()
{
    serveTree();
    Category root;
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    auto *art = qobject_cast<Category *>(root.subCategoryAt(0));
    auto *books = qobject_cast<CategoryBooks *>(art->books());
    QVERIFY(books);
    QCOMPARE(books->category(), art);
    // Filtering is on for a category's book list from the start.
    QVERIFY(books->filteringEnabled());
    QSignalSpy options(books, &BookListModel::filterOptionsChanged);
    art->load();
    // The filter options arrive once Art's children are loaded.
    QVERIFY(options.wait(EventWaitMs));
    // The options are the children's names in sorted order, and the default filter selects all of
    // them.
    QCOMPARE(books->filterOptions(),
        QStringList({ QStringLiteral("Clay"), QStringLiteral("Painting") }));
    QCOMPARE(books->filter(), books->filterOptions());

    const WSTDocument d2(documentMap(QStringLiteral("d-2")));
    const WSTDocument d3(documentMap(QStringLiteral("d-3")));
    const WSTDocument d4(documentMap(QStringLiteral("d-4")));
    // A document counts as filtered when a selected child lists its ID: d-2 under Painting, d-3
    // under Clay; d-4 is in neither, and an empty document never counts.
    QVERIFY(books->isBookFiltered(d2));
    QVERIFY(books->isBookFiltered(d3));
    QVERIFY(!books->isBookFiltered(d4));
    QVERIFY(!books->isBookFiltered(WSTDocument()));

    // Names with no matching child, such as "Sculpture", are ignored, so only Clay's d-3 remains.
    books->setFilter({ QStringLiteral("Clay"), QStringLiteral("Sculpture") });
    QVERIFY(!books->isBookFiltered(d2));
    QVERIFY(books->isBookFiltered(d3));
    // An empty filter selects no child, so no document counts.
    books->setFilter({});
    QVERIFY(!books->isBookFiltered(d3));
}

void TestLibraryCategories::bookPages_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("more");

    // Pages hold 25 rows and ask for 26, so a 26th document means more exist; with total 25 only
    // 25 come back and there is no more, and with total 0 the page is empty.
    QTest::newRow("26 entries") << 60 << 25 << true;
    QTest::newRow("25 entries") << 25 << 25 << false;
    QTest::newRow("no entries") << 0 << 0 << false;
}

void TestLibraryCategories::bookPages()
{
    QFETCH(int, total);
    QFETCH(int, rows);
    QFETCH(bool, more);

    serveBooks(total);
    Category root;
    // Creating the sub-category already sends its key-document request, which is cleared before
    // the page is counted.
    Category sub(WSTContentCategory(categoryMap(QStringLiteral("c-x"), QStringLiteral("X"))),
        root.account(), &root);
    auto *books = qobject_cast<CategoryBooks *>(sub.books());
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 1)); // the key document
    m_fixture.server.clearRequests();

    books->load();
    // A second load() while loading sends nothing more.
    books->load();
    // State 1 while the page is on the way, 2 once it has arrived.
    QCOMPARE(books->state(), 1);
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    QCOMPARE(books->rowCount(), rows);
    QCOMPARE(books->hasLoadMore(), more);
    QCOMPARE(m_fixture.server.requestsFor(DocumentsMethod).size(), 1);
    QVariantList params = m_fixture.lastParams(DocumentsMethod);
    QCOMPARE(params.value(1).toString(), QStringLiteral("c-x"));
    QCOMPARE(params.value(7).toInt(), 0);
    // The first page asks from offset 0 for 26 documents.
    QCOMPARE(params.value(8).toInt(), 26);

    books->loadMore();
    // Without more, loadMore() must not send anything.
    if (!more) {
        QVERIFY(waitForSettledNetwork());
        QCOMPARE(m_fixture.server.requestsFor(DocumentsMethod).size(), 1);
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return books->rowCount() == 50; }, EventWaitMs));
    params = m_fixture.lastParams(DocumentsMethod);
    // The next page starts at 25, after the 25 kept rows, and again asks for 26.
    QCOMPARE(params.value(7).toInt(), 25);
    QCOMPARE(params.value(8).toInt(), 26);

    // A failed page keeps the rows and lets loadMore() ask for it again.
    m_fixture.server.setError(DocumentsMethod, 500, QStringLiteral("broken"));
    books->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    QCOMPARE(books->rowCount(), 50);
    QVERIFY(books->hasLoadMore());
    serveBooks(total);
    books->loadMore();
    QVERIFY(QTest::qWaitFor([&] { return books->rowCount() == 60; }, EventWaitMs));
    // The third page starts at 50, and total 60 returns 10 documents, so 60 rows and no more.
    QCOMPARE(m_fixture.lastParams(DocumentsMethod).value(7).toInt(), 50);
    QVERIFY(!books->hasLoadMore());
}

void TestLibraryCategories::booksSortKeys_data()
{
    // Adds option, key and descending columns, which booksSortKeys fetches.
    addSortKeyRows();
}

void TestLibraryCategories::booksSortKeys()
{
    QFETCH(int, option);
    QFETCH(QString, key);
    QFETCH(bool, descending);

    serveBooks(30);
    Category root;
    Category sub(WSTContentCategory(categoryMap(QStringLiteral("c-x"), QStringLiteral("X"))),
        root.account(), &root);
    auto *books = qobject_cast<CategoryBooks *>(sub.books());
    // Four sort options are offered.
    QCOMPARE(books->sortOptions().size(), 4);
    books->load();
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    m_fixture.server.clearRequests();
    books->setSortOption(option);
    // Option 0 is the current sort, so choosing it sends nothing.
    if (option == 0) {
        // The current option: nothing changes.
        QVERIFY(waitForSettledNetwork());
        QVERIFY(m_fixture.server.requestsFor(DocumentsMethod).isEmpty());
        return;
    }
    // Any other option reloads from offset 0 with its key at parameter 5 and its direction at 6,
    // then shows the first 25 rows.
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 1));
    const QVariantList params = m_fixture.lastParams(DocumentsMethod);
    QCOMPARE(params.value(5).toString(), key);
    QCOMPARE(params.value(6).toBool(), descending);
    QCOMPARE(params.value(7).toInt(), 0);
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    QCOMPARE(books->rowCount(), 25);
}

void TestLibraryCategories::booksSortChangeWhileLoading()
{
    serveBooks(60);
    StandinFault slow;
    // Each documents answer is held back 300 ms, so the sort change lands while the first page is
    // on the way.
    slow.delayMs = 300;
    m_fixture.server.setFault(DocumentsMethod, slow);
    Category root;
    Category sub(WSTContentCategory(categoryMap(QStringLiteral("c-x"), QStringLiteral("X"))),
        root.account(), &root);
    auto *books = qobject_cast<CategoryBooks *>(sub.books());
    QSignalSpy reset(books, &QAbstractItemModel::modelReset);
    books->load();
    // Two requests: the sub-category's key document and the first page.
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 2));
    books->setSortOption(2);
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    QVERIFY(waitForSettledNetwork());
    // Only the sorted answer is shown: 25 rows, each ID from the "rating" key, so the unsorted
    // answer that arrives late is not applied.
    QCOMPARE(books->rowCount(), 25);
    for (const WSTDocument &document : books->documents())
        QVERIFY2(document.documentID().startsWith(QLatin1String("rating-d-")),
            qPrintable(document.documentID()));
    QVERIFY(books->hasLoadMore());
}

void TestLibraryCategories::booksSortChangeFromPageSignal()
{
    serveBooks(60);
    Category root;
    Category sub(WSTContentCategory(categoryMap(QStringLiteral("c-x"), QStringLiteral("X"))),
        root.account(), &root);
    auto *books = qobject_cast<CategoryBooks *>(sub.books());
    bool switched = false;
    // Switches the sort from inside the reset that shows the first page, once, and only when that
    // page has rows.
    connect(books, &QAbstractItemModel::modelReset, books, [&] {
        if (switched || books->rowCount() == 0)
            return;
        switched = true;
        books->setSortOption(2);
    });
    books->load();
    QVERIFY(QTest::qWaitFor([&] { return switched; }, EventWaitMs));
    // Right after the switch a new page is loading and no load-more is offered until it arrives.
    QCOMPARE(books->state(), 1);
    QVERIFY(!books->hasLoadMore());
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    QCOMPARE(books->rowCount(), 25);
    // The rows shown come from the sorted request.
    QVERIFY(books->documents().first().documentID().startsWith(QLatin1String("rating-d-")));
    QVERIFY(books->hasLoadMore());
}

void TestLibraryCategories::reloadRebuildsTree()
{
    serveTree();
    Category root;
    QAbstractItemModelTester tester(&root, QAbstractItemModelTester::FailureReportingMode::QtTest);
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // QPointer turns null once its object is deleted, which shows whether reload() removed the old
    // sub-category and its books.
    QPointer<QObject> art = root.subCategoryAt(0);
    QPointer<QObject> books = qobject_cast<Category *>(art.data())->books();
    QSignalSpy loaded(&root, &Category::isSubCategoriesLoadedChanged);
    root.reload();
    // reload() empties the rows at once, before the new answer.
    QCOMPARE(root.rowCount(), 0);
    // The old objects may be deleted later, so their deletion is waited for.
    QVERIFY(QTest::qWaitFor([&] { return art.isNull() && books.isNull(); }, EventWaitMs));
    QVERIFY(!root.isSubCategoriesLoaded());
    // Exactly one loaded change, the turn to false, before the new roots arrive.
    QCOMPARE(loaded.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    QCOMPARE(root.subCategoryCount(), 4);
    // The reload sent the second roots request.
    QCOMPARE(m_fixture.server.requestsFor(RootsMethod).size(), 2);
}

void TestLibraryCategories::deleteWhileLoading()
{
    // The tree goes while key documents, probes and pages are on the network.
    serveTree();
    StandinFault stall;
    // Stalled answers stay open until releaseStalled().
    stall.kind = StandinFault::Stall;
    // Stalled answers hold connections; the client opens only a few per host.
    m_fixture.server.setFault(ChildrenMethod, stall);
    auto *root = new Category;
    root->load();
    QVERIFY(QTest::qWaitFor([&] { return root->isSubCategoriesLoaded(); }, EventWaitMs));
    // The four probes of the rows.
    QVERIFY(m_fixture.waitForRequests(ChildrenMethod, 4));
    auto *art = qobject_cast<Category *>(root->subCategoryAt(0));
    m_fixture.server.setFault(DocumentsMethod, stall);
    qobject_cast<CategoryBooks *>(art->books())->load();
    // Five documents requests: the four roots' key documents and Art's first page.
    QVERIFY(m_fixture.waitForRequests(DocumentsMethod, 5));
    // The tree is deleted while the stalled children and documents requests are still open.
    delete root;
    // The held replies are then let through for objects that no longer exist, and the test expects
    // the network to settle.
    m_fixture.server.releaseStalled();
    QVERIFY(waitForSettledNetwork());
}

void TestLibraryCategories::demoTree()
{
    // The demo library's category tree, two levels down, with the books of a branch.
    QVERIFY(CatalogueFixture::connectTo(QStringLiteral("1001")));
    Category root;
    root.load();
    QVERIFY(QTest::qWaitFor([&] { return root.isSubCategoriesLoaded(); }, EventWaitMs));
    // The demo library's roots, sorted by name.
    QCOMPARE(root.subCategoryNames(),
        QStringList({ QStringLiteral("Children"), QStringLiteral("Fiction"),
            QStringLiteral("Non-Fiction") }));
    auto *fiction = qobject_cast<Category *>(root.subCategoryAt(1));
    // The key document of Fiction arrives on its own, with no call that asks for it.
    QVERIFY(QTest::qWaitFor([&] { return !fiction->keyDocumentID().isEmpty(); }, EventWaitMs));
    fiction->load();
    QVERIFY(QTest::qWaitFor([&] { return fiction->isSubCategoriesLoaded(); }, EventWaitMs));
    QCOMPARE(fiction->subCategoryNames(),
        QStringList({ QStringLiteral("Mystery"), QStringLiteral("Romance"),
            QStringLiteral("Science Fiction") }));
    auto *scienceFiction = qobject_cast<Category *>(fiction->subCategoryAt(2));
    auto *mystery = qobject_cast<Category *>(fiction->subCategoryAt(0));
    // The calls start the probes; their results are read after the waits below.
    scienceFiction->hasSubCategories();
    mystery->hasSubCategories();
    QVERIFY(QTest::qWaitFor([&] { return scienceFiction->hasSubCategories(); }, EventWaitMs));
    QVERIFY(waitForSettledNetwork());
    // Mystery's answer is read only once the network is quiet, so "no" is final.
    QVERIFY(!mystery->hasSubCategories());

    auto *books = qobject_cast<CategoryBooks *>(fiction->books());
    books->load();
    int pages = 1;
    QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
    // Pages are fetched until none remain, capped at 20 pages.
    while (books->hasLoadMore() && pages < 20) {
        books->loadMore();
        QVERIFY(QTest::qWaitFor([&] { return books->state() == 2; }, EventWaitMs));
        ++pages;
    }
    QVERIFY(pages >= 2);
    // All pages together must hold as many rows as the subtree size of Fiction.
    QCOMPARE(books->rowCount(), fiction->subtreeSize());
}

// Creates the application and runs every test slot of the class.
QTEST_MAIN(TestLibraryCategories)
#include "tst_library_categories.moc"
