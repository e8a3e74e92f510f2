/*
 * Tests WSBase through WSTest, a subclass whose request methods follow the usual pattern: refuse
 * on bad input or a pending call, connect the receiver, then issue a non-blocking or blocking
 * call. A StandinServer is started once; init releases stalled calls, clears recorded requests and
 * restores default answers. The tests cover how arguments are packed, how a receiver slot is
 * matched to a signal, when an asynchronous wrapper deletes itself relative to its signal, refusal
 * while a call is pending, failure before issuing, and aborts of network, blocking and
 * offline-replay calls, plus the versioned request path. Receiver records what each slot saw of
 * the wrapper at delivery time.
 */
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "korvaneinterface.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "standinserver.h"
#include "wsbase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// A wrapper of the stand-in's test service, written as the real wrappers are.
class WSTest : public WSBase
{
    Q_OBJECT
public:
    explicit WSTest(QObject *receiver = nullptr, const char *receiverSlot = nullptr)
        : WSBase(receiver, receiverSlot)
    {
    }

    using WSBase::connectToReceiver;

    // true means the call was issued, not answered. The receiver is connected before the call is
    // issued, so the connection exists when dispatchResult emits.
    bool getThing(const QString &token, const QString &id)
    {
        if (token.isEmpty() || id.isEmpty() || isCallPending())
            return false;
        connectToReceiver(SIGNAL(getThingDone(bool,WSTDocument)));
        nonBlockingCall("WSTest", "getThing", token, id);
        return true;
    }

    bool getStates(const QString &token)
    {
        if (token.isEmpty() || isCallPending())
            return false;
        connectToReceiver(SIGNAL(getStatesDone(bool,QList<WSTState>)));
        nonBlockingCall("WSTest", "getStates", token);
        return true;
    }

    // Any method with up to twelve arguments; the dispatcher knows "ping" only as a bool signal.
    bool send(const QString &service, const QString &method, const QVariantList &a = {})
    {
        if (isCallPending())
            return false;
        connectToReceiver(SIGNAL(pingDone(bool)));
        QVariantList v = a;
        while (v.size() < 12)
            v.append(QVariant());
        nonBlockingCall(service, method, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                        v[9], v[10], v[11]);
        return true;
    }

    // Returns an empty record on refusal or failure, and emits no signal (blockingCalls checks
    // this).
    WSTDocument getThingBlocking(const QString &token, const QString &id)
    {
        if (token.isEmpty() || id.isEmpty() || isCallPending())
            return WSTDocument();
        KorvaneCallResult result;
        if (!waitForBlockingCall(blockingCall("WSTest", "getThing", token, id), &result))
            return WSTDocument();
        return recordFromCallResult<WSTDocument>(result);
    }

    // A method argument lets tests block on "slow", which the server stalls.
    bool pingBlocking(const QString &method = QStringLiteral("ping"))
    {
        if (isCallPending())
            return false;
        return waitForBlockingCall(blockingCall("WSTest", method));
    }

    // Request methods that do not test for a pending call first.
    bool pingUnchecked() { return nonBlockingCall("WSTest", "ping") != nullptr; }
    bool pingBlockingUnchecked() { return waitForBlockingCall(blockingCall("WSTest", "ping")); }

signals:
    void getThingDone(bool success, const WSTDocument &document);
    void getStatesDone(bool success, const QList<WSTState> &states);
    void pingDone(bool success);

protected:
    // Picks the signal by the pending method's name; on failure it emits an empty value, and any
    // other method emits nothing, which unknownMethodEmitsNothing checks. "slow" shares pingDone
    // with "ping".
    void dispatchResult(const KorvaneCallResult &result, bool success,
                        const QString &message) override
    {
        Q_UNUSED(message);
        const QString method = methodName();
        if (method == QLatin1String("getThing")) {
            emit getThingDone(success,
                              success ? recordFromCallResult<WSTDocument>(result) : WSTDocument());
        } else if (method == QLatin1String("getStates")) {
            emit getStatesDone(success, success ? recordListFromCallResult<WSTState>(result)
                                                : QList<WSTState>());
        } else if (method == QLatin1String("ping") || method == QLatin1String("slow")) {
            emit pingDone(success);
        }
    }
};

