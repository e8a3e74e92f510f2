// Loan downloads through the reader adaptor against the stand-in: the queue, its cancel and a
// return while it works, and which books leave the reading library after a load of the loans.

#include "ebookadaptor.h"
#include "ebookdownloader.h"
#include "ebookdownloadtask.h"
#include "loantestsupport.h"
#include "netstream.h"
#include "networksettled.h"
#include "screen.h"

#include <QUrlQuery>
#include <QtTest>

using namespace apptest;

namespace {

// Name of the service method that lists the loans; cleanup and cleanupAfterLoad remove any result
// scripted for it.
const QString LoansMethod = QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments");
// Path of the book content requests; stallContent sets a fault on it and failContentOf sets its
// handler.
const QString ContentPath = QStringLiteral("/delivery/content");

// Linear search of the loans model for the row whose BookIDRole matches; -1 when the loan is not
// listed, e.g. once it was returned and the loans were loaded again.
int rowOf(const QString &documentId)
{
    LoanedDocuments *loans = LoanFixture::loans();
    for (int row = 0; row < loans->rowCount(); ++row) {
        if (loans->index(row).data(BookListModel::BookIDRole).toString() == documentId)
            return row;
    }
    return -1;
}

// An absent loan gives an invalid QVariant, so toInt() reads 0 and toBool() false, the same values
// a listed loan shows when it is not downloaded.
QVariant roleOf(const QString &documentId, int role)
{
    const int row = rowOf(documentId);
    return row < 0 ? QVariant() : LoanFixture::loans()->index(row).data(role);
}

// Document ids in the order tasks() returns them; the comparisons against { first, second } rely
// on that order.
QStringList taskIds()
{
    QStringList ids;
    const QList<EBookDownloadTask *> tasks = EBookAdaptor::instance()->tasks();
    for (EBookDownloadTask *task : tasks)
        ids << task->document().documentID();
    return ids;
}

// True once the adaptor holds no task, false if the queue is still busy after EventWaitMs.
bool waitForIdleQueue()
{
    return QTest::qWaitFor([] { return EBookAdaptor::instance()->tasks().isEmpty(); }, EventWaitMs);
}

// The messages logged while it lives, the library index's debug lines among them.
class MessageCapture
{
public:
    // The store is static, so lines from an earlier capture are cleared first; then the debug
    // category is enabled and messages go to record, the previous handler being kept.
    MessageCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("vellox.devices.debug=true"));
        m_previous = qInstallMessageHandler(record);
    }
    // Puts the earlier handler back and sets the filter rules to empty again.
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines() const { return s_lines; }

private:
    // qInstallMessageHandler takes a plain function, hence static; only the text is kept, and the
    // type and context are dropped.
    static void record(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        s_lines << text;
    }
    // Written by the static handler, so it is shared by every capture; inline lets it be defined
    // in the class.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The cases share one signed-in fixture and one recording screen for the whole run; cleanup
// returns every loan and reloads, so each case starts with no loans and an empty queue.
class TestLoanDownloads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void rolesOnTheLoans();
    void oneAtATimeAndRetryAfterFailure();
    void stopDownloadsDropsTheQueue();
    void returnDuringDownload_data();
    void returnDuringDownload();
    void audiobookIsNeverQueued();
    void cleanupAfterLoad_data();
    void cleanupAfterLoad();

private:
    // True holds every content request; false clears the path fault and also lets go of requests
    // already held.
    void stallContent(bool stall);
    // The content of these books answers with a server error.
    void failContentOf(const QStringList &ids);
    // Borrows a book and waits until it is on this PC.
    QString borrowDownloaded();

    LoanFixture m_fixture;
    std::unique_ptr<RecordingScreen> m_screen;
};

// The screen exists before the sign-in and the first load of the loans; instance() is called for
// its side effect of creating the adaptor.
void TestLoanDownloads::initTestCase()
{
    m_screen = std::make_unique<RecordingScreen>();
    QVERIFY(m_fixture.start());
    QVERIFY(m_fixture.signIn());
    EBookAdaptor::instance();
    QVERIFY(LoanFixture::reloadLoans());
}

