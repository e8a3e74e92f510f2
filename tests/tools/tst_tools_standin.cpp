#include "demolibrary.h"
#include "standinserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestToolsStandin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answers_data();
    void answers();
    void delay();
    void stallUntilReleased();
    void holdUntilReleased();
    void answerForOtherParams();
    void pathHandler();
    void probe();
    void program();
    void programKeepsTheLibraryInAStateFile();
    void answersFromItsOwnThread();

private:
    // What came back for one request. If no reply finished within `EventWaitMs`, it keeps its
    // defaults: status 0, `NoError` and an empty body.
    struct Answer
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
    };
    Answer post(const QUrl &url, const QByteArray &body, const QString &path = "/json/rpc");
    // The result of one JSON-RPC call; invalid for an error answer.
    QVariant call(const QUrl &url, const QString &method, const QVariantList &params);

    // Shared by every test, so anything a test sets on it (faults, results, handlers, the probe
    // listener) stays for later tests unless `init` or the test itself undoes it.
    StandinServer m_server;
    QNetworkAccessManager m_manager;
};

void TestToolsStandin::initTestCase()
{
    // A start that fails gives 0, as this check reads it. The address must be the IPv4 loopback
    // one.
    QVERIFY(m_server.start() != 0);
    QCOMPARE(m_server.url().host(), QString("127.0.0.1"));
}

void TestToolsStandin::init()
{
    // Each test starts with no stalled connection, no fault and an empty request record. Tests
    // that read `requests().constFirst()` or count requests rely on that.
    m_server.releaseStalled();
    m_server.clearFaults();
    m_server.clearRequests();
}

TestToolsStandin::Answer TestToolsStandin::post(
    const QUrl &url, const QByteArray &body, const QString &path)
{
    QNetworkRequest request(url.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    // The `answers` test reads this header back from the recorded request, under the lower-case
    // name "x-probe".
    request.setRawHeader("X-Probe", "yes");
    // A redirect comes back as the answer itself rather than being followed.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Owning the reply deletes it on every return, the timeout too.
    std::unique_ptr<QNetworkReply> reply(m_manager.post(request, body));
    Answer answer;
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, EventWaitMs))
        return answer;
    answer.error = reply->error();
    // With no HTTP answer, as on a dropped connection, the attribute is invalid and reads as 0.
    // The "dropped" row expects exactly that.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    return answer;
}

QVariant TestToolsStandin::call(const QUrl &url, const QString &method, const QVariantList &params)
{
    const QJsonObject request { { "method", method },
        { "params", QJsonArray::fromVariantList(params) } };
    const Answer answer = post(url, QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QVariantMap reply = QJsonDocument::fromJson(answer.body).object().toVariantMap();
    // An error answer, or a body that is not JSON, has no "result". The method, status and body
    // are logged, and an invalid `QVariant` is returned.
    if (!reply.contains("result"))
        qWarning() << method << answer.status << answer.body;
    return reply.value("result");
}

void TestToolsStandin::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The only request that names the method the fault is set on. The other requests show how the
    // server answers on its own.
    const QByteArray ping = R"({"method":"WSTest.ping","params":["a",1]})";
    QTest::newRow("result") << ping << int(StandinFault::None) << 200
                            << QByteArray(R"({"result":{"pong":true}})");
    // Errors in the JSON-RPC sense still come with HTTP 200. Only the "error" object in the body
    // tells of them.
    QTest::newRow("unknown method")
        << QByteArray(R"({"method":"WSTest.nope","params":[]})") << int(StandinFault::None) << 200
        << QByteArray(R"({"error":{"code":404,"msg":"Unknown method WSTest.nope"}})");
    QTest::newRow("malformed request")
        << QByteArray("{") << int(StandinFault::None) << 200
        << QByteArray(R"({"error":{"code":400,"msg":"Malformed request"}})");
    // `answers` compares bodies with `startsWith`, so an empty expected body checks only the
    // status.
    QTest::newRow("empty body") << ping << int(StandinFault::EmptyBody) << 200 << QByteArray();
    QTest::newRow("html") << ping << int(StandinFault::HtmlPage) << 200 << QByteArray("<!DOCTYPE");
    // The fault changes the HTTP status to the 503 that `answers` sets, yet the body is still the
    // method's result.
    QTest::newRow("status") << ping << int(StandinFault::HttpStatus) << 503
                            << QByteArray(R"({"result":{"pong":true}})");
    QTest::newRow("dropped") << ping << int(StandinFault::DropConnection) << 0 << QByteArray();
}

