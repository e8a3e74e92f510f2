/*
 * Exercises KorvaneCall, the JSON-RPC call object made by KorvaneAccess, against a local
 * StandinServer whose replies, errors, delays and stalls are set per "Service.method" name before
 * each call. initTestCase starts the server, points the network probe at it, shortens the time-out
 * timer's tick and fixes the server URL through the first KorvaneAccess::instance() call. init
 * then resets the call time-out and the server's stalls, faults and recorded requests, so every
 * case starts from the same state. The cases check how replies become success, message and result
 * JSON, the exact request bytes, the order of signals, time-outs, aborts, the reply size limit and
 * the choice of server URL.
 */
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "screen.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// QTest runs the private slots in declaration order, and each _data slot supplies the rows for the
// slot of the same name without the suffix.
class TestServiceCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void classification_data();
    void classification();
    void requestBytes_data();
    void requestBytes();
    void nonBlockingCall();
    void callRefusals_data();
    void callRefusals();
    void blockingCall();
    void timeout();
    void timeoutBoundary();
    void timeoutOfSeveralCalls();
    void timeoutOfNestedBlockingCall();
    void abortBeforeRequest();
    void abortDuringRequest();
    void abortAfterReply();
    void replySizeLimit_data();
    void replySizeLimit();
    void serverUrl();
    void usableServerUrl_data();
    void usableServerUrl();

private:
    // Issues a non-blocking call and waits until it has deleted itself.
    struct Outcome
    {
        // Counts callResult emissions, so a case can prove that exactly one outcome was reported.
        int results = 0;
        bool success = false;
        QString message;
        QString resultJSON;
        QString resultType;
        // Stays invalid when no result arrives, and classification requires it to be invalid for
        // every failed call.
        QVariant result;
    };
    // Connects a lambda that copies each callResult into outcome, issues the call and waits until
    // the QPointer turns null.
    void run(Outcome &outcome, const QString &method, const QVariantList &args = {});

    // One server serves the whole class; it is started once in initTestCase and its per-case state
    // is reset in init.
    StandinServer m_server;
};