// Receives Done signals and looks at the wrapper while it is still there.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    // Starts true so a delivered failure shows as a change.
    bool success = true;
    QString documentID;
    QString messageSeen;
    // Starts true so that false proves the wrapper was no longer pending inside the slot.
    bool pendingSeen = true;
    bool wrapperAlive = false;
    // When set, look() cancels the wrapper's scheduled deletion.
    bool keepWrapper = false;

public slots:
    void onThing(bool ok, const WSTDocument &document)
    {
        ++calls;
        success = ok;
        documentID = document.documentID();
        look();
    }
    void onFlag(bool ok)
    {
        ++calls;
        success = ok;
        look();
    }
    void onAny()
    {
        ++calls;
        look();
    }

private:
    void look()
    {
        // sender() is the wrapper only when a wrapper signal invoked the slot; otherwise the cast
        // gives null and nothing else is read.
        auto *wrapper = qobject_cast<WSBase *>(sender());
        wrapperAlive = wrapper != nullptr;
        if (!wrapper)
            return;
        messageSeen = wrapper->lastErrorMessage();
        pendingSeen = wrapper->isCallPending();
        // Undoes a deletion that was scheduled before this signal: the wrapper then survives.
        if (keepWrapper)
            QCoreApplication::removePostedEvents(wrapper, QEvent::DeferredDelete);
    }
};

class TestServiceWsBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void packArguments_data();
    void packArguments();
    void doneAfterDeleteLater();
    void failedCallsCarryEmptyValues();
    void listResult();
    void connectToReceiver_data();
    void connectToReceiver();
    void nullReceiverStillSends();
    void secondRequestRefused();
    void failureWhileIssuing();
    void unknownMethodEmitsNothing();
    void versionPath();
    void blockingCalls();
    void abortPendingCalls();
    void abortOnNetworkDeliversOnce();
    void abortAllDuringBlockingWait();
    void abortOfOfflineReplayDeliversNothing();
    void abortAllDuringBlockingOfflineReplay();

private:
    StandinServer m_server;
};

void TestServiceWsBase::initTestCase()
{
    // The probe port and the KorvaneAccess instance are set to the server before any wrapper is
    // made, so every call goes there.
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());

    // Calls to WSTest.slow stay pending until releaseStalled, giving tests a call they can abort.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setFault("WSTest.slow", stall);
}

void TestServiceWsBase::init()
{
    // Frees calls stalled by the previous test before its records are cleared.
    m_server.releaseStalled();
    m_server.clearRequests();
    m_server.setResult("WSTest.ping", true);
    m_server.setResult("WSTest.getThing", QVariantMap{ { "documentID", "d1" } });
}

void TestServiceWsBase::packArguments_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QByteArray>("params");

    // Trailing null or invalid values are dropped, while those in the middle are kept and sent as
    // null. e.g. {"tok", null text, 5} keeps 3 and sends ["tok",null,5]. An empty but non-null
    // text is kept, so {"tok", ""} sends ["tok",null]. Zero and false are kept.
    QTest::newRow("token, id, invalid ...") << QVariantList{ "tok", "id" } << 2
                                            << QByteArray(R"(["tok","id"])");
    QTest::newRow("null text in the middle")
        << QVariantList{ "tok", QString(), 5 } << 3 << QByteArray(R"(["tok",null,5])");
    QTest::newRow("invalid in the middle")
        << QVariantList{ "tok", QVariant(), true } << 3 << QByteArray(R"(["tok",null,true])");
    QTest::newRow("null text, invalid ...") << QVariantList{ QString() } << 0 << QByteArray("[]");
    QTest::newRow("all invalid") << QVariantList{} << 0 << QByteArray("[]");
    QTest::newRow("trailing null byte array")
        << QVariantList{ "tok", QByteArray() } << 1 << QByteArray(R"(["tok"])");
    QTest::newRow("trailing null date-time")
        << QVariantList{ "tok", QDateTime() } << 1 << QByteArray(R"(["tok"])");
    QTest::newRow("trailing empty text is not null")
        << QVariantList{ "tok", QString("") } << 2 << QByteArray(R"(["tok",null])");
    QTest::newRow("trailing zero and false kept")
        << QVariantList{ 0, false } << 2 << QByteArray("[0,false]");
    QTest::newRow("string list kept")
        << QVariantList{ "tok", QStringList{ "a" } } << 2 << QByteArray(R"(["tok",["a"]])");
    QTest::newRow("twelve values")
        << QVariantList{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } << 12
        << QByteArray("[1,2,3,4,5,6,7,8,9,10,11,12]");
}