void TestToolsStandin::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    m_server.setResult("WSTest.ping", QVariantMap { { "pong", true } });
    // The status is set for every row. Only the "status" row expects to see it.
    StandinFault f;
    f.kind = StandinFault::Kind(fault);
    f.httpStatus = 503;
    // Set even for kind `None`, which replaces whatever fault an earlier row left on the method.
    m_server.setFault("WSTest.ping", f);

    const Answer answer = post(m_server.url(), request);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.body.startsWith(body), answer.body.constData());
    if (fault == StandinFault::DropConnection)
        QCOMPARE(answer.error, QNetworkReply::RemoteHostClosedError);

    // Every request is recorded, including one with a malformed body and one whose answer was
    // dropped.
    QVERIFY(!m_server.requests().isEmpty());
    const StandinRequest recorded = m_server.requests().constFirst();
    QCOMPARE(recorded.path, QString("/json/rpc"));
    QCOMPARE(recorded.body, request);
    QCOMPARE(recorded.header("x-probe"), QByteArray("yes"));
    // Only a body that parses gives a method name and params to compare.
    if (request == R"({"method":"WSTest.ping","params":["a",1]})") {
        QCOMPARE(recorded.rpcMethod, QString("WSTest.ping"));
        // JSON numbers come back as doubles, so the 1 sent compares as 1.0.
        QCOMPARE(recorded.params, QVariantList({ "a", 1.0 }));
    }
}

void TestToolsStandin::delay()
{
    m_server.setResult("WSTest.slow", 1);
    StandinFault slow;
    // A delay with the default kind: the normal result still comes, just no sooner than 150 ms.
    slow.delayMs = 150;
    m_server.setFault("WSTest.slow", slow);
    QElapsedTimer clock;
    clock.start();
    const Answer answer
        = post(m_server.url(), R"({"method":"WSTest.slow","params":[]})", "/api/3/rpc");
    QVERIFY(clock.elapsed() >= 150);
    QCOMPARE(answer.body, QByteArray(R"({"result":1})"));
    QCOMPARE(m_server.requests().constFirst().path, QString("/api/3/rpc"));
}

void TestToolsStandin::stallUntilReleased()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    // With an empty method name the fault holds for any method. "WSTest.any" has no result or
    // fault of its own.
    m_server.setFault(QString(), stall);
    QNetworkRequest request(m_server.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    std::unique_ptr<QNetworkReply> reply(
        m_manager.post(request, QByteArray(R"({"method":"WSTest.any","params":[]})")));
    // Waits until the server has the request, so the check below is not made before it arrived.
    QTRY_COMPARE(m_server.requests().size(), 1);
    // An answer would have come by now (nothing tells of one that does not).
    QTest::qWait(50);
    QVERIFY(!reply->isFinished());
    // The client may send the request again on a new connection; that one is answered.
    m_server.clearFaults();
    // The stalled connection is let go without an answer. With the faults cleared, the reply can
    // still finish, either with an error or from a request sent again.
    m_server.releaseStalled();
    QTRY_VERIFY(reply->isFinished());
}

