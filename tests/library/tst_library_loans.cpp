#include "networksettled.h"
#include "patronlistbench.h"

#include "historylistdocuments.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "notificationfeed.h"
#include "queuelistdocuments.h"
#include "twitterfeed.h"
#include "twitterstandin.h"
#include "wishlistdocuments.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include "qtweetusertimeline.h"

namespace {

const QString GetLoans = QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments");
const QString LoanDocument = QStringLiteral("WSDocLoaningMgmt.loanDocument");
const QString ReturnDocument = QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument");
const QString GetWishList = QStringLiteral("WSDocMgmtNimbo.getWishList");
const QString GetHistory = QStringLiteral("WSDocLoaningMgmt.getLoanHistory");
const QString GetHolds = QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue");
const QString GetReserved = QStringLiteral("WSDocLoaningMgmt.getReservedDocuments");
const QString GetMessages = QStringLiteral("WSMessagingMgmt.getMessages");
// Only Twitter requests on this exact path count as timeline loads in timelineRequests().
const QByteArray TimelinePath = "/1.1/statuses/user_timeline.json";

// Builds a date the way the test's scripted loan records carry it: milliseconds since the epoch as
// a double under "time", e.g. 1700000000000 ms gives {"time": 1.7e12}.
QVariantMap timeMap(const QDateTime &time)
{
    return { { QStringLiteral("time"), double(time.toMSecsSinceEpoch()) } };
}

} // namespace

// Each slot is one test; QTest runs init before and cleanup after each of them, and the _data
// slots feed their rows to the slot of the same name.
class TestLibraryLoans : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void isDue_data();
    void isDue();
    void loansFromService();
    void lookups();
    void emptyResult();
    void failedLoadIsNotNoLoans_data();
    void failedLoadIsNotNoLoans();
    void expiryAtDueDate();
    void serviceClockNotPcClock();
    void queuedOnceReturnedOnce_data();
    void queuedOnceReturnedOnce();
    void oneBoxPerRefreshCycle();
    void sameTitleListedOnce();
    void modalBoxKeepsTicking();
    void extensionRoles();
    void signInAndOutTimers();

    void reloadMatrix_data();
    void reloadMatrix();
    void reloadSkipsLoadingLoans();
    void clearKeepsTweets();
    void offlineKeepsLoans();
    void clearDropsLateAnswers();
    // Last: the account's lists then follow every later sign-in of this program.
    void accountOwnsMyBooks();

private:
    // Borrows `count` books as the signed-in patron; their ids.
    QStringList borrow(int count);
    // The loans model of a fresh list, loaded.
    std::unique_ptr<LoanedDocuments> loadedLoans();
    int requests(const QString &method) const
    {
        return int(m_bench.m_server.requestsFor(method).size());
    }
    int timelineRequests() const;

    PatronListBench m_bench;
    TwitterStandin m_twitter;
    // Rebuilt in every init so the message counts in a test start at zero.
    std::unique_ptr<RecordingScreen> m_boxes;
};

void TestLibraryLoans::initTestCase()
{
    QVERIFY(m_twitter.listen());
    TwitterFeed::setDefaultApiBaseUrl(m_twitter.baseUrl());
    QVERIFY(m_bench.start());
}

void TestLibraryLoans::init()
{
    // Earlier tests borrow, return and script methods; resetting here keeps each test's loans its
    // own.
    m_bench.resetDemo();
    // Drops any scripted answer, error or delay for the loans method, so loans come from the demo
    // data unless a test scripts them.
    m_bench.m_server.removeMethod(GetLoans);
    m_twitter.clearRequests();
    m_twitter.resetResponses();
    // A clock frozen by an earlier test would otherwise decide expiry here.
    ServiceClock::reset();
    m_boxes = std::make_unique<RecordingScreen>();
    // Signing in comes last so the reset demo and clock are in place when the session starts.
    QVERIFY(m_bench.signIn());
}

void TestLibraryLoans::cleanup()
{
    DigitalLibrary::instance()->logout();
    // Reset again after sign-out so a frozen clock never outlives the test that froze it.
    ServiceClock::reset();
    m_boxes.reset();
}

int TestLibraryLoans::timelineRequests() const
{
    int n = 0;
    for (const auto &request : m_twitter.requests())
        n += request.path == TimelinePath ? 1 : 0;
    return n;
}

QStringList TestLibraryLoans::borrow(int count)
{
    // Picks up to `count` documents the signed-in patron may loan, then loans each in order.
    const QStringList ids
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), count, PatronListBench::token());
    for (const QString &id : ids) {
        const QVariantMap answer = m_bench.call(LoanDocument, { PatronListBench::token(), id });
        // Any loan answer without a "result" ends the loop at once with an empty list.
        if (!answer.contains(QStringLiteral("result")))
            return {};
    }
    return ids;
}

std::unique_ptr<LoanedDocuments> TestLibraryLoans::loadedLoans()
{
    // A fresh model with no rows; load() starts the request and returns before it answers.
    auto loans = std::make_unique<LoanedDocuments>();
    QSignalSpy state(loans.get(), &BookListModel::stateChanged);
    loans->load();
    // Waits up to EventWaitMs for state 2 and gives null on time-out, so callers QVERIFY the
    // pointer before use.
    if (!QTest::qWaitFor([&] { return loans->state() == 2; }, EventWaitMs))
        return nullptr;
    return loans;
}

