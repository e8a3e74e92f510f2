/*
 * Tests how DocumentQueryAggregator gathers DocumentQuery look-ups into batched
 * WSDocMgmt.getDocuments calls to a StandinServer, whose scripted handler builds its reply from
 * the ids in each request. Answers creates the queries and records each result: the id asked, the
 * id and status delivered, and an optional time stamp. It also tracks through QPointer which
 * queries still exist. Each test tunes the handler through the m_ fields, which init resets, and
 * cleanup waits until no batch is in flight and no id waits, so one test's batch cannot answer in
 * the next. calls() reads back, in order, the id list of every request the server received.
 */
#include "digitallibrary.h"
#include "documentattributes.h"
#include "documentquery.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standinserver.h"
#include "wsbase.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one document as the handler returns it; an empty status leaves the attributes map empty,
// which is how the handler makes a document without a status.
QVariantMap documentRecord(const QString &id, const QString &status = QStringLiteral("CAN_LOAN"))
{
    QVariantMap attributes;
    if (!status.isEmpty())
        attributes.insert(documentAttributeGuid(AttrBookStatus), status);
    return QVariantMap { { QStringLiteral("documentID"), id },
        { QStringLiteral("attributes"), attributes } };
}

} // namespace

// Collects the answers of queries and watches them go.
class Answers : public QObject
{
    Q_OBJECT
public:
    // One recorded result; answered is empty when the query got an empty document instead of a
    // match.
    struct Answer
    {
        QString asked;
        QString answered;
        QString status;
        qint64 at; // ms on the test's clock
    };
    QList<Answer> answers;
    QList<QPointer<DocumentQuery>> queries;
    // Optional; while null every recorded time stamp is 0.
    QElapsedTimer *clock = nullptr;

    // Parents the query to the given object, else to this Answers, so deleting either destroys it;
    // the lambda reads query->documentID() when result is emitted, while the query still exists.
    DocumentQuery *ask(const QString &id, QObject *parent = nullptr)
    {
        auto *query = new DocumentQuery(id, parent ? parent : this);
        connect(query, &DocumentQuery::result, this, [this, query](const WSTDocument &document) {
            answers.append({ query->documentID(), document.documentID(), document.bookStatus(),
                clock ? clock->elapsed() : 0 });
        });
        queries.append(query);
        return query;
    }
    // Counts queries not yet destroyed; the tests use it to check that answered or dropped queries
    // delete themselves.
    int alive() const
    {
        int count = 0;
        for (const auto &query : queries)
            count += !query.isNull();
        return count;
    }
    int answeredWith(const QString &id) const
    {
        int count = 0;
        for (const Answer &answer : answers)
            count += answer.answered == id;
        return count;
    }
};

class TestLibraryBatching : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manyReadsOneCall();
    void queryDuringFlightGoesInNextCall();
    void answerMatching_data();
    void answerMatching();
    void failedCallAnswersEmpty();
    void emptyIdDoesNotStrandOthers();
    void documentWithoutStatusNotAskedAgain();
    void queriesGoneWhileInFlight();
    void receiverDeletesOtherQueriesWhileAnswered();
    void abortedCallDoesNotStall();
    void answerUnderAnotherTokenIsDropped();

private:
    QList<QStringList> calls() const;
    void waitIdle();

    StandinServer m_server;
    QTemporaryDir m_root;
    // What the scripted service answers: ids it leaves out, ids it adds, ids without status.
    QSet<QString> m_leaveOut;
    QStringList m_extra;
    QSet<QString> m_withoutStatus;
    // When set, every found id is returned a second time with status HOLD, after its LOAN copy.
    bool m_twice = false;
    QElapsedTimer m_clock;
    // Time on m_clock at which each getDocuments request reached the handler, used to check the
    // batch delay.
    QList<qint64> m_callTimes;
};

void TestLibraryBatching::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Sends the files of the whole run under the temporary directory.
    qputenv("APPDATA", m_root.path().toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));
    DigitalLibrary::setDefaultNatureId(QStringLiteral("nimbo-us"));
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    m_clock.start();

    // Param 0 carries the token and param 1 the id list; the reply keeps request order, skips
    // m_leaveOut ids, blanks the status of m_withoutStatus ids, doubles each id under m_twice and
    // then appends m_extra ids that were not asked for.
    m_server.setMethodHandler("WSDocMgmt.getDocuments", [this](const StandinRequest &request) {
        m_callTimes.append(m_clock.elapsed());
        QVariantList documents;
        const QVariantList ids = request.params.value(1).toList();
        for (const QVariant &id : ids) {
            if (m_leaveOut.contains(id.toString()))
                continue;
            const QString status
                = m_withoutStatus.contains(id.toString()) ? QString() : QStringLiteral("LOAN");
            documents.append(documentRecord(id.toString(), status));
            if (m_twice)
                documents.append(documentRecord(id.toString(), QStringLiteral("HOLD")));
        }
        for (const QString &id : std::as_const(m_extra))
            documents.append(documentRecord(id));
        return StandinReply::result(documents);
    });
}