void TestServiceCall::initTestCase()
{
    // The name holds a non-ASCII sign, and requestBytes expects it to reach the User-Agent header
    // as a question mark.
    QCoreApplication::setApplicationName(QString::fromUtf8("Nimbo\u2122 Skyshelf"));
    // The whole test run is abandoned when start() returns zero.
    QVERIFY(m_server.start() != 0);
    // Set before the availability check below, so the network manager probes the local server.
    NetworkAccessManager::setProbePort(m_server.probePort());
    // A 50 ms tick lets time-outs of a few hundred milliseconds be noticed promptly.
    KorvaneCallTimeoutTimer::setTickInterval(50);
    // This first instance() call fixes the server URL for the process; serverUrl checks that later
    // arguments are ignored.
    KorvaneAccess::instance(m_server.url());
    // Every case that sends a call depends on the network being reported available here.
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

void TestServiceCall::init()
{
    // Only the cases about time-outs shorten it.
    KorvaneCall::setTimeout(KorvaneCall::DefaultTimeoutMs);
    // Lets go of replies still held by a Stall fault from the previous case, before that fault is
    // cleared.
    m_server.releaseStalled();
    m_server.clearFaults();
    m_server.clearRequests();
}

void TestServiceCall::run(Outcome &outcome, const QString &method, const QVariantList &args)
{
    // The QPointer becomes null once the call deletes itself, which is how the wait below tells
    // that the call has finished.
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", method, args);
    // The lambda holds outcome by reference; this only works because run does not return while the
    // call still exists.
    connect(call, &KorvaneCall::callResult, this,
        [&outcome](const KorvaneCallResult &result, bool success, const QString &message) {
            ++outcome.results;
            outcome.success = success;
            outcome.message = message;
            outcome.resultJSON = result.resultJSON();
            outcome.resultType = result.resultType;
            outcome.result = result.result;
        });
    // A refused call has already reported its failure inside call(), so there is nothing to wait
    // for.
    if (!call->call())
        return;
    // Gone means it had its outcome and nothing later can add another.
    QTRY_VERIFY(call.isNull());
    // The case also requires waitForSettledNetwork() to succeed before the next steps run.
    QVERIFY(waitForSettledNetwork());
}

void TestServiceCall::classification_data()
{
    // fault is a StandinFault::Kind stored as int, and status is the HTTP status that an
    // HttpStatus fault returns.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("resultJSON");

    // Two messages shared by several rows: one for replies that are not a JSON object and one for
    // an empty body.
    const QString notRecognized = "Could not make the call, the server did not recognize the call!";
    const QString noNetwork = "Network not available at this moment to process this call.";
    const int none = StandinFault::None;

    // The keys come back sorted: a body listing "b" before "a" gives {"a":true,"b":[1,"x"]} as
    // result JSON.
    QTest::newRow("result") << QByteArray(R"({"id":1,"result":{"b":[1,"x"],"a":true}})") << none
                            << 200 << true << ""
                            << R"({"a":true,"b":[1,"x"]})";
    // A null result is still a success, and its result JSON is the text "null".
    QTest::newRow("null result stays success")
        << QByteArray(R"({"result":null})") << none << 200 << true << ""
        << "null";
    QTest::newRow("neither result nor error") << QByteArray("{}") << none << 200 << true << ""
                                              << "null";
    QTest::newRow("non-ASCII result")
        << QString::fromUtf8(R"({"result":"Bücher ✓"})").toUtf8() << none << 200 << true << ""
        << QString::fromUtf8(R"("Bücher ✓")");
    // JSON escapes, including a surrogate pair, are decoded in the result; "\/" becomes a plain
    // slash.
    QTest::newRow("escaped result")
        << QByteArray(R"({"result":{"t":"a\"b\\c\n\u00e9\ud83d\ude00\/"}})") << none << 200
        << true << "" << QString::fromUtf8(R"({"t":"a\"b\\c\né😀/"})");
    // The literal is 21 bytes: 12 bytes of JSON, a zero byte and 8 bytes of "trailing". The
    // expected result 5 shows that reading stops at the zero byte.
    QTest::newRow("body read up to zero byte")
        << QByteArray("{\"result\":5}\0trailing", 21) << none << 200 << true << ""
        << "5";
    QTest::newRow("error") << QByteArray(R"({"error":{"code":490,"msg":"Bad PIN"}})") << none << 200
                           << false << "Error Code 490 : Bad PIN"
                           << "";
    // An "error" key, even when it is null, makes the call fail despite the result, and leaves the
    // code and text in the message empty.
    QTest::newRow("null error") << QByteArray(R"({"error":null,"result":1})") << none << 200
                                << false << "Error Code  : "
                                << "";
    // With this id the message gains a "Server Exception: " prefix, and the code given as the
    // string "7" is shown unchanged.
    QTest::newRow("server exception")
        << QByteArray(R"({"id":"server exception 12","error":{"code":"7","msg":"boom"}})") << none
        << 200 << false << "Server Exception: Error Code 7 : boom"
        << "";
    // An empty body is reported with the no-network message, not as an unrecognized reply.
    QTest::newRow("empty body") << QByteArray() << int(StandinFault::EmptyBody) << 200 << false
                                << noNetwork << "";
    QTest::newRow("html page") << QByteArray() << int(StandinFault::HtmlPage) << 200 << false
                               << notRecognized << "";
    // A lower-case doctype gives the same message as any other body that is not JSON.
    QTest::newRow("doctype is case-sensitive")
        << QByteArray("<!doctype html><p>x</p>") << none << 200 << false << notRecognized << "";
    QTest::newRow("plain text") << QByteArray("Service temporarily unavailable") << none << 200
                                << false << notRecognized << "";
    QTest::newRow("truncated JSON")
        << QByteArray(R"({"result":[1,2)") << none << 200 << false << notRecognized << "";
    // Only a JSON object at the top level is accepted; a valid array is refused.
    QTest::newRow("top-level array")
        << QByteArray("[1,2]") << none << 200 << false << notRecognized << "";
    // A 500 status wins over a valid JSON body.
    QTest::newRow("status 500 with JSON body")
        << QByteArray(R"({"result":1})") << int(StandinFault::HttpStatus) << 500 << false
        << "Unspecified error"
        << "";
    QTest::newRow("status 404") << QByteArray(R"({"result":1})") << int(StandinFault::HttpStatus)
                                << 404 << false << "Content not found."
                                << "";
    // The 302 reply is reported as unrecognized, and the request count checked below stays at one.
    QTest::newRow("redirect not followed")
        << QByteArray(R"({"result":1})") << int(StandinFault::HttpStatus) << 302 << false
        << notRecognized << "";
    // The server closes the connection without answering.
    QTest::newRow("dropped connection") << QByteArray() << int(StandinFault::DropConnection) << 200
                                        << false << "Remote host unexpectedly closed."
                                        << "";
}