// Faults and scripted answers go first so the returns and reload below run against working
// answers; signing in again covers a case that signed out; the queue must drain and the list be
// empty before the next case.
void TestLoanDownloads::cleanup()
{
    failContentOf({});
    stallContent(false);
    m_fixture.server.clearFaults();
    m_fixture.server.removeMethod(LoansMethod);
    EBookAdaptor::instance()->stopDownloads();
    QVERIFY(m_fixture.signIn());
    const QList<WSTDocumentLoanRecord> records = LoanFixture::loans()->loanRecords();
    for (const WSTDocumentLoanRecord &record : records)
        m_fixture.returnElsewhere(record.document().documentID());
    QVERIFY(LoanFixture::reloadLoans());
    QVERIFY(waitForIdleQueue());
    QCOMPARE(LoanFixture::loans()->rowCount(), 0);
    m_screen->clear();
}

void TestLoanDownloads::stallContent(bool stall)
{
    // A default-constructed fault is what stallContent(false) installs; only the kind is changed
    // to stall.
    StandinFault fault;
    if (stall)
        fault.kind = StandinFault::Stall;
    m_fixture.server.setPathFault(ContentPath, fault);
    if (!stall)
        m_fixture.server.releaseStalled();
}

void TestLoanDownloads::failContentOf(const QStringList &ids)
{
    // A fresh delivery puts its own handlers back first.
    m_fixture.delivery = std::make_unique<StandinDelivery>(m_fixture.server, m_fixture.demo);
    // An empty list stops here with only the delivery's own handlers, which is how cleanup and the
    // retry step undo a failure.
    if (ids.isEmpty())
        return;
    StandinDelivery *delivery = m_fixture.delivery.get();
    // Only books named in ids get a 500 with a short text body; every other id gets the delivery's
    // bytes and format, so just the named downloads fail.
    m_fixture.server.setPathHandler(ContentPath, [delivery, ids](const StandinRequest &r) {
        // The book is picked by the documentID query item of the content request.
        const QString id = QUrlQuery(r.query).queryItemValue(QStringLiteral("documentID"));
        if (ids.contains(id))
            return StandinReply::raw("broken\n", "text/plain", 500);
        return StandinReply::raw(delivery->bookBytes(id), delivery->bookFormat(id).toLatin1());
    });
}

QString TestLoanDownloads::borrowDownloaded()
{
    const QString id = m_fixture.borrowOne(m_fixture.ebookIds());
    if (id.isEmpty())
        return id;
    // A tagged library item for the id marks the book as stored; an empty string is returned on
    // timeout.
    if (!QTest::qWaitFor([&] { return LoanFixture::taggedItem(id) != nullptr; }, EventWaitMs))
        return QString();
    // The queue must also drain, so the caller sees no task still running.
    return waitForIdleQueue() ? id : QString();
}

// Role ids 233 to 236 are matched to their names first; the checks below then use the bare
// numbers.
void TestLoanDownloads::rolesOnTheLoans()
{
    const QHash<int, QByteArray> names = LoanFixture::loans()->roleNames();
    QCOMPARE(names.value(233), QByteArray("bookDownloadProgress"));
    QCOMPARE(names.value(234), QByteArray("isBookDownloaded"));
    QCOMPARE(names.value(235), QByteArray("bookLastOpenTimestamp"));
    QCOMPARE(names.value(236), QByteArray("isBookMostRecentlyRead"));

    const QString id = borrowDownloaded();
    QVERIFY(!id.isEmpty());
    // Once downloaded, the progress role reads 0, and a book never opened has no valid last-open
    // time and is not the most recently read.
    QVERIFY(QTest::qWaitFor([&] { return roleOf(id, 234).toBool(); }, EventWaitMs));
    QCOMPARE(roleOf(id, 233).toInt(), 0);
    QCOMPARE(roleOf(id, 236).toBool(), false);
    QVERIFY(!roleOf(id, 235).toDateTime().isValid());

    // The item found is the book the stand-in sent, in the private reading library.
    QString lookedUp = LoanFixture::loans()->catalogDocumentIdOf(id);
    DeviceLibraryItem *item = nullptr;
    // localFileOf returns the path and fills item through its out parameter.
    const QString path = EBookAdaptor::instance()->localFileOf(lookedUp, &item);
    QCOMPARE(lookedUp, id);
    QVERIFY(item);
    QVERIFY(path.startsWith(m_fixture.documentsFolder()));
    QVERIFY(QFileInfo(path).size() > 0);
}

