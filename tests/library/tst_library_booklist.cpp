/*
 * Tests BookListModel through TestList, a subclass that opens up its protected operations and
 * counts calls to load(). The tests cover role names and values, markup converted to plain text
 * and kept per row, sorting and insert positions, filters, the reset and insert signals, reactions
 * to DigitalLibrary signals and lazy status look-ups through DocumentQuery batches. A
 * StandinServer serves the demo library for sign-in and runs a scripted getDocuments handler that
 * returns "Fetched <id>" titles with three stars and CAN_LOAN, or no status for ids starting with
 * plain. cleanup signs out and waits until the aggregator is idle, so every test starts signed out
 * and no query answers in a later test.
 */
#include "bookcoveraccess.h"
#include "booklistmodel.h"
#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "documentattributes.h"
#include "documentquery.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "screen.h"
#include "standinserver.h"
#include "wscatalogueservices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every status query is answered: no batch waits for its delay or is on its way.
bool queriesSettled()
{
    // Waits up to EventWaitMs for the aggregator to go idle and only then for the network to
    // settle; false when either wait gives up, so callers wrap it in QVERIFY.
    const DocumentQueryAggregator *aggregator = DocumentQueryAggregator::instance();
    return QTest::qWaitFor(
               [aggregator] {
                   return !aggregator->isBatchInFlight() && aggregator->waitingIdCount() == 0;
               },
               EventWaitMs)
        && waitForSettledNetwork();
}

// Nature is set as default and again at sign-in; LibraryId picks the demo library whose first
// patron signs in.
const QString Nature = QStringLiteral("nimbo-us");
const QString LibraryId = QStringLiteral("1001");

// A document record as the service sends it; empty texts are left out.
WSTDocument doc(const QString &id, const QString &title = QString(),
    const QString &author = QString(), const QString &year = QString(), int stars = 0,
    const QString &status = QString(), const QString &master = QString())
{
    QVariantMap attributes;
    const auto put = [&attributes](DocumentAttribute attribute, const QString &value) {
        if (!value.isEmpty())
            attributes.insert(documentAttributeGuid(attribute), value);
    };
    put(AttrTitle, title);
    put(AttrAuthor, author);
    put(AttrYear, year);
    put(AttrBookStatus, status);
    QVariantMap map { { QStringLiteral("documentID"), id },
        { QStringLiteral("attributes"), attributes },
        { QStringLiteral("cumulativeVotes"), QVariantMap { { QStringLiteral("stars"), stars } } } };
    if (!master.isEmpty())
        map.insert(QStringLiteral("documentMasterID"), master);
    return WSTDocument(map);
}

QStringList ids(const QList<WSTDocument> &documents)
{
    QStringList result;
    for (const WSTDocument &document : documents)
        result.append(document.documentID());
    return result;
}

} // namespace

// A list as the subclasses are: the base's operations opened up, loading left out.
class TestList : public BookListModel
{
    Q_OBJECT
public:
    // Sorting is on and filtering off unless asked otherwise; sortTable, insertPosition and the
    // status tests turn sorting off to keep rows in the order given.
    explicit TestList(bool sorting = true, bool filtering = false)
    {
        setSortingEnabled(sorting);
        setFilteringEnabled(filtering);
    }
    using BookListModel::addDocuments;
    using BookListModel::appendDocuments;
    using BookListModel::currentSortAttribute;
    using BookListModel::setDocuments;
    using BookListModel::setHasLoadMore;
    using BookListModel::setState;

    int loads = 0;
    // Log of startStalledCall and onDocuments, read by destroyedWithCallPending.
    QStringList answers;

    // Starts a look-up that the stand-in holds back; its answer goes to a slot of this class.
    bool startStalledCall()
    {
        // The WSDocMgmt is parented to the list and reports to onDocuments, so deleting or
        // aborting the list decides what becomes of the call; returns whether the call was
        // started.
        answers.append(QStringLiteral("started"));
        // clang-format off
        auto *call = new WSDocMgmt(this, SLOT(onDocuments(bool,QList<WSTDocument>)));
        // clang-format on
        return call->getDocuments(QStringLiteral("token"), { QStringLiteral("stalled") });
    }

public slots:
    void load() override { ++loads; }
    void onDocuments(bool success, const QList<WSTDocument> &documents)
    {
        // Logs success and count, for example "0 0" for a failed call with no documents.
        answers.append(QStringLiteral("%1 %2").arg(success).arg(documents.size()));
    }
};

class TestLibraryBookList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roleNames();
    void roleValues_data();
    void roleValues();
    void plainTextsConvertedOncePerDocument();
    void invalidIndexes();
    void sortTable_data();
    void sortTable();
    void sortAttributes_data();
    void sortAttributes();
    void insertPosition_data();
    void insertPosition();
    void keptKeysFollowTheirRows();
    void sortOptions();
    void sortingDisabled();
    void filter();
    void clear();
    void firstPageByReset();
    void laterPageInsertedAndRefreshed();
    void setDocumentsSorts();
    void stateAndPageFlag();
    void typeAndCount();
    void rowsReplacedByMasterId();
    void accountSignalsSoftReset();
    void statusSignedOut();
    void statusFetchedInBatches();
    void statusesDroppedOnSignInChange();
    void destroyedWithQueriesInFlight();
    void noEndlessLookupsWithoutStatus();
    void destroyedWithCallPending();

