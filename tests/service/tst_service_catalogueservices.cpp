/*
 * Tests the catalogue wrappers for documents, channels, categories, search and votes against the
 * bench server and its demo data. Five data-driven groups fill request rows with addRequestColumns
 * and addRequestRow, and runRequestRow plays each row on the shared bench. Each row gives the call
 * to make, the JSON request text expected on the wire, and the value the call should return. The
 * other tests make real calls and then compare the converted values with the demo data. They wait
 * on the wrapper's done signal through QSignalSpy, or use the blocking variants. The bench must be
 * started once in initTestCase and is reset before every test, so tests that override a server
 * method remove the override themselves.
 */
#include "documentattributes.h"
#include "wrappertestbench.h"
#include "wscatalogueservices.h"

#include <QPointer>
#include <QSignalSpy>

// The channel list's receiver, with the slot text written as that model writes it.
class ChannelReceiver : public QObject
{
    Q_OBJECT
public:
    // Counts slot invocations, so the test can prove the answer was delivered exactly once.
    int calls = 0;
    // Holds the list from the last delivery; the channels test checks its size and its rating
    // order.
    QList<WSTDocument> documents;

public slots:
    // Qt normalises signatures, so this slot matches the text passed to the wrapper constructor,
    // which has no const or reference.
    void onGetContentPresentationDocumentsDone(bool, const QList<WSTDocument> &list)
    {
        ++calls;
        documents = list;
    }
};

class TestServiceCatalogueServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void documentRequests_data();
    // Each request test body only replays the current data row against the shared bench; all
    // variation lives in the matching _data function.
    void documentRequests() { runRequestRow(m_bench); }
    void channelRequests_data();
    void channelRequests() { runRequestRow(m_bench); }
    void categoryRequests_data();
    void categoryRequests() { runRequestRow(m_bench); }
    void searchRequests_data();
    void searchRequests() { runRequestRow(m_bench); }
    void voteRequests_data();
    void voteRequests() { runRequestRow(m_bench); }

    void documentConversion();
    void documentFailure();
    void channels();
    void categories();
    void categoryNotAList();
    void searchPages();
    void searchNotAMap();
    void voteAndUserProperties();

private:
    // Shared by every test function; started once in initTestCase and reset in init before each
    // function and each data row.
    WrapperTestBench m_bench;
};

void TestServiceCatalogueServices::initTestCase()
{
    // When this fails, QtTest skips every later test, since none of them can reach a server.
    QVERIFY(m_bench.start());
}

void TestServiceCatalogueServices::init()
{
    // Gives each test, and each data row, the bench's reset state, so earlier calls and overrides
    // do not leak into later checks.
    m_bench.reset();
}

