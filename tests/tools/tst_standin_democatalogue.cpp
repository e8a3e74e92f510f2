// The demo library's catalogue: documents, categories, channels, searches and their pages, votes
// and a patron's own properties of a document.

#include "demolibrarytestsupport.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace demo;
using namespace demotest;

// Each private slot is a Qt Test function run in declaration order; m_lib, m_start and the call
// helpers such as result, error, valueOf and statusOf come from the DemoLibraryFixture base.
class TestStandinDemoCatalogue : public QObject, public DemoLibraryFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, so each test starts with a
    // freshly started library and no vote or user property set in one test is seen by the next.
    void init() { startLibrary(); }
    void cleanup() { stopLibrary(); }

    void catalogue();
    void categories();
    void channels();
    void searchPaging();
    void hugePageCount();
    void votesAndUserProperties();
};

void TestStandinDemoCatalogue::catalogue()
{
    const DemoData &data = m_lib->data();
    QVERIFY(data.documents.size() >= 200);
    QSet<QString> formats, titles;
    for (const Document &d : data.documents) {
        formats << d.format;
        titles << d.title;
    }
    // A set keeps each format once, so equality means every document is EPUB, PDF or MP3 and each
    // of the three occurs at least once.
    QCOMPARE(formats, (QSet<QString> { "EPUB", "PDF", "MP3" }));
    // The set drops repeated titles, so equal sizes mean no two documents share a title.
    QCOMPARE(titles.size(), data.documents.size());

    const QString token = m_lib->libraryToken("1001");
    // Three ids are asked for and one of them is unknown. That id is dropped without an error,
    // leaving two entries, and the first entry must be doc-0004 (the MP3 one), so the answer keeps
    // the order of the request.
    const QVariantList docs = result(QStringLiteral("WSDocMgmt.getDocuments"),
        { token,
            QVariantList { "doc-0004", "nope",
                "doc-0001" } }).toList();
    QCOMPARE(docs.size(), 2);
    const QVariantMap audio = docs.at(0).toMap();
    QCOMPARE(valueOf(audio, "format", "name").toString(), QString("MP3"));
    const QVariantMap attributes = audio.value(QStringLiteral("attributes")).toMap();
    // Each of these eleven attribute keys must be present on the audio document; QVERIFY2 reports
    // the missing key by name when one is absent.
    for (const char *key :
        { attr::Title, attr::Author, attr::Publisher, attr::Year, attr::Description, attr::Size,
            attr::Isbn, attr::Narrator, attr::Duration, attr::AgeRestricted, attr::BookStatus }) {
        QVERIFY2(attributes.contains(QLatin1String(key)), key);
    }
    QVERIFY(attributes.value(QLatin1String(attr::Size)).toLongLong() > 0);
    // The displayName shown for a document is the same value as its title attribute.
    QCOMPARE(
        audio.value(QStringLiteral("displayName")), attributes.value(QLatin1String(attr::Title)));
    // The cumulative star rating lies in the range 0 to 5 inclusive.
    const int stars = valueOf(audio, "cumulativeVotes", "stars").toInt();
    QVERIFY(stars >= 0 && stars <= 5);

    // Asking for one unknown id on its own is an error with code 404, unlike the list call above,
    // which skips unknown ids.
    QCOMPARE(error(QStringLiteral("WSDocMgmt.getDocument"), { token, "nope" })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
    // The related documents of doc-0001 are not empty and never include doc-0001 itself.
    const QVariantList related = result(
        QStringLiteral("WSDocMgmt.getDocumentsRelatedToDocument"), { token, "doc-0001", 1, -1 })
                                     .toList();
    QVERIFY(!related.isEmpty());
    for (const QVariant &r : related)
        QVERIFY(r.toMap().value(QStringLiteral("documentID")) != QVariant("doc-0001"));
}

void TestStandinDemoCatalogue::categories()
{
    const QString token = m_lib->libraryToken("1001");
    // All three search sources are asked for, so every root category is returned.
    const QStringList all { QLatin1String(source::LibraryStock), QLatin1String(source::Ebook),
        QLatin1String(source::Audiobook) };
    const QVariantList roots
        = result(QStringLiteral("WSContentCategoryMgmt."
                                "getCatalogContentCategoryRootsBySearchSource"),
            { token, 1, all })
              .toList();
    // One root is expected for each of the three sources.
    QCOMPARE(roots.size(), 3);
    int stocked = 0;
    for (const QVariant &r : roots)
        stocked += r.toMap().value(QStringLiteral("subtreeSize")).toInt();
    const Library &library = m_lib->data().libraries.first();
    // Summed over all roots, subtreeSize equals the number of copies in the first library; for
    // example, roots of 120, 60 and 20 would need exactly 200 copies.
    QCOMPARE(stocked, int(library.copies.size()));

    const QString children = QStringLiteral("WSContentCategoryMgmt.getChildrenBySearchSource");
    // The last two arguments are offset 0 and count -1, the same pair that hugePageCount uses to
    // fetch a whole list.
    const QVariantList fiction = result(children, { token, "cat-fiction", 1, all, 0, -1 }).toList();
    QCOMPARE(fiction.size(), 3);
    int sum = 0;
    for (const QVariant &f : fiction)
        sum += f.toMap().value(QStringLiteral("subtreeSize")).toInt();
    // Fiction's three children add up to the first root's subtreeSize, so fiction is the first
    // root and a parent's size is the sum of its children's sizes.
    QCOMPARE(sum, roots.first().toMap().value(QStringLiteral("subtreeSize")).toInt());
    // Three levels: Science Fiction has sub-categories whose documents it lists by id.
    const QVariantList scifi
        = result(children, { token, "cat-fiction-scifi", 1, all, 0, -1 }).toList();
    QCOMPARE(scifi.size(), 2);
    const QVariantMap space = scifi.first().toMap();
    // The size of a category equals the number of ids in its documentsIDs list.
    QCOMPARE(space.value(QStringLiteral("documentsIDs")).toList().size(),
        space.value(QStringLiteral("size")).toInt());
    QVERIFY(space.value(QStringLiteral("size")).toInt() > 0);
    // The space category is a leaf: asking for its children gives an empty list rather than an
    // error, while an unknown category id gives 404.
    QVERIFY(
        result(children, { token, "cat-fiction-scifi-space", 1, all, 0, -1 }).toList().isEmpty());
    QCOMPARE(
        error(children, { token, "nope", 1, all, 0, -1 }).value(QStringLiteral("code")).toInt(),
        404);

    // Books of a category, sorted by title, paged; audiobooks only when asked so.
    const QString books = QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource");
    // Offset 0 with count 26 yields a full page of 26, so fiction holds at least 26 books.
    const QVariantList firstPage = result(books,
        { token, "cat-fiction", true, QVariant(), all, QLatin1String(attr::Title), false, 0, 26 })
                                       .toList();
    QCOMPARE(firstPage.size(), 26);
    QStringList shown;
    for (const QVariant &d : firstPage)
        shown << d.toMap().value(QStringLiteral("displayName")).toString().toLower();
    QStringList sorted = shown;
    sorted.sort();
    // Titles are compared lowercased, so the page must be in title order with letter case ignored.
    QCOMPARE(shown, sorted);
    // Only the audiobook source is passed, so every returned document must be MP3; the year order
    // of this list is not checked.
    const QVariantList audio = result(books,
        { token, "cat-fiction", true, QVariant(), QStringList { QLatin1String(source::Audiobook) },
            QLatin1String(attr::Year), true, 0, -1 })
                                   .toList();
    QVERIFY(!audio.isEmpty());
    for (const QVariant &d : audio)
        QCOMPARE(valueOf(d.toMap(), "format", "name").toString(), QString("MP3"));
}

void TestStandinDemoCatalogue::channels()
{
    // The token is for library 2001, and the owner of the presentations is given as
    // libraryID:2001.
    const QString token = m_lib->libraryToken("2001");
    const QVariantList channels = result(QStringLiteral("WSFeaturedContentMgmt."
                                                        "getActiveContentPresentations"),
        { token, "libraryID:2001", QStringList() })
                                      .toList();
    // Library 2001 has four active presentations.
    QCOMPARE(channels.size(), 4);
    const QVariantMap first = channels.first().toMap();
    QVERIFY(first.value(QStringLiteral("active")).toBool());
    QVERIFY(first.value(QStringLiteral("size")).toInt() > 0);
    QVERIFY(first.value(QStringLiteral("creationTime")).toLongLong() > 0);

    // A presentation is identified by its affiliateID and presentationID, both taken from the
    // first channel; the page asked for starts at offset 0 with count 26.
    const QVariantList books = result(
        QStringLiteral("WSFeaturedContentMgmt.getContentPresentationDocuments"),
        { token, first.value(QStringLiteral("affiliateID")),
            first.value(QStringLiteral("presentationID")), QStringList(), 0, 26, "rating", true })
                                   .toList();
    // A page never exceeds the presentation's size: a size of 10 gives 10 books, while a size of
    // 40 gives 26.
    QCOMPARE(books.size(), std::min(26, first.value(QStringLiteral("size")).toInt()));
    // An unknown library has no presentations, which is reported as error 404.
    QCOMPARE(error(QStringLiteral("WSFeaturedContentMgmt.getActiveContentPresentations"),
                 { token, "libraryID:4242", QStringList() })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

void TestStandinDemoCatalogue::searchPaging()
{
    const QString token = m_lib->libraryToken("1001");
    // The query "the" is run over all sources and its first page of 25 hits is returned together
    // with the totals.
    const QVariantMap first = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, "the", QStringList(), 25, 500, QString(), false, QStringList(), QStringList(),
            QVariantMap() })
                                  .toMap();
    const int total = first.value(QStringLiteral("totalNumberOfResults")).toInt();
    // With 25 hits per page, a total above 50 means at least three pages, so hasMore must be true
    // after the first page.
    QVERIFY(total > 50);
    QCOMPARE(first.value(QStringLiteral("numberOfResults")).toInt(), 25);
    QVERIFY(first.value(QStringLiteral("hasMore")).toBool());
    // The searchID returned here is what getResultsBySearchID pages by below.
    const QString id = first.value(QStringLiteral("searchID")).toString();
    QVERIFY(!id.isEmpty());
    const QVariantList hits = first.value(QStringLiteral("results")).toList();
    // The udid from a hit's sourceSpecificProperties is accepted by statusOf as a document and
    // yields a non-empty status.
    const QString udid
        = valueOf(hits.first().toMap(), "sourceSpecificProperties", "udid").toString();
    QVERIFY(statusOf(token, udid).size() > 0);

    // Paging starts 5 before the end with a count of 25. For a total of 60, the page starts at 55
    // and returns the 5 hits left, and hasMore becomes false.
    const QVariantMap last = result(
        QStringLiteral("WSSearchDocument.getResultsBySearchID"), { token, id, total - 5, 25 })
                                 .toMap();
    QCOMPARE(last.value(QStringLiteral("numberOfResults")).toInt(), 5);
    QVERIFY(!last.value(QStringLiteral("hasMore")).toBool());

    // Two words narrow the search; an author's name is searched too.
    const Document &d = m_lib->data().documents.at(10);
    // section(' ', 1) is the author's second word, so an author "A B" gives "B". Joined to the
    // title, it must match exactly one document in the shop source.
    const QVariantMap narrow = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, d.title + " " + d.author.section(' ', 1),
            QStringList { QLatin1String(source::Shop) }, 25, 500 })
                                   .toMap();
    // Both words must match and the author is searched along with the title, which narrows the
    // search to a single hit.
    QCOMPARE(narrow.value(QStringLiteral("totalNumberOfResults")).toInt(), 1);
    // An unknown searchID is error 404.
    QCOMPARE(
        error(QStringLiteral("WSSearchDocument.getResultsBySearchID"), { token, "nope", 0, 25 })
            .value(QStringLiteral("code"))
            .toInt(),
        404);
    // A query made only of spaces counts as empty and is refused with 400.
    QCOMPARE(error(QStringLiteral("WSSearchDocument.createBlockingSearch"), { token, "  " })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
}