private:
    void setSignedIn(bool signedIn);

    QTemporaryDir m_root;
    StandinServer m_server;
    DemoLibrary m_demo;
    RecordingScreen m_boxes;
};

void TestLibraryBookList::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("APPDATA", m_root.path().toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
    DigitalLibrary::setDefaultNatureId(Nature);
    // The demo library is registered before the server starts, so sign-in works from the first
    // test.
    serveDemoLibrary(m_server, m_demo);
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());

    // Every id asked for comes back with a "Fetched" title and three stars, which shows when a row
    // has been replaced by the answer.
    m_server.setMethodHandler("WSDocMgmt.getDocuments", [](const StandinRequest &request) {
        QVariantList documents;
        for (const QVariant &id : request.params.value(1).toList()) {
            // Ids starting "plain" come back without the patron's status.
            const QString status
                = id.toString().startsWith(QLatin1String("plain")) ? QString() : "CAN_LOAN";
            documents.append(
                doc(id.toString(), "Fetched " + id.toString(), {}, {}, 3, status).toMap());
        }
        return StandinReply::result(documents);
    });
}

void TestLibraryBookList::init()
{
    m_server.clearRequests();
}

void TestLibraryBookList::cleanup()
{
    // Signing out first drops statuses and queries that belong to a patron before the wait for an
    // idle aggregator.
    setSignedIn(false);
    DocumentQueryAggregator *aggregator = DocumentQueryAggregator::instance();
    QTRY_VERIFY(!aggregator->isBatchInFlight() && aggregator->waitingIdCount() == 0);
}

// Does nothing when already in the wanted state; otherwise logs the first demo patron in, or logs
// out, waits for isSignedIn to follow and requires that patronInfoChanged was emitted.
void TestLibraryBookList::setSignedIn(bool signedIn)
{
    DigitalLibrary *account = DigitalLibrary::instance();
    if (account->isSignedIn() == signedIn)
        return;
    QSignalSpy changed(account, &DigitalLibrary::patronInfoChanged);
    if (signedIn) {
        const demo::Library &library
            = m_demo.data().libraries.at(m_demo.data().libraryIndex(LibraryId));
        account->setNatureName(Nature);
        QVERIFY(
            account->login(LibraryId, library.patrons.first().card, library.patrons.first().pin));
    } else {
        QVERIFY(account->logout());
    }
    QTRY_COMPARE(account->isSignedIn(), signedIn);
    QVERIFY(!changed.isEmpty());
}

void TestLibraryBookList::roleNames()
{
    TestList list;
    // Exact role numbers are pinned; 0 is Qt::DisplayRole, and role 44 and the range 1 to 32 have
    // no name.
    const QHash<int, QByteArray> expected = {
        { 0, "bookTitle" },
        { 33, "bookID" },
        { 34, "bookAuthor" },
        { 35, "bookPublisher" },
        { 36, "bookPublishedYear" },
        { 37, "bookRating" },
        { 38, "bookSummary" },
        { 39, "bookSmallCover" },
        { 40, "bookMediumCover" },
        { 41, "bookBigCover" },
        { 42, "bookFormat" },
        { 43, "bookStatus" },
        { 45, "isBookFiltered" },
        { 46, "subTitle" },
    };
    QCOMPARE(list.roleNames(), expected);
}

void TestLibraryBookList::roleValues_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");

    // Title tags are removed and entities resolved, the publisher comes back as stored, the year
    // keeps its leading zero, 7 stars become 5, paragraphs become a line break and roles without a
    // name give an invalid QVariant.
    const QString id = QStringLiteral("doc-1");
    QTest::newRow("title without tags, entity resolved") << 0 << QVariant("Bold & brave");
    QTest::newRow("id") << 33 << QVariant(id);
    QTest::newRow("author plain") << 34 << QVariant("Ann Äsk");
    QTest::newRow("publisher as stored") << 35 << QVariant("<i>Press</i>");
    QTest::newRow("year as text") << 36 << QVariant("0999");
    QTest::newRow("rating held at 5") << 37 << QVariant(5);
    QTest::newRow("summary plain") << 38 << QVariant("One\ntwo");
    QTest::newRow("small cover") << 39 << QVariant(BookCoverAccess::instance()->smallCover(id));
    QTest::newRow("medium cover") << 40 << QVariant(BookCoverAccess::instance()->mediumCover(id));
    QTest::newRow("big cover") << 41 << QVariant(BookCoverAccess::instance()->bigCover(id));
    QTest::newRow("format") << 42 << QVariant("EPUB");
    QTest::newRow("not filtered") << 45 << QVariant(false);
    // The entities decode to text that looks like a tag, and it is kept as text.
    QTest::newRow("subtitle plain") << 46 << QVariant("Sub <title>");
    QTest::newRow("role 44") << 44 << QVariant();
    QTest::newRow("role 1") << 1 << QVariant();
    QTest::newRow("subclass role") << 132 << QVariant();
}