void TestServiceCatalogueServices::documentRequests_data()
{
    // In each row, the lambda builds a wrapper parented to the given object and returns the call's
    // result as a QVariant. Refused rows carry an empty request text. In the expected text, the
    // bench token is written as TOKEN.
    addRequestColumns();
    using W = WSDocMgmt;
    addRequestRow(
        "document",
        [this](QObject *o) { return QVariant((new W(o))->getDocument(m_bench.token, "doc-0002")); },
        R"({"method":"WSDocMgmt.getDocument","params":["TOKEN","doc-0002"]})", true);
    // An empty document id makes the call return false, and the row expects no request text.
    addRequestRow(
        "document, no id",
        [this](QObject *o) { return QVariant((new W(o))->getDocument(m_bench.token, "")); }, "",
        false);
    addRequestRow(
        "document, no token",
        [](QObject *o) { return QVariant((new W(o))->getDocument("", "doc-0002")); }, "", false);
    // The blocking variant returns the converted document, so this row checks both the request and
    // the id read back from the answer.
    addRequestRow(
        "document, blocking",
        [this](QObject *o) {
            return QVariant(
                (new W(o))->getDocumentBlocking(m_bench.token, "doc-0002").documentID());
        },
        R"({"method":"WSDocMgmt.getDocument","params":["TOKEN","doc-0002"]})", "doc-0002");
    addRequestRow(
        "document, blocking, no id",
        [this](QObject *o) {
            // A refused blocking call yields an empty document, so isEmpty() is true.
            return QVariant((new W(o))->getDocumentBlocking(m_bench.token, "").isEmpty());
        },
        "", true);
    addRequestRow(
        "documents",
        [this](QObject *o) {
            // The id list is sent as a nested JSON array inside params.
            return QVariant((new W(o))->getDocuments(m_bench.token, { "doc-0003" }));
        },
        R"({"method":"WSDocMgmt.getDocuments","params":["TOKEN",["doc-0003"]]})", true);
    // An empty id list is refused, just like an empty single id.
    addRequestRow(
        "documents, none",
        [this](QObject *o) { return QVariant((new W(o))->getDocuments(m_bench.token, {})); }, "",
        false);
    addRequestRow(
        "user properties",
        [this](QObject *o) {
            // The bool goes out as a JSON false, and the map keeps its key and text value as
            // given.
            return QVariant((new W(o))->changeDocumentUserProperties(
                m_bench.token, "doc-0002", false, QVariantMap { { "b", "m1:p:3" } }));
        },
        R"({"method":"WSDocMgmt.changeDocumentUserProperties","params":["TOKEN","doc-0002",false,{"b":"m1:p:3"}]})",
        true);
    addRequestRow(
        "user properties, no id",
        [this](QObject *o) {
            return QVariant((new W(o))->changeDocumentUserProperties(m_bench.token, "", false, {}));
        },
        "", false);
    // The null text stays in the middle; an empty category is sent all the same.
    addRequestRow(
        "category books",
        [this](QObject *o) {
            // The empty category id and the null QString both go out as null, in positions two and
            // four of params. The sort attribute is sent as the GUID text that
            // documentAttributeGuid(AttrTitle) returns.
            return QVariant((new W(o))->getDocumentsInContentCategoryBySearchSource(m_bench.token,
                "", true, QString(), { "s" }, documentAttributeGuid(AttrTitle), false, 0, 26));
        },
        R"({"method":"WSDocMgmt.getDocumentsInContentCategoryBySearchSource","params":["TOKEN",null,true,null,["s"],"65534960-94f7-4cb8-b473-d2ce34740f44",false,0,26]})",
        true);
    // The token is checked even when a category is given; without it nothing is sent.
    addRequestRow(
        "category books, no token",
        [](QObject *o) {
            return QVariant((new W(o))->getDocumentsInContentCategoryBySearchSource(
                "", "cat-fiction", true, QString(), {}, "rating", true, 0, 26));
        },
        "", false);
}

void TestServiceCatalogueServices::channelRequests_data()
{
    addRequestColumns();
    using W = WSFeaturedContentMgmt;
    addRequestRow(
        "channels",
        [this](QObject *o) {
            // An empty list argument is written as [] rather than null.
            return QVariant(
                (new W(o))->getActiveContentPresentations(m_bench.token, "libraryID:1001", {}));
        },
        R"({"method":"WSFeaturedContentMgmt.getActiveContentPresentations","params":["TOKEN","libraryID:1001",[]]})",
        true);
    // An empty library id is refused before any request is made.
    addRequestRow(
        "channels, no library",
        [this](QObject *o) {
            return QVariant((new W(o))->getActiveContentPresentations(m_bench.token, "", {}));
        },
        "", false);
    addRequestRow(
        "channel books",
        [this](QObject *o) {
            // Params keep the call's argument order: affiliate, presentation, sources, start,
            // count, sort key and flag.
            return QVariant((new W(o))->getContentPresentationDocuments(m_bench.token,
                "affiliate-nimbo", "presentation-2", { "s" }, 0, 26, "rating", true));
        },
        R"({"method":"WSFeaturedContentMgmt.getContentPresentationDocuments","params":["TOKEN","affiliate-nimbo","presentation-2",["s"],0,26,"rating",true]})",
        true);
    // A missing presentation id is refused.
    addRequestRow(
        "channel books, no presentation",
        [this](QObject *o) {
            return QVariant((new W(o))->getContentPresentationDocuments(
                m_bench.token, "affiliate-nimbo", "", {}, 0, 26, "rating", true));
        },
        "", false);
    // A missing affiliate id is refused as well.
    addRequestRow(
        "channel books, no affiliate",
        [this](QObject *o) {
            return QVariant((new W(o))->getContentPresentationDocuments(
                m_bench.token, "", "presentation-2", {}, 0, 26, "rating", true));
        },
        "", false);
}