void TestLibraryLoans::isDue_data()
{
    QTest::addColumn<qint64>("dueOffset");
    QTest::addColumn<bool>("due");
    // Offsets are added to `now` to make the due date: offset 0 makes due equal now, which already
    // counts as due; offset 1 puts due one ms after now, not yet due.
    QTest::newRow("at the due date") << 0LL << true;
    QTest::newRow("a millisecond before") << 1LL << false;
    QTest::newRow("a millisecond after") << -1LL << true;
    QTest::newRow("no due date (epoch)") << -1LL << true;
}

void TestLibraryLoans::isDue()
{
    QFETCH(qint64, dueOffset);
    QFETCH(bool, due);
    // A fixed instant, so the rows do not depend on the wall clock.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    QCOMPARE(LoanedDocuments::isDue(now.addMSecs(dueOffset), now), due);
    // Whatever WSTRecord::toDateTime makes of a null variant must count as due.
    QVERIFY(LoanedDocuments::isDue(WSTRecord::toDateTime(QVariant()), now));
}

void TestLibraryLoans::loansFromService()
{
    // The loop below compares row order with this list, so the two borrowed ids must both come
    // back.
    const QStringList ids = borrow(2);
    QCOMPARE(ids.size(), 2);
    LoanedDocuments loans;
    QSignalSpy count(&loans, &LoanedDocuments::numberOfBooksInLoanedListChanged);
    QSignalSpy canLoan(&loans, &LoanedDocuments::canLoanMoreBooksChanged);
    QSignalSpy state(&loans, &BookListModel::stateChanged);
    QSignalSpy reset(&loans, &QAbstractItemModel::modelReset);
    loans.load();
    // load() sets state 1 before returning; the answer arrives later through the event loop.
    QCOMPARE(loans.state(), 1);
    QVERIFY(loans.isRefreshActive());
    QTRY_COMPARE(loans.state(), 2);
    // The new rows go in with a reset, whatever other resets the loans refuse.
    QCOMPARE(reset.count(), 1);
    // A reset asked for by name after loading is refused: the count stays at the one from the
    // load.
    QMetaObject::invokeMethod(&loans, "resetModel");
    QCOMPARE(reset.count(), 1);
    // Two state changes: to 1 when the request goes out, to 2 when its answer is in.
    QCOMPARE(state.count(), 2);
    QCOMPARE(loans.rowCount(), 2);
    QCOMPARE(loans.numberOfBooksInLoanedList(), 2);
    // One count change, from no rows to two.
    QCOMPARE(count.count(), 1);
    // The demo library lends three at a time.
    QCOMPARE(loans.canLoanMoreBooks(), true);
    QCOMPARE(canLoan.count(), 1);
    QVERIFY(loans.isLoanListKnown());

    // Row i is loan record i, in the service's order.
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = loans.index(row);
        QCOMPARE(loans.data(index, BookListModel::BookIDRole).toString(), ids.at(row));
        QCOMPARE(
            loans.data(index, BookListModel::BookStatusRole).toString(), QStringLiteral("LOAN"));
        const QDateTime due = loans.data(index, LoanedDocuments::BookDueDateRole).toDateTime();
        const QDateTime loaned = loans.data(index, LoanedDocuments::BookLoanDateRole).toDateTime();
        // The demo service lends for 14 days; with the loan just made, at least 13 whole days
        // remain.
        QCOMPARE(loaned.daysTo(due), 14);
        QCOMPARE(loans.data(index, LoanedDocuments::HasBookExpiredRole).toBool(), false);
        QVERIFY(loans.data(index, LoanedDocuments::BookDaysLeftRole).toInt() >= 13);
        QCOMPARE(loans.data(index, LoanedDocuments::CatalogBookIDRole).toString(), ids.at(row));
        // The expected flags value is taken as the model's fixed flags for a loan row.
        QCOMPARE(int(loans.flags(index)), 35);
    }
    // A row past the end and a column other than 0 both give an invalid variant.
    QVERIFY(!loans.data(loans.index(2), BookListModel::BookIDRole).isValid());
    QVERIFY(!loans.data(loans.index(0, 1), BookListModel::BookIDRole).isValid());

    // The loaded flag holds until a reload path clears it.
    loans.load();
    QCOMPARE(loans.state(), 2);
    QCOMPARE(requests(GetLoans), 1);
}