void TestLibraryBookList::roleValues()
{
    QFETCH(int, role);
    QFETCH(QVariant, value);

    QVariantMap attributes {
        { documentAttributeGuid(AttrTitle), "<b>Bold</b> &amp; brave" },
        { documentAttributeGuid(AttrAuthor), "Ann &Auml;sk" },
        { documentAttributeGuid(AttrPublisher), "<i>Press</i>" },
        { documentAttributeGuid(AttrYear), "0999" },
        { documentAttributeGuid(AttrDescription), "<p>One</p><p>two</p>" },
        { documentAttributeGuid(AttrSubtitle), "Sub &lt;title&gt;" },
    };
    const WSTDocument document(QVariantMap {
        { "documentID", "doc-1" },
        { "attributes", attributes },
        { "cumulativeVotes", QVariantMap { { "stars", 7 } } },
        { "format", QVariantMap { { "name", "EPUB" } } },
    });
    TestList list;
    list.setDocuments({ document });
    QCOMPARE(list.data(list.index(0), role), value);
}

// A view reads the text roles of a row again and again (every delegate, every soft reset): they
// are converted from markup once per document a row holds, and follow the row when it moves or
// is replaced.
void TestLibraryBookList::plainTextsConvertedOncePerDocument()
{
    const auto marked = [](const QString &id, const QString &word) {
        QVariantMap attributes {
            { documentAttributeGuid(AttrTitle), QStringLiteral("<b>%1</b> title").arg(word) },
            { documentAttributeGuid(AttrAuthor), QStringLiteral("<i>%1</i> author").arg(word) },
            { documentAttributeGuid(AttrDescription),
                QStringLiteral("<p>%1</p>summary").arg(word) },
            { documentAttributeGuid(AttrSubtitle), QStringLiteral("%1 &amp; sub").arg(word) },
        };
        return WSTDocument(QVariantMap {
            { "documentID", id }, { "documentMasterID", id }, { "attributes", attributes } });
    };
    const QList<int> roles { BookListModel::BookTitleRole, BookListModel::BookAuthorRole,
        BookListModel::BookSummaryRole, BookListModel::SubTitleRole };
    const auto texts = [&roles](const TestList &list, int row) {
        QStringList result;
        for (int role : roles)
            result << list.data(list.index(row), role).toString();
        return result;
    };
    // The same conversion read twice is one string, not two equal ones.
    const auto sameStrings = [](const QStringList &a, const QStringList &b) {
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i) != b.at(i) || a.at(i).constData() != b.at(i).constData())
                return false;
        }
        return true;
    };

    TestList list;
    // Sorting is on by title, so Alpha (id a) becomes row 0 and Beta row 1.
    list.setDocuments({ marked("b", "Beta"), marked("a", "Alpha") });
    const QStringList alpha = texts(list, 0);
    QCOMPARE(
        alpha, QStringList({ "Alpha title", "Alpha author", "Alpha\nsummary", "Alpha & sub" }));
    const QStringList beta = texts(list, 1);
    QVERIFY(sameStrings(texts(list, 0), alpha));
    QVERIFY(sameStrings(texts(list, 1), beta));

    // Rows that move keep their texts.
    list.sortDocuments(BookListModel::SortByNewest);
    list.sortDocuments(BookListModel::SortByTitle);
    QVERIFY(sameStrings(texts(list, 0), alpha));
    QVERIFY(sameStrings(texts(list, 1), beta));

    // A replaced row is converted anew, once; the other keeps its texts.
    emit DigitalLibrary::instance()->documentModified("b", marked("b", "Gamma"));
    const QStringList gamma = texts(list, 1);
    QCOMPARE(gamma.first(), QStringLiteral("Gamma title"));
    QVERIFY(sameStrings(texts(list, 1), gamma));
    QVERIFY(sameStrings(texts(list, 0), alpha));

    // Rows added and rows set anew read their own documents.
    list.appendDocuments({ marked("c", "Delta") });
    QCOMPARE(texts(list, 2).first(), QStringLiteral("Delta title"));
    QVERIFY(sameStrings(texts(list, 0), alpha));
    list.setDocuments({ marked("a", "Epsilon") });
    QCOMPARE(texts(list, 0).first(), QStringLiteral("Epsilon title"));
    // After clear, addDocuments on the empty list sets its rows anew.
    list.clear();
    list.addDocuments({ marked("a", "Zeta") });
    QCOMPARE(texts(list, 0).first(), QStringLiteral("Zeta title"));
}

void TestLibraryBookList::invalidIndexes()
{
    TestList list;
    list.setDocuments({ doc("a", "A") });
    TestList other;
    other.setDocuments({ doc("b", "B") });

    // Row 1 and above, a negative row, column 1, an invalid index and an index of another model
    // all give an invalid QVariant.
    QCOMPARE(list.data(list.index(0), BookListModel::BookIDRole), QVariant("a"));
    QCOMPARE(list.data(list.index(1), BookListModel::BookIDRole), QVariant());
    QCOMPARE(list.data(list.index(-1), BookListModel::BookIDRole), QVariant());
    QCOMPARE(list.data(list.index(0, 1), BookListModel::BookIDRole), QVariant());
    QCOMPARE(list.data(QModelIndex(), BookListModel::BookIDRole), QVariant());
    // An index of another model.
    QCOMPARE(list.data(other.index(0), BookListModel::BookIDRole), QVariant());
    // The rows have no children and the list has a single column.
    QCOMPARE(list.rowCount(list.index(0)), 0);
    QCOMPARE(list.columnCount(list.index(0)), 0);
    QCOMPARE(list.columnCount(), 1);
}