void TestServiceCall::classification()
{
    QFETCH(QByteArray, body);
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, resultJSON);

    // The data tag becomes the method name with spaces turned into underscores, so "status 404"
    // gives "status_404" and each row has its own server entry.
    const QString method = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    m_server.setRawReply("WSTest." + method, body);
    // Every row sets a fault; rows of kind None carry status 200.
    StandinFault f;
    f.kind = StandinFault::Kind(fault);
    f.httpStatus = status;
    m_server.setFault("WSTest." + method, f);

    Outcome outcome;
    run(outcome, method);
    // QVERIFY failures inside run only return from run, so this case has to stop here itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.results, 1);
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.resultJSON, resultJSON);
    // Successful results carry the result type "Unknown", and failed ones leave it empty.
    QCOMPARE(outcome.resultType, success ? QString("Unknown") : QString());
    if (!success)
        QVERIFY(!outcome.result.isValid());
    // Nothing follows a redirect or retries a request that had an answer.
    if (fault != StandinFault::DropConnection)
        QCOMPARE(m_server.requests().size(), 1);
}

void TestServiceCall::requestBytes_data()
{
    // version is null when no "korvaneVersion" property is set, and path is the request path the
    // server should see.
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("path");

    QTest::newRow("no arguments") << QVariantList() << QString()
                                  << QByteArray(R"({"method":"WSTest.echo","params":[]})")
                                  << "/json/rpc";
    // An empty QString and an invalid QVariant are both sent as null, and a trailing null is not
    // dropped.
    QTest::newRow("empty text is null, trailing null kept")
        << QVariantList { "tok", QString(""), 25, true, QVariant() } << QString()
        << QByteArray(R"({"method":"WSTest.echo","params":["tok",null,25,true,null]})")
        << "/json/rpc";
    // Inside a string list an empty string stays "", unlike an empty string given as an argument
    // on its own.
    QTest::newRow("string list and non-ASCII")
        << QVariantList { QStringList { "", QString::fromUtf8("é") } } << QString()
        << QString::fromUtf8(R"({"method":"WSTest.echo","params":[["","é"]]})").toUtf8()
        << "/json/rpc";
    // The "korvaneVersion" dynamic property turns the path /json/rpc into /api/2.1/rpc.
    QTest::newRow("version path") << QVariantList { 1 } << "2.1"
                                  << QByteArray(R"({"method":"WSTest.echo","params":[1]})")
                                  << "/api/2.1/rpc";
}

void TestServiceCall::requestBytes()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, version);
    QFETCH(QByteArray, body);
    QFETCH(QString, path);

    m_server.setResult("WSTest.echo", 1);
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "echo", args);
    if (!version.isNull())
        call->setProperty("korvaneVersion", version);
    // blockingCall returns only after the reply, so the request is already recorded when the
    // checks below run.
    QVERIFY(call->blockingCall());
    // The request JSON the call reports must match, byte for byte, the body the server received.
    QCOMPARE(call->requestJSON(), QString::fromUtf8(body));

    QCOMPARE(m_server.requests().size(), 1);
    const StandinRequest request = m_server.requests().constFirst();
    QCOMPARE(request.httpMethod, QByteArray("POST"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
    // The non-ASCII sign in the application name arrives as '?'.
    QCOMPARE(request.header("User-Agent"), QByteArray("Nimbo? Skyshelf"));
}

void TestServiceCall::nonBlockingCall()
{
    // The result is a list holding one map, so result paths must index into the list before naming
    // a key.
    m_server.setResult("WSTest.list", QVariantList { QVariantMap { { "id", "d1" } } });
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "list", {});
    QSignalSpy issued(call.data(), &KorvaneCall::callIssued);
    QSignalSpy results(call.data(), &KorvaneCall::callResult);
    QVariantList read;
    // "[0]id" reads the key of the first element; "[1]id" is out of range and yields an invalid
    // QVariant.
    connect(call, &KorvaneCall::callResult, this,
        [&] { read << call->result("[0]id") << call->result("[1]id"); });

    QVERIFY(call->call());
    // The caller gets control back before anything is reported.
    QCOMPARE(issued.size(), 0);
    QCOMPARE(results.size(), 0);
    // A second call() while the first one is pending is refused.
    QVERIFY(!call->call());

    QTRY_COMPARE(results.size(), 1);
    // callIssued is also emitted only after control has returned to the event loop.
    QCOMPARE(issued.size(), 1);
    // Argument 1 of callResult is the success flag.
    QCOMPARE(results.at(0).at(1).toBool(), true);
    QCOMPARE(read, QVariantList({ QVariant("d1"), QVariant() }));
    QTRY_VERIFY(call.isNull());
    // The refused second call() sent no request of its own.
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(results.size(), 1);
}

