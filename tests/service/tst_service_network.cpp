/*
 * Tests the NetworkAccessManager singleton and the KorvaneAccess calls made through it:
 * reachability probing, the live-reply count, cancellation, error texts, the choice of probe port
 * and the watchdog for transfers without progress. initTestCase sets the static probe settings and
 * makes the probe listener refuse before the first instance() call, so the manager starts out
 * unreachable. Every test then shares that one manager and toggles the server's probe acceptance,
 * waiting for isNetworkAvailable to follow. The tests rely on their declared order, because each
 * leaves reachability in a state the next one expects. Stalled server requests are released at the
 * end of the tests that make them, and again in cleanupTestCase.
 */
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "pacedhttp.h"
#include "standinserver.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

class TestServiceNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsUnreachable();
    void requestWhileUnreachable();
    void reachabilityTransitions();
    void liveReplyCount();
    void cancelAll();
    void lossOfServerAbortsReplies();
    void errorString_data();
    void errorString();
    void sslReceiverCount();
    void probePortFor_data();
    void probePortFor();
    void probeFollowsServerPort();
    void transferWithoutProgress_data();
    void transferWithoutProgress();
    void stalledCallTimesOut();
    void cleanupTestCase();

private:
    // Returns false if the manager's availability does not reach the wanted value within the wait
    // limit.
    bool waitReachable(bool reachable);
    // Posts a JSON-RPC request for WSTest.stall, which the server never answers.
    QNetworkReply *postStalled();

    StandinServer m_server;
    NetworkAccessManager *m_manager = nullptr;
    // Set from inside the first, blocking probe; it must end up equal to m_manager.
    NetworkAccessManager *m_reentered = nullptr;
    // Time spent in the first instance() call, including its blocking probe.
    qint64 m_constructionMs = 0;
};

void TestServiceNetwork::initTestCase()
{
    QVERIFY(m_server.start() != 0);
    // WSTest.stall is given a Stall fault, which keeps requests in flight until releaseStalled.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.stall", stall);
    // The probe listener refuses, so the first probe finds the network unreachable.
    QVERIFY(m_server.setProbeAccepting(false));

    // These static settings take effect only if set before the manager is first created.
    NetworkAccessManager::setProbePort(m_server.probePort());
    NetworkAccessManager::setBlockingProbeTimeout(300);
    NetworkAccessManager::setProbeIntervals(100, 100);
    KorvaneAccess::instance(m_server.url());

    // Something asking for the manager from the events served by its first, blocking probe.
    QTimer::singleShot(0, this, [this] { m_reentered = NetworkAccessManager::instance(); });
    QElapsedTimer clock;
    clock.start();
    m_manager = NetworkAccessManager::instance();
    m_constructionMs = clock.elapsed();
}

void TestServiceNetwork::startsUnreachable()
{
    QVERIFY(m_manager);
    QCOMPARE(m_reentered, m_manager);
    QVERIFY(!m_manager->isNetworkAvailable());
    // The lower limit sits a little under the 300 ms blocking probe time-out, to allow for timer
    // slack.
    QVERIFY(m_constructionMs >= 250);
    QCOMPARE(m_manager->property("networkAvailable").toBool(), false);
}

void TestServiceNetwork::requestWhileUnreachable()
{
    QSignalSpy inUse(m_manager, &NetworkAccessManager::isNetworkInUseChanged);
    QNetworkReply *reply = m_manager->get(QNetworkRequest(m_server.url()));
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QPointer<QNetworkReply> guard(reply);
    QString text;
    // Captures the text while the reply still exists, since it is deleted afterwards.
    connect(reply, &QNetworkReply::finished, this, [&] { text = reply->errorString(); });
    // Reported from the event loop, never from the request itself.
    QCOMPARE(errors.size(), 0);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<QNetworkReply::NetworkError>(),
        QNetworkReply::TemporaryNetworkFailureError);
    QCOMPARE(text, QString("There is no network available at the moment"));
    // A request refused for lack of network never counts as in use, so no change is signalled.
    QVERIFY(!m_manager->isNetworkInUse());
    QCOMPARE(inUse.size(), 0);
    // The refused reply deletes itself after finishing, and the server never saw it.
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_server.requests().size(), 0);

    // A call is refused without trying.
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "echo", {});
    // With the network unreachable, call() fails at once and the call object deletes itself.
    QVERIFY(!call->call());
    QCOMPARE(call->lastErrorMessage(), QString("Cannot issue call!"));
    QTRY_VERIFY(call.isNull());
}