void TestLoanDownloads::oneAtATimeAndRetryAfterFailure()
{
    // With content held, the first download starts and waits, so the second loan has to queue
    // behind it.
    stallContent(true);
    const QStringList books = m_fixture.ebookIds();
    const QString first = m_fixture.borrowOne(books);
    QVERIFY(!first.isEmpty());
    // Progress above 0 shows the first task is running before the second is borrowed.
    QVERIFY(QTest::qWaitFor([&] { return roleOf(first, 233).toInt() > 0; }, EventWaitMs));
    const QString second = m_fixture.borrowOne(books, { first });
    QVERIFY(!second.isEmpty());
    // QTRY retries until the second task has joined the queue behind the first.
    QTRY_COMPARE(taskIds(), QStringList({ first, second }));
    const QList<EBookDownloadTask *> tasks = EBookAdaptor::instance()->tasks();
    QVERIFY(tasks.at(0)->isRunning());
    QVERIFY(!tasks.at(1)->isRunning());
    // A task that is only waiting shows 0 progress.
    QCOMPARE(roleOf(second, 233).toInt(), 0);

    // A loan that is waiting already: said once, not queued twice.
    EBookAdaptor::instance()->downloadLoan(second);
    QCOMPARE(taskIds().size(), 2);
    // The repeated request shows exactly one message box, titled Information.
    QCOMPARE(m_screen->messages().size(), 1);
    QCOMPARE(m_screen->messages().constFirst().title, QStringLiteral("Information"));
    m_screen->clear();

    // The second loan's progress as the loans list shows it.
    QList<int> progress;
    // Records the second loan's progress each time the model reports role 233 changed on its row.
    connect(LoanFixture::loans(), &QAbstractItemModel::dataChanged, this,
        [&](const QModelIndex &index, const QModelIndex &, const QList<int> &roles) {
            if (roles.contains(233) && index.data(BookListModel::BookIDRole).toString() == second)
                progress << index.data(233).toInt();
        });

    // The first fetch breaks: it fails, and the second runs only now.
    failContentOf({ first });
    // The failure handler is in place before the stall is lifted.
    stallContent(false);
    QVERIFY(
        QTest::qWaitFor([&] { return LoanFixture::taggedItem(second) != nullptr; }, EventWaitMs));
    QVERIFY(waitForIdleQueue());
    // Disconnected before the later reload, so its changes stay out of progress.
    disconnect(LoanFixture::loans(), &QAbstractItemModel::dataChanged, this, nullptr);
    QVERIFY(!LoanFixture::taggedItem(first));
    QCOMPARE(roleOf(first, 234).toBool(), false);
    QCOMPARE(roleOf(first, 233).toInt(), 0);
    QCOMPARE(roleOf(second, 234).toBool(), true);
    // Rising while it runs (started, then percents), back to 0 at the end.
    QVERIFY(progress.size() >= 3);
    QCOMPARE(progress.last(), 0);
    QVERIFY(progress.contains(2));
    // Each value except the last must be positive and not below the next one; the last is the
    // reset to 0 checked above.
    for (int i = 1; i < progress.size() - 1; ++i)
        QVERIFY2(progress.at(i - 1) > 0 && progress.at(i - 1) <= progress.at(i),
            qPrintable(QStringLiteral("step %1 of %2").arg(i).arg(progress.size())));
    // The failed book's title appears in one of the screen's messages.
    QVERIFY(m_screen->texts().contains(QStringLiteral("Could not download \"%1\"")
                                           .arg(LoanFixture::loans()->document(first).title())));

    // The next load of the loans queues the failed one again, and now it arrives.
    failContentOf({});
    QVERIFY(LoanFixture::reloadLoans());
    QVERIFY(
        QTest::qWaitFor([&] { return LoanFixture::taggedItem(first) != nullptr; }, EventWaitMs));
    QVERIFY(waitForIdleQueue());
    QCOMPARE(roleOf(first, 234).toBool(), true);
}

