/*
 * Tests the wish-list, loan-history and hold/reservation list models against a demo library
 * service run by PatronListBench. Before each test, init resets the demo and clears any results,
 * faults or errors set for the hold, reservation and removal calls. It also creates a fresh
 * RecordingScreen to capture message boxes and signs a patron in; cleanup signs out. A test first
 * sets up service state by calling the service methods directly. It then loads a model, waits for
 * its state to reach 2, and checks rows, roles, counts, emitted signals and how many requests each
 * method received. Delays, errors and stalls set on the bench server drive the failure,
 * answer-order and sign-out cases.
 */
#include "networksettled.h"
#include "patronlistbench.h"

#include "historylistdocuments.h"
#include "queuelistdocuments.h"
#include "wishlistdocuments.h"

#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include "wsbase.h"

namespace {

// Service method names. The bench server records requests, and takes faults, errors and fixed
// results, keyed by these strings.
const QString AddWish = QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList");
const QString GetWishList = QStringLiteral("WSDocMgmtNimbo.getWishList");
const QString LoanDocument = QStringLiteral("WSDocLoaningMgmt.loanDocument");
const QString ReturnDocument = QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument");
const QString GetHistory = QStringLiteral("WSDocLoaningMgmt.getLoanHistory");
const QString DeleteHistory = QStringLiteral("WSDocLoaningMgmt.deleteLoanHistory");
const QString AddHold = QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue");
const QString GetHolds = QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue");
const QString GetReserved = QStringLiteral("WSDocLoaningMgmt.getReservedDocuments");
const QString RemoveReservation = QStringLiteral("WSDocLoaningMgmt.removeDocumentFromReservations");
const QString Authenticate = QStringLiteral("WSAuthNimbo.authenticatePatron");

// The text the hold list shows in an Information box while reservations exist; tests compare it
// verbatim.
const QString Available = QStringLiteral("One or more book(s) are available to borrow.");

// Wraps a time in the map shape the service uses for dates: one "time" key holding milliseconds
// since the epoch as a double.
QVariantMap timeMap(const QDateTime &time)
{
    return { { QStringLiteral("time"), double(time.toMSecsSinceEpoch()) } };
}

} // namespace

// QTest runs these private slots in declaration order, each one between init and cleanup; each
// _data slot supplies rows for the slot of the same name.
class TestLibraryLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wishListPages_data();
    void wishListPages();
    void wishListSignedOut();
    void wishListSortOption();

    void historyPages();
    void historyReturnDate();
    void historyDelete();
    void historyFailure();
    void historyEntriesSorted();

    void holdsAndReservations();
    void holdsAnswerOrder_data();
    void holdsAnswerOrder();
    void heldAndReserved();
    void holdsAborted();
    void holdsLoadingAtSignOut();
    void reservedNoticeAndReminder();
    void expiredReservation_data();
    void expiredReservation();
    void signOutDuringRemoval();

private:
    // Another patron's token, signed in directly at the demo library.
    QString otherPatronToken(int patron);
    // A book of one copy that the signed-in patron can only hold: another patron has it.
    QString heldByOther(const QString &otherToken, const QStringList &skip = {});
    // A reservation for the signed-in patron: held, then given back by the other patron.
    QString reservation(const QString &otherToken);
    // Counts the requests the bench server has recorded for one method, so a test can prove
    // whether a model sent a call.
    int requests(const QString &method) const
    {
        return int(m_bench.m_server.requestsFor(method).size());
    }

    PatronListBench m_bench;
    // Recreated in init and dropped in cleanup, so each test sees only the message boxes raised
    // during that test.
    std::unique_ptr<RecordingScreen> m_boxes;
};

void TestLibraryLists::initTestCase()
{
    QVERIFY(m_bench.start());
}

void TestLibraryLists::init()
{
    m_bench.resetDemo();
    // Results, faults or errors that an earlier test set for these three calls are dropped, so the
    // demo answers them again.
    m_bench.m_server.removeMethod(GetHolds);
    m_bench.m_server.removeMethod(GetReserved);
    m_bench.m_server.removeMethod(RemoveReservation);
    // Reset before signing in, because the sign-in is where the service's clock is read.
    ServiceClock::reset();
    m_boxes = std::make_unique<RecordingScreen>();
    // Every test relies on this token; without a sign-in, PatronListBench::token() would carry no
    // session.
    QVERIFY(m_bench.signIn());
}