void TestLibraryBookList::sortTable_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QList<WSTDocument>>("rows");
    QTest::addColumn<QStringList>("expected");

    // The rows compare by UTF-16 code unit: for authors "" comes first, then Bob and Zed before
    // adam, because capitals come before lower case, and Émile last.
    const QList<WSTDocument> texts = {
        doc("1", "beta", "Zed", "2010", 2),
        doc("2", "Alpha", "adam", "999", 5),
        doc("3", "", "Bob", "", 0),
        doc("4", "alpha", "", "2011", 4),
        doc("5", "Émile", "Émile", "1999", 1),
    };
    // Upper case before lower case, accented letters last, an empty text first.
    QTest::newRow("title") << 0 << texts << QStringList { "3", "2", "4", "1", "5" };
    QTest::newRow("author") << 1 << texts << QStringList { "4", "3", "1", "2", "5" };
    // Stars 5, 4, 2, 1, 0 give rows 2, 4, 1, 5, 3.
    QTest::newRow("rating descending") << 2 << texts << QStringList { "2", "4", "1", "5", "3" };
    // Year as text: 999 before 2010; no year last.
    QTest::newRow("newest") << 3 << texts << QStringList { "2", "4", "1", "5", "3" };
    // Options outside 0 to 3 leave the rows in the order given, the empty list stays empty.
    QTest::newRow("other option keeps order")
        << 7 << texts << QStringList { "1", "2", "3", "4", "5" };
    QTest::newRow("negative option keeps order")
        << -1 << texts << QStringList { "1", "2", "3", "4", "5" };
    QTest::newRow("empty list") << 0 << QList<WSTDocument>() << QStringList();
}

void TestLibraryBookList::sortTable()
{
    QFETCH(int, option);
    QFETCH(QList<WSTDocument>, rows);
    QFETCH(QStringList, expected);

    // Sorting is off, so setDocuments keeps rows as given and only the explicit calls below sort.
    TestList list(false);
    list.setDocuments(rows);
    // sortedDocuments returns a sorted copy; sortDocuments then reorders the model's own rows.
    QCOMPARE(ids(list.sortedDocuments(rows, option)), expected);
    // The list given is left alone.
    QCOMPARE(ids(list.documents()), ids(rows));
    list.sortDocuments(option);
    QCOMPARE(ids(list.documents()), expected);
}

void TestLibraryBookList::sortAttributes_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("descending");

    QTest::newRow("title") << 0 << documentAttributeGuid(AttrTitle) << false;
    QTest::newRow("author") << 1 << documentAttributeGuid(AttrAuthor) << false;
    // Rating is keyed by the plain word "rating", not an attribute id, and it and newest count as
    // descending.
    QTest::newRow("rating") << 2 << "rating" << true;
    QTest::newRow("newest") << 3 << documentAttributeGuid(AttrYear) << true;
    // An unknown option falls back to the title key.
    QTest::newRow("other") << 7 << documentAttributeGuid(AttrTitle) << false;
    QTest::newRow("negative") << -1 << documentAttributeGuid(AttrTitle) << false;
}

void TestLibraryBookList::sortAttributes()
{
    QFETCH(int, option);
    QFETCH(QString, key);
    QFETCH(bool, descending);

    TestList list;
    QCOMPARE(list.sortAttribute(option), key);
    QCOMPARE(BookListModel::isDescendingSortAttribute(key), descending);
    // Only options 0 to 3 are accepted by setSortOption, as sortOptions shows.
    if (option >= 0 && option < 4) {
        list.setSortOption(option);
        QCOMPARE(list.currentSortAttribute(), key);
    }
}

void TestLibraryBookList::insertPosition_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<WSTDocument>("document");
    QTest::addColumn<int>("position");

    // Titles A B B D: "Ab" goes after A at 1, while "B" goes after both Bs at 3, so equal keys
    // insert after the rows that match.
    QTest::newRow("title in the middle") << 0 << doc("x", "Ab") << 1;
    QTest::newRow("title behind equals") << 0 << doc("x", "B") << 3;
    QTest::newRow("title first") << 0 << doc("x", "") << 0;
    QTest::newRow("title last") << 0 << doc("x", "Z") << 4;
    // Ratings run 4 3 3 1 from highest: 3 goes after both 3s at 3, 5 goes first.
    QTest::newRow("rating behind equals") << 2 << doc("x", "", "", "", 3) << 3;
    QTest::newRow("rating top") << 2 << doc("x", "", "", "", 5) << 0;
    // Years run 2012 2010 2001 "": 2005 goes between 2010 and 2001, and a document without a year
    // goes behind the empty one at 4.
    QTest::newRow("newest") << 3 << doc("x", "", "", "2005") << 2;
    QTest::newRow("newest without year") << 3 << doc("x") << 4;
    // An unknown option puts the document at the end.
    QTest::newRow("other option") << 7 << doc("x", "A") << 4;
}