void TestLibraryLoans::lookups()
{
    // A loan whose own document id differs from the catalogue's id of the book.
    const QString id = m_bench.documentsWithStatus(
        QStringLiteral("CAN_LOAN"), 1, PatronListBench::token())
                           .first();
    // Prefixing keeps the catalogue id distinct from the document id, so each lookup below must
    // match on one or the other.
    const QString catalogId = QStringLiteral("c-") + id;
    m_bench.m_server.setResult(GetLoans,
        QVariantList { QVariantMap {
            { QStringLiteral("document"), m_bench.m_demo->documentRecord(id, PatronListBench::token()) },
            { QStringLiteral("catalogDocumentID"), catalogId },
            { QStringLiteral("loanDate"), timeMap(QDateTime::currentDateTime()) },
            { QStringLiteral("dueDate"), timeMap(QDateTime::currentDateTime().addDays(14)) } } });
    // The model reads the scripted record instead of the demo's loans.
    auto loans = loadedLoans();
    QVERIFY(loans);
    // loanRecordOf finds the record by the document id and by the catalogue id alike.
    QCOMPARE(loans->loanRecordOf(id).catalogDocumentID(), catalogId);
    QCOMPARE(loans->loanRecordOf(catalogId).document().documentID(), id);
    QVERIFY(loans->isLoaned(id));
    QVERIFY(loans->isLoaned(catalogId));
    QVERIFY(!loans->isLoaned(QStringLiteral("nothing")));
    QCOMPARE(loans->catalogDocumentIdOf(id), catalogId);
    // Given either id, catalogDocumentIdOf answers with the catalogue id; an unknown id gives an
    // empty string.
    QCOMPARE(loans->catalogDocumentIdOf(catalogId), catalogId);
    QCOMPARE(loans->catalogDocumentIdOf(QStringLiteral("nothing")), QString());
    QVERIFY(loans->loanRecordOf(QStringLiteral("nothing")).isEmpty());
    // An id with no loan counts as expired; the scripted loan is due in 14 days and does not.
    QVERIFY(loans->isLoanExpired(QStringLiteral("nothing")));
    QVERIFY(!loans->isLoanExpired(id));
    QVERIFY(!loans->isLoanExpired(catalogId));
}

void TestLibraryLoans::emptyResult()
{
    LoanedDocuments loans;
    QSignalSpy count(&loans, &LoanedDocuments::numberOfBooksInLoanedListChanged);
    QSignalSpy canLoan(&loans, &LoanedDocuments::canLoanMoreBooksChanged);
    // No books are borrowed here, so the demo service answers with an empty list.
    loans.load();
    QTRY_COMPARE(loans.state(), 2);
    QCOMPARE(loans.rowCount(), 0);
    QCOMPARE(loans.numberOfBooksInLoanedList(), 0);
    // The count stays at 0, so its change signal never fires.
    QCOMPARE(count.count(), 0);
    QCOMPARE(loans.canLoanMoreBooks(), true);
    // Free slots do change: the empty answer makes the list known, which turns canLoanMoreBooks on
    // once.
    QCOMPARE(canLoan.count(), 1);
    QVERIFY(loans.isLoanListKnown());
}

void TestLibraryLoans::failedLoadIsNotNoLoans_data()
{
    QTest::addColumn<int>("fault");
    // Rows: 0 scripts an HTTP 500 error, 1 a null result, 2 a map where a list is expected.
    QTest::newRow("error answer") << 0;
    QTest::newRow("null result") << 1;
    QTest::newRow("object result") << 2;
}

void TestLibraryLoans::failedLoadIsNotNoLoans()
{
    // A first load that fails leaves the loans unknown: no count, no free slots.
    m_bench.m_server.setError(GetLoans, 500, QStringLiteral("down"));
    {
        LoanedDocuments loans;
        QSignalSpy canLoan(&loans, &LoanedDocuments::canLoanMoreBooksChanged);
        loans.load();
        QTRY_COMPARE(loans.state(), 2);
        QVERIFY(!loans.isLoanListKnown());
        // An unknown list gives no free slots and never signals a change to them.
        QCOMPARE(loans.canLoanMoreBooks(), false);
        QCOMPARE(canLoan.count(), 0);
        // The refresh timer stays on after a failed load, so a later tick can try again.
        QVERIFY(loans.isRefreshActive());
    }
    m_bench.m_server.removeMethod(GetLoans);

    borrow(2);
    auto loans = loadedLoans();
    QVERIFY(loans);
    QCOMPARE(loans->rowCount(), 2);
    // Role 233 gets default 0; row 1 then holds 70 so the test can see whether a failed reload
    // drops per-row values.
    QHash<int, QVariant> defaults { { 233, 0 } };
    loans->setExtraRoleDefaults(defaults);
    QVERIFY(loans->setData(loans->index(1), 70, 233));

    // A later failure, or an answer that is no list, keeps rows, records, counts and per-row
    // values.
    QFETCH(int, fault);
    if (fault == 0)
        m_bench.m_server.setError(GetLoans, 500, QStringLiteral("down"));
    else if (fault == 1)
        m_bench.m_server.setResult(GetLoans, QVariant());
    else
        m_bench.m_server.setResult(GetLoans, QVariantMap { { QStringLiteral("loans"), 1 } });
    QSignalSpy count(loans.get(), &LoanedDocuments::numberOfBooksInLoanedListChanged);
    QSignalSpy reset(loans.get(), &QAbstractItemModel::modelReset);
    // onNetworkUp starts a reload at once; state 1 shows the request has gone out.
    loans->onNetworkUp();
    QCOMPARE(loans->state(), 1);
    QTRY_COMPARE(loans->state(), 2);
    QCOMPARE(loans->rowCount(), 2);
    QCOMPARE(loans->numberOfBooksInLoanedList(), 2);
    // Neither count signals nor model resets follow the failure: the rows from the earlier load
    // stay as they were.
    QCOMPARE(count.count(), 0);
    QCOMPARE(reset.count(), 0);
    QVERIFY(loans->isLoanListKnown());
    QCOMPARE(loans->data(loans->index(1), 233).toInt(), 70);
    QVERIFY(loans->isLoaned(loans->documents().first().documentID()));
}