void TestLibraryLists::cleanup()
{
    // Signing out here also ends sessions that a test opened under another patron or another
    // sign-in.
    DigitalLibrary::instance()->logout();
    ServiceClock::reset();
    m_boxes.reset();
}

// Authenticates the patron at index patron of the bench library's demo data by calling the service
// method through the bench. If the answer has no token, toMap().value() yields an empty variant,
// so an empty string comes back and callers check for that.
QString TestLibraryLists::otherPatronToken(int patron)
{
    const auto &data = m_bench.m_demo->data();
    const auto &library
        = data.libraries.at(data.libraryIndex(QString::fromLatin1(PatronListBench::LibraryId)));
    return m_bench
        .result(Authenticate,
            { library.id, library.patrons.at(patron).card, library.patrons.at(patron).pin,
                QString::fromLatin1(PatronListBench::Nature), false })
        .toMap()
        .value(QStringLiteral("token"))
        .toString();
}

QString TestLibraryLists::heldByOther(const QString &otherToken, const QStringList &skip)
{
    const auto &data = m_bench.m_demo->data();
    const auto &library
        = data.libraries.at(data.libraryIndex(QString::fromLatin1(PatronListBench::LibraryId)));
    // Up to 400 loanable documents, as seen by the signed-in patron. Only single-copy books
    // qualify, because once the other patron borrows that copy, the signed-in patron can only hold
    // it.
    const QStringList candidates
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 400, PatronListBench::token());
    for (const QString &id : candidates) {
        if (library.copies.value(id) != 1 || skip.contains(id))
            continue;
        // A refused loan (no "result" key) moves on to the next candidate.
        if (!m_bench.call(LoanDocument, { otherToken, id }).contains(QStringLiteral("result")))
            continue;
        // After the other patron has the book, a refused hold ends the search with an empty id
        // instead of trying another candidate.
        if (!m_bench.call(AddHold, { PatronListBench::token(), id })
                 .contains(QStringLiteral("result")))
            return QString();
        return id;
    }
    return QString();
}

QString TestLibraryLists::reservation(const QString &otherToken)
{
    const QString id = heldByOther(otherToken);
    // Giving the book back while the signed-in patron holds it turns that hold into a reservation;
    // the return's answer is not checked.
    if (!id.isEmpty())
        m_bench.call(ReturnDocument, { otherToken, id });
    return id;
}

void TestLibraryLists::wishListPages_data()
{
    // entries is the number of wishes added; firstRows and firstMore are the rows and load-more
    // flag after the first load; moreRows is the row count after loadMore. The 25 and 26 rows pin
    // the page size at 25: a 26th entry needs a second request.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("firstRows");
    QTest::addColumn<bool>("firstMore");
    QTest::addColumn<int>("moreRows");
    QTest::newRow("25") << 25 << 25 << false << 25;
    QTest::newRow("26") << 26 << 25 << true << 26;
    QTest::newRow("30") << 30 << 25 << true << 30;
}

void TestLibraryLists::wishListPages()
{
    QFETCH(int, entries);
    QFETCH(int, firstRows);
    QFETCH(bool, firstMore);
    QFETCH(int, moreRows);

    // Fails early if the demo cannot offer that many wishable documents.
    const QStringList ids = m_bench.documentsWithStatus(
        QStringLiteral("CAN_WISH"), entries, PatronListBench::token());
    QCOMPARE(ids.size(), entries);
    for (const QString &id : ids)
        QVERIFY(m_bench.call(AddWish, { PatronListBench::token(), id })
                    .contains(QStringLiteral("result")));

    WishListDocuments wishes;
    QSignalSpy total(&wishes, &WishListDocuments::totalSizeChanged);
    wishes.load();
    // load() sets state 1 at once; QTRY then waits for the answer to move it to 2.
    QCOMPARE(wishes.state(), 1);
    QTRY_COMPARE(wishes.state(), 2);
    QCOMPARE(wishes.rowCount(), firstRows);
    QCOMPARE(wishes.hasLoadMore(), firstMore);
    QCOMPARE(wishes.totalSize(), entries);
    // totalSizeChanged fires once for the first page.
    QCOMPARE(total.count(), 1);
    // The shown rows are the first entries in the service's order, sorted by title.
    QStringList shown;
    for (const WSTDocument &document : wishes.documents())
        shown << document.documentID();
    // Sorting both lists compares them as sets, since the page holds the first firstRows ids in
    // service order but the model shows them sorted by title.
    QStringList expected = ids.mid(0, firstRows);
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    const QDateTime created
        = wishes.data(wishes.index(0), WishListDocuments::BookWishCreationDateRole).toDateTime();
    QVERIFY(created.isValid());
    QVERIFY(created.toMSecsSinceEpoch() > 0);

    // The loaded flag holds; loadMore asks again only while there is more.
    wishes.load();
    // Still one request: the second load() sent nothing because the model is already loaded.
    QCOMPARE(requests(GetWishList), 1);
    // loadMore asks only when the first page reported more. For 26 entries that means 2 requests
    // and 26 rows; for 25 entries, 1 request and 25 rows.
    wishes.loadMore();
    QTRY_COMPARE(wishes.state(), 2);
    QCOMPARE(requests(GetWishList), firstMore ? 2 : 1);
    QCOMPARE(wishes.rowCount(), moreRows);
    QCOMPARE(wishes.hasLoadMore(), false);
}