void TestServiceWsBase::packArguments()
{
    QFETCH(QVariantList, values);
    QFETCH(int, kept);
    QFETCH(QByteArray, params);

    QVariantList twelve = values;
    while (twelve.size() < 12)
        twelve.append(QVariant());
    // The padded and the unpadded list must give the same count.
    QCOMPARE(WSBase::packArguments(twelve).size(), kept);
    QCOMPARE(WSBase::packArguments(values).size(), kept);

    // And as the server receives them.
    auto *wrapper = new WSTest;
    QSignalSpy done(wrapper, &WSTest::pingDone);
    QVERIFY(wrapper->send("WSTest", "ping", values));
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(m_server.requests().size(), 1);
    // The body must match byte for byte, so the order of its keys and the absence of spaces are
    // part of the check.
    QCOMPARE(m_server.requests().at(0).body,
             QByteArray(R"({"method":"WSTest.ping","params":)") + params + "}");
}

void TestServiceWsBase::doneAfterDeleteLater()
{
    // The slot sees the wrapper alive, no longer pending, with its message readable ...
    auto *receiver = new Receiver;
    QPointer<WSTest> wrapper = new WSTest(receiver, SLOT(onThing(bool,WSTDocument)));
    // A receiver passed to the constructor becomes the wrapper's parent.
    QCOMPARE(wrapper->parent(), receiver);
    // Before any call, lastCallSucceeded is false.
    QVERIFY(!wrapper->lastCallSucceeded());
    m_server.setError("WSTest.getThing", 490, "Bad PIN");
    QVERIFY(wrapper->getThing("tok", "d1"));
    QVERIFY(wrapper->isCallPending());
    QTRY_COMPARE(receiver->calls, 1);
    QVERIFY(receiver->wrapperAlive);
    QVERIFY(!receiver->pendingSeen);
    // Server errors read as "Error Code <code> : <text>".
    QCOMPARE(receiver->messageSeen, QString("Error Code 490 : Bad PIN"));
    QVERIFY(!receiver->success);
    // ... and goes once control is back in the event loop, without a second signal.
    QTRY_VERIFY(wrapper.isNull());
    // Waiting for the network to settle proves no second delivery comes later.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver->calls, 1);

    // The deletion was scheduled before the signal: undone in the slot, the wrapper stays.
    m_server.setResult("WSTest.getThing", QVariantMap{ { "documentID", "d1" } });
    receiver->keepWrapper = true;
    receiver->calls = 0;
    wrapper = new WSTest(receiver, SLOT(onThing(bool,WSTDocument)));
    QVERIFY(wrapper->getThing("tok", "d1"));
    QTRY_COMPARE(receiver->calls, 1);
    QVERIFY(receiver->success);
    QCOMPARE(receiver->documentID, QString("d1"));
    QVERIFY(wrapper->lastCallSucceeded());
    QVERIFY(waitForSettledNetwork());
    QVERIFY(!wrapper.isNull());
    QCOMPARE(receiver->calls, 1);
    // The kept wrapper is still the receiver's child, so deleting the receiver deletes it too.
    delete receiver; // takes the wrapper with it
    QVERIFY(wrapper.isNull());
}

void TestServiceWsBase::failedCallsCarryEmptyValues()
{
    // An error answer and an HTML page both give false with an empty value of the signal's type.
    m_server.setError("WSTest.getThing", 500, "no");
    auto *wrapper = new WSTest;
    QSignalSpy thing(wrapper, &WSTest::getThingDone);
    QVERIFY(wrapper->getThing("tok", "d1"));
    QTRY_COMPARE(thing.size(), 1);
    QCOMPARE(thing.at(0).at(0).toBool(), false);
    QVERIFY(thing.at(0).at(1).value<WSTDocument>().isEmpty());

    m_server.setRawReply("WSTest.getStates", "<!DOCTYPE html><html></html>", "text/html");
    wrapper = new WSTest;
    QSignalSpy states(wrapper, &WSTest::getStatesDone);
    QVERIFY(wrapper->getStates("tok"));
    QTRY_COMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QVERIFY(states.at(0).at(1).value<QList<WSTState>>().isEmpty());
}