bool TestServiceNetwork::waitReachable(bool reachable)
{
    return QTest::qWaitFor(
        [&] { return m_manager->isNetworkAvailable() == reachable; }, EventWaitMs);
}

void TestServiceNetwork::reachabilityTransitions()
{
    QSignalSpy up(m_manager, &NetworkAccessManager::networkAvailable);
    QSignalSpy down(m_manager, &NetworkAccessManager::networkNotAvailable);
    QSignalSpy changed(m_manager, &NetworkAccessManager::networkAvailableChanged);
    QStringList order;
    QObject context;
    // The context object disconnects these lambdas at the end of the test, before the locals they
    // capture by reference go away.
    connect(m_manager, &NetworkAccessManager::networkAvailable, &context, [&] { order << "up"; });
    connect(
        m_manager, &NetworkAccessManager::networkNotAvailable, &context, [&] { order << "down"; });
    connect(m_manager, &NetworkAccessManager::networkAvailableChanged, &context,
        [&] { order << "changed"; });

    QVERIFY(m_server.setProbeAccepting(true));
    QVERIFY(waitReachable(true));
    // Further successful probes repeat the result and say nothing.
    const int probes = m_server.probeCount();
    // Waits for at least two more probes; they must not emit networkAvailable or
    // networkAvailableChanged again.
    QTRY_VERIFY(m_server.probeCount() >= probes + 2);
    QCOMPARE(up.size(), 1);
    QCOMPARE(changed.size(), 1);

    QVERIFY(m_server.setProbeAccepting(false));
    QVERIFY(waitReachable(false));
    // Refused probes leave no trace here: give a few of them their intervals.
    QTest::qWait(300);
    QCOMPARE(down.size(), 1);
    QCOMPARE(changed.size(), 2);

    QVERIFY(m_server.setProbeAccepting(true));
    QVERIFY(waitReachable(true));
    // At each change, the specific signal comes before networkAvailableChanged.
    QCOMPARE(order, QStringList({ "up", "changed", "down", "changed", "up", "changed" }));
}

QNetworkReply *TestServiceNetwork::postStalled()
{
    QNetworkRequest request(m_server.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    return m_manager->post(request, QByteArray(R"({"method":"WSTest.stall","params":[]})"));
}

// Two live replies signal isNetworkInUseChanged once on the way up and once on the way down.
// Deleting a reply lowers the count.
void TestServiceNetwork::liveReplyCount()
{
    QVERIFY(waitReachable(true));
    QSignalSpy inUse(m_manager, &NetworkAccessManager::isNetworkInUseChanged);
    QNetworkReply *first = postStalled();
    QNetworkReply *second = postStalled();
    QVERIFY(m_manager->isNetworkInUse());
    QCOMPARE(inUse.size(), 1);
    delete first;
    QVERIFY(m_manager->isNetworkInUse());
    QCOMPARE(inUse.size(), 1);
    delete second;
    QVERIFY(!m_manager->isNetworkInUse());
    QCOMPARE(inUse.size(), 2);
    m_server.releaseStalled();
}

void TestServiceNetwork::cancelAll()
{
    QVERIFY(waitReachable(true));
    // A finished, successful reply must come through cancelAllNetworkOperations untouched.
    m_server.setResult("WSTest.echo", 1);
    QNetworkRequest request(m_server.url().resolved(QUrl("/json/rpc")));
    std::unique_ptr<QNetworkReply> done(
        m_manager->post(request, QByteArray(R"({"method":"WSTest.echo","params":[]})")));
    QTRY_VERIFY(done->isFinished());

    std::unique_ptr<QNetworkReply> a(postStalled());
    std::unique_ptr<QNetworkReply> b(postStalled());
    QSignalSpy aErrors(a.get(), &QNetworkReply::errorOccurred);
    QSignalSpy bErrors(b.get(), &QNetworkReply::errorOccurred);
    // Waits until the server holds both requests, so both replies are really in flight.
    QTRY_COMPARE(m_server.requestsFor("WSTest.stall").size(), 2);

    m_manager->cancelAllNetworkOperations();
    // The cancellation is synchronous: both errors have been emitted before the call returns.
    QCOMPARE(aErrors.size(), 1);
    QCOMPARE(bErrors.size(), 1);
    QCOMPARE(a->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(done->error(), QNetworkReply::NoError);

    // Once the event loop ran, the watchers are gone; new replies get their own.
    QTRY_VERIFY(!a->findChild<NetworkReplyManager *>() && !b->findChild<NetworkReplyManager *>());
    // A second cancellation must not touch a, whose watcher has gone.
    m_manager->cancelAllNetworkOperations();
    QCOMPARE(aErrors.size(), 1);
    std::unique_ptr<QNetworkReply> c(postStalled());
    QSignalSpy cErrors(c.get(), &QNetworkReply::errorOccurred);
    // A reply made after the watchers were removed is still tracked and cancelled.
    m_manager->cancelAllNetworkOperations();
    QCOMPARE(cErrors.size(), 1);
    m_server.releaseStalled();
}

void TestServiceNetwork::lossOfServerAbortsReplies()
{
    QVERIFY(waitReachable(true));
    std::unique_ptr<QNetworkReply> reply(postStalled());
    QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
    // Losing reachability aborts replies still in flight with OperationCanceledError. Reachability
    // is then restored for the later tests.
    QVERIFY(m_server.setProbeAccepting(false));
    QVERIFY(waitReachable(false));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(m_server.setProbeAccepting(true));
    QVERIFY(waitReachable(true));
    m_server.releaseStalled();
}

void TestServiceNetwork::errorString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The codes are QNetworkReply::NetworkError values. Codes missing from the manager's table,
    // such as 8 and 401, give "Unspecified error".
    QTest::newRow("0") << 0 << "No error message";
    QTest::newRow("1") << 1 << "Connection was refused.";
    QTest::newRow("5") << 5 << "Network operation cancelled error.";
    QTest::newRow("7") << 7 << "Temporary network failure.";
    QTest::newRow("8 is not in the table") << 8 << "Unspecified error";
    QTest::newRow("99") << 99 << "Unknown network error.";
    QTest::newRow("105") << 105 << "Network proxy authentication required.";
    QTest::newRow("199") << 199 << "Unknown network proxy error.";
    QTest::newRow("204") << 204 << "Authentication required!";
    QTest::newRow("205") << 205 << "Content Resend";
    QTest::newRow("299") << 299 << "Unknown content.";
    QTest::newRow("399") << 399 << "Protocol failure.";
    QTest::newRow("401 server error") << 401 << "Unspecified error";
}

void TestServiceNetwork::errorString()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(m_manager->errorString(QNetworkReply::NetworkError(code)), text);
    // recentErrorString returns the last text once and then an empty string.
    QCOMPARE(m_manager->recentErrorString(), text);
    QCOMPARE(m_manager->recentErrorString(), QString());
}