void TestLibraryLists::wishListSignedOut()
{
    // Signed out before load: the model stays in state 0, unloaded, and sends no request.
    DigitalLibrary::instance()->logout();
    WishListDocuments wishes;
    wishes.load();
    QCOMPARE(wishes.state(), 0);
    QVERIFY(!wishes.isLoaded());
    QCOMPARE(requests(GetWishList), 0);
}

void TestLibraryLists::wishListSortOption()
{
    const QStringList ids
        = m_bench.documentsWithStatus(QStringLiteral("CAN_WISH"), 6, PatronListBench::token());
    for (const QString &id : ids)
        m_bench.call(AddWish, { PatronListBench::token(), id });
    WishListDocuments wishes;
    wishes.load();
    QTRY_COMPARE(wishes.state(), 2);
    // Collects one key per shown document, in row order.
    auto keys = [&](auto key) {
        QStringList list;
        for (const WSTDocument &document : wishes.documents())
            list << key(document);
        return list;
    };
    auto byTitle = [](const WSTDocument &d) { return d.title(); };
    auto byAuthor = [](const WSTDocument &d) { return d.author(); };
    QStringList titles = keys(byTitle);
    // Title is the default order after a load.
    QVERIFY(std::is_sorted(titles.begin(), titles.end()));

    QSignalSpy reset(&wishes, &QAbstractItemModel::modelReset);
    // Changing the sort re-sorts in place with exactly one model reset, and the role data stays
    // available afterwards.
    wishes.setSortOption(BookListModel::SortByAuthor);
    QCOMPARE(reset.count(), 1);
    QStringList authors = keys(byAuthor);
    QVERIFY(std::is_sorted(authors.begin(), authors.end()));
    const QDateTime created
        = wishes.data(wishes.index(0), WishListDocuments::BookWishCreationDateRole).toDateTime();
    QVERIFY(created.isValid());
}

void TestLibraryLists::historyPages()
{
    // 40 past loans, one at a time.
    const QString id
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 1, PatronListBench::token())
              .first();
    // Borrowing and returning the same document 40 times builds 40 history entries from a single
    // copy.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(m_bench.call(LoanDocument, { PatronListBench::token(), id })
                    .contains(QStringLiteral("result")));
        m_bench.call(ReturnDocument, { PatronListBench::token(), id });
    }
    HistoryListDocuments history;
    // The history model offers no sort options.
    QCOMPARE(history.sortOptions(), QStringList());
    history.load();
    QTRY_COMPARE(history.state(), 2);
    // The count sent in parameter 5 is 26, one above the 25 rows shown. The total of 40 leaves
    // more to load.
    QCOMPARE(m_bench.m_server.requestsFor(GetHistory).last().params.value(5).toInt(), 26);
    QCOMPARE(history.rowCount(), 25);
    QCOMPARE(history.hasLoadMore(), true);
    QCOMPARE(history.totalSize(), 40);

    history.loadMore();
    QTRY_COMPARE(requests(GetHistory), 2);
    QTRY_COMPARE(history.state(), 2);
    // The second request sends 51, two pages of 25 plus one. All 40 entries fit, so hasLoadMore
    // turns false.
    QCOMPARE(m_bench.m_server.requestsFor(GetHistory).last().params.value(5).toInt(), 51);
    QCOMPARE(history.rowCount(), 40);
    QCOMPARE(history.hasLoadMore(), false);
    // Row 39 is the last row; every entry is the same document.
    QCOMPARE(history.data(history.index(39), BookListModel::BookIDRole).toString(), id);
    // A row past the end gives an invalid variant rather than a date.
    QVERIFY(!history.data(history.index(40), HistoryListDocuments::BookLoanDateRole).isValid());
    // With nothing more to load, loadMore sends no request.
    history.loadMore();
    QCOMPARE(requests(GetHistory), 2);
}