void TestLibraryBatching::init()
{
    m_server.clearRequests();
    m_server.clearFaults();
    m_leaveOut.clear();
    m_extra.clear();
    m_withoutStatus.clear();
    m_twice = false;
    m_callTimes.clear();
}

void TestLibraryBatching::cleanup()
{
    // Waiting here keeps a late batch of one test from reaching the handler after init has changed
    // its settings for the next.
    waitIdle();
}

void TestLibraryBatching::waitIdle()
{
    DocumentQueryAggregator *aggregator = DocumentQueryAggregator::instance();
    // QTRY_VERIFY processes events while it polls, so timers and replies keep running until the
    // aggregator is idle or the timeout ends.
    QTRY_VERIFY(!aggregator->isBatchInFlight() && aggregator->waitingIdCount() == 0);
}

QList<QStringList> TestLibraryBatching::calls() const
{
    QList<QStringList> result;
    for (const StandinRequest &request : m_server.requestsFor("WSDocMgmt.getDocuments")) {
        QStringList ids;
        for (const QVariant &id : request.params.value(1).toList())
            ids.append(id.toString());
        result.append(ids);
    }
    return result;
}

// Thirty queries alternating between two ids, with events processed after every tenth, must
// collapse into one call that names each id once and answers all thirty.
void TestLibraryBatching::manyReadsOneCall()
{
    Answers answers;
    qint64 lastRead = 0;
    for (int i = 0; i < 30; ++i) {
        answers.ask(i % 2 ? QStringLiteral("b-2") : QStringLiteral("a-1"));
        lastRead = m_clock.elapsed();
        if (i % 10 == 9)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(answers.answers.size(), 30);
    QCOMPARE(calls(), QList<QStringList>({ { "a-1", "b-2" } }));
    // The gap is measured from the last query, with 5 ms of slack for timer granularity; the
    // message prints the gap when it fails.
    QVERIFY2(m_callTimes.value(0) - lastRead >= DocumentQueryAggregator::DefaultBatchDelay - 5,
        qPrintable(QString::number(m_callTimes.value(0) - lastRead)));
    QCOMPARE(answers.answeredWith("a-1"), 15);
    QCOMPARE(answers.answeredWith("b-2"), 15);
    QCOMPARE(answers.answers.first().status, QStringLiteral("LOAN"));
    // Answered queries are deleted.
    QCOMPARE(answers.alive(), 0);

    // Signed out, the library token goes with the call.
    const StandinRequest request = m_server.requestsFor("WSDocMgmt.getDocuments").first();
    QVERIFY(!DigitalLibrary::instance()->isSignedIn());
    // Param 0 of the request must equal the library token while no patron is signed in.
    QCOMPARE(request.params.value(0).toString(), DigitalLibrary::instance()->libraryToken());
}

// With a 300 ms server delay, a query for an id that is already in the flying batch is not
// attached to it: it waits for a second call, which starts at least one batch delay after the
// first answer arrived.
void TestLibraryBatching::queryDuringFlightGoesInNextCall()
{
    StandinFault slow;
    slow.delayMs = 300;
    m_server.setFault("WSDocMgmt.getDocuments", slow);

    Answers answers;
    answers.clock = &m_clock;
    answers.ask("a-1");
    answers.ask("c-3");
    QTRY_VERIFY(DocumentQueryAggregator::instance()->isBatchInFlight());
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 1);
    // The same id again, while its batch is on its way.
    answers.ask("a-1");
    QTRY_COMPARE(answers.answers.size(), 2);
    const qint64 firstAnswer = answers.answers.last().at;
    // Only the third query, still waiting for the second call, is alive here.
    QCOMPARE(answers.alive(), 1);

    m_server.clearFaults();
    QTRY_COMPARE(answers.answers.size(), 3);
    QCOMPARE(calls(), QList<QStringList>({ { "a-1", "c-3" }, { "a-1" } }));
    QVERIFY(m_callTimes.value(1) - firstAnswer >= DocumentQueryAggregator::DefaultBatchDelay - 5);
}