void TestLoanDownloads::stopDownloadsDropsTheQueue()
{
    stallContent(true);
    const QStringList books = m_fixture.ebookIds();
    const QString first = m_fixture.borrowOne(books);
    const QString second = m_fixture.borrowOne(books, { first });
    QVERIFY(!second.isEmpty());
    // QTRY retries until both borrowed loans have tasks.
    QTRY_COMPARE(taskIds().size(), 2);
    // Still shown after the loans were loaded again for the second loan.
    QTRY_VERIFY(roleOf(first, 233).toInt() > 0);

    // stopDownloads empties the queue at once, with no wait, and both loans read 0 progress again.
    EBookAdaptor::instance()->stopDownloads();
    QVERIFY(taskIds().isEmpty());
    QCOMPARE(roleOf(first, 233).toInt(), 0);
    QCOMPARE(roleOf(second, 233).toInt(), 0);
    // Lifting the stall only after the stop lets any held request end, so the checks below show
    // nothing was stored from it.
    stallContent(false);
    // No stream is left that could still bring a book in.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(NetStream::openStreamCount(), 0);
    QVERIFY(!LoanFixture::taggedItem(first));
    QVERIFY(!LoanFixture::taggedItem(second));
    // Stopping shows no message box.
    QVERIFY(m_screen->messages().isEmpty());
}

void TestLoanDownloads::returnDuringDownload_data()
{
    QTest::addColumn<bool>("returnRunning");
    // Returning the waiting second leaves only the first queued; returning the running first
    // leaves no task at all, the waiting second included.
    QTest::addColumn<QStringList>("left"); // "first", "second" for the tasks still queued
    QTest::newRow("the waiting one") << false << QStringList { "first" };
    QTest::newRow("the running one") << true << QStringList();
}

void TestLoanDownloads::returnDuringDownload()
{
    QFETCH(bool, returnRunning);
    QFETCH(QStringList, left);

    stallContent(true);
    const QStringList books = m_fixture.ebookIds();
    const QString first = m_fixture.borrowOne(books);
    const QString second = m_fixture.borrowOne(books, { first });
    QVERIFY(!second.isEmpty());
    QTRY_COMPARE(taskIds(), QStringList({ first, second }));

    // The queue as the adaptor leaves it, before the return call and the reload that follows.
    QStringList queued;
    bool allowed = false;
    DigitalLibrary *account = DigitalLibrary::instance();
    // aboutToCheckInBook fires before the return goes out; the slot keeps the queue and the allow
    // flag as they are at that moment.
    const auto seen = connect(account, &DigitalLibrary::aboutToCheckInBook, this,
        [&](const WSTDocument &, bool &allow, QString &) {
            queued = taskIds();
            allowed = allow;
        });
    QVERIFY(account->checkin(returnRunning ? first : second));
    disconnect(seen);
    QVERIFY(allowed);
    QStringList expected;
    for (const QString &which : left)
        expected << (which == QLatin1String("first") ? first : second);
    QCOMPARE(queued, expected);
}