void TestLibraryLists::historyReturnDate()
{
    const QString id
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 1, PatronListBench::token())
              .first();
    m_bench.call(LoanDocument, { PatronListBench::token(), id });
    const QDateTime returned(QDate(2014, 3, 7), QTime(12, 0));
    // Pins the demo's clock so the return carries a known date, then sets a null time again for
    // the later calls.
    m_bench.m_demo->setCurrentTime(returned);
    m_bench.call(ReturnDocument, { PatronListBench::token(), id });
    m_bench.m_demo->setCurrentTime(QDateTime());

    HistoryListDocuments history;
    history.load();
    QTRY_COMPARE(history.state(), 2);
    QCOMPARE(history.rowCount(), 1);
    // The return date role is a formatted string: "Returned", two spaces, then month/day/two-digit
    // year.
    QCOMPARE(history.data(history.index(0), HistoryListDocuments::BookReturnDateRole).toString(),
        QStringLiteral("Returned  03/07/14"));
    QVERIFY(history.data(history.index(0), HistoryListDocuments::BookLoanDateRole)
                .toDateTime()
                .isValid());

    // A book borrowed again and still out has not come back: no date at all, not 1970.
    m_bench.call(LoanDocument, { PatronListBench::token(), id });
    // A fresh model, so the new loan shows. Row 0 is the newer loan, still out; its return date
    // role is an empty string.
    HistoryListDocuments again;
    again.load();
    QTRY_COMPARE(again.state(), 2);
    QCOMPARE(again.rowCount(), 2);
    QCOMPARE(
        again.data(again.index(0), HistoryListDocuments::BookReturnDateRole).toString(), QString());
    QCOMPARE(again.data(again.index(1), HistoryListDocuments::BookReturnDateRole).toString(),
        QStringLiteral("Returned  03/07/14"));
    m_bench.call(ReturnDocument, { PatronListBench::token(), id });
}

void TestLibraryLists::historyDelete()
{
    const QStringList ids
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 2, PatronListBench::token());
    // Two loans, then only the first is returned, so the history holds two entries.
    for (const QString &id : ids)
        m_bench.call(LoanDocument, { PatronListBench::token(), id });
    m_bench.call(ReturnDocument, { PatronListBench::token(), ids.first() });

    HistoryListDocuments history;
    history.load();
    QTRY_COMPARE(history.state(), 2);
    QCOMPARE(history.rowCount(), 2);

    // Deletion empties the rows locally, while state stays 2 and the model stays loaded.
    history.deleteHistory();
    QTRY_COMPARE(history.rowCount(), 0);
    QCOMPARE(history.state(), 2);
    QVERIFY(history.isLoaded());

    // The loan still out stays in the history.
    history.setLoaded(false);
    // The loaded flag had to be cleared for load() to ask again; the reload shows only the loan
    // still out.
    history.load();
    QTRY_COMPARE(history.state(), 2);
    QCOMPARE(history.rowCount(), 1);
    QCOMPARE(history.documents().first().documentID(), ids.at(1));

    // A failed deletion changes nothing.
    m_bench.m_server.setError(DeleteHistory, 500, QStringLiteral("down"));
    history.deleteHistory();
    // Two DeleteHistory requests in all, counting this failed one. Waiting for the network to
    // settle lets the error answer arrive before the rows are checked.
    QTRY_COMPARE(requests(DeleteHistory), 2);
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(history.rowCount(), 1);
    // init clears only the hold, reservation and removal methods, so this error must be removed
    // here.
    m_bench.m_server.removeMethod(DeleteHistory);
}

void TestLibraryLists::historyFailure()
{
    // This demo library keeps no loan history: the call fails and nothing changes.
    QVERIFY(m_bench.signIn(0, QStringLiteral("1003")));
    HistoryListDocuments history;
    history.load();
    // The failed call still ends in state 2, with no rows and a zero total.
    QTRY_COMPARE(history.state(), 2);
    QCOMPARE(history.rowCount(), 0);
    QCOMPARE(history.totalSize(), 0);
}