void TestLibraryBatching::answerMatching_data()
{
    QTest::addColumn<QStringList>("leaveOut");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("twice");
    // One entry per query, in the order asked: the id of the document delivered, where an empty
    // string means an empty document.
    QTest::addColumn<QStringList>("answeredIds");

    QTest::newRow("all found") << QStringList() << QStringList() << false
                               << QStringList { "a-1", "b-2" };
    QTest::newRow("one missing") << QStringList { "b-2" } << QStringList() << false
                                 << QStringList { "a-1", QString() };
    QTest::newRow("one not asked for")
        << QStringList() << QStringList { "z-9" } << false << QStringList { "a-1", "b-2" };
    QTest::newRow("each twice") << QStringList() << QStringList() << true
                                << QStringList { "a-1", "b-2" };
}

void TestLibraryBatching::answerMatching()
{
    QFETCH(QStringList, leaveOut);
    QFETCH(QStringList, extra);
    QFETCH(bool, twice);
    QFETCH(QStringList, answeredIds);
    m_leaveOut = QSet<QString>(leaveOut.begin(), leaveOut.end());
    m_extra = extra;
    m_twice = twice;

    Answers answers;
    answers.ask("a-1");
    answers.ask("b-2");
    QTRY_COMPARE(answers.answers.size(), 2);
    // Waiting until idle, then counting again, shows that no extra document produced a third
    // answer.
    waitIdle();
    // One answer per query, whatever the service sent.
    QCOMPARE(answers.answers.size(), 2);
    QStringList answered;
    for (const auto &answer : answers.answers)
        answered.append(answer.answered);
    QCOMPARE(answered, answeredIds);
    // The first of two documents with one id wins.
    QCOMPARE(answers.answers.first().status, QStringLiteral("LOAN"));
    QCOMPARE(answers.alive(), 0);
}

// An HTTP 500 for the batch must still answer each of the three queries, the duplicate b-2
// included, with an empty document and delete them.
void TestLibraryBatching::failedCallAnswersEmpty()
{
    StandinFault fault;
    fault.kind = StandinFault::HttpStatus;
    fault.httpStatus = 500;
    m_server.setFault("WSDocMgmt.getDocuments", fault);

    Answers answers;
    answers.ask("a-1");
    answers.ask("b-2");
    answers.ask("b-2");
    QTRY_COMPARE(answers.answers.size(), 3);
    for (const auto &answer : answers.answers)
        QVERIFY(answer.answered.isEmpty());
    QCOMPARE(answers.alive(), 0);
}

// A query with an empty id must not hold back the batch: a-1 goes out alone and the empty query is
// deleted.
void TestLibraryBatching::emptyIdDoesNotStrandOthers()
{
    Answers answers;
    answers.ask("a-1");
    QPointer<DocumentQuery> empty = answers.ask(QString());
    QTRY_COMPARE(answers.answers.size(), 1);
    QCOMPARE(answers.answers.first().answered, QStringLiteral("a-1"));
    // The query without an id is dropped unanswered.
    QTRY_VERIFY(empty.isNull());
    QCOMPARE(calls(), QList<QStringList>({ { "a-1" } }));
}

// A document that comes back without a status is remembered: a later query for it is deleted
// without a call, until patronInfoChanged clears that memory.
void TestLibraryBatching::documentWithoutStatusNotAskedAgain()
{
    m_withoutStatus = { "n-1" };
    Answers answers;
    answers.ask("n-1");
    QTRY_COMPARE(answers.answers.size(), 1);
    QCOMPARE(answers.answers.first().answered, QStringLiteral("n-1"));
    QVERIFY(answers.answers.first().status.isEmpty());

    // Asked again: dropped without a call.
    QPointer<DocumentQuery> again = answers.ask("n-1");
    QTRY_VERIFY(again.isNull());
    waitIdle();
    QCOMPARE(calls().size(), 1);
    QCOMPARE(answers.answers.size(), 1);

    // Another patron may see a status: asked again after a sign-in change.
    emit DigitalLibrary::instance()->patronInfoChanged();
    // Cleared after the signal, so the third look-up gets a LOAN status from the handler.
    m_withoutStatus.clear();
    answers.ask("n-1");
    QTRY_COMPARE(answers.answers.size(), 2);
    QCOMPARE(answers.answers.last().status, QStringLiteral("LOAN"));
    QCOMPARE(calls().size(), 2);
}