void TestToolsStandin::holdUntilReleased()
{
    m_server.setResult("WSTest.held", 3);
    StandinFault hold;
    hold.kind = StandinFault::Hold;
    // Unlike a stall, a held request gets its normal answer once released.
    m_server.setFault("WSTest.held", hold);
    QNetworkRequest request(m_server.url().resolved(QUrl("/json/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    std::unique_ptr<QNetworkReply> reply(
        m_manager.post(request, QByteArray(R"({"method":"WSTest.held","params":[]})")));
    // Recorded but not yet answered.
    QTRY_COMPARE(m_server.requests().size(), 1);
    QVERIFY(!reply->isFinished());
    m_server.releaseHeld();
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"result":3})"));
    // Still one request: the held one was answered, and nothing was sent again.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestToolsStandin::answerForOtherParams()
{
    // The handler echoes back the params it is given.
    m_server.setMethodHandler("WSTest.echo",
        [](const StandinRequest &request) { return StandinReply::result(request.params); });
    StandinFault other;
    other.kind = StandinFault::OtherParams;
    other.params = { "b", 2 };
    // The answer is computed as if the call had carried these params ("b", 2) instead of the ones
    // sent.
    m_server.setFault("WSTest.echo", other);
    const Answer answer = post(m_server.url(), R"({"method":"WSTest.echo","params":["a",1]})");
    QCOMPARE(answer.body, QByteArray(R"({"result":["b",2]})"));
    QCOMPARE(m_server.requests().size(), 1);
    // The record keeps the params the client actually sent.
    QCOMPARE(m_server.requests().constFirst().params, QVariantList({ "a", 1.0 }));
}

void TestToolsStandin::pathHandler()
{
    // The handler matches on the path alone, since the request below adds a query string and is
    // still answered.
    m_server.setPathHandler("/delivery/img",
        [](const StandinRequest &) { return StandinReply::raw("PNG", "image/png"); });
    QNetworkRequest request(m_server.url().resolved(QUrl("/delivery/img?documentID=1")));
    std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->readAll(), QByteArray("PNG"));
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QString("image/png"));

    // A path with no handler gets HTTP 404.
    std::unique_ptr<QNetworkReply> missing(
        m_manager.get(QNetworkRequest(m_server.url().resolved(QUrl("/nothing")))));
    QTRY_VERIFY(missing->isFinished());
    QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

void TestToolsStandin::probe()
{
    // The probe listener is a port of its own, apart from the RPC one.
    QVERIFY(m_server.probePort() != 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server.probePort());
    QVERIFY(socket.waitForConnected(EventWaitMs));
    socket.abort();

    // While it is not accepting, a connection to the probe port does not succeed within 3 s.
    QVERIFY(m_server.setProbeAccepting(false));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, m_server.probePort());
    QVERIFY(!refused.waitForConnected(3000));
    // Turned back on because the server is shared with the tests that follow.
    QVERIFY(m_server.setProbeAccepting(true));
}

void TestToolsStandin::program()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QFile answers(data.filePath("answers.json"));
    QVERIFY(answers.open(QIODevice::WriteOnly));
    // Maps each method name to the result the program gives for it.
    answers.write(R"({"WSTest.hello":{"who":"world"}})");
    answers.close();

    QProcess process;
    // Port 0 lets the system choose a free port. The address is then read from the program's first
    // output line.
    process.start(STANDIN_PROGRAM, { "--port", "0", "--data", data.path() });
    QVERIFY(process.waitForStarted(EventWaitMs));
    // Kills the program on every way out of the test, a failed check too.
    auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(EventWaitMs);
    });
    QTRY_VERIFY(process.canReadLine());
    const QString line = QString::fromUtf8(process.readLine());
    const auto match = QRegularExpression("(http://127\\.0\\.0\\.1:\\d+)").match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));

    const Answer answer = post(QUrl(match.captured(1)), R"({"method":"WSTest.hello","params":[]})");
    QCOMPARE(answer.body, QByteArray(R"({"result":{"who":"world"}})"));

    QProcess bad;
    // 70000 is beyond the highest TCP port, 65535, so the program must refuse it and end with exit
    // code 2.
    bad.start(STANDIN_PROGRAM, { "--port", "70000" });
    QVERIFY(bad.waitForFinished(EventWaitMs));
    QCOMPARE(bad.exitCode(), 2);
}