void TestLibraryLoans::expiryAtDueDate()
{
    const QString id = borrow(1).first();
    auto loans = loadedLoans();
    QVERIFY(loans);
    // The due date the service gave, read back from the loaded record.
    const QDateTime due = loans->loanRecordOf(id).dueDate();
    const QModelIndex row = loans->index(0);

    // The service's time one millisecond before the due date, then at it.
    ServiceClock::freezeLocalTime(due.addMSecs(-1 - ServiceClock::offset()));
    QCOMPARE(loans->data(row, LoanedDocuments::HasBookExpiredRole).toBool(), false);
    QVERIFY(!loans->isLoanExpired(id));
    ServiceClock::freezeLocalTime(due.addMSecs(-ServiceClock::offset()));
    // Freezing at due minus offset puts the service time exactly on the due date.
    QCOMPARE(ServiceClock::currentTime(), due);
    QCOMPARE(loans->data(row, LoanedDocuments::HasBookExpiredRole).toBool(), true);
    // At the due date no whole day is left.
    QCOMPARE(loans->data(row, LoanedDocuments::BookDaysLeftRole).toInt(), 0);
    QVERIFY(loans->isLoanExpired(id));

    // The expiry check finds it.
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    QSignalSpy changed(loans.get(), &QAbstractItemModel::dataChanged);
    // A return delay of a minute keeps the return from firing while this test runs; only the check
    // is under test.
    loans->setReturnDelay(60000);
    // A 10 ms check interval makes the first check fire well within EventWaitMs.
    loans->setExpiryCheckInterval(10);
    QVERIFY(expired.wait(EventWaitMs));
    QCOMPARE(expired.first().first().toString(), id);
    QVERIFY(changed.count() >= 1);
    // The row whose expiry flag changed is reported through dataChanged.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(loans->returnQueue(), QStringList { id });
    QVERIFY(loans->isReturnPending());
    // One box names every book found expired in this check, under the header text below.
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Expired Books"));
    QCOMPARE(m_boxes->messages().first().text,
        QStringLiteral("The following book's loan periods have expired and will automatically be "
                       "returned to the library.\n\n")
            + patronlists::title(*m_bench.m_demo, id));
}

void TestLibraryLoans::serviceClockNotPcClock()
{
    // The service's clock is 30 days behind this PC's: a loan due in 14 days by the service
    // is past due by the PC clock alone.
    m_bench.m_demo->setCurrentTime(QDateTime::currentDateTime().addDays(-30));
    // Signs in again after moving the clock, so the offset below is the one measured against the
    // moved clock.
    QVERIFY(m_bench.signIn());
    const QString id = borrow(1).first();
    auto loans = loadedLoans();
    QVERIFY(loans);
    // The due date, 14 days after the service's now, lies before the machine's now.
    QVERIFY(loans->loanRecordOf(id).dueDate() < QDateTime::currentDateTime());
    // Offset within a minute of minus 30 days, i.e. minus 2,592,000,000 ms.
    QVERIFY(qAbs(ServiceClock::offset() + 30LL * 24 * 3600 * 1000) < 60000);
    // Expiry is judged by service time, so the loan has 14 days left.
    QCOMPARE(loans->data(loans->index(0), LoanedDocuments::HasBookExpiredRole).toBool(), false);
    QVERIFY(!loans->isLoanExpired(id));
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    loans->setExpiryCheckInterval(10);
    // Several checks run meanwhile (no event tells of a check that finds nothing).
    QTest::qWait(60);
    QCOMPARE(expired.count(), 0);
    QVERIFY(loans->returnQueue().isEmpty());
}

void TestLibraryLoans::queuedOnceReturnedOnce_data()
{
    QTest::addColumn<bool>("returnSucceeds");
    QTest::newRow("returned") << true;
    QTest::newRow("return fails, queued anew") << false;
}

void TestLibraryLoans::queuedOnceReturnedOnce()
{
    QFETCH(bool, returnSucceeds);
    const QString id = borrow(1).first();
    auto loans = loadedLoans();
    QVERIFY(loans);
    // Service time is frozen one second past the due date, so every check finds the loan expired.
    ServiceClock::freezeLocalTime(
        loans->loanRecordOf(id).dueDate().addSecs(1).addMSecs(-ServiceClock::offset()));

    QStringList returned;
    // Records each return the model asks for; in the "returned" row it also returns the book at
    // the server, so the next reload no longer lists it.
    connect(loans.get(), &LoanedDocuments::expiredBookReturnDue, this, [&](const QString &doc) {
        returned << doc;
        if (returnSucceeds)
            m_bench.call(ReturnDocument, { PatronListBench::token(), doc });
    });
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    loans->setExpiryCheckInterval(10);
    // Not returned before the checks below, however slowly the machine runs.
    loans->setReturnDelay(600000);
    // At least three checks have found the book by now.
    QTRY_VERIFY(expired.count() >= 3);
    // Found at every tick, queued once, returned once.
    QCOMPARE(loans->returnQueue(), QStringList { id });
    QCOMPARE(returned.size(), 0);
    // A 100 ms delay lets the queued return fire soon.
    loans->setReturnDelay(100);
    QTRY_COMPARE(returned.size(), 1);
    QCOMPARE(returned.first(), id);
    // The return tick reloads the loans.
    QTRY_COMPARE(loans->state(), 2);
    if (returnSucceeds) {
        QTRY_COMPARE(loans->rowCount(), 0);
        // Waiting for the network to settle gives any second return time to show up before the
        // count is checked.
        QVERIFY(waitForSettledNetwork());
        QCOMPARE(returned.size(), 1);
        QVERIFY(loans->returnQueue().isEmpty());
    } else {
        // Still expired after the reload: queued again and returned again later.
        QTRY_COMPARE(returned.size(), 2);
        QCOMPARE(loans->rowCount(), 1);
    }
    // Both rows show a single box: a return and its reload do not open another box.
    QCOMPARE(m_boxes->messages().size(), 1);
}