void TestLibraryBookList::insertPosition()
{
    QFETCH(int, option);
    QFETCH(WSTDocument, document);
    QFETCH(int, position);

    TestList list(false);
    // Rows in each option's order: titles A B B D; ratings 4 3 3 1; years 2012 2010 2001 "".
    list.setDocuments({ doc("1", "A", "", "2012", 4), doc("2", "B", "", "2010", 3),
        doc("3", "B", "", "2001", 3), doc("4", "D", "", "", 1) });
    QCOMPARE(list.insertPosition(document, option), position);
}

// The keys a list keeps of its rows go with the rows through sorts by other options, a row
// replaced and rows added: insert positions and sorts always read the rows as they are now.
void TestLibraryBookList::keptKeysFollowTheirRows()
{
    // Options 2 and above fall to year here, but expectedPosition compares ratings for option 2
    // itself.
    const auto key = [](const WSTDocument &document, int option) {
        return option == 0 ? document.title() : option == 1 ? document.author() : document.year();
    };
    // The first row before which the document sorts strictly, read from the rows themselves.
    const auto expectedPosition
        = [&key](const QList<WSTDocument> &rows, const WSTDocument &document, int option) {
              for (int i = 0; i < rows.size(); ++i) {
                  const bool before = option == 2 ? rows.at(i).rating() < document.rating()
                      : option == 3               ? key(rows.at(i), option) < key(document, option)
                                                  : key(document, option) < key(rows.at(i), option);
                  if (before)
                      return i;
              }
              return int(rows.size());
          };
    // One probe for the middle, one empty, one beyond every row and one near the low end, each
    // with a key for every option.
    const QList<WSTDocument> probes { doc("p1", "C", "m", "2005", 3), doc("p2", "", "", "", 0),
        doc("p3", "zz", "Z", "2099", 5), doc("p4", "B", "b", "2001", 1) };
    TestList list(false);
    // Compares insertPosition with the scan for every option and probe over the rows as they
    // stand, which need not be sorted by that option; returns the first mismatch or an empty
    // string.
    const auto check = [&](const char *step) {
        for (int option = 0; option < 4; ++option) {
            for (const WSTDocument &probe : probes) {
                if (list.insertPosition(probe, option)
                    != expectedPosition(list.documents(), probe, option)) {
                    return QStringLiteral("%1: option %2, %3")
                        .arg(step)
                        .arg(option)
                        .arg(probe.documentID());
                }
            }
        }
        return QString();
    };

    // Only row 1 has a master id, so the modified signal below can replace it.
    list.setDocuments({ doc("1", "D", "a", "2010", 2, "", "m1"), doc("2", "B", "c", "1999", 5),
        doc("3", "A", "b", "2020", 1), doc("4", "C", "d", "", 4) });
    QCOMPARE(check("set"), QString());
    // Stars 2 5 1 4 give rows 2, 4, 1, 3.
    list.sortDocuments(BookListModel::SortByRating);
    QCOMPARE(ids(list.documents()), QStringList({ "2", "4", "1", "3" }));
    QCOMPARE(check("sorted by rating"), QString());
    // Row 1 becomes AA, author z, year 2030, no stars, changing its key under every option.
    emit DigitalLibrary::instance()->documentModified(
        "m1", doc("1", "AA", "z", "2030", 0, "", "m1"));
    QCOMPARE(check("row replaced"), QString());
    // Appended unsorted: row 5 and row 6 with an empty title.
    list.appendDocuments({ doc("5", "E", "e", "2000", 3), doc("6", "", "", "1990", 5) });
    QCOMPARE(check("rows added"), QString());
    // Titles "", A, AA, B, C, E give rows 6, 3, 1, 2, 4, 5.
    list.sortDocuments(BookListModel::SortByTitle);
    QCOMPARE(ids(list.documents()), QStringList({ "6", "3", "1", "2", "4", "5" }));
    QCOMPARE(check("sorted by title"), QString());
    // Years 2030, 2020, 2000, 1999, 1990 and none give rows 1, 3, 5, 2, 6, 4.
    list.sortDocuments(BookListModel::SortByNewest);
    QCOMPARE(ids(list.documents()), QStringList({ "1", "3", "5", "2", "6", "4" }));
    list.sortDocuments(BookListModel::SortByAuthor);
    // Authors "", b, c, d, e, z give rows 6, 3, 2, 4, 5, 1.
    QCOMPARE(ids(list.documents()), QStringList({ "6", "3", "2", "4", "5", "1" }));
    QCOMPARE(check("sorted by newest, then author"), QString());
}

void TestLibraryBookList::sortOptions()
{
    TestList list;
    QCOMPARE(list.sortOptions(), QStringList({ "Title", "Author", "Rating", "Newest" }));
    QCOMPARE(list.property("sortOptions").toStringList(), list.sortOptions());
    QSignalSpy changed(&list, &BookListModel::sortOptionChanged);

    // 4 and -1 are rejected and 0 is already the option, so none of the three emits.
    for (int option : { 4, -1, 0 })
        list.setSortOption(option);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(list.sortOption(), 0);

    list.setSortOption(3);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(list.sortOption(), 3);
    // The base does not re-sort; the subclass reacts.
    list.setDocuments({ doc("a", "", "", "1"), doc("b", "", "", "2") });
    QCOMPARE(ids(list.documents()), QStringList({ "b", "a" }));
}