void TestServiceCall::callRefusals_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("method");
    QTest::newRow("no service") << ""
                                << "echo";
    QTest::newRow("no method") << "WSTest"
                               << "";
}

void TestServiceCall::callRefusals()
{
    QFETCH(QString, service);
    QFETCH(QString, method);

    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall(service, method, {});
    QSignalSpy issued(call.data(), &KorvaneCall::callIssued);
    QSignalSpy results(call.data(), &KorvaneCall::callResult);
    // The refusal is reported synchronously, before call() returns false.
    QVERIFY(!call->call());
    // Reported at once, inside call().
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(1).toBool(), false);
    QCOMPARE(results.at(0).at(2).toString(), QString("Cannot issue call!"));
    // A refused call counts as done and still deletes itself afterwards.
    QVERIFY(call->isDone());
    QTRY_VERIFY(call.isNull());
    QCOMPARE(issued.size(), 0);
    QCOMPARE(m_server.requests().size(), 0);
}

void TestServiceCall::blockingCall()
{
    // "created" is a double with millisecond digits and must read back exactly as a 64-bit
    // integer.
    m_server.setResult(
        "WSTest.user", QVariantMap { { "name", "Ann" }, { "created", 1700000000123.0 } });
    StandinFault slow;
    // The 50 ms delay makes sure the 10 ms timer below fires while blockingCall is still waiting
    // on its event loop.
    slow.delayMs = 50;
    m_server.setFault("WSTest.user", slow);
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "user", {});
    // The screen shows the wait cursor for exactly the wait.
    RecordingScreen screen;
    int depthDuringWait = -1;
    QTimer::singleShot(10, this, [&] { depthDuringWait = screen.waitDepth(); });
    QVERIFY(call->blockingCall());
    // The wait depth was one during the wait and is zero afterwards, and exactly one wait was
    // started.
    QCOMPARE(depthDuringWait, 1);
    QCOMPARE(screen.waitDepth(), 0);
    QCOMPARE(screen.waitCount(), 1);
    // Readable until control returns to the event loop.
    QVERIFY(call);
    QCOMPARE(call->result("name"), QVariant("Ann"));
    QCOMPARE(call->result("created").toLongLong(), 1700000000123LL);
    // Keys are sorted, and the whole-number double is written without a fraction.
    QCOMPARE(call->resultJSON(), QString(R"({"created":1700000000123,"name":"Ann"})"));
    QTRY_VERIFY(call.isNull());

    // The server answers this method with an error object carrying code 12 and message "Nope".
    m_server.setError("WSTest.fails", 12, "Nope");
    call = KorvaneAccess::instance()->createCall("WSTest", "fails", {});
    QVERIFY(!call->blockingCall());
    QCOMPARE(call->lastErrorMessage(), QString("Error Code 12 : Nope"));
    QTRY_VERIFY(call.isNull());

    // The network error is the outcome; the reply's end that follows changes nothing.
    StandinFault drop;
    drop.kind = StandinFault::DropConnection;
    m_server.setFault("WSTest.drop", drop);
    call = KorvaneAccess::instance()->createCall("WSTest", "drop", {});
    // The spy proves that the dropped connection reports only one outcome.
    QSignalSpy results(call.data(), &KorvaneCall::callResult);
    QVERIFY(!call->blockingCall());
    QCOMPARE(call->lastErrorMessage(), QString("Remote host unexpectedly closed."));
    QTRY_VERIFY(call.isNull());
    QCOMPARE(results.size(), 1);
}

void TestServiceCall::timeout()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);

    // With the 50 ms tick, this 400 ms time-out is noticed within about one tick after it runs
    // out.
    KorvaneCall::setTimeout(400);
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QStringList order;
    // Both lambdas append to one list, so the order of the two signals can be compared.
    connect(call, &KorvaneCall::callTimeout, this, [&order] { order << "timeout"; });
    connect(call, &KorvaneCall::callResult, this,
        [&order](const KorvaneCallResult &, bool, const QString &message) { order << message; });
    QVERIFY(call->call());
    // The timer watches the call as soon as call() returns.
    QVERIFY(KorvaneCallTimeoutTimer::instance()->isWatching(call));
    QTRY_VERIFY(call.isNull());
    QCOMPARE(order, QStringList({ "timeout", "Network timeout" }));
    // The timer stops once it has no call left to watch.
    QVERIFY(!KorvaneCallTimeoutTimer::instance()->isRunning());
}