void TestServiceCatalogueServices::categoryRequests_data()
{
    addRequestColumns();
    using W = WSContentCategoryMgmt;
    addRequestRow(
        "roots",
        [this](QObject *o) {
            // The integer 1 is written as a JSON number, not as text.
            return QVariant((new W(o))->getCatalogContentCategoryRootsBySearchSource(
                m_bench.token, 1, { "s" }));
        },
        R"({"method":"WSContentCategoryMgmt.getCatalogContentCategoryRootsBySearchSource","params":["TOKEN",1,["s"]]})",
        true);
    addRequestRow(
        "roots, no token",
        [](QObject *o) {
            return QVariant((new W(o))->getCatalogContentCategoryRootsBySearchSource("", 1, {}));
        },
        "", false);
    addRequestRow(
        "children",
        [this](QObject *o) {
            // The trailing -1 is passed through unchanged as a number.
            return QVariant(
                (new W(o))->getChildrenBySearchSource(m_bench.token, "cat-fiction", 1, {}, 0, -1));
        },
        R"({"method":"WSContentCategoryMgmt.getChildrenBySearchSource","params":["TOKEN","cat-fiction",1,[],0,-1]})",
        true);
    addRequestRow(
        "children, blocking",
        [this](QObject *o) {
            // Returns the child count so that the row also checks the answer: the demo data has
            // three children under cat-fiction.
            return QVariant(int(
                (new W(o))
                    ->getChildrenBySearchSourceBlocking(m_bench.token, "cat-fiction", 1, {}, 0, -1)
                    .size()));
        },
        R"({"method":"WSContentCategoryMgmt.getChildrenBySearchSource","params":["TOKEN","cat-fiction",1,[],0,-1]})",
        3);
    addRequestRow(
        "children, blocking, no token",
        [](QObject *o) {
            // Without a token the blocking call sends nothing and returns an empty list, so the
            // size is 0.
            return QVariant(
                int((new W(o))
                        ->getChildrenBySearchSourceBlocking("", "cat-fiction", 1, {}, 0, -1)
                        .size()));
        },
        "", 0);
}

void TestServiceCatalogueServices::searchRequests_data()
{
    addRequestColumns();
    using W = WSSearchDocument;
    addRequestRow(
        "search",
        [this](QObject *o) {
            // The three trailing empty arguments go out as [], [] and {}, which shows that the
            // last one is a map. The sort attribute is the GUID text for AttrYear.
            return QVariant((new W(o))->createBlockingSearch(m_bench.token, "harbor", { "s" }, 25,
                500, documentAttributeGuid(AttrYear), true, {}, {}, {}));
        },
        R"({"method":"WSSearchDocument.createBlockingSearch","params":["TOKEN","harbor",["s"],25,500,"264a88e1-62df-4291-95bd-e1c8ae3ed544",true,[],[],{}]})",
        true);
    addRequestRow(
        "search, no text",
        [this](QObject *o) {
            // Empty search text is refused even though every other argument is valid.
            return QVariant((new W(o))->createBlockingSearch(
                m_bench.token, "", {}, 25, 500, "", false, {}, {}, {}));
        },
        "", false);
    addRequestRow(
        "next page",
        [this](QObject *o) {
            // The third argument is the start offset and the fourth the page size. searchPages
            // shows this: start total-3 with size 25 returns 3 results.
            return QVariant((new W(o))->getResultsBySearchID(m_bench.token, "search-1", 25, 25));
        },
        R"({"method":"WSSearchDocument.getResultsBySearchID","params":["TOKEN","search-1",25,25]})",
        true);
    addRequestRow(
        "next page, no search",
        [this](QObject *o) {
            // An empty search id is refused.
            return QVariant((new W(o))->getResultsBySearchID(m_bench.token, "", 25, 25));
        },
        "", false);
}

void TestServiceCatalogueServices::voteRequests_data()
{
    addRequestColumns();
    using W = WSDiscussionMgmt;
    addRequestRow(
        "vote",
        [this](QObject *o) {
            return QVariant((new W(o))->postVoteForDocument(
                m_bench.token, "doc-0002", QVariantMap { { "stars", "4" } }));
        },
        R"({"method":"WSDiscussionMgmt.postVoteForDocument","params":["TOKEN","doc-0002",{"stars":"4"}]})",
        true);
    // Only the token is required; the service refuses a vote for no document.
    addRequestRow(
        "vote, no document",
        [this](QObject *o) {
            // The empty document id still goes out, as null, and the call returns false because
            // the service answers with an error.
            return QVariant((new W(o))->postVoteForDocument(
                m_bench.token, "", QVariantMap { { "stars", "4" } }));
        },
        R"({"method":"WSDiscussionMgmt.postVoteForDocument","params":["TOKEN",null,{"stars":"4"}]})",
        false);
    addRequestRow(
        "vote, no token",
        [](QObject *o) {
            // Without a token no request is made.
            return QVariant(
                (new W(o))->postVoteForDocument("", "doc-0002", QVariantMap { { "stars", "4" } }));
        },
        "", false);
}

