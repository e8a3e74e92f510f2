/*
 * Drives KorvaneCallItem, the QML form of a call, through a component built from inline QML whose
 * handlers append to an events string, so each case reads the order of callIssued, callDone,
 * callError and callTimeout from one property. init gives every case a fresh engine and item and a
 * preset getDocument result. cleanup releases stalled replies and then destroys the item before
 * the engine. Cases cover success and reuse, server errors, time-outs with a retry from the error
 * handler, property changes while a call is pending, empty names, failed blocking calls and a
 * network that cannot be reached.
 */
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "korvanecallitem.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "standinserver.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {

// Each handler appends a tagged entry ending in ';': "issued;", "done:" plus the result JSON,
// "error:" plus the message, or "timeout;".
const QByteArray ItemQml = R"(
import QtQml 2.15
import com.vellox.korvane 1.0

KorvaneCall {
    property string events: ""
    serviceName: "WSDocMgmt"
    methodName: "getDocument"
    arguments: ["tok", "doc-1"]
    onCallIssued: events += "issued;"
    onCallDone: events += "done:" + resultJSON() + ";"
    onCallError: events += "error:" + lastErrorMessage() + ";"
    onCallTimeout: events += "timeout;"
}
)";

// Calls the method through the meta-object, as QML would; it also returns false when the call
// cannot be made, because value starts as false.
bool invokeBool(QObject *object, const char *method)
{
    bool value = false;
    QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(bool, value));
    return value;
}

} // namespace

class TestServiceCallItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void issuedThenDone();
    void error();
    void timeout();
    void argumentsIgnoredWhilePending();
    void emptyNamesRefused_data();
    void emptyNamesRefused();
    void blockingCallFailure();
    void issueFailure();

private:
    QString events() const { return m_item->property("events").toString(); }

    StandinServer m_server;
    // The engine is declared before the item, so on destruction the item goes first; cleanup keeps
    // that same order.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_item;
};

void TestServiceCallItem::initTestCase()
{
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    // Short probe intervals let issueFailure see availability change quickly.
    NetworkAccessManager::setProbeIntervals(40, 40);
    KorvaneCallTimeoutTimer::setTickInterval(50);
    KorvaneAccess::instance(m_server.url()); // registers the QML element
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

void TestServiceCallItem::init()
{
    // Only the case about time-outs shortens it.
    KorvaneCall::setTimeout(KorvaneCall::DefaultTimeoutMs);
    m_server.clearFaults();
    m_server.clearRequests();
    // Set again before every case, because cases replace it with errors or other results.
    m_server.setResult("WSDocMgmt.getDocument", QVariantMap { { "title", "Emma" } });
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get());
    // The URL only names the component; the QML comes from ItemQml.
    component.setData(ItemQml, QUrl("qrc:/test/Item.qml"));
    m_item.reset(component.create());
    QVERIFY2(m_item, qPrintable(component.errorString()));
    QVERIFY(qobject_cast<KorvaneCallItem *>(m_item.get()));
}

void TestServiceCallItem::cleanup()
{
    // Stalled replies are released before the item and the engine are destroyed.
    m_server.releaseStalled();
    m_item.reset();
    m_engine.reset();
}

void TestServiceCallItem::issuedThenDone()
{
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(invokeBool(item, "call"));
    QCOMPARE(events(), QStringLiteral("issued;")); // right inside call()
    QVERIFY(!invokeBool(item, "isDone"));
    QVERIFY(invokeBool(item, "isIssued"));

    QTRY_VERIFY(events().contains("done"));
    // The done entry carries the result JSON, read inside the handler.
    QCOMPARE(events(), QStringLiteral(R"(issued;done:{"title":"Emma"};)"));
    QVERIFY(item->isDone());
    QVERIFY(item->isSuccess());
    QCOMPARE(item->resultType(), QStringLiteral("Unknown"));
    QCOMPARE(item->result().toMap().value("title").toString(), QStringLiteral("Emma"));
    QVERIFY(!item->isPending());

    const QList<StandinRequest> sent = m_server.requestsFor("WSDocMgmt.getDocument");
    QCOMPARE(sent.size(), 1);
    // The server recorded the item's arguments as the call's params.
    QCOMPARE(sent.first().params, QVariantList({ "tok", "doc-1" }));

    // The item can be used again.
    QVERIFY(item->call());
    QTRY_COMPARE(events().count("done"), 2);
}

void TestServiceCallItem::error()
{
    m_server.setError("WSDocMgmt.getDocument", 490, "No such book");
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(item->call());
    QTRY_VERIFY(events().contains("error"));
    QCOMPARE(events(), QStringLiteral("issued;error:Error Code 490 : No such book;"));
    QVERIFY(item->isDone());
    QVERIFY(!item->isSuccess());
    QVERIFY(item->resultJSON().isEmpty());
}