void TestServiceWsBase::listResult()
{
    // A non-map entry becomes an empty record at its own index, so the list keeps all 3 entries.
    m_server.setResult("WSTest.getStates",
                       QVariantList{ QVariantMap{ { "abbreviation", "OH" } }, "x",
                                     QVariantMap{ { "abbreviation", "TX" } } });
    auto *wrapper = new WSTest;
    QSignalSpy states(wrapper, &WSTest::getStatesDone);
    QVERIFY(wrapper->getStates("tok"));
    QTRY_COMPARE(states.size(), 1);
    const auto list = states.at(0).at(1).value<QList<WSTState>>();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).abbreviation(), QString("OH"));
    QVERIFY(list.at(1).isEmpty());
    QCOMPARE(list.at(2).abbreviation(), QString("TX"));

    // A single map where a list is expected still succeeds, but yields an empty list.
    m_server.setResult("WSTest.getStates", QVariantMap{ { "abbreviation", "OH" } });
    wrapper = new WSTest;
    QSignalSpy notList(wrapper, &WSTest::getStatesDone);
    QVERIFY(wrapper->getStates("tok"));
    QTRY_COMPARE(notList.size(), 1);
    QCOMPARE(notList.at(0).at(0).toBool(), true);
    QVERIFY(notList.at(0).at(1).value<QList<WSTState>>().isEmpty());
}

void TestServiceWsBase::connectToReceiver_data()
{
    QTest::addColumn<bool>("withReceiver");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<bool>("connected");

    const QByteArray thingSignal = SIGNAL(getThingDone(bool,WSTDocument));
    // A slot matches when it takes the signal's leading arguments, all or none. The texts must be
    // normalized: the blank after the comma fails. A null receiver, slot or signal gives false.
    QTest::newRow("same arguments") << true << QByteArray(SLOT(onThing(bool,WSTDocument)))
                                    << thingSignal << true;
    QTest::newRow("slot without arguments")
        << true << QByteArray(SLOT(onAny())) << thingSignal << true;
    QTest::newRow("leading arguments")
        << true << QByteArray(SLOT(onFlag(bool))) << thingSignal << true;
    QTest::newRow("blank after comma fails")
        << true << QByteArray("1onThing(bool, WSTDocument)") << thingSignal << false;
    QTest::newRow("other arguments") << true << QByteArray(SLOT(onThing(bool,WSTDocument)))
                                     << QByteArray(SIGNAL(pingDone(bool))) << false;
    QTest::newRow("no such slot") << true << QByteArray(SLOT(onNothing(bool))) << thingSignal
                                  << false;
    QTest::newRow("no receiver") << false << QByteArray(SLOT(onThing(bool,WSTDocument)))
                                 << thingSignal << false;
    QTest::newRow("no slot") << true << QByteArray() << thingSignal << false;
    QTest::newRow("no slot, no signal") << true << QByteArray() << QByteArray() << false;
    QTest::newRow("no signal") << true << QByteArray(SLOT(onAny())) << QByteArray() << false;
}

void TestServiceWsBase::connectToReceiver()
{
    QFETCH(bool, withReceiver);
    QFETCH(QByteArray, slot);
    QFETCH(QByteArray, signal);
    QFETCH(bool, connected);

    Receiver receiver;
    // Null byte arrays become null pointers, which is how the "no ..." rows reach the wrapper.
    WSTest wrapper(withReceiver ? &receiver : nullptr, slot.isNull() ? nullptr : slot.constData());
    QCOMPARE(wrapper.connectToReceiver(signal.isNull() ? nullptr : signal.constData()), connected);
    if (connected) {
        // Emitting directly proves the connection reaches the slot.
        emit wrapper.getThingDone(true, WSTDocument());
        QCOMPARE(receiver.calls, 1);
    }
}