void TestStandinDemoCatalogue::hugePageCount()
{
    // Any count a caller sends gives the rest of the list from the first index on.
    constexpr int huge = std::numeric_limits<int>::max();
    const QString token = m_lib->libraryToken("1001");
    // An empty category, empty sources and an empty sort key with offset 0 and count -1 give every
    // document.
    const QVariantList all
        = result(QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource"),
            { token, QString(), true, QString(), QVariantList(), QString(), false, 0, -1 })
              .toList();
    QVERIFY(all.size() > 5);
    const QVariantList rest
        = result(QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource"),
            { token, QString(), true, QString(), QVariantList(), QString(), false, 5, huge })
              .toList();
    // For example, 200 documents read from index 5 leave 195.
    QCOMPARE(rest.size(), all.size() - 5);

    const QVariantMap search = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, "the", QStringList(), 25, 500 })
                                   .toMap();
    const int total = search.value(QStringLiteral("totalNumberOfResults")).toInt();
    // The same holds for a saved search: from index 5 with count INT_MAX, the page holds total
    // minus 5 hits.
    const QVariantMap page = result(QStringLiteral("WSSearchDocument.getResultsBySearchID"),
        { token, search.value(QStringLiteral("searchID")), 5, huge })
                                 .toMap();
    QCOMPARE(page.value(QStringLiteral("numberOfResults")).toInt(), total - 5);

    // Three loans are made, then the history is read from offset 1 with count INT_MAX, which
    // leaves 2 of the 3 entries.
    const QString patron = signIn("1001", 0);
    const QStringList books = documentsWithCopies("1001", 2);
    for (int i = 0; i < 3; ++i)
        result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { patron, books.at(i) });
    // bound wraps milliseconds in the same time map that the answers use for dates.
    const auto bound = [](qint64 t) { return QVariantMap { { QStringLiteral("time"), t } }; };
    const QVariantMap history = result(QStringLiteral("WSDocLoaningMgmt.getLoanHistory"),
        { patron, QVariantList(), bound(0), QVariantMap(), 1, huge })
                                    .toMap();
    QCOMPARE(history.value(QStringLiteral("entries")).toList().size(), 2);
}