// Deleting the owner destroys two queries while their batch is in the 200 ms delay; the other
// query for b-2 must still be answered, and the request still named both ids.
void TestLibraryBatching::queriesGoneWhileInFlight()
{
    StandinFault slow;
    slow.delayMs = 200;
    m_server.setFault("WSDocMgmt.getDocuments", slow);

    Answers survivors;
    auto *owner = new QObject;
    Answers gone;
    gone.ask("a-1", owner);
    gone.ask("b-2", owner);
    survivors.ask("b-2");
    QTRY_VERIFY(DocumentQueryAggregator::instance()->isBatchInFlight());
    delete owner;
    QCOMPARE(gone.alive(), 0);

    QTRY_COMPARE(survivors.answers.size(), 1);
    QCOMPARE(survivors.answers.first().answered, QStringLiteral("b-2"));
    QVERIFY(gone.answers.isEmpty());
    // Both ids were still asked for.
    QCOMPARE(calls(), QList<QStringList>({ { "a-1", "b-2" } }));
}

// Three queries share one owner whose result slot deletes it, and with it the queries not yet
// answered; the slot must run exactly once, since a second run would delete owner again.
void TestLibraryBatching::receiverDeletesOtherQueriesWhileAnswered()
{
    // A list that goes away when its first answer comes (its page closed by the answer).
    auto *owner = new QObject;
    QPointer<QObject> guard(owner);
    auto *first = new DocumentQuery("a-1", owner);
    auto *second = new DocumentQuery("b-2", owner);
    auto *third = new DocumentQuery("a-1", owner);
    int answered = 0;
    for (DocumentQuery *query : { first, second, third }) {
        connect(query, &DocumentQuery::result, this, [&answered, owner](const WSTDocument &) {
            ++answered;
            delete owner;
        });
    }
    // A query outside owner gives the batch an answer to wait for and checks that the batch still
    // finishes.
    Answers other;
    other.ask("b-2");
    QTRY_COMPARE(other.answers.size(), 1);
    QCOMPARE(answered, 1);
    QVERIFY(guard.isNull());
}

// A Stall fault holds the reply; aborting all pending calls must answer the waiting query with an
// empty document and clear the in-flight state, so later look-ups are not blocked.
void TestLibraryBatching::abortedCallDoesNotStall()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSDocMgmt.getDocuments", stall);

    Answers answers;
    answers.ask("a-1");
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocuments").size(), 1);
    WSBase::abortAllPendingCalls();
    QTRY_COMPARE(answers.answers.size(), 1);
    QVERIFY(answers.answers.first().answered.isEmpty());
    QTRY_VERIFY(!DocumentQueryAggregator::instance()->isBatchInFlight());
    // Lets the server finish the held request so it does not stay open into later steps.
    m_server.releaseStalled();

    // Later look-ups go out again.
    m_server.clearFaults();
    answers.ask("a-1");
    QTRY_COMPARE(answers.answers.size(), 2);
    QCOMPARE(answers.answers.last().answered, QStringLiteral("a-1"));
}

// Changing the default nature id changes the library token while the answer is on its way; that
// answer must reach the query empty, without its document.
void TestLibraryBatching::answerUnderAnotherTokenIsDropped()
{
    StandinFault slow;
    slow.delayMs = 200;
    m_server.setFault("WSDocMgmt.getDocuments", slow);

    Answers answers;
    answers.ask("a-1");
    QTRY_VERIFY(DocumentQueryAggregator::instance()->isBatchInFlight());
    // The token changes while the answer is on its way (another patron signs in).
    const QString before = DigitalLibrary::instance()->token();
    DigitalLibrary::setDefaultNatureId(QStringLiteral("nimbo-gb"));
    QVERIFY(DigitalLibrary::instance()->token() != before);
    QTRY_COMPARE(answers.answers.size(), 1);
    QVERIFY(answers.answers.first().answered.isEmpty());
    QVERIFY(answers.answers.first().status.isEmpty());

    // Asked again under the token now in use, the answer comes through.
    m_server.clearFaults();
    answers.ask("a-1");
    QTRY_COMPARE(answers.answers.size(), 2);
    QCOMPARE(answers.answers.last().answered, QStringLiteral("a-1"));
    QCOMPARE(answers.answers.last().status, QStringLiteral("LOAN"));
    QCOMPARE(calls().size(), 2);
    // Restores the nature id from initTestCase for any test that runs after this one.
    DigitalLibrary::setDefaultNatureId(QStringLiteral("nimbo-us"));
}

QTEST_MAIN(TestLibraryBatching)
#include "tst_library_batching.moc"