void TestToolsStandin::programKeepsTheLibraryInAStateFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stateFile = dir.filePath("library-state.json");
    // Starts the program on the state file; its address, or empty when it did not start.
    QByteArray log;
    // Reads one line per poll until a "Listening on" line gives the address or the program has
    // ended. Standard error goes into `log` so a failure can show it.
    const auto start = [&](QProcess &process) {
        process.start(STANDIN_PROGRAM, { "--port", "0", "--state", stateFile });
        const QRegularExpression listening("^Listening on (http://127\\.0\\.0\\.1:\\d+)");
        QString address;
        // An empty address tells of a run that did not come so far.
        [[maybe_unused]] const bool listened = QTest::qWaitFor(
            [&] {
                if (process.canReadLine())
                    address = listening.match(QString::fromUtf8(process.readLine())).captured(1);
                return !address.isEmpty() || process.state() == QProcess::NotRunning;
            },
            EventWaitMs);
        log += process.readAllStandardError();
        return QUrl(address);
    };
    // Asks the program to end and counts it a success only on a normal exit with code 0. The later
    // runs rely on what this run left in the state file.
    const auto stop = [&](QProcess &process) {
        process.terminate();
        const bool ended = process.waitForFinished(EventWaitMs);
        log += process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    // Returns the token from the answer, or an empty string when sign-in failed.
    const auto signIn = [&](const QUrl &url) {
        return call(
            url, "WSAuthNimbo.authenticatePatron", { "1001", "10010002", "2222", "nimbo-us", true })
            .toMap()
            .value("token")
            .toString();
    };
    QString book;
    {
        DemoLibrary demo;
        const demo::Library &library = demo.data().libraries.at(demo.data().libraryIndex("1001"));
        // Picks the first EPUB document that library 1001 holds more than one copy of.
        for (const demo::Document &d : demo.data().documents) {
            if (book.isEmpty() && d.format == QLatin1String("EPUB")
                && library.copies.value(d.id) > 1)
                book = d.id;
        }
    }
    QVERIFY(!book.isEmpty());
    const QVariantMap bookmarks { { "bookmarks", QVariantList { "m1:p:3" } },
        { "position", "p:17" } };

    // A borrow, a bookmark with the reading position, and a rating.
    {
        QProcess first;
        const QUrl url = start(first);
        QVERIFY2(url.isValid() && !url.isEmpty(), log.constData());
        const QString token = signIn(url);
        QVERIFY(!token.isEmpty());
        QVERIFY(call(url, "WSDocLoaningMgmt.loanDocument", { token, book }).isValid());
        QCOMPARE(
            call(url, "WSDocMgmt.changeDocumentUserProperties", { token, book, false, bookmarks }),
            QVariant(true));
        QCOMPARE(call(url, "WSDiscussionMgmt.postVoteForDocument",
                     { token, book, QVariantMap { { "stars", "4" } } }),
            QVariant(true));
        // The borrow, the bookmarks and the rating must survive the end of this run.
        QVERIFY2(stop(first), log.constData());
    }
    // They are there in the next run.
    {
        QProcess second;
        const QUrl url = start(second);
        QVERIFY2(!url.isEmpty(), log.constData());
        const QString token = signIn(url);
        const QVariantList loans
            = call(url, "WSDocLoaningMgmt.getLoanedDocuments", { token, QVariantList() }).toList();
        // Exactly one loan, and it is the book borrowed in the first run.
        QCOMPARE(loans.size(), 1);
        QCOMPARE(loans.first().toMap().value("catalogDocumentID").toString(), book);
        const QVariantMap document = call(url, "WSDocMgmt.getDocument", { token, book }).toMap();
        QCOMPARE(document.value("userProperties").toMap(), bookmarks);
        QCOMPARE(document.value("personalVotes").toMap().value("stars").toInt(), 4);
        QVERIFY2(stop(second), log.constData());
    }
    // Neither good run may have complained about its state file.
    QVERIFY2(!log.contains("demo library's state"), log.constData());

    // A state file cut short, as by a crash of something else that wrote it: set aside with a
    // message, and the library starts from its demo data.
    QFile file(stateFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray whole = file.readAll();
    // Keeps the first half of the file. For example, 1000 bytes become 500, which no longer parses
    // as a whole.
    QVERIFY(file.resize(whole.size() / 2));
    file.close();
    {
        QProcess third;
        const QUrl url = start(third);
        QVERIFY2(!url.isEmpty(), log.constData());
        // The damaged file is renamed to "library-state.json.damaged", and the library starts
        // again from its demo data, so it has no loans.
        QVERIFY2(log.contains("cannot be used") && log.contains("library-state.json.damaged")
                && log.contains("starts from its demo data"),
            log.constData());
        const QString token = signIn(url);
        QVERIFY(call(url, "WSDocLoaningMgmt.getLoanedDocuments", { token, QVariantList() })
                    .toList()
                    .isEmpty());
        QVERIFY(stop(third));
    }
    QFile damaged(stateFile + ".damaged");
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    // The set-aside file holds the cut contents unchanged.
    QCOMPARE(damaged.readAll(), whole.left(whole.size() / 2));
    damaged.close();

    // Cut short again: set aside beside the first, which stays as it was.
    const QByteArray fresh = [&] {
        QFile again(stateFile);
        return again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray();
    }();
    // The third run wrote a new state file, which is cut short in its turn here.
    QVERIFY(!fresh.isEmpty());
    {
        QFile again(stateFile);
        QVERIFY(again.open(QIODevice::WriteOnly));
        // Keeps a third this time, so the two damaged files differ.
        QVERIFY(again.write(fresh.left(fresh.size() / 3)) > 0);
    }
    // Cleared so the next check sees only the fourth run's messages.
    log.clear();
    {
        QProcess fourth;
        const QUrl url = start(fourth);
        QVERIFY2(!url.isEmpty(), log.constData());
        // The name ".damaged" is already taken, so the new file becomes ".damaged-2".
        QVERIFY2(log.contains("cannot be used") && log.contains("library-state.json.damaged-2"),
            log.constData());
        QVERIFY(stop(fourth));
    }
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    // The first set-aside file was not overwritten.
    QCOMPARE(damaged.readAll(), whole.left(whole.size() / 2));
    QFile second(stateFile + ".damaged-2");
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), fresh.left(fresh.size() / 3));
}