void TestStandinDemoCatalogue::votesAndUserProperties()
{
    const QString token = signIn("1001", 0);
    // The vote count before voting is kept so the increase can be checked.
    const QVariantMap before
        = result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap();
    // The stars are sent as the string "5", and the call answers true.
    QCOMPARE(result(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, "doc-0002", QVariantMap { { "stars", "5" } } }),
        QVariant(true));
    const QVariantMap after
        = result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap();
    // One vote raises numberOfVotes by exactly one.
    QCOMPARE(after.value(QStringLiteral("numberOfVotes")).toInt(),
        before.value(QStringLiteral("numberOfVotes")).toInt() + 1);
    // personalVotes holds this patron's own vote of 5.
    QCOMPARE(valueOf(after, "personalVotes", "stars").toInt(), 5);
    // A vote of 9 stars is outside 0 to 5 and is refused with 400.
    QCOMPARE(error(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, "doc-0002", QVariantMap { { "stars", "9" } } })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
    // A null document id is answered with 404.
    QCOMPARE(error(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, QVariant(), QVariantMap { { "stars", "3" } } })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);

    // The bookmarks value is stored as this patron's own property of doc-0002.
    QCOMPARE(result(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
                 { token, "doc-0002", false, QVariantMap { { "bookmarks", "m1:p:3" } } }),
        QVariant(true));
    // Reading doc-0002 back as the same patron shows the stored bookmarks value unchanged.
    QCOMPARE(valueOf(result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap(),
                 "userProperties", "bookmarks"),
        QVariant("m1:p:3"));
    // Another patron does not see them.
    QVERIFY(valueOf(
        result(QStringLiteral("WSDocMgmt.getDocument"), { signIn("1001", 1), "doc-0002" }).toMap(),
        "userProperties")
                .toMap()
                .isEmpty());
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, so these tests run without a GUI.
QTEST_GUILESS_MAIN(TestStandinDemoCatalogue)
#include "tst_standin_democatalogue.moc"