void TestServiceNetwork::sslReceiverCount()
{
    QCOMPARE(m_manager->sslReceiverCount(), 0);
    auto connection = connect(m_manager, &NetworkAccessManager::networkSslErrors, this, [] {});
    // Only connections to networkSslErrors are counted, not those to other signals.
    connect(m_manager, &NetworkAccessManager::networkAvailable, this, [] {});
    QCOMPARE(m_manager->sslReceiverCount(), 1);
    disconnect(connection);
    QCOMPARE(m_manager->sslReceiverCount(), 0);
}

void TestServiceNetwork::probePortFor_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port");
    // Without a port, or with port 0 or an empty URL, the result is 80 even for https; an explicit
    // port is kept.
    QTest::newRow("https without port") << "https://www.korvane.com" << 80;
    QTest::newRow("http without port") << "http://qa.korvane.com/" << 80;
    QTest::newRow("explicit port") << "http://127.0.0.1:8765/" << 8765;
    QTest::newRow("explicit 443 on https") << "https://host.example:443/json" << 443;
    QTest::newRow("explicit 80") << "http://host.example:80" << 80;
    QTest::newRow("explicit port 0") << "http://host.example:0/" << 80;
    QTest::newRow("empty") << "" << 80;
}

void TestServiceNetwork::probePortFor()
{
    QFETCH(QString, url);
    QFETCH(int, port);
    QCOMPARE(int(NetworkAccessManager::probePortFor(QUrl(url))), port);
}

void TestServiceNetwork::probeFollowsServerPort()
{
    // The probe listener refuses; the service's own port answers.
    QVERIFY(m_server.setProbeAccepting(false));
    QVERIFY(waitReachable(false));
    // Port 0 makes the probe use the service URL's port. That port answers, so the network counts
    // as reachable even though the probe listener refuses.
    NetworkAccessManager::setProbePort(0);
    QCOMPARE(int(NetworkAccessManager::probePort()), m_server.url().port());
    QVERIFY(waitReachable(true));

    // Restores the separate probe port, which still refuses, and then lets it accept again for the
    // later tests.
    NetworkAccessManager::setProbePort(m_server.probePort());
    QCOMPARE(NetworkAccessManager::probePort(), m_server.probePort());
    QVERIFY(waitReachable(false));
    QVERIFY(m_server.setProbeAccepting(true));
    QVERIFY(waitReachable(true));
}