void TestLoanDownloads::audiobookIsNeverQueued()
{
    // An MP3 loan: neither its borrow nor a later reload queues a task, and it never reads as
    // downloaded.
    const QString id = m_fixture.borrowOne(m_fixture.ebookIds(QStringLiteral("MP3")));
    QVERIFY(!id.isEmpty());
    // QTRY waits until the borrowed loan shows up in the list.
    QTRY_VERIFY(rowOf(id) >= 0);
    QVERIFY(LoanFixture::reloadLoans());
    QVERIFY(taskIds().isEmpty());
    QCOMPARE(roleOf(id, 234).toBool(), false);
    QCOMPARE(roleOf(id, 233).toInt(), 0);
}

void TestLoanDownloads::cleanupAfterLoad_data()
{
    QTest::addColumn<QString>("how");
    // removed tells whether the first step already deletes the book: only the full load after the
    // return does, while a failed load, a partial answer and a sign-out keep it.
    QTest::addColumn<bool>("removed");
    QTest::newRow("returned elsewhere, full load") << "full" << true;
    QTest::newRow("failed load") << "failed" << false;
    QTest::newRow("partial load") << "partial" << false;
    QTest::newRow("signed out") << "signed out" << false;
}

void TestLoanDownloads::cleanupAfterLoad()
{
    QFETCH(QString, how);
    QFETCH(bool, removed);

    const QString id = borrowDownloaded();
    QVERIFY(!id.isEmpty());
    // The path is read before the return, while the tagged item still exists.
    const QString path = LoanFixture::taggedItem(id)->localFilePath();
    // Returned on the server side only, so the app learns of it from the next load of the loans.
    m_fixture.returnElsewhere(id);

    if (how == QLatin1String("failed")) {
        StandinFault fault;
        // The loans method answers with an HTTP error status.
        fault.kind = StandinFault::HttpStatus;
        m_fixture.server.setFault(LoansMethod, fault);
        QVERIFY(LoanFixture::reloadLoans());
    } else if (how == QLatin1String("partial")) {
        // One loan whose document did not come: the list cannot say what was returned.
        const QVariantMap broken { { QStringLiteral("dueDate"), QVariant() } };
        m_fixture.server.setResult(LoansMethod, QVariantList { broken });
        QVERIFY(LoanFixture::reloadLoans());
    } else if (how == QLatin1String("signed out")) {
        DigitalLibrary::instance()->logout();
        QTRY_VERIFY(!DigitalLibrary::instance()->isSignedIn());
        // Marks the list unloaded and calls the adaptor's reset handler directly, with no load of
        // the loans.
        LoanFixture::loans()->setLoaded(false);
        EBookAdaptor::instance()->onLoanedDocumentsReset();
    } else {
        // The book's record goes with it, through the library index and only once: no removal
        // is reported as failed.
        MessageCapture messages;
        QVERIFY(LoanFixture::reloadLoans());
        QVERIFY(QTest::qWaitFor([&] { return !LoanFixture::taggedItem(id); }, EventWaitMs));
        const QStringList failures = messages.lines().filter("not removed");
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        // The manifest record sits in a Manifest folder beside the book, named after the file with
        // .xml added.
        QVERIFY(!QFileInfo::exists(
            QFileInfo(path).absolutePath() + "/Manifest/" + QFileInfo(path).fileName() + ".xml"));
    }
    QCOMPARE(QFileInfo::exists(path), !removed);
    QCOMPARE(LoanFixture::taggedItem(id) == nullptr, removed);

    // A complete load while signed in removes it in every case.
    m_fixture.server.clearFaults();
    m_fixture.server.removeMethod(LoansMethod);
    // Signs in again, which the signed-out row needs before the load.
    QVERIFY(m_fixture.signIn());
    QVERIFY(LoanFixture::reloadLoans());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(
        QFileInfo(path).absolutePath() + "/Manifest/" + QFileInfo(path).fileName() + ".xml"));
    QVERIFY(!LoanFixture::taggedItem(id));
}

// QTEST_MAIN supplies main, creating the application object and running the test class.
QTEST_MAIN(TestLoanDownloads)
#include "tst_app_loandownloads.moc"