// Requests two documents in one call and checks each converted field against the matching demo
// record.
void TestServiceCatalogueServices::documentConversion()
{
    auto *wrapper = new WSDocMgmt(this);
    QSignalSpy done(wrapper, &WSDocMgmt::getDocumentsDone);
    QVERIFY(wrapper->getDocuments(m_bench.token, { "doc-0004", "doc-0005" }));
    QTRY_COMPARE(done.size(), 1);
    // The done signal's first argument is the success flag and the second carries the converted
    // list.
    const auto documents = done.first().at(1).value<QList<WSTDocument>>();
    QCOMPARE(documents.size(), 2);
    const demo::DemoData &data = m_bench.demo->data();
    for (int i = 0; i < 2; ++i) {
        // The requested ids are the demo entries at indexes 3 and 4, and the answer keeps the
        // request order, so i maps to 3 + i.
        const demo::Document &d = data.documents.at(3 + i);
        const WSTDocument &w = documents.at(i);
        QCOMPARE(w.documentID(), d.id);
        QCOMPARE(w.title(), d.title);
        QCOMPARE(w.author(), d.author);
        QCOMPARE(w.publisher(), d.publisher);
        QCOMPARE(w.year(), d.year);
        QCOMPARE(w.description(), d.description);
        QCOMPARE(w.size(), d.size);
        QCOMPARE(w.formatName(), d.format);
        QCOMPARE(w.numberOfVotes(), d.votes);
        QCOMPARE(w.rating(), d.stars);
        // The status text is only required to be non-empty, since its exact value is not taken
        // from the demo record.
        QVERIFY(!w.bookStatus().isEmpty());
    }
    // Pins the two format names as literals, so this check does not rest only on the demo data.
    QCOMPARE(documents.at(0).formatName(), QString("MP3"));
    QCOMPARE(documents.at(1).formatName(), QString("PDF"));
}

// An unknown id is still sent, since the call returns true. The answer then reports failure with
// an empty document.
void TestServiceCatalogueServices::documentFailure()
{
    auto *wrapper = new WSDocMgmt(this);
    QSignalSpy done(wrapper, &WSDocMgmt::getDocumentDone);
    QVERIFY(wrapper->getDocument(m_bench.token, "doc-9999"));
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(!done.first().at(0).toBool());
    QVERIFY(done.first().at(1).value<WSTDocument>().isEmpty());
}

void TestServiceCatalogueServices::channels()
{
    auto *wrapper = new WSFeaturedContentMgmt(this);
    QSignalSpy done(wrapper, &WSFeaturedContentMgmt::getActiveContentPresentationsDone);
    // Uses the library token, so channels are read without a signed-in patron.
    QVERIFY(wrapper->getActiveContentPresentations(
        m_bench.demo->libraryToken("1001"), "libraryID:1001", {}));
    QTRY_COMPARE(done.size(), 1);
    const auto channels = done.first().at(1).value<QList<WSTContentPresentation>>();
    // The demo library has four channels; the one at index 1 is used for the book request below.
    QCOMPARE(channels.size(), 4);
    const WSTContentPresentation staff = channels.at(1);
    QCOMPARE(staff.displayName(), QString("Staff Picks"));
    QCOMPARE(staff.presentationID(), QString("presentation-2"));
    QCOMPARE(staff.affiliateID(), QString("affiliate-nimbo"));
    QVERIFY(staff.isActive());
    QVERIFY(staff.size() > 0);
    // Compares only the UTC date, so the machine's time zone cannot move the result.
    QCOMPARE(staff.creationTime().toUTC().date(), QDate(2013, 2, 10));

    // The channel's books reach the channel list's slot, blank and all.
    ChannelReceiver receiver;
    // The wrapper is parented to the receiver and given the slot text to call. The QPointer
    // becomes null once the wrapper has deleted itself after delivering, which QTRY_VERIFY waits
    // for.
    QPointer<WSFeaturedContentMgmt> books = new WSFeaturedContentMgmt(
        &receiver, "1onGetContentPresentationDocumentsDone(bool, QList<WSTDocument>)");
    QVERIFY(books->getContentPresentationDocuments(
        m_bench.token, staff.affiliateID(), staff.presentationID(), {}, 0, 26, "rating", true));
    QTRY_VERIFY(books.isNull());
    QCOMPARE(receiver.calls, 1);
    // At most 26 books come back. A channel of 30 gives 26, and one of 10 gives 10.
    QCOMPARE(receiver.documents.size(), qMin(26, staff.size()));
    // With sort key rating and the true flag, ratings must be non-increasing along the list.
    for (int i = 1; i < receiver.documents.size(); ++i)
        QVERIFY(receiver.documents.at(i - 1).rating() >= receiver.documents.at(i).rating());
}