void TestLibraryLoans::oneBoxPerRefreshCycle()
{
    const QStringList ids = borrow(2);
    auto loans = loadedLoans();
    QVERIFY(loans);
    // A local time 30 days ahead puts both 14-day loans past due.
    ServiceClock::freezeLocalTime(QDateTime::currentDateTime().addDays(30));
    loans->setReturnDelay(600000);
    loans->setExpiryCheckInterval(10);
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    // Six events for two books means at least three checks found both.
    QTRY_VERIFY(expired.count() >= 6);
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(loans->returnQueue(), ids);
    const QString text = m_boxes->messages().first().text;
    // The box lists titles one per line in return-queue order.
    QVERIFY(text.endsWith(patronlists::title(*m_bench.m_demo, ids.at(0)) + QLatin1Char('\n')
        + patronlists::title(*m_bench.m_demo, ids.at(1))));

    // The refresh tick opens a new cycle: one more box.
    const int before = requests(GetLoans);
    // A 100 ms refresh interval makes the next refresh tick, which opens a new cycle, come soon.
    loans->setRefreshInterval(100);
    QTRY_COMPARE(m_boxes->messages().size(), 2);
    // No further cycles from here on, however slowly the machine runs.
    loans->setRefreshInterval(600000);
    // The box may show before the stand-in has read the reload request.
    QTRY_VERIFY(requests(GetLoans) > before);
    const int settled = m_boxes->messages().size();
    // A third box is allowed, from a cycle that may have started before the long interval took
    // effect.
    QVERIFY(settled <= 3);
    // Many expiry ticks within the cycle add no box.
    const int ticks = expired.count();
    // Five more expiry events, about two more checks, show no new box within the cycle.
    QTRY_VERIFY(expired.count() >= ticks + 5);
    QCOMPARE(m_boxes->messages().size(), settled);
}

void TestLibraryLoans::sameTitleListedOnce()
{
    // Two loans of books with the same title.
    const QStringList ids
        = m_bench.documentsWithStatus(QStringLiteral("CAN_LOAN"), 2, PatronListBench::token());
    QVariantList records;
    for (const QString &id : ids) {
        QVariantMap document = m_bench.m_demo->documentRecord(id, PatronListBench::token());
        QVariantMap attributes = document.value(QStringLiteral("attributes")).toMap();
        // Both records get the same title, so the box must not list it twice.
        attributes.insert(QString::fromLatin1(demo::attr::Title), QStringLiteral("Same Title"));
        document.insert(QStringLiteral("attributes"), attributes);
        // Each loan was made 20 days ago and fell due yesterday, so the first check finds both.
        records << QVariantMap { { QStringLiteral("document"), document },
            { QStringLiteral("catalogDocumentID"), QStringLiteral("c-") + id },
            { QStringLiteral("loanDate"), timeMap(QDateTime::currentDateTime().addDays(-20)) },
            { QStringLiteral("dueDate"), timeMap(QDateTime::currentDateTime().addDays(-1)) } };
    }
    m_bench.m_server.setResult(GetLoans, records);
    auto loans = loadedLoans();
    QVERIFY(loans);
    QCOMPARE(loans->data(loans->index(0), BookListModel::BookTitleRole).toString(),
        QStringLiteral("Same Title"));
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    loans->setReturnDelay(600000);
    loans->setExpiryCheckInterval(10);
    QTRY_VERIFY(expired.count() >= 2);
    // The expired events follow row order.
    QCOMPARE(expired.at(0).first().toString(), ids.at(0));
    QCOMPARE(expired.at(1).first().toString(), ids.at(1));
    QCOMPARE(loans->returnQueue(), ids);
    QCOMPARE(m_boxes->messages().size(), 1);
    // Listing the title twice would make the text end in "\n\nSame Title\nSame Title", which fails
    // this check.
    QVERIFY(m_boxes->messages().first().text.endsWith(QStringLiteral("\n\nSame Title")));
}