void TestServiceWsBase::nullReceiverStillSends()
{
    Receiver receiver;
    // Without a receiver the wrapper has no parent, yet the call is still sent and a manual
    // connection still gets the answer.
    auto *wrapper = new WSTest(nullptr, SLOT(onThing(bool,WSTDocument)));
    QVERIFY(!wrapper->parent());
    connect(wrapper, &WSTest::getThingDone, &receiver, &Receiver::onThing);
    QVERIFY(wrapper->getThing("tok", "d1"));
    QTRY_COMPARE(receiver.calls, 1);
    QCOMPARE(receiver.documentID, QString("d1"));
    QCOMPARE(m_server.requestsFor("WSTest.getThing").size(), 1);
}

void TestServiceWsBase::secondRequestRefused()
{
    Receiver receiver;
    QPointer<WSTest> wrapper = new WSTest(&receiver, SLOT(onFlag(bool)));
    // The stall keeps this call pending for the whole test.
    QVERIFY(wrapper->send("WSTest", "slow"));
    QTRY_COMPARE(m_server.requests().size(), 1);
    QVERIFY(!wrapper->send("WSTest", "ping"));
    QVERIFY(!wrapper->getThing("tok", "d1"));
    // Without the test, the null call fails the request instead of crashing it.
    QVERIFY(!wrapper->pingUnchecked());
    QVERIFY(!wrapper->pingBlockingUnchecked());
    QVERIFY(wrapper->isCallPending());
    QCOMPARE(receiver.calls, 0);
    // A call of another wrapper, answered: a request sent by the refusals would have come first.
    WSTest other;
    QVERIFY(other.pingBlocking());
    // The refusals would have sent requests before this one, so a count of 2 proves they sent
    // none.
    QCOMPARE(m_server.requests().size(), 2);
    QCOMPARE(receiver.calls, 0);
    // Aborting by the receiver reaches its child wrapper and delivers the failure at once, inside
    // the call.
    WSBase::abortPendingCalls(&receiver);
    QCOMPARE(receiver.calls, 1);
    QTRY_VERIFY(wrapper.isNull());
}

void TestServiceWsBase::failureWhileIssuing()
{
    // A call that cannot even be issued is still answered, after the request method returned.
    Receiver receiver;
    QPointer<WSTest> wrapper = new WSTest(&receiver, SLOT(onFlag(bool)));
    // An empty service name cannot be issued. send still returns true, and the failure arrives
    // later through the event loop.
    QVERIFY(wrapper->send(QString(), "ping"));
    QCOMPARE(receiver.calls, 0);
    QVERIFY(!wrapper->isCallPending());
    QCOMPARE(wrapper->lastErrorMessage(), QString("Cannot issue call!"));
    QTRY_COMPARE(receiver.calls, 1);
    QVERIFY(!receiver.success);
    QTRY_VERIFY(wrapper.isNull());
    QCOMPARE(receiver.calls, 1);
    QVERIFY(m_server.requests().isEmpty());

    // Aborted before that answer came: it never comes (a reloading model must not take it for
    // the outcome of its next request).
    QPointer<WSTest> aborted = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(aborted->send(QString(), "ping"));
    // An abort before the deferred answer cancels it, so calls stays at 1.
    WSBase::abortPendingCalls(&receiver);
    QTRY_VERIFY(aborted.isNull());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver.calls, 1);

    // Deferred deletions carried out before the answer, as a Qt Quick window does as it renders:
    // the answer still comes, and the wrapper goes only then.
    QPointer<WSTest> flushed = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(flushed->send(QString(), "ping"));
    // Carrying out the pending deferred deletions must not delete a wrapper whose answer is still
    // owed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(receiver.calls, 2);
    QVERIFY(!receiver.success);
    QTRY_VERIFY(flushed.isNull());

    // Refused outright: nothing sent, nothing emitted, no message.
    WSTest blocking;
    // Refusals on missing input set no error message and emit nothing.
    QVERIFY(!blocking.getThing("", "d1"));
    QVERIFY(blocking.getThingBlocking("tok", "").isEmpty());
    QCOMPARE(blocking.lastErrorMessage(), QString());
}

void TestServiceWsBase::unknownMethodEmitsNothing()
{
    m_server.setResult("WSTest.other", 1);
    QPointer<WSTest> wrapper = new WSTest;
    QSignalSpy ping(wrapper.data(), &WSTest::pingDone);
    QVERIFY(wrapper->send("WSTest", "other"));
    // The wrapper still deletes itself after an answer for which no signal is emitted.
    QTRY_VERIFY(wrapper.isNull());
    QCOMPARE(ping.size(), 0);
    QCOMPARE(m_server.requestsFor("WSTest.other").size(), 1);
}