void TestServiceCatalogueServices::categories()
{
    // The same search-source list is passed to all three calls, so they read the same part of the
    // catalogue.
    const QStringList sources { "com.zandrel.archive.search.sources.local.librarystock" };
    auto *roots = new WSContentCategoryMgmt(this);
    QSignalSpy rootsDone(
        roots, &WSContentCategoryMgmt::getCatalogContentCategoryRootsBySearchSourceDone);
    QVERIFY(roots->getCatalogContentCategoryRootsBySearchSource(m_bench.token, 1, sources));
    QTRY_COMPARE(rootsDone.size(), 1);
    const auto top = rootsDone.first().at(1).value<QList<WSTContentCategory>>();
    // Three roots. The first holds no documents itself (size 0) but has documents somewhere below
    // it (subtreeSize > 0).
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.first().ID(), QString("cat-fiction"));
    QCOMPARE(top.first().name(), QString("Fiction"));
    QVERIFY(top.first().subtreeSize() > 0);
    QCOMPARE(top.first().size(), 0);

    // A stack instance is enough for a blocking call, since no signal needs to outlive this scope.
    WSContentCategoryMgmt blocking;
    const QList<WSTContentCategory> scifi = blocking.getChildrenBySearchSourceBlocking(
        m_bench.token, "cat-fiction-scifi", 1, sources, 0, -1);
    QCOMPARE(scifi.size(), 2);
    QCOMPARE(scifi.first().name(), QString("Space Opera"));
    // The id list of a category has exactly size() entries.
    QCOMPARE(scifi.first().documentsIDs().size(), scifi.first().size());
    QVERIFY(scifi.first().size() > 0);

    auto *books = new WSDocMgmt(this);
    QSignalSpy booksDone(books, &WSDocMgmt::getDocumentsInContentCategoryBySearchSourceDone);
    QVERIFY(books->getDocumentsInContentCategoryBySearchSource(m_bench.token, "cat-fiction-scifi",
        true, QString(), sources, documentAttributeGuid(AttrTitle), false, 0, 26));
    QTRY_COMPARE(booksDone.size(), 1);
    const auto list = booksDone.first().at(1).value<QList<WSTDocument>>();
    // Books of cat-fiction-scifi cover both children, capped at 26. For example, 12 + 9 gives 21,
    // and 20 + 15 gives 26.
    QCOMPARE(list.size(), qMin(26, scifi.at(0).size() + scifi.at(1).size()));
    // Title sort with the false flag gives ascending order, compared without case.
    for (int i = 1; i < list.size(); ++i)
        QVERIFY(list.at(i - 1).title().toLower() <= list.at(i).title().toLower());
}

void TestServiceCatalogueServices::categoryNotAList()
{
    // Makes the server answer with a map where a list is expected.
    m_bench.server.setResult(
        "WSContentCategoryMgmt.getChildrenBySearchSource", QVariantMap { { "a", 1 } });
    auto *wrapper = new WSContentCategoryMgmt(this);
    QSignalSpy done(wrapper, &WSContentCategoryMgmt::getChildrenBySearchSourceDone);
    QVERIFY(wrapper->getChildrenBySearchSource(m_bench.token, "cat-fiction", 1, {}, 0, -1));
    QTRY_COMPARE(done.size(), 1);
    // The override is removed before the checks, because a failing QVERIFY returns from the
    // function early.
    m_bench.server.removeMethod("WSContentCategoryMgmt.getChildrenBySearchSource");
    // A well-formed answer of the wrong shape still counts as success, with an empty list.
    QVERIFY(done.first().at(0).toBool());
    QVERIFY(done.first().at(1).value<QList<WSTContentCategory>>().isEmpty());
}