// A screen that, like a modal box, runs an event loop while it shows its message.
class ModalScreen : public RecordingScreen
{
public:
    // Records the message, then runs a nested event loop for 300 ms, so timers and network answers
    // fire inside this call.
    void information(const QString &title, const QString &text) override
    {
        RecordingScreen::information(title, text);
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

void TestLibraryLoans::modalBoxKeepsTicking()
{
    const QString id = borrow(1).first();
    auto loans = loadedLoans();
    QVERIFY(loans);
    ServiceClock::freezeLocalTime(QDateTime::currentDateTime().addDays(30));
    ModalScreen boxes;
    QStringList returned;
    connect(loans.get(), &LoanedDocuments::expiredBookReturnDue, this,
        [&](const QString &doc) { returned << doc; });
    QSignalSpy expired(loans.get(), &LoanedDocuments::bookExpired);
    // A 50 ms return delay is shorter than the 300 ms the box stays open, so the return has to
    // happen while the box is still open.
    loans->setReturnDelay(50);
    loans->setExpiryCheckInterval(10);
    // The first tick opens the box; the return goes on while it is open, and the ticks after it
    // show no second box in this refresh cycle.
    QTRY_COMPARE(boxes.messages().size(), 1);
    QTRY_VERIFY(!returned.isEmpty());
    QCOMPARE(returned.first(), id);
    const int ticks = int(expired.count());
    // Checks keep firing after the box opened.
    QTRY_VERIFY(expired.count() > ticks + 2);
    loans->setExpiryCheckInterval(LoanedDocuments::DefaultExpiryCheckInterval);
    // Longer than the box stays open: a tick still under way ends meanwhile.
    QTest::qWait(350);
    QCOMPARE(boxes.messages().size(), 1);
}

void TestLibraryLoans::extensionRoles()
{
    borrow(2);
    auto loans = loadedLoans();
    QVERIFY(loans);
    // Role 232 gets a name here and a default below, yet roleNames, data and setData all leave it
    // out.
    loans->addExtraRoleNames(
        { { 232, "tooLow" }, { 233, "bookDownloadProgress" }, { 234, "isBookDownloaded" } });
    loans->setExtraRoleDefaults({ { 232, 5 }, { 233, 0 }, { 234, false } });
    const QHash<int, QByteArray> names = loans->roleNames();
    QCOMPARE(names.value(233), QByteArray("bookDownloadProgress"));
    QCOMPARE(names.value(234), QByteArray("isBookDownloaded"));
    QVERIFY(!names.contains(232));
    // Role 136 is the model's own catalogBookID role, kept beside the added ones.
    QCOMPARE(names.value(136), QByteArray("catalogBookID"));
    // Adding a name for a role that already has one replaces it.
    loans->addExtraRoleNames({ { 233, "progress" } });
    QCOMPARE(loans->roleNames().value(233), QByteArray("progress"));

    const QModelIndex row = loans->index(1);
    // Rows without a value of their own give the role's default.
    QCOMPARE(loans->data(row, 233), QVariant(0));
    QCOMPARE(loans->data(row, 234), QVariant(false));
    // Role 235 has no default and no value, so the variant is invalid.
    QVERIFY(!loans->data(row, 235).isValid());
    QVERIFY(!loans->data(row, 232).isValid());

    QSignalSpy changed(loans.get(), &QAbstractItemModel::dataChanged);
    // Rejected writes, for role 232 and for the row past the end, emit no dataChanged.
    QVERIFY(!loans->setData(row, 9, 232));
    QVERIFY(!loans->setData(loans->index(2), 9, 233));
    QCOMPARE(changed.count(), 0);
    QVERIFY(loans->setData(row, 40, 233));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), row);
    QCOMPARE(loans->data(row, 233), QVariant(40));
    QCOMPARE(loans->data(loans->index(0), 233), QVariant(0));
    // Role 300 has neither name nor default, yet a write to it is kept and read back.
    QVERIFY(loans->setData(row, 7, 300));
    QCOMPARE(loans->data(row, 300), QVariant(7));

    // A successful reload drops the values; the defaults stay.
    QSignalSpy state(loans.get(), &BookListModel::stateChanged);
    // After a successful reload the per-row values are gone and data falls back to the defaults.
    loans->onNetworkUp();
    QTRY_COMPARE(loans->state(), 2);
    // Two changes: to 1 when the reload starts, to 2 when it ends.
    QCOMPARE(state.count(), 2);
    QCOMPARE(loans->data(row, 233), QVariant(0));
    QVERIFY(!loans->data(row, 300).isValid());
}

void TestLibraryLoans::signInAndOutTimers()
{
    LoanedDocuments loans;
    // The expiry check runs from construction while signed in; the refresh timer only after a
    // load.
    QVERIFY(loans.isExpiryCheckActive());
    loans.load();
    QVERIFY(loans.isRefreshActive());
    // Sign-out stops both timers; the load already under way still ends in state 2.
    DigitalLibrary::instance()->logout();
    QVERIFY(!loans.isExpiryCheckActive());
    QVERIFY(!loans.isRefreshActive());
    QTRY_COMPARE(loans.state(), 2);
    // Signing in again restarts the expiry check but the refresh only restarts on a load.
    QVERIFY(m_bench.signIn());
    QVERIFY(loans.isExpiryCheckActive());
    // Losing the network stops the refresh timer.
    loans.onNetworkDown();
    QVERIFY(!loans.isRefreshActive());
}