void TestLibraryLists::historyEntriesSorted()
{
    // A fixed base time; each entry is given as day offsets from it.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1600000000000LL);
    auto entry = [&](int loanDays, int returnDays) {
        return WSTDocumentLoanHistoryEntry(
            QVariantMap { { QStringLiteral("loanDate"), timeMap(t0.addDays(loanDays)) },
                { QStringLiteral("returnDate"), timeMap(t0.addDays(returnDays)) } });
    };
    // Entries as (loan day, return day): (1, 9), (3, 4), (2, 8).
    const QList<WSTDocumentLoanHistoryEntry> entries { entry(1, 9), entry(3, 4), entry(2, 8) };
    HistoryListDocuments history;
    auto loanDays = [&](const QList<WSTDocumentLoanHistoryEntry> &list) {
        QList<qint64> days;
        for (const auto &e : list)
            days << t0.daysTo(e.loanDate());
        return days;
    };
    // Option 0 gives loan dates newest first (3, 2, 1), option 1 oldest first (1, 2, 3), and
    // option 2 keeps the input order (1, 3, 2).
    QCOMPARE(loanDays(history.sortedHistoryEntries(entries, 0)), (QList<qint64> { 3, 2, 1 }));
    QCOMPARE(loanDays(history.sortedHistoryEntries(entries, 1)), (QList<qint64> { 1, 2, 3 }));
    QCOMPARE(loanDays(history.sortedHistoryEntries(entries, 2)), (QList<qint64> { 1, 3, 2 }));
}

void TestLibraryLists::holdsAndReservations()
{
    // Patron index 1 of the demo library plays the other borrower.
    const QString other = otherPatronToken(1);
    QVERIFY(!other.isEmpty());
    const QString reserved = reservation(other);
    QVERIFY(!reserved.isEmpty());
    // Skipping the reserved book makes the held book a different document.
    const QString held = heldByOther(other, { reserved });
    QVERIFY(!held.isEmpty());

    QueueListDocuments holds;
    QSignalSpy holdCount(&holds, &QueueListDocuments::numberOfBooksInHoldListChanged);
    QSignalSpy reservedCount(&holds, &QueueListDocuments::numberOfBooksInReservedListChanged);
    QSignalSpy canQueue(&holds, &QueueListDocuments::canQueueMoreBooksChanged);
    holds.load();
    QCOMPARE(holds.state(), 1);
    QTRY_COMPARE(holds.state(), 2);
    QCOMPARE(holds.rowCount(), 2);
    QCOMPARE(holds.numberOfBooksInHoldList(), 1);
    QCOMPARE(holds.numberOfBooksInReservedList(), 1);
    QCOMPARE(holds.canQueueMoreBooks(), true);
    // Each count signal fires once, on the first merge.
    QCOMPARE(holdCount.count(), 1);
    QCOMPARE(reservedCount.count(), 1);
    QCOMPARE(canQueue.count(), 1);
    // One Information box with the Available text, raised because a reservation exists.
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Information"));
    QCOMPARE(m_boxes->messages().first().text, Available);

    // The row order of the two books is not fixed, so the held row is found by id.
    const int heldRow = holds.documents().first().documentID() == held ? 0 : 1;
    const QModelIndex h = holds.index(heldRow);
    const QModelIndex r = holds.index(1 - heldRow);
    QCOMPARE(holds.data(r, BookListModel::BookIDRole).toString(), reserved);
    QVERIFY(holds.data(h, QueueListDocuments::BookQueueDateRole).toDateTime().isValid());
    // The hold has a guaranteed availability date but no expiration date, so it expires in 0 days.
    QVERIFY(!holds.data(h, QueueListDocuments::BookGuaranteedAvailabilityDateRole)
                 .toDateTime()
                 .isNull());
    QVERIFY(holds.data(h, QueueListDocuments::BookExpirationDateRole).toDateTime().isNull());
    QCOMPARE(holds.data(h, QueueListDocuments::BookExpiresInHowManyDaysRole).toInt(), 0);
    // The reservation has no availability date but expires in 3 days. Its queue date is its
    // creation date.
    QVERIFY(holds.data(r, QueueListDocuments::BookGuaranteedAvailabilityDateRole)
                .toDateTime()
                .isNull());
    QCOMPARE(holds.data(r, QueueListDocuments::BookAvailableInHowManyDaysRole).toInt(), 0);
    QCOMPARE(holds.data(r, QueueListDocuments::BookExpiresInHowManyDaysRole).toInt(), 3);
    QCOMPARE(holds.data(r, QueueListDocuments::BookQueueDateRole).toDateTime(),
        holds.reservations().first().creationDate());
    // A row past the end gives an invalid variant.
    QVERIFY(!holds.data(holds.index(2), QueueListDocuments::BookQueueDateRole).isValid());

    // A second merge with the same counts says nothing more.
    holds.setLoaded(false);
    // The loaded flag had to be cleared for load() to send again.
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    QCOMPARE(holdCount.count(), 1);
    QCOMPARE(reservedCount.count(), 1);
    QCOMPARE(canQueue.count(), 1);
    // Unchanged counts emit no signal and raise no new box.
    QCOMPARE(m_boxes->messages().size(), 1);
}