void TestServiceNetwork::transferWithoutProgress_data()
{
    // "program": through the program's manager, else through a manager of the other parts;
    // "path": what the server in another process does (see pacedhttp.py); "pause": the reader
    // keeps a small read buffer and leaves it full for longer than the time-out.
    QTest::addColumn<bool>("program");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<bool>("completes");

    // Each case runs once through the program's manager and once through a separate watched
    // manager.
    for (const bool program : { true, false }) {
        const char *name = program ? "program's manager" : "other manager";
        QTest::addRow("%s, headers and then nothing", name)
            << program << "/stall" << false << false;
        QTest::addRow("%s, slow but steady", name) << program << "/slow" << false << true;
        QTest::addRow("%s, the reader pauses", name) << program << "/large" << true << true;
    }
}

void TestServiceNetwork::transferWithoutProgress()
{
    QFETCH(bool, program);
    QFETCH(QString, path);
    QFETCH(bool, pause);
    QFETCH(bool, completes);

    PacedHttpServer paced;
    QVERIFY(paced.start());
    QVERIFY(waitReachable(true));
    // The slow reply sends a piece every quarter second for five seconds, each far within this.
    const int timeout = 3000;
    // Held until the end of the test, so the shortened time-out covers the whole transfer.
    const ShortTransferTimeout shortened(timeout);

    WatchedNetworkAccessManager other;
    // The cast gives both branches of the conditional the same pointer type.
    QNetworkAccessManager *manager
        = program ? static_cast<QNetworkAccessManager *>(m_manager) : &other;
    if (!completes) {
        // The expected warning must appear, or the test fails.
        QTest::ignoreMessage(QtWarningMsg, shortened.givenUp(paced.url(path)));
    }
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(paced.url(path))));
    QByteArray body;
    if (pause) {
        // The reply stops fetching while its buffer is full: the reader's pause, not the
        // server's, so the transfer goes on once the reader takes the bytes.
        reply->setReadBufferSize(64 * 1024);
        // Two full time-outs with the buffer full must not end the reply: the watchdog must not
        // count the reader's pause as a stall.
        QTest::qWait(2 * timeout);
        QVERIFY(!reply->isFinished());
        connect(reply.get(), &QNetworkReply::readyRead, this,
            [&body, &reply] { body += reply->readAll(); });
        // Takes the bytes already buffered, since readyRead may have been emitted before the
        // connection existed.
        body += reply->readAll();
    }
    QTRY_VERIFY(reply->isFinished());
    body += reply->readAll();
    QCOMPARE(reply->error() == QNetworkReply::NoError, completes);
    // The watchdog reports a time-out exactly for the transfer that does not complete.
    QCOMPARE(TransferWatchdog::timedOut(reply.get()), !completes);
    if (pause)
        QCOMPARE(body.size(), 2 * 1000 * 1000);
    else if (completes)
        QVERIFY(body.startsWith("\x89PNG"));
    // The stalled connection is closed, not left to the server.
    QTRY_COMPARE(paced.closed(path.mid(1)).size(), 1);
}

void TestServiceNetwork::stalledCallTimesOut()
{
    // A call whose server answers nothing is ended by the time without progress, long before the
    // call's own limit: the patron learns of a time-out, not of a cancelled operation.
    QVERIFY(waitReachable(true));
    // The shortened limit of 1500 ms ends the stalled call long before the call's own limit.
    const ShortTransferTimeout shortened(1500);
    QTest::ignoreMessage(
        QtWarningMsg, shortened.givenUp(m_server.url().resolved(QUrl("/json/rpc"))));
    QPointer<KorvaneCall> call = KorvaneAccess::instance()->createCall("WSTest", "stall", {});
    QSignalSpy timeouts(call.data(), &KorvaneCall::callTimeout);
    QSignalSpy results(call.data(), &KorvaneCall::callResult);
    QVERIFY(call->call());
    QTRY_COMPARE(results.size(), 1);
    // Argument 1 of callResult is the success flag and argument 2 the message.
    QCOMPARE(results.first().at(1).toBool(), false);
    QCOMPARE(results.first().at(2).toString(), QString("Network timeout"));
    // The call signals the time-out exactly once, alongside the failed result.
    QCOMPARE(timeouts.size(), 1);
    m_server.releaseStalled();
}

void TestServiceNetwork::cleanupTestCase()
{
    // Releases any request still held, so none is left waiting once the tests end.
    m_server.releaseStalled();
}

QTEST_MAIN(TestServiceNetwork)
#include "tst_service_network.moc"