void TestServiceCall::timeoutBoundary()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);
    // Both calls stall under the default time-out, so only the explicit checkTimeout calls below
    // can time them out.
    QPointer<KorvaneCall> older = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QPointer<KorvaneCall> same = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QVERIFY(older->call());
    QVERIFY(same->call());
    // Taken after both calls were issued, so it is never earlier than their real issue time.
    const QDateTime issued = QDateTime::currentDateTime();
    QSignalSpy timeouts(older.data(), &KorvaneCall::callTimeout);

    // Issue time plus 29 s minus 1000 ms is 28 s, which must still be inside the default time-out.
    QVERIFY(!older->checkTimeout(issued.addSecs(29).addMSecs(-1000)));
    QVERIFY(!older->isDone());
    // At 31 s the call times out: callTimeout is emitted once, the message is set and the timer
    // stops watching this call.
    QVERIFY(older->checkTimeout(issued.addSecs(31)));
    QCOMPARE(timeouts.size(), 1);
    QCOMPARE(older->lastErrorMessage(), QString("Network timeout"));
    QVERIFY(!KorvaneCallTimeoutTimer::instance()->isWatching(older));
    // A later tick finds it done and does not report it again.
    QVERIFY(!older->checkTimeout(issued.addSecs(60)));
    QCOMPARE(timeouts.size(), 1);
    // Timing out one call leaves the other one watched.
    QVERIFY(KorvaneCallTimeoutTimer::instance()->isWatching(same));
    QVERIFY(same->abort());
    // older deletes itself after reporting its time-out.
    QTRY_VERIFY(older.isNull());
    delete same;
    // With both calls gone the timer stops.
    QVERIFY(!KorvaneCallTimeoutTimer::instance()->isRunning());
}

void TestServiceCall::timeoutOfSeveralCalls()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);
    // 4000 ms leaves room for the 2000 ms wait below plus delays on a busy machine.
    KorvaneCall::setTimeout(4000);

    QPointer<KorvaneCall> a = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QPointer<KorvaneCall> b = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QSignalSpy aTimeout(a.data(), &KorvaneCall::callTimeout);
    QSignalSpy bTimeout(b.data(), &KorvaneCall::callTimeout);
    QVERIFY(a->call());
    QVERIFY(b->call());
    // Half the time-out later: the younger call is still due when the older ones run out, even
    // where a busy machine holds up the event loop for a second.
    QTest::qWait(2000);
    // Issued about 2 s after a and b, so it is due near 6 s while they run out near 4 s.
    QPointer<KorvaneCall> younger = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QVERIFY(younger->call());

    bool youngerWatched = false;
    // Checked at the moment a reports its time-out, so it shows that expiring a and b left the
    // younger call pending and still watched.
    connect(a, &KorvaneCall::callResult, this, [&] {
        youngerWatched = younger && !younger->isDone()
            && KorvaneCallTimeoutTimer::instance()->isWatching(younger);
    });
    QTRY_VERIFY(a.isNull() && b.isNull());
    QCOMPARE(aTimeout.size(), 1);
    QCOMPARE(bTimeout.size(), 1);
    QVERIFY(youngerWatched);
    QVERIFY(younger);
    // Aborted, so the case does not wait for the younger call's own time-out.
    QVERIFY(younger->abort());
    QTRY_VERIFY(younger.isNull());
}

void TestServiceCall::timeoutOfNestedBlockingCall()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);
    KorvaneCall::setTimeout(400);

    // outer stalls and times out after 400 ms; its result slot then runs a blocking call to the
    // same stalled method.
    QPointer<KorvaneCall> outer = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    bool innerSuccess = true;
    QString innerMessage;
    bool innerDone = false;
    connect(outer, &KorvaneCall::callResult, this, [&] {
        KorvaneCall *inner = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
        // The nested blocking call still ends with "Network timeout", so time-out ticks reach it
        // inside the result slot's wait.
        innerSuccess = inner->blockingCall();
        innerMessage = inner->lastErrorMessage();
        innerDone = true;
    });
    QVERIFY(outer->call());
    QTRY_VERIFY(innerDone);
    QCOMPARE(innerSuccess, false);
    QCOMPARE(innerMessage, QString("Network timeout"));
}