void TestLibraryLists::holdsAnswerOrder_data()
{
    // The delays, in milliseconds, swap which answer arrives first. A failing call loses only its
    // own rows: with reservations failing, 1 row, 1 held and 0 reserved.
    QTest::addColumn<int>("holdsDelay");
    QTest::addColumn<int>("reservedDelay");
    QTest::addColumn<bool>("holdsFail");
    QTest::addColumn<bool>("reservedFail");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("heldCount");
    QTest::addColumn<int>("reservedCount");
    QTest::newRow("holds first") << 0 << 200 << false << false << 2 << 1 << 1;
    QTest::newRow("reservations first") << 200 << 0 << false << false << 2 << 1 << 1;
    QTest::newRow("reservations fail") << 0 << 100 << false << true << 1 << 1 << 0;
    QTest::newRow("holds fail") << 100 << 0 << true << false << 1 << 0 << 1;
}

void TestLibraryLists::holdsAnswerOrder()
{
    QFETCH(int, holdsDelay);
    QFETCH(int, reservedDelay);
    QFETCH(bool, holdsFail);
    QFETCH(bool, reservedFail);
    QFETCH(int, rows);
    QFETCH(int, heldCount);
    QFETCH(int, reservedCount);

    const QString other = otherPatronToken(1);
    const QString reserved = reservation(other);
    const QString held = heldByOther(other, { reserved });
    QVERIFY(!reserved.isEmpty() && !held.isEmpty());
    StandinFault slow;
    slow.delayMs = holdsDelay;
    // The same fault value is set twice, changing only its delay between the two calls.
    m_bench.m_server.setFault(GetHolds, slow);
    slow.delayMs = reservedDelay;
    m_bench.m_server.setFault(GetReserved, slow);
    // Errors are set on top of the delays, so a failing call still answers late.
    if (holdsFail)
        m_bench.m_server.setError(GetHolds, 500, QStringLiteral("down"));
    if (reservedFail)
        m_bench.m_server.setError(GetReserved, 500, QStringLiteral("down"));

    QueueListDocuments holds;
    QSignalSpy reset(&holds, &QAbstractItemModel::modelReset);
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    // One merge, after both answers.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(holds.rowCount(), rows);
    QCOMPARE(holds.numberOfBooksInHoldList(), heldCount);
    QCOMPARE(holds.numberOfBooksInReservedList(), reservedCount);
    // Each book is present only if its own call succeeded.
    QCOMPARE(holds.contains(held), !holdsFail);
    QCOMPARE(holds.contains(reserved), !reservedFail);
}

void TestLibraryLists::heldAndReserved()
{
    const QString id
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 1, PatronListBench::token())
              .first();
    // The same document record answers both calls, so the merge sees one book that is both held
    // and reserved.
    const QVariantMap document = m_bench.m_demo->documentRecord(id, PatronListBench::token());
    const QDateTime now = QDateTime::currentDateTime();
    m_bench.m_server.setResult(GetHolds,
        QVariantList { QVariantMap { { QStringLiteral("document"), document },
            { QStringLiteral("creationDate"), timeMap(now.addDays(-5)) },
            { QStringLiteral("guaranteedAvailabilityDate"), timeMap(now.addDays(4)) } } });
    m_bench.m_server.setResult(GetReserved,
        QVariantList { QVariantMap { { QStringLiteral("document"), document },
            { QStringLiteral("creationDate"), timeMap(now.addDays(-1)) },
            { QStringLiteral("expirationDate"), timeMap(now.addDays(2)) } } });
    QueueListDocuments holds;
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    // Both rows are kept, one per list.
    QCOMPARE(holds.rowCount(), 2);
    // Both rows report the hold's data: the hold's creation date, available in 4 days from the
    // guaranteed date now+4, and no expiration. The reservation's expiration at now+2 does not
    // show on either row.
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = holds.index(row);
        QCOMPARE(holds.data(index, QueueListDocuments::BookQueueDateRole).toDateTime(),
            holds.holds().first().creationDate());
        QCOMPARE(holds.data(index, QueueListDocuments::BookAvailableInHowManyDaysRole).toInt(), 4);
        QVERIFY(
            holds.data(index, QueueListDocuments::BookExpirationDateRole).toDateTime().isNull());
        QCOMPARE(holds.data(index, QueueListDocuments::BookExpiresInHowManyDaysRole).toInt(), 0);
    }
}