// Without sorting there are no options, setSortOption is ignored and rows stay in the order given.
void TestLibraryBookList::sortingDisabled()
{
    TestList list(false);
    QVERIFY(list.sortOptions().isEmpty());
    QVERIFY(!list.sortingEnabled());
    QSignalSpy changed(&list, &BookListModel::sortOptionChanged);
    list.setSortOption(1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(list.sortOption(), 0);
    list.setDocuments({ doc("b", "B"), doc("a", "A") });
    QCOMPARE(ids(list.documents()), QStringList({ "b", "a" }));
}

void TestLibraryBookList::filter()
{
    // With filtering off setFilter is ignored, without a signal.
    TestList off;
    QSignalSpy offChanged(&off, &BookListModel::filterChanged);
    off.setFilter({ "x" });
    QCOMPARE(offChanged.size(), 0);
    QVERIFY(off.filter().isEmpty());

    TestList on(true, true);
    // A list with filtering on offers no filter options of its own.
    QVERIFY(on.filterOptions().isEmpty());
    QSignalSpy changed(&on, &BookListModel::filterChanged);
    QSignalSpy reset(&on, &QAbstractItemModel::modelReset);
    on.setFilter({ "x" });
    on.setFilter({ "x" });
    // Stored without comparing: each call announces and resets.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(reset.size(), 2);
    QCOMPARE(on.filter(), QStringList({ "x" }));
}

void TestLibraryBookList::clear()
{
    // On an empty list clear emits nothing and even leaves hasLoadMore set.
    TestList list;
    list.setHasLoadMore(true);
    QSignalSpy flag(&list, &BookListModel::hasLoadMoreChanged);
    QSignalSpy size(&list, &BookListModel::sizeChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    list.clear();
    QCOMPARE(flag.size() + size.size() + reset.size(), 0);
    QVERIFY(list.hasLoadMore());

    list.setDocuments({ doc("a") });
    size.clear();
    reset.clear();
    QStringList order;
    connect(&list, &BookListModel::hasLoadMoreChanged, this, [&] { order << "flag"; });
    connect(&list, &QAbstractItemModel::modelReset, this, [&] { order << "reset"; });
    connect(&list, &BookListModel::sizeChanged, this, [&] { order << "size"; });
    list.clear();
    // On a list with rows clear drops the page flag first, then resets, then reports the new size.
    QCOMPARE(order, QStringList({ "flag", "reset", "size" }));
    QCOMPARE(list.size(), 0);
    QVERIFY(!list.hasLoadMore());
}

// Adding to an empty list resets the model instead of inserting rows.
void TestLibraryBookList::firstPageByReset()
{
    TestList list;
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy size(&list, &BookListModel::sizeChanged);
    list.addDocuments({ doc("a"), doc("b") });
    QCOMPARE(reset.size(), 1);
    QCOMPARE(size.size(), 1);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(list.size(), 2);
}

void TestLibraryBookList::laterPageInsertedAndRefreshed()
{
    TestList list;
    list.addDocuments({ doc("a"), doc("b") });
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy size(&list, &BookListModel::sizeChanged);

    list.appendDocuments({ doc("c"), doc("d"), doc("e") });
    QCOMPARE(reset.size(), 0);
    // The new rows are announced as inserted, so that views show them.
    QCOMPARE(inserted.size(), 1);
    // Three rows after two: inserted as rows 2 to 4.
    QCOMPARE(inserted.first().at(1).toInt(), 2);
    QCOMPARE(inserted.first().at(2).toInt(), 4);
    QCOMPARE(size.size(), 1);
    // One dataChanged then covers every row, 0 to 4, the old rows included.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 4);
    // Appended in order, not sorted.
    QCOMPARE(ids(list.documents()), QStringList({ "a", "b", "c", "d", "e" }));
}

// The rows are sorted by rating before the reset and the size change are announced.
void TestLibraryBookList::setDocumentsSorts()
{
    TestList list;
    list.setSortOption(BookListModel::SortByRating);
    QStringList order;
    connect(&list, &QAbstractItemModel::modelReset, this, [&] { order << "reset"; });
    connect(&list, &BookListModel::sizeChanged, this, [&] { order << "size"; });
    list.setDocuments({ doc("a", "", "", "", 1), doc("b", "", "", "", 4) });
    QCOMPARE(ids(list.documents()), QStringList({ "b", "a" }));
    QCOMPARE(order, QStringList({ "reset", "size" }));
}

void TestLibraryBookList::stateAndPageFlag()
{
    TestList list;
    QCOMPARE(list.state(), 0);
    QVERIFY(!list.loadDone());
    QSignalSpy state(&list, &BookListModel::stateChanged);
    QSignalSpy flag(&list, &BookListModel::hasLoadMoreChanged);

    list.setState(2);
    list.setState(2);
    QCOMPARE(state.size(), 1);
    QVERIFY(list.loadDone());
    QVERIFY(list.property("loadDone").toBool());
    list.setState(1);
    QVERIFY(!list.loadDone());

    list.setHasLoadMore(false);
    list.setHasLoadMore(false);
    // setHasLoadMore emits on every call, the second identical one included.
    QCOMPARE(flag.size(), 2);
}

void TestLibraryBookList::typeAndCount()
{
    TestList list;
    // The tester checks the model's consistency on every change it makes.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.type(), QStringLiteral("TestList"));
    QCOMPARE(list.property("type").toString(), QStringLiteral("TestList"));
    list.setDocuments({ doc("a", "A"), doc("b", "B"), doc("c", "C") });
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.property("size").toInt(), 3);
    QCOMPARE(list.rowCount(), 3);

    QVERIFY(list.contains("b"));
    QVERIFY(!list.contains("z"));
    QCOMPARE(list.document("c").title(), QStringLiteral("C"));
    QVERIFY(list.document("z").isEmpty());
    // indexOf matches by document id, whatever the title.
    QCOMPARE(list.indexOf(doc("b", "other title")), 1);
    QCOMPARE(list.indexOf(doc("z")), -1);
}

void TestLibraryBookList::rowsReplacedByMasterId()
{
    TestList list(false);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.setDocuments({ doc("a", "Old", "", "", 0, "", "m1"),
        doc("b", "Other", "", "", 0, "", "m2"), doc("c", "Old too", "", "", 0, "", "m1") });
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    DigitalLibrary *account = DigitalLibrary::instance();

    // An empty master id and an empty document are both ignored.
    emit account->documentModified(QString(), doc("n", "New"));
    emit account->documentModified("m1", WSTDocument());
    QCOMPARE(changed.size(), 0);

    const WSTDocument modified = doc("a", "New", "", "", 0, "LOAN", "m1");
    emit account->documentModified("m1", modified);
    // Rows 0 and 2 share master m1 and are replaced, each with a dataChanged of its own row; row 1
    // keeps its document.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 0);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.at(1).at(1).toModelIndex().row(), 2);
    QCOMPARE(list.documents().at(0).title(), QStringLiteral("New"));
    QCOMPARE(list.documents().at(2).title(), QStringLiteral("New"));
    QCOMPARE(list.documents().at(1).title(), QStringLiteral("Other"));
}

void TestLibraryBookList::accountSignalsSoftReset()
{
    TestList list;
    list.setDocuments({ doc("a", "A"), doc("b", "B") });
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    DigitalLibrary *account = DigitalLibrary::instance();
    emit account->canLoanMoreBooksChanged();
    emit account->canQueueMoreBooksChanged();
    emit account->reservedListModified();
    emit account->loanedListModified();
    // Each of the four account signals refreshes every row, 0 to 1, without a reset.
    QCOMPARE(changed.size(), 4);
    for (const QList<QVariant> &arguments : changed) {
        QCOMPARE(arguments.at(0).toModelIndex().row(), 0);
        QCOMPARE(arguments.at(1).toModelIndex().row(), 1);
    }
}

// Signed out, the status role is empty even for a row holding LOAN, and no query or request is
// made.
void TestLibraryBookList::statusSignedOut()
{
    setSignedIn(false);
    TestList list;
    list.setDocuments({ doc("a", "A", "", "", 0, "LOAN"), doc("b", "B") });
    QCOMPARE(list.data(list.index(0), BookListModel::BookStatusRole), QVariant(QString()));
    QCOMPARE(list.data(list.index(1), BookListModel::BookStatusRole), QVariant(QString()));
    QVERIFY(list.findChildren<DocumentQuery *>().isEmpty());
    QVERIFY(queriesSettled());
    QVERIFY(m_server.requestsFor("WSDocMgmt.getDocuments").isEmpty());
}

void TestLibraryBookList::statusFetchedInBatches()
{
    setSignedIn(true);
    TestList list(false);
    list.setDocuments({ doc("a", "A", "", "", 0, "LOAN"), doc("b", "B"), doc("c", "C") });
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);

    // Row 0 already holds a status, so it is returned without a query.
    QCOMPARE(list.data(list.index(0), BookListModel::BookStatusRole), QVariant("LOAN"));
    // A view reading every row a few times.
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 1; row < 3; ++row) {
            QCOMPARE(
                list.data(list.index(row), BookListModel::BookStatusRole), QVariant(QString()));
            // Titles stay B and C until the answers replace the rows.
            QCOMPARE(list.data(list.index(row), BookListModel::BookTitleRole).toString(),
                QString(QLatin1Char('A' + row)));
        }
    }
    // Each read of an empty status adds a DocumentQuery child: 3 passes over rows 1 and 2 make 6.
    QCOMPARE(list.findChildren<DocumentQuery *>().size(), 6);

    // Each answered query replaces its row again, the texts read from it with it.
    QTRY_COMPARE(changed.size(), 6);
    QCOMPARE(list.data(list.index(1), BookListModel::BookStatusRole), QVariant("CAN_LOAN"));
    QCOMPARE(list.data(list.index(2), BookListModel::BookStatusRole), QVariant("CAN_LOAN"));
    QCOMPARE(list.documents().at(1).title(), QStringLiteral("Fetched b"));
    QCOMPARE(list.data(list.index(1), BookListModel::BookTitleRole), QVariant("Fetched b"));
    QTRY_VERIFY(list.findChildren<DocumentQuery *>().isEmpty());

    const QList<StandinRequest> calls = m_server.requestsFor("WSDocMgmt.getDocuments");
    // All six queries go out in one call with the patron token and each id once.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().params.value(0).toString(), DigitalLibrary::instance()->patronToken());
    QCOMPARE(calls.first().params.value(1).toList(), QVariantList({ "b", "c" }));
}