void TestLibraryLoans::reloadMatrix_data()
{
    // List keys to skip in reload(except), and for each of the four lists whether it should
    // reload.
    QTest::addColumn<QStringList>("except");
    QTest::addColumn<bool>("loans");
    QTest::addColumn<bool>("wishes");
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("holds");
    const QString loans = QString::fromLatin1(MyBooks::LoanedDocumentsKey);
    const QString wishes = QString::fromLatin1(MyBooks::WishListDocumentsKey);
    const QString history = QString::fromLatin1(MyBooks::HistoryListDocumentsKey);
    const QString holds = QString::fromLatin1(MyBooks::QueueListDocumentsKey);
    QTest::newRow("all") << QStringList() << true << true << true << true;
    QTest::newRow("not loans") << QStringList { loans } << false << true << true << true;
    QTest::newRow("not wishes") << QStringList { wishes } << true << false << true << true;
    QTest::newRow("not history") << QStringList { history } << true << true << false << true;
    QTest::newRow("not holds") << QStringList { holds } << true << true << true << false;
    QTest::newRow("none of the four")
        << QStringList { loans, wishes, history, holds } << false << false << false << false;
    // Keys match only as whole, case-exact strings: a lower-cased key, a prefix and part of a name
    // each skip nothing.
    QTest::newRow("keys are whole and case-sensitive")
        << QStringList { loans.toLower(), QStringLiteral("MyBooks::"), QStringLiteral("wish") }
        << true << true << true << true;
}

void TestLibraryLoans::reloadMatrix()
{
    QFETCH(QStringList, except);
    QFETCH(bool, loans);
    QFETCH(bool, wishes);
    QFETCH(bool, history);
    QFETCH(bool, holds);

    MyBooks books;
    // State 0: nothing has been asked for before the first reload.
    QCOMPARE(books.loanedDocuments()->state(), 0);
    books.reload();
    QTRY_COMPARE(books.loanedDocuments()->state(), 2);
    QTRY_COMPARE(books.wishListDocuments()->state(), 2);
    QTRY_COMPARE(books.historyListDocuments()->state(), 2);
    QTRY_COMPARE(books.queueListDocuments()->state(), 2);
    QTRY_VERIFY(books.notificationFeed()->size() > 0);
    QTRY_COMPARE(books.twitterFeed()->size(), 3);
    // The first reload's timeline request objects are gone, so no answer from it mixes with the
    // counts below.
    QTRY_VERIFY(books.twitterFeed()->findChildren<QTweetUserTimeline *>().isEmpty());

    // Clearing both request logs makes the counts below refer to the second reload only.
    m_bench.m_server.clearRequests();
    m_twitter.clearRequests();
    books.reload(except);
    // The feeds always reload.
    QTRY_COMPARE(requests(GetMessages), 1);
    QTRY_COMPARE(timelineRequests(), 1);
    QTRY_COMPARE(requests(GetLoans), loans ? 1 : 0);
    QTRY_COMPARE(requests(GetWishList), wishes ? 1 : 0);
    QTRY_COMPARE(requests(GetHistory), history ? 1 : 0);
    QTRY_COMPARE(requests(GetHolds), holds ? 1 : 0);
    // The reserved list is fetched together with the hold queue and follows the same key.
    QTRY_COMPARE(requests(GetReserved), holds ? 1 : 0);
    // Counted again once the network settles, to catch requests sent late or twice.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(requests(GetLoans), loans ? 1 : 0);
    QCOMPARE(requests(GetWishList), wishes ? 1 : 0);
    QCOMPARE(requests(GetHistory), history ? 1 : 0);
    QCOMPARE(requests(GetHolds), holds ? 1 : 0);
}

void TestLibraryLoans::reloadSkipsLoadingLoans()
{
    borrow(1);
    MyBooks books;
    StandinFault slow;
    // The delay keeps the loans in state 1 while the second reload runs.
    slow.delayMs = 300;
    m_bench.m_server.setFault(GetLoans, slow);
    books.reload();
    QCOMPARE(books.loanedDocuments()->state(), 1);
    books.reload();
    QTRY_COMPARE(books.loanedDocuments()->state(), 2);
    // The pending call finished normally; the second reload sent nothing for the loans.
    QCOMPARE(books.loanedDocuments()->rowCount(), 1);
    // The second reload skips the loans while their request is still out.
    QCOMPARE(requests(GetLoans), 1);
}

void TestLibraryLoans::clearKeepsTweets()
{
    // The timeline answers with three tweets, which clear() must leave alone.
    m_twitter.setResponse(TimelinePath, 200, TwitterStandin::demoTimeline(QStringLiteral("x"), 3));
    borrow(1);
    MyBooks books;
    books.reload();
    QTRY_COMPARE(books.loanedDocuments()->rowCount(), 1);
    QTRY_VERIFY(books.notificationFeed()->size() > 0);
    QTRY_COMPARE(books.twitterFeed()->size(), 3);

    QSignalSpy unread(books.notificationFeed(), &NotificationFeed::unreadMessageCountChanged);
    QSignalSpy loansReset(books.loanedDocuments(), &QAbstractItemModel::modelReset);
    books.clear();
    // clear() empties the loans with exactly one model reset and makes the list unknown again.
    QCOMPARE(loansReset.count(), 1);
    QCOMPARE(books.loanedDocuments()->rowCount(), 0);
    QVERIFY(!books.loanedDocuments()->isLoanListKnown());
    QCOMPARE(books.wishListDocuments()->rowCount(), 0);
    QCOMPARE(books.historyListDocuments()->rowCount(), 0);
    QCOMPARE(books.queueListDocuments()->rowCount(), 0);
    QCOMPARE(books.notificationFeed()->size(), 0);
    QCOMPARE(books.notificationFeed()->unreadMessageCount(), 0);
    // The unread count drops to zero with a single change signal.
    QCOMPARE(unread.count(), 1);
    QCOMPARE(books.twitterFeed()->size(), 3);

    // The properties hand out the same objects the accessors do.
    QCOMPARE(books.property("loanedDocuments").value<QObject *>(), books.loanedDocuments());
    QCOMPARE(books.property("notificationFeed").value<QObject *>(), books.notificationFeed());
}