void TestToolsStandin::answersFromItsOwnThread()
{
    StandinServer server;
    server.setResult("WSTest.hello", "world");
    // Started in its own thread, so it answers even while this thread blocks in socket waits.
    QVERIFY(server.startInThread() != 0);
    QVERIFY(server.probePort() != 0);

    // This thread never returns to its event loop while it waits for an answer: only the
    // server's own thread can give it.
    const auto send = [&server](QTcpSocket &socket) {
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        const QByteArray body = R"({"method":"WSTest.hello","params":[]})";
        // Written before the connection is up. The socket buffers it, and `waitForBytesWritten`
        // below sends it.
        socket.write("POST /json/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return socket.waitForConnected(EventWaitMs) && socket.waitForBytesWritten(EventWaitMs);
    };
    // Reads until the header block has ended and the whole body is there, then returns the body.
    // For example, with "\r\n\r\n" at index 100 and Content-Length 18, it needs at least 122 bytes
    // and returns the bytes from 104 on. On timeout or close it returns an empty array.
    const auto answerOf = [](QTcpSocket &socket) {
        static const QRegularExpression length("Content-Length: (\\d+)");
        QByteArray data;
        while (socket.waitForReadyRead(EventWaitMs)) {
            data += socket.readAll();
            const qsizetype end = data.indexOf("\r\n\r\n");
            const QRegularExpressionMatch match = length.match(QString::fromLatin1(data.left(end)));
            // `end` is -1 until the blank line comes, and then `left(-1)` gives the whole data,
            // hence the `end >= 0` check.
            if (end >= 0 && match.hasMatch() && data.size() >= end + 4 + match.captured(1).toInt())
                return data.mid(end + 4);
        }
        return QByteArray();
    };
    QTcpSocket first;
    QVERIFY(send(first));
    QCOMPARE(answerOf(first), QByteArray(R"({"result":"world"})"));
    QCOMPARE(server.requestsFor("WSTest.hello").size(), 1);

    // Settings made here reach the answers there.
    server.setError("WSTest.hello", 7, "gone");
    QTcpSocket second;
    QVERIFY(send(second));
    QCOMPARE(answerOf(second), QByteArray(R"({"error":{"code":7,"msg":"gone"}})"));
    QCOMPARE(server.locked([&server] { return server.requests().size(); }), 2);

    // A stalled answer is let go from here; its connection closes there, without an answer.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    server.setFault("WSTest.hello", stall);
    QTcpSocket stalled;
    QVERIFY(send(stalled));
    // The stalled request is recorded by the other thread, so the count is polled.
    QTRY_COMPARE(server.requests().size(), 3);
    server.releaseStalled();
    // The connection may already be closed, or it closes within the wait.
    QVERIFY(stalled.state() == QAbstractSocket::UnconnectedState
        || stalled.waitForDisconnected(EventWaitMs));
    // No byte of an answer was sent on the stalled connection.
    QVERIFY(stalled.readAll().isEmpty());

    // The probe listener lives there too.
    QVERIFY(server.setProbeAccepting(false));
    QVERIFY(server.setProbeAccepting(true));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.probePort());
    QVERIFY(probe.waitForConnected(EventWaitMs));
    // The server's thread counts the probe connection, so the count is polled until it is at least
    // 1.
    QTRY_VERIFY(server.probeCount() >= 1);
}

QTEST_MAIN(TestToolsStandin)
#include "tst_tools_standin.moc"