void TestLibraryBookList::statusesDroppedOnSignInChange()
{
    setSignedIn(true);
    TestList list(false);
    list.setDocuments({ doc("a", "A", "", "", 0, "LOAN"), doc("b", "B", "", "", 0, "HOLD") });
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    // Signing out resets the list and empties every status while other attributes stay.
    setSignedIn(false);
    QCOMPARE(reset.size(), 1);
    for (const WSTDocument &row : list.documents()) {
        QVERIFY(row.bookStatus().isEmpty());
        QVERIFY(!row.title().isEmpty());
    }
    QCOMPARE(list.data(list.index(0), BookListModel::BookStatusRole), QVariant(QString()));

    // Signed in again, the statuses are fetched anew.
    setSignedIn(true);
    QCOMPARE(reset.size(), 2);
    // Signed in again, these reads queue queries for both rows; row 0 had LOAN before and now gets
    // CAN_LOAN from the server.
    list.data(list.index(0), BookListModel::BookStatusRole);
    list.data(list.index(1), BookListModel::BookStatusRole);
    // Polled through documents(): every read of an empty status asks again and would push the
    // batch further out.
    QTRY_COMPARE(list.documents().at(1).bookStatus(), QStringLiteral("CAN_LOAN"));
    QCOMPARE(list.documents().at(0).bookStatus(), QStringLiteral("CAN_LOAN"));
}