void TestServiceWsBase::versionPath()
{
    WSTest wrapper;
    QCOMPARE(WSBase::korvaneVersion(&wrapper), QString());
    QVERIFY(wrapper.pingBlocking());
    WSBase::setKorvaneVersion(&wrapper, "3");
    QCOMPARE(WSBase::korvaneVersion(&wrapper), QString("3"));
    // Its result is left unchecked; only the request path counts here.
    wrapper.pingBlocking();
    QTRY_COMPARE(m_server.requests().size(), 2);
    QCOMPARE(m_server.requests().at(0).path, QString("/json/rpc"));
    QCOMPARE(m_server.requests().at(1).path, QString("/api/3/rpc"));
}

void TestServiceWsBase::blockingCalls()
{
    WSTest wrapper;
    QSignalSpy done(&wrapper, &WSTest::getThingDone);
    QVERIFY(!wrapper.lastCallSucceeded());
    QCOMPARE(wrapper.getThingBlocking("tok", "d1").documentID(), QString("d1"));
    QVERIFY(wrapper.lastCallSucceeded());
    QVERIFY(!wrapper.isCallPending());

    // The same wrapper carries the next call; a failure leaves its reason.
    m_server.setError("WSTest.getThing", 490, "Bad PIN");
    QVERIFY(wrapper.getThingBlocking("tok", "d1").isEmpty());
    QVERIFY(!wrapper.lastCallSucceeded());
    QCOMPARE(wrapper.lastErrorMessage(), QString("Error Code 490 : Bad PIN"));
    QVERIFY(waitForSettledNetwork());
    // Blocking calls emit no Done signal.
    QCOMPARE(done.size(), 0);
    QCOMPARE(m_server.requestsFor("WSTest.getThing").size(), 2);
}

void TestServiceWsBase::abortPendingCalls()
{
    QObject parent;
    Receiver receiver;
    QPointer<WSTest> first = new WSTest(&parent);
    QPointer<WSTest> second = new WSTest(&parent);
    QPointer<WSTest> finished = new WSTest(&parent);
    QVERIFY(finished->pingBlocking());
    QSignalSpy firstDone(first.data(), &WSTest::pingDone);
    QSignalSpy secondDone(second.data(), &WSTest::pingDone);
    QVERIFY(first->send("WSTest", "slow"));
    QVERIFY(second->send("WSTest", "slow"));
    QTRY_COMPARE(m_server.requestsFor("WSTest.slow").size(), 2);

    // Aborting by the parent fails only its pending children, each with one synchronous false; the
    // wrapper that had already finished stays usable.
    WSBase::abortPendingCalls(&parent);
    QCOMPARE(firstDone.size(), 1);
    QCOMPARE(secondDone.size(), 1);
    QCOMPARE(firstDone.at(0).at(0).toBool(), false);
    QCOMPARE(secondDone.at(0).at(0).toBool(), false);
    QTRY_VERIFY(first.isNull() && second.isNull());
    QVERIFY(!finished.isNull());
    QVERIFY(finished->pingBlocking());
}

void TestServiceWsBase::abortOnNetworkDeliversOnce()
{
    Receiver receiver;
    QPointer<WSTest> wrapper = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(wrapper->send("WSTest", "slow"));
    QTRY_COMPARE(m_server.requestsFor("WSTest.slow").size(), 1);
    WSBase::abortPendingCalls(&receiver);
    QCOMPARE(receiver.calls, 1);
    QVERIFY(!receiver.success);
    QVERIFY(!receiver.messageSeen.isEmpty());
    // Nothing later: neither the end of the connection nor a second abort.
    m_server.releaseStalled();
    WSBase::abortPendingCalls(&receiver);
    QTRY_VERIFY(wrapper.isNull());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver.calls, 1);
}