void TestLibraryLoans::clearDropsLateAnswers()
{
    borrow(1);
    MyBooks books;
    StandinFault slow;
    // The 200 ms delay leaves time to clear while the loans request is out.
    slow.delayMs = 200;
    m_bench.m_server.setFault(GetLoans, slow);
    books.reload();
    QCOMPARE(books.loanedDocuments()->state(), 1);
    // The sign-in closes while the loans are on their way.
    books.clear();
    // The pending load ends in state 2 even though the list was cleared.
    QTRY_COMPARE(books.loanedDocuments()->state(), 2);
    // The late answer comes and is dropped.
    QVERIFY(waitForSettledNetwork());
    // The answer arriving after clear() adds no rows.
    QCOMPARE(books.loanedDocuments()->rowCount(), 0);
}

void TestLibraryLoans::offlineKeepsLoans()
{
    borrow(2);
    MyBooks books;
    LoanedDocuments *loans = books.loanedDocuments();
    books.reload();
    QTRY_COMPARE(loans->rowCount(), 2);
    QTRY_COMPARE(books.wishListDocuments()->state(), 2);
    QTRY_COMPARE(books.queueListDocuments()->state(), 2);
    QVERIFY(loans->isRefreshActive());

    // The server's host stops answering the probe.
    NetworkAccessManager *network = NetworkAccessManager::instance();
    QSignalSpy down(network, &NetworkAccessManager::networkNotAvailable);
    QSignalSpy up(network, &NetworkAccessManager::networkAvailable);
    // Short 50 ms probes make the change seen within the test; the defaults come back below.
    NetworkAccessManager::setProbeIntervals(50, 50);
    QVERIFY(m_bench.m_server.setProbeAccepting(false));
    QTRY_VERIFY(!network->isNetworkAvailable());
    QVERIFY(down.count() >= 1);
    // With the network down, the loans refresh timer stops.
    QVERIFY(!loans->isRefreshActive());

    m_bench.m_server.clearRequests();
    // Reloading while offline still reloads the other lists but sends nothing for the loans.
    books.reload();
    QTRY_COMPARE(books.wishListDocuments()->state(), 2);
    QCOMPARE(loans->state(), 2);
    QCOMPARE(requests(GetLoans), 0);
    QCOMPARE(loans->rowCount(), 2);
    // The loans from before stay, with the list still known.
    QVERIFY(loans->isLoanListKnown());

    // Back online, the loans load at once.
    QVERIFY(m_bench.m_server.setProbeAccepting(true));
    QTRY_VERIFY(network->isNetworkAvailable());
    QVERIFY(up.count() >= 1);
    NetworkAccessManager::setProbeIntervals(
        NetworkAccessManager::DefaultProbeInterval, NetworkAccessManager::DefaultProbeInterval);
    // Coming back online loads the loans at once, without another reload call.
    QTRY_COMPARE(requests(GetLoans), 1);
    QTRY_COMPARE(loans->state(), 2);
    QCOMPARE(loans->rowCount(), 2);
    QVERIFY(loans->isRefreshActive());
}

void TestLibraryLoans::accountOwnsMyBooks()
{
    DigitalLibrary *account = DigitalLibrary::instance();
    // The account creates its lists once and hands out the same object each time.
    MyBooks *books = account->myBooks();
    QCOMPARE(account->myBooks(), books);
    QCOMPARE(account->property("myBooks").value<QObject *>(), books);
    QCOMPARE(books->parent(), account);

    QSignalSpy canLoan(account, &DigitalLibrary::canLoanMoreBooksChanged);
    QSignalSpy loaned(account, &DigitalLibrary::loanedListModified);
    QSignalSpy canQueue(account, &DigitalLibrary::canQueueMoreBooksChanged);
    QSignalSpy reserved(account, &DigitalLibrary::reservedListModified);
    // Each list signal emitted by hand reaches the account as exactly one signal of its own.
    emit books->loanedDocuments()->canLoanMoreBooksChanged();
    emit books->loanedDocuments()->numberOfBooksInLoanedListChanged();
    emit books->queueListDocuments()->canQueueMoreBooksChanged();
    emit books->queueListDocuments()->numberOfBooksInReservedListChanged();
    QCOMPARE(canLoan.count(), 1);
    QCOMPARE(loaned.count(), 1);
    QCOMPARE(canQueue.count(), 1);
    QCOMPARE(reserved.count(), 1);

    // The account reloads the lists and empties them at sign-out.
    borrow(1);
    account->refreshMyBooks();
    QTRY_COMPARE(books->loanedDocuments()->rowCount(), 1);
    account->logout();
    // Sign-out empties the loans before logout() returns.
    QCOMPARE(books->loanedDocuments()->rowCount(), 0);
    QVERIFY(m_bench.signIn());
    // Signing in again reloads the loans without a refreshMyBooks call.
    QTRY_COMPARE(books->loanedDocuments()->rowCount(), 1);
}

QTEST_MAIN(TestLibraryLoans)
#include "tst_library_loans.moc"