void TestLibraryLists::holdsAborted()
{
    const QString other = otherPatronToken(1);
    QVERIFY(!reservation(other).isEmpty());
    QueueListDocuments holds;
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    // One reservation gives one row.
    QCOMPARE(holds.rowCount(), 1);

    // Both calls aborted on their way: the merge still comes, and keeps what was known.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_bench.m_server.setFault(GetHolds, stall);
    m_bench.m_server.setFault(GetReserved, stall);
    holds.setLoaded(false);
    holds.load();
    // A second GetReserved request means the reload's calls are out and stalled; state is still 1.
    QTRY_COMPARE(requests(GetReserved), 2);
    QCOMPARE(holds.state(), 1);
    // The spy starts after the reload begins, so it counts only signals from the merge that
    // follows the abort.
    QSignalSpy reservedCount(&holds, &QueueListDocuments::numberOfBooksInReservedListChanged);
    WSBase::abortPendingCalls(&holds);
    QTRY_COMPARE(holds.state(), 2);
    QCOMPARE(holds.rowCount(), 1);
    QCOMPARE(holds.numberOfBooksInReservedList(), 1);
    // The reservation count stays 1, so the merge emits nothing.
    QCOMPARE(reservedCount.count(), 0);
    // Lets the stalled requests finish so none is left waiting past this test.
    m_bench.m_server.releaseStalled();
}

void TestLibraryLists::holdsLoadingAtSignOut()
{
    QueueListDocuments holds;
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_bench.m_server.setFault(GetHolds, stall);
    holds.load();
    QTRY_COMPARE(requests(GetHolds), 1);
    QCOMPARE(holds.state(), 1);
    // The reservations answer (their call is gone); the holds never do before the sign-out.
    QTRY_COMPARE(holds.findChildren<WSBase *>().size(), 1);
    // Aborting the stalled call and signing out still brings the model to state 2.
    WSBase::abortPendingCalls(&holds);
    DigitalLibrary::instance()->logout();
    QTRY_COMPARE(holds.state(), 2);
    m_bench.m_server.releaseStalled();
    m_bench.m_server.clearFaults();

    // The next sign-in loads them again.
    QVERIFY(m_bench.signIn());
    // The loaded flag is cleared so that load() asks again.
    holds.setLoaded(false);
    holds.load();
    // A second GetHolds request shows the reload went out under the new sign-in.
    QTRY_COMPARE(requests(GetHolds), 2);
    QTRY_COMPARE(holds.state(), 2);
}

void TestLibraryLists::reservedNoticeAndReminder()
{
    const QString other = otherPatronToken(1);
    QVERIFY(!reservation(other).isEmpty());
    QueueListDocuments holds;
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    // Exactly one notice follows the merge.
    QCOMPARE(m_boxes->texts(), QStringList { Available });
    // The reminder runs while a reservation exists.
    QVERIFY(holds.isReminderActive());

    // The reminder repeats while reservations exist.
    holds.setReminderInterval(50);
    // With a 50 ms interval, at least two repeats follow the first notice within QTRY's timeout.
    QTRY_VERIFY(m_boxes->messages().size() >= 3);
    QCOMPARE(m_boxes->messages().last().title, QStringLiteral("Information"));
    QCOMPARE(m_boxes->messages().last().text, Available);

    // Cleared (as at sign-out), it shows nothing; the next merge tells again.
    holds.clear();
    // Count of boxes after clear(); the wait below must not add to it.
    const int shown = int(m_boxes->messages().size());
    // Three reminder intervals later (nothing else tells of a reminder that shows nothing).
    QTest::qWait(150);
    QCOMPARE(int(m_boxes->messages().size()), shown);
    // The default interval is restored before the reload, so reminders cannot disturb the exact
    // count of one more box.
    holds.setReminderInterval(QueueListDocuments::DefaultReminderInterval);
    holds.setLoaded(false);
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    QCOMPARE(int(m_boxes->messages().size()), shown + 1);
}