// The list is deleted while its queries sit in a 200 ms batch; the other list, asking for b as
// well, must still get its status.
void TestLibraryBookList::destroyedWithQueriesInFlight()
{
    StandinFault slow;
    slow.delayMs = 200;
    m_server.setFault("WSDocMgmt.getDocuments", slow);
    setSignedIn(true);
    auto *list = new TestList(false);
    list->setDocuments({ doc("a"), doc("b") });
    list->data(list->index(0), BookListModel::BookStatusRole);
    TestList survivor(false);
    survivor.setDocuments({ doc("b") });
    survivor.data(survivor.index(0), BookListModel::BookStatusRole);

    QTRY_VERIFY(DocumentQueryAggregator::instance()->isBatchInFlight());
    delete list;
    QTRY_COMPARE(survivor.documents().at(0).bookStatus(), QStringLiteral("CAN_LOAN"));
    m_server.clearFaults();
}

// A plain id comes back without a status; the dataChanged handler re-reads the status as a view
// would, and the row must settle after one call and one refresh, not ask again.
void TestLibraryBookList::noEndlessLookupsWithoutStatus()
{
    setSignedIn(true);
    TestList list(false);
    list.setDocuments({ doc("plain-1", "P") });
    // A view re-reads the status of every row it is told about.
    int reads = 0;
    connect(&list, &QAbstractItemModel::dataChanged, this, [&] {
        ++reads;
        list.data(list.index(0), BookListModel::BookStatusRole);
    });
    list.data(list.index(0), BookListModel::BookStatusRole);
    QTRY_COMPARE(list.documents().at(0).title(), QStringLiteral("Fetched plain-1"));
    QVERIFY(queriesSettled());
    QCOMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 1);
    QCOMPARE(reads, 1);

    // Another sign-in asks once more.
    setSignedIn(false);
    setSignedIn(true);
    list.data(list.index(0), BookListModel::BookStatusRole);
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 2);
    QVERIFY(queriesSettled());
    QCOMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 2);
}

// Deleting the list takes its WSDocMgmt child with it, and the network must still settle
// afterwards.
void TestLibraryBookList::destroyedWithCallPending()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSDocMgmt.getDocuments", stall);

    auto *list = new TestList;
    QVERIFY(list->startStalledCall());
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 1);
    QVERIFY(list->findChild<WSBase *>());
    // The call is aborted on the way out.
    delete list;
    QVERIFY(waitForSettledNetwork());
    m_server.releaseStalled();
    m_server.clearFaults();

    // A live list still gets the answer of an aborted call.
    m_server.setFault("WSDocMgmt.getDocuments", stall);
    TestList live;
    QVERIFY(live.startStalledCall());
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 2);
    // The failed answer "0 0" is checked right away, without QTRY, so it is delivered within
    // abortPendingCalls.
    WSBase::abortPendingCalls(&live);
    QCOMPARE(live.answers, QStringList({ "started", "0 0" }));
    m_server.releaseStalled();
    m_server.clearFaults();
}

QTEST_MAIN(TestLibraryBookList)
#include "tst_library_booklist.moc"