void TestServiceCatalogueServices::searchPages()
{
    auto *first = new WSSearchDocument(this);
    QSignalSpy firstDone(first, &WSSearchDocument::createBlockingSearchDone);
    QVERIFY(first->createBlockingSearch(
        m_bench.token, "the", {}, 25, 500, documentAttributeGuid(AttrTitle), false, {}, {}, {}));
    QTRY_COMPARE(firstDone.size(), 1);
    const auto page = firstDone.first().at(1).value<WSTSearchDocumentResultList>();
    QVERIFY(page.hasMore());
    QCOMPARE(page.numberOfResults(), 25);
    QCOMPARE(page.results().size(), 25);
    // The total is kept to pick a start offset that leaves exactly three results.
    const int total = page.totalNumberOfResults();
    QVERIFY(total > 25);
    QVERIFY(!page.results().first().udid().isEmpty());

    auto *next = new WSSearchDocument(this);
    QSignalSpy nextDone(next, &WSSearchDocument::getResultsBySearchIDDone);
    // Starting at total - 3 with a page of 25 leaves three results. For a total of 40 the start is
    // 37, and there is no further page.
    QVERIFY(next->getResultsBySearchID(m_bench.token, page.searchID(), total - 3, 25));
    QTRY_COMPARE(nextDone.size(), 1);
    const auto last = nextDone.first().at(1).value<WSTSearchDocumentResultList>();
    QVERIFY(!last.hasMore());
    QCOMPARE(last.results().size(), 3);

    // A search that is gone fails with the service's text.
    auto *gone = new WSSearchDocument(this);
    QSignalSpy goneDone(gone, &WSSearchDocument::getResultsBySearchIDDone);
    // A search id the server does not know is still sent; the failure arrives in the done signal.
    QVERIFY(gone->getResultsBySearchID(m_bench.token, "search-999", 0, 25));
    QTRY_COMPARE(goneDone.size(), 1);
    QVERIFY(!goneDone.first().at(0).toBool());
    QVERIFY(goneDone.first().at(1).value<WSTSearchDocumentResultList>().isEmpty());
}

void TestServiceCatalogueServices::searchNotAMap()
{
    // Makes the server answer with a list where a map is expected.
    m_bench.server.setResult("WSSearchDocument.createBlockingSearch", QVariantList { 1, 2 });
    auto *wrapper = new WSSearchDocument(this);
    QSignalSpy done(wrapper, &WSSearchDocument::createBlockingSearchDone);
    QVERIFY(wrapper->createBlockingSearch(m_bench.token, "x", {}, 25, 500, "", false, {}, {}, {}));
    QTRY_COMPARE(done.size(), 1);
    m_bench.server.removeMethod("WSSearchDocument.createBlockingSearch");
    // As with categories, a wrong shape is a success with an empty result list.
    QVERIFY(done.first().at(0).toBool());
    QVERIFY(done.first().at(1).value<WSTSearchDocumentResultList>().results().isEmpty());
}

void TestServiceCatalogueServices::voteAndUserProperties()
{
    WSDiscussionMgmt votes;
    WSDocMgmt documents;
    // Blocking reads give the vote count before and after the vote without waiting on signals.
    const int before = documents.getDocumentBlocking(m_bench.token, "doc-0007").numberOfVotes();
    QVERIFY(votes.postVoteForDocument(m_bench.token, "doc-0007", QVariantMap { { "stars", "5" } }));
    const WSTDocument after = documents.getDocumentBlocking(m_bench.token, "doc-0007");
    // One vote from a signed-in patron raises the count by exactly one.
    QCOMPARE(after.numberOfVotes(), before + 1);

    // The stored property is read back through a fresh blocking fetch, not from a cached document.
    QVERIFY(documents.changeDocumentUserProperties(
        m_bench.token, "doc-0007", false, QVariantMap { { "bookmarks", "m1:p:9" } }));
    QCOMPARE(documents.getDocumentBlocking(m_bench.token, "doc-0007")
                 .userProperties()
                 .value("bookmarks"),
        QVariant("m1:p:9"));
    // Signed out, the library token reads the catalogue but may not vote.
    QVERIFY(!votes.postVoteForDocument(
        m_bench.demo->libraryToken("1001"), "doc-0007", QVariantMap { { "stars", "1" } }));
    // The last error text takes the form "Error Code <status> : <service text>".
    QCOMPARE(
        votes.lastErrorMessage(), QString("Error Code 401 : the call needs a signed-in patron"));
}

// The .moc include is needed because the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestServiceCatalogueServices)
#include "tst_service_catalogueservices.moc"
