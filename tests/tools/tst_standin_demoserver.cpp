/*
 * Runs the demo library behind a StandinServer on the loopback address and talks to it over real
 * HTTP, posting JSON bodies with a network manager created anew for each test. Each test gets a
 * fresh library and server through init and cleanup. The tests check three things: that answers
 * come from the library, that results and faults scripted on the server take precedence over the
 * library until they are removed, and that a versioned path changes how a result is shaped.
 */
#include "demolibrary.h"
#include "demolibraryserver.h"
#include "standinserver.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// The demo library behind the HTTP stand-in: what a client on the loopback address sees.
class TestStandinDemoServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersFromTheDemoLibrary();
    void scriptedAnswersAndFaultsWin();
    void versionedPath();

private:
    QVariantMap post(const QString &method, const QVariantList &params,
        const QString &path = QStringLiteral("/json/rpc"));

    StandinServer *m_server = nullptr;
    DemoLibrary *m_library = nullptr;
    QNetworkAccessManager *m_network = nullptr;
};

void TestStandinDemoServer::init()
{
    m_library = new DemoLibrary;
    m_server = new StandinServer;
    // Hooks the library's methods into the server before it starts. A start returning 0 fails the
    // test.
    serveDemoLibrary(*m_server, *m_library);
    QVERIFY(m_server->start() != 0);
    m_network = new QNetworkAccessManager;
}

void TestStandinDemoServer::cleanup()
{
    delete m_network;
    delete m_server;
    delete m_library;
}

// Sends method and params as compact JSON with a text/plain type to the given path, then waits up
// to EventWaitMs for the reply. A timeout returns an empty map, and so does a body that does not
// parse, since fromJson then gives a null document.
QVariantMap TestStandinDemoServer::post(
    const QString &method, const QVariantList &params, const QString &path)
{
    QUrl url = m_server->url();
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    const QVariantMap body { { "method", method }, { "params", params } };
    QNetworkReply *reply
        = m_network->post(request, QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(EventWaitMs))
        return QVariantMap();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return QJsonDocument::fromJson(bytes).toVariant().toMap();
}

void TestStandinDemoServer::answersFromTheDemoLibrary()
{
    const QVariantMap company = post("WSKorvaneMgmt.getCompany", { "nimbo" });
    QCOMPARE(company.value("result").toMap().value("natures").toList().size(), 2);

    const QVariantMap signIn
        = post("WSAuthNimbo.authenticatePatron", { "1001", "10010001", "1111", "nimbo-us", true });
    const QString token = signIn.value("result").toMap().value("token").toString();
    QVERIFY(!token.isEmpty());
    // The first loan of doc-0002 succeeds. The same loan again is answered with error code 490.
    const QVariantMap loan = post("WSDocLoaningMgmt.loanDocument", { token, "doc-0002" });
    QVERIFY(loan.contains("result"));
    const QVariantMap again = post("WSDocLoaningMgmt.loanDocument", { token, "doc-0002" });
    QCOMPARE(again.value("error").toMap().value("code").toInt(), 490);

    const QVariantMap unknown = post("WSNothing.nothing", {});
    // Over HTTP an unknown method gets code 404. The server records both loan requests, including
    // the refused one.
    QCOMPARE(unknown.value("error").toMap().value("code").toInt(), 404);
    QCOMPARE(m_server->requestsFor("WSDocLoaningMgmt.loanDocument").size(), 2);
}

void TestStandinDemoServer::scriptedAnswersAndFaultsWin()
{
    // A scripted result takes precedence over the library: natures comes back empty instead of
    // with two entries.
    m_server->setResult("WSKorvaneMgmt.getCompany", QVariantMap { { "natures", QVariantList() } });
    QVERIFY(post("WSKorvaneMgmt.getCompany", { "nimbo" })
                .value("result")
                .toMap()
                .value("natures")
                .toList()
                .isEmpty());
    // Removing the script lets the library answer again, with its two natures.
    m_server->removeMethod("WSKorvaneMgmt.getCompany");
    QCOMPARE(post("WSKorvaneMgmt.getCompany", { "nimbo" })
                 .value("result")
                 .toMap()
                 .value("natures")
                 .toList()
                 .size(),
        2);

    StandinFault fault;
    fault.kind = StandinFault::EmptyBody;
    // An EmptyBody fault makes the reply body empty, which post turns into an empty map.
    m_server->setFault("WSLibraryMgmt.getStates", fault);
    QVERIFY(post("WSLibraryMgmt.getStates", { "nimbo-us" }).isEmpty());
}

void TestStandinDemoServer::versionedPath()
{
    const QString token
        = post("WSAuthNimbo.authenticatePatron", { "1001", "10010001", "1111", "nimbo-us", true })
              .value("result")
              .toMap()
              .value("token")
              .toString();
    const QString emptyDigest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    // On the versioned path resultCode is a plain string. On the default path the same call gives
    // a map whose name holds that string.
    QCOMPARE(
        post("WSUserMgmt.changeUserEmail", { token, emptyDigest, "a@b.example" }, "/api/1.36.0/rpc")
            .value("result")
            .toMap()
            .value("resultCode"),
        QVariant("SUCCESS_PENDING_CONFIRMATION"));
    QCOMPARE(post("WSUserMgmt.changeUserEmail", { token, emptyDigest, "a@b.example" })
                 .value("result")
                 .toMap()
                 .value("resultCode")
                 .toMap()
                 .value("name"),
        QVariant("SUCCESS_PENDING_CONFIRMATION"));
}

QTEST_GUILESS_MAIN(TestStandinDemoServer)
#include "tst_standin_demoserver.moc"