void TestServiceCall::abortBeforeRequest()
{
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "echo", {});
    // An abort before call() returns false and leaves the call neither done nor carrying a
    // message.
    QVERIFY(!call->abort());
    QVERIFY(!call->isDone());
    QCOMPARE(call->lastErrorMessage(), QString());
    delete call;
}

void TestServiceCall::abortDuringRequest()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QSignalSpy results(call.data(), &KorvaneCall::callResult);
    QVERIFY(call->call());
    // Waiting until the server has the request makes the abort hit a request that is in flight.
    QTRY_COMPARE(m_server.requests().size(), 1);

    // The abort takes effect synchronously: the call is done and failed when abort() returns.
    QVERIFY(call->abort());
    QVERIFY(call->isDone());
    QVERIFY(!call->isSuccess());
    // lastErrorMessage reads "Call aborted", while the callResult message carries the network
    // layer's cancellation text.
    QCOMPARE(call->lastErrorMessage(), QString("Call aborted"));
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).at(2).toString(), QString("Network operation cancelled error."));
    // A second abort finds the call done and returns false.
    QVERIFY(!call->abort());
    QTRY_VERIFY(call.isNull());
    QCOMPARE(results.size(), 1);
}

void TestServiceCall::abortAfterReply()
{
    m_server.setResult("WSTest.echo", 1);
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "echo", {});
    QVERIFY(call->blockingCall());
    // Once a reply has been handled, abort returns false and the success stays.
    QVERIFY(!call->abort());
    QVERIFY(call->isSuccess());
    QCOMPARE(call->lastErrorMessage(), QString());
    QTRY_VERIFY(call.isNull());
}

void TestServiceCall::replySizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("success");

    // Rows sit exactly at the limit, one byte over it and at twice the limit.
    const qint64 limit = KorvaneCall::MaxReplyBytes;
    QTest::newRow("at the limit") << limit << true;
    QTest::newRow("one byte over") << limit + 1 << false;
    QTest::newRow("far over") << 2 * limit << false;
}

void TestServiceCall::replySizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, success);

    // A valid answer padded with white space to the size wanted.
    QByteArray body = R"({"result":7})";
    // Pads with spaces up to the row's size; for "one byte over" that is the limit plus one, minus
    // 12 bytes of JSON.
    body.append(QByteArray(size - body.size(), ' '));
    const QString method = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    m_server.setRawReply("WSTest." + method, body);
    // Rows can be twice the limit in size, so the local buffer is released before the call runs.
    body.clear();

    Outcome outcome;
    run(outcome, method);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.results, 1);
    QCOMPARE(outcome.success, success);
    // An oversized reply gets the unrecognized-reply message, not a message of its own.
    QCOMPARE(outcome.message,
        success ? QString()
                : QString("Could not make the call, the server did not recognize the call!"));
    QCOMPARE(outcome.resultJSON, success ? QString("7") : QString());
    // Removes the large reply so it is not held for later rows.
    m_server.removeMethod("WSTest." + method);
}

void TestServiceCall::serverUrl()
{
    // The first instance() fixed the server; later arguments are ignored.
    QCOMPARE(
        KorvaneAccess::instance(QUrl("https://elsewhere.example"))->serverUrl(), m_server.url());
    // korvaneLocation is the string form of the fixed server URL.
    QCOMPARE(KorvaneAccess::instance()->korvaneLocation(), m_server.url().toString());
}

void TestServiceCall::usableServerUrl_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("used");
    // Every rejected URL is replaced by this fallback.
    const QString fallback = "https://www.korvane.com";
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("not a URL") << "http://" << fallback;
    QTest::newRow("no host") << "relative/path" << fallback;
    QTest::newRow("other scheme") << "ftp://files.example" << fallback;
    // file URLs are refused like any other scheme that is not http or https.
    QTest::newRow("file") << "file:///etc/passwd" << fallback;
    QTest::newRow("https") << "https://books.example:8443"
                           << "https://books.example:8443";
    // Plain http is kept both on loopback and, in the next row, on an ordinary host.
    QTest::newRow("plain http on loopback") << "http://127.0.0.1:8080"
                                            << "http://127.0.0.1:8080";
    QTest::newRow("plain http given explicitly") << "http://books.example"
                                                 << "http://books.example";
}

void TestServiceCall::usableServerUrl()
{
    QFETCH(QString, given);
    QFETCH(QString, used);
    // usableServerUrl is static, so it is checked without the fixed instance.
    QCOMPARE(KorvaneAccess::usableServerUrl(QUrl(given)).toString(), used);
}

QTEST_MAIN(TestServiceCall)
#include "tst_service_call.moc"