void TestLibraryLists::expiredReservation_data()
{
    // Whether the service refuses the removal of the expired reservation.
    QTest::addColumn<bool>("removalRefused");
    QTest::newRow("removed") << false;
    QTest::newRow("removal refused") << true;
}

void TestLibraryLists::expiredReservation()
{
    QFETCH(bool, removalRefused);
    const QString other = otherPatronToken(1);
    const QString id = reservation(other);
    QVERIFY(!id.isEmpty());
    // Four days on (reservations last three), as the service's clock tells at the next sign-in.
    m_bench.m_demo->advanceTime(4LL * 24 * 3600 * 1000);
    QVERIFY(m_bench.signIn());
    // Set after the sign-in, so only the removal call fails.
    if (removalRefused)
        m_bench.m_server.setError(RemoveReservation, 500, QStringLiteral("down"));

    QueueListDocuments holds;
    QSignalSpy reservedCount(&holds, &QueueListDocuments::numberOfBooksInReservedListChanged);
    holds.load();
    QTRY_COMPARE(holds.state(), 2);
    // The expired reservation is not shown either way; the count stays 0, so no change signal
    // fires.
    QCOMPARE(holds.rowCount(), 0);
    QCOMPARE(holds.numberOfBooksInReservedList(), 0);
    QCOMPARE(reservedCount.count(), 0);
    // One removal request, carrying the reservation's id as parameter 1.
    QCOMPARE(requests(RemoveReservation), 1);
    QCOMPARE(
        m_bench.m_server.requestsFor(RemoveReservation).first().params.value(1).toString(), id);
    // Asks the service directly which reservations remain.
    const QVariantList left
        = m_bench.result(GetReserved, { PatronListBench::token(), QStringList() }).toList();
    if (removalRefused) {
        // Not confirmed: not reported as removed.
        QCOMPARE(left.size(), 1);
        QVERIFY(m_boxes->messages().isEmpty());
    } else {
        QCOMPARE(left.size(), 0);
        QCOMPARE(m_boxes->messages().size(), 1);
        QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Expired Books"));
        // A heading line, then one line per removed title, each ending with a newline.
        QCOMPARE(m_boxes->messages().first().text,
            QStringLiteral("Following book(s) have expired and removed from hold list :- \n")
                + patronlists::title(*m_bench.m_demo, id) + QLatin1Char('\n'));
    }
}

void TestLibraryLists::signOutDuringRemoval()
{
    const QString other = otherPatronToken(1);
    QVERIFY(!reservation(other).isEmpty());
    // Two reservations, both expired after the four days below.
    QVERIFY(!reservation(other).isEmpty());
    m_bench.m_demo->advanceTime(4LL * 24 * 3600 * 1000);
    QVERIFY(m_bench.signIn());
    // Saved before the second sign-in replaces the token.
    const QString firstToken = PatronListBench::token();

    // The first removal waits; meanwhile the patron signs out and another sign-in begins.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_bench.m_server.setFault(RemoveReservation, stall);
    bool signedInAgain = false;
    // Polls every 5 ms. Once the first removal request is recorded (and stalled), it signs in
    // again with signIn(1), then clears the faults and releases the stalled request.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (requests(RemoveReservation) == 0)
            return;
        watch.stop();
        signedInAgain = m_bench.signIn(1);
        m_bench.m_server.clearFaults();
        m_bench.m_server.releaseStalled();
    });
    watch.start(5);
    QueueListDocuments holds;
    holds.load();
    QTRY_VERIFY(signedInAgain);
    // The model still finishes its load after the session changed under it.
    QTRY_VERIFY(holds.state() == 2);

    // Nothing more is removed, least of all with the next patron's token (the dropped
    // connection may be tried again).
    const auto removals = m_bench.m_server.requestsFor(RemoveReservation);
    QSet<QString> removed;
    for (const auto &removal : removals) {
        // Every removal request, any retry included, carries the first patron's token.
        QCOMPARE(removal.params.value(0).toString(), firstToken);
        removed.insert(removal.params.value(1).toString());
    }
    // Only one id was ever sent, so the second expired reservation was never asked to be removed.
    QCOMPARE(removed.size(), 1);
    // No Expired Books box is shown for the interrupted removal.
    QVERIFY(m_boxes->messages().isEmpty());
}

// QTEST_MAIN creates the application and runs the slots. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLibraryLists)
#include "tst_library_lists.moc"