void TestServiceCallItem::timeout()
{
    // Each call runs out once, so the time-out is short, yet long enough for a busy machine to
    // send the request before it.
    KorvaneCall::setTimeout(1000);
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSDocMgmt.getDocument", stall);
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(item->call());
    QTRY_VERIFY(events().contains("error"));
    QCOMPARE(events(), QStringLiteral("issued;timeout;error:Network timeout;"));
    QVERIFY(!item->isSuccess());
    QCOMPARE(item->lastErrorMessage(), QStringLiteral("Network timeout"));
    QVERIFY(!item->isPending());

    // A page that tries again from its error handler: the new call stays the pending one.
    connect(
        item, &KorvaneCallItem::callError, this, [item] { item->call(); },
        Qt::SingleShotConnection);
    QVERIFY(item->call());
    // The second error comes from the call that timed out; the handler has already issued the
    // retry, so the item is pending again.
    QTRY_VERIFY(events().count("error") == 2);
    QVERIFY(item->isPending());
    m_item->setProperty("arguments", QVariantList { "tok", "doc-2" });
    // While the retry is pending, the change of arguments is ignored.
    QCOMPARE(item->arguments(), QVariantList({ "tok", "doc-1" }));
    QVERIFY(!item->call());
    // The third error is the retry's own time-out, after which nothing is pending.
    QTRY_VERIFY(events().count("error") == 3);
    QVERIFY(!item->isPending());
    // The stand-in answers from this thread: it reads the last request when it gets its turn.
    QTRY_COMPARE(m_server.requestsFor("WSDocMgmt.getDocument").size(), 3);
}

void TestServiceCallItem::argumentsIgnoredWhilePending()
{
    StandinFault slow;
    // A 150 ms delay keeps the call pending while the properties change.
    slow.delayMs = 150;
    m_server.setFault("WSDocMgmt.getDocument", slow);
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(item->call());
    QVERIFY(item->isPending());

    // What the similar-books strip does when its book changes before the answer came.
    QVERIFY(m_item->setProperty("arguments", QVariantList { "tok", "doc-2" }));
    m_item->setProperty("methodName", "getDocumentsRelatedToDocument");
    QCOMPARE(item->arguments(), QVariantList({ "tok", "doc-1" }));
    QCOMPARE(item->methodName(), QStringLiteral("getDocument"));
    // The refused call adds no event, not even an error.
    QVERIFY(!item->call());
    QCOMPARE(events(), QStringLiteral("issued;"));

    QTRY_VERIFY(events().contains("done"));
    m_item->setProperty("arguments", QVariantList { "tok", "doc-2" });
    // After the reply the same change of arguments takes effect.
    QCOMPARE(item->arguments(), QVariantList({ "tok", "doc-2" }));
    QVERIFY(item->call());
    QTRY_COMPARE(events().count("done"), 2);
    const QList<StandinRequest> sent = m_server.requestsFor("WSDocMgmt.getDocument");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).params.at(1).toString(), QStringLiteral("doc-1"));
    QCOMPARE(sent.at(1).params.at(1).toString(), QStringLiteral("doc-2"));
}

void TestServiceCallItem::emptyNamesRefused_data()
{
    QTest::addColumn<QString>("property");
    QTest::newRow("service") << "serviceName";
    QTest::newRow("method") << "methodName";
}

void TestServiceCallItem::emptyNamesRefused()
{
    QFETCH(QString, property);
    // The row's property name is set to an empty string.
    m_item->setProperty(property.toLatin1(), QString());
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(!item->call());
    QVERIFY(!item->blockingCall());
    // Waiting for the network to settle makes sure that any request sent by mistake would already
    // be recorded.
    QVERIFY(waitForSettledNetwork());
    // Unlike a refusal for an unreachable network, empty names emit no error.
    QVERIFY(events().isEmpty());
    QVERIFY(!item->isPending());
    QVERIFY(m_server.requests().isEmpty());
}

void TestServiceCallItem::blockingCallFailure()
{
    m_server.setError("WSDocMgmt.getDocument", 7, "down");
    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(!invokeBool(item, "blockingCall"));
    // A failed blocking call is done but not issued, and emits callError without callIssued.
    QVERIFY(!item->isIssued());
    QVERIFY(item->isDone());
    QCOMPARE(events(), QStringLiteral("error:Error Code 7 : down;")); // no callIssued

    m_server.setResult("WSDocMgmt.getDocument", 5);
    QVERIFY(item->blockingCall());
    // The same item succeeds on its next blocking call and now counts as issued.
    QVERIFY(item->isIssued());
    QCOMPARE(item->resultJSON(), QStringLiteral("5"));
}

void TestServiceCallItem::issueFailure()
{
    // Unreachable server and no offline cache: the call cannot be issued.
    KorvaneAccess::instance()->setCallCacheEnabled(false);
    // With the probe refused, the manager reports the network unavailable after its next probes.
    m_server.setProbeAccepting(false);
    QTRY_VERIFY(!NetworkAccessManager::instance()->isNetworkAvailable());

    auto *item = qobject_cast<KorvaneCallItem *>(m_item.get());
    QVERIFY(!item->call());
    QCOMPARE(events(), QStringLiteral("error:Cannot issue call!;")); // before call() returned
    QVERIFY(!item->isIssued());
    QVERIFY(!item->isPending());

    // Probing is restored and availability awaited, so the network is reported available again
    // when the case ends.
    m_server.setProbeAccepting(true);
    QTRY_VERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

// The test needs no GUI, so a core application is enough for the QML engine.
QTEST_GUILESS_MAIN(TestServiceCallItem)
#include "tst_service_callitem.moc"