void TestServiceWsBase::abortAllDuringBlockingWait()
{
    // One wrapper waits blocking on the stack while another waits on the network; closing the
    // window aborts both from inside the wait.
    Receiver receiver;
    QPointer<WSTest> other = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(other->send("WSTest", "slow"));

    WSTest blocking;
    // A zero-delay timer runs inside the blocking wait's event loop. It waits there until both
    // slow calls reached the server, then aborts all calls.
    QTimer::singleShot(0, this, [this] {
        QTRY_COMPARE(m_server.requestsFor("WSTest.slow").size(), 2);
        KorvaneInterface::instance()->abortAllCalls();
    });
    QVERIFY(!blocking.pingBlocking("slow"));
    QVERIFY(!blocking.isCallPending());
    QVERIFY(!blocking.lastCallSucceeded());
    QVERIFY(!blocking.lastErrorMessage().isEmpty());
    QCOMPARE(receiver.calls, 1);
    QVERIFY(!receiver.success);
    QTRY_VERIFY(other.isNull());

    // The stack wrapper survived whole and carries the next call.
    QVERIFY(blocking.pingBlocking());
    QVERIFY(blocking.lastCallSucceeded());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver.calls, 1);
}

void TestServiceWsBase::abortOfOfflineReplayDeliversNothing()
{
    // The server goes out of reach; with the offline cache on, calls are answered by a replay
    // from the event queue.
    NetworkAccessManager *nam = NetworkAccessManager::instance();
    // Short probe intervals let the loss of the server show quickly.
    NetworkAccessManager::setProbeIntervals(40, 40);
    m_server.setProbeAccepting(false);
    QTRY_VERIFY(!nam->isNetworkAvailable());
    KorvaneAccess::instance()->setCallCacheEnabled(true);

    Receiver receiver;
    QPointer<WSTest> answered = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(answered->send("WSTest", "ping"));
    QTRY_COMPARE(receiver.calls, 1); // the replay of a change: no answer offline
    QVERIFY(!receiver.success);

    // Aborted while its replay is still queued, this call delivers nothing and reaches no server.
    QPointer<WSTest> aborted = new WSTest(&receiver, SLOT(onFlag(bool)));
    QVERIFY(aborted->send("WSTest", "ping"));
    QVERIFY(aborted->isCallPending());
    WSBase::abortPendingCalls(&receiver);
    QTRY_VERIFY(aborted.isNull());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver.calls, 1);
    QVERIFY(m_server.requests().isEmpty());

    // Going back online with the cache off leaves later tests as they found things.
    KorvaneAccess::instance()->setCallCacheEnabled(false);
    m_server.setProbeAccepting(true);
    QTRY_VERIFY(nam->isNetworkAvailable());
}

void TestServiceWsBase::abortAllDuringBlockingOfflineReplay()
{
    // A read answered online is kept; offline, the same blocking request is answered from the
    // cache through the event queue, and an abort of all calls comes before that answer.
    KorvaneAccess::instance()->setCallCacheEnabled(true);
    WSTest blocking;
    // This online answer is what the cache later replays.
    QCOMPARE(blocking.getThingBlocking("tok", "d1").documentID(), QString("d1"));
    QVERIFY(!blocking.lastAnswerReplayed());

    NetworkAccessManager *nam = NetworkAccessManager::instance();
    NetworkAccessManager::setProbeIntervals(40, 40);
    m_server.setProbeAccepting(false);
    QTRY_VERIFY(!nam->isNetworkAvailable());
    m_server.clearRequests();

    // The replay alone gives the earlier answer, and says so.
    QCOMPARE(blocking.getThingBlocking("tok", "d1").documentID(), QString("d1"));
    QVERIFY(blocking.lastCallSucceeded());
    QVERIFY(blocking.lastAnswerReplayed());

    // Posted before the wait starts, so it runs inside the wait, ahead of the replay.
    QTimer::singleShot(0, this, [] { KorvaneInterface::instance()->abortAllCalls(); });
    QVERIFY(blocking.getThingBlocking("tok", "d1").documentID().isEmpty());
    QVERIFY(!blocking.lastCallSucceeded());
    QCOMPARE(blocking.lastErrorMessage(), QString("Call aborted"));
    QVERIFY(!blocking.lastAnswerReplayed());
    QVERIFY(!blocking.isCallPending());
    QVERIFY(m_server.requests().isEmpty());

    KorvaneAccess::instance()->setCallCacheEnabled(false);
    m_server.setProbeAccepting(true);
    QTRY_VERIFY(nam->isNetworkAvailable());
}

QTEST_MAIN(TestServiceWsBase)
#include "tst_service_wsbase.moc"
