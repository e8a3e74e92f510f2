/*
 * Tests the wrappers for the company, library look-up, patron sign-in and sign-out against the
 * bench server. It uses the same data-driven request rows as the other service tests, replayed by
 * runRequestRow on the shared bench. Other tests use receiver slots given as text, blocking calls
 * read through lastCallSucceeded and lastErrorMessage, and server overrides that each test removes
 * again. A global message handler captures log output to prove that no PIN is logged. A stall
 * fault, released from a timer, shows that a wrapper refuses new calls while one of its blocking
 * calls is still waiting.
 */
#include "wrappertestbench.h"
#include "wslibraryservices.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Filled by captureMessage while that handler is installed; signInRoundTrip clears it before each
// use.
QStringList capturedMessages;

// Ignores the message type and context and keeps only the text, because the test only searches for
// the PIN.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    capturedMessages << text;
}

} // namespace

class CompanyReceiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    bool success = false;
    // Holds the converted company from the last delivery, and the company the failure test checks
    // for emptiness.
    WSTCompany company;

public slots:
    void onGetCompanyDone(bool ok, const WSTCompany &c)
    {
        ++calls;
        success = ok;
        company = c;
    }
};

class TestServiceLibraryServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void companyRequests_data();
    void companyRequests() { runRequestRow(m_bench); }
    void libraryRequests_data();
    void libraryRequests() { runRequestRow(m_bench); }
    void signInRequests_data();
    void signInRequests() { runRequestRow(m_bench); }
    void signOutRequests_data();
    void signOutRequests() { runRequestRow(m_bench); }

    void companyDone();
    void companyAlwaysOnDefaultPath();
    void companyFailure();
    void libraryConversion();
    void notAListGivesEmptyList();
    void signInRoundTrip_data();
    void signInRoundTrip();
    void signInAnswers_data();
    void signInAnswers();
    void signOutFailureKeepsMessage();
    void refusedWhilePending();

private:
    WrapperTestBench m_bench;
};

void TestServiceLibraryServices::initTestCase()
{
    QVERIFY(m_bench.start());
}

void TestServiceLibraryServices::init()
{
    m_bench.reset();
}

void TestServiceLibraryServices::companyRequests_data()
{
    addRequestColumns();
    // A null key is refused before any request is made; the result is cast to bool for the row.
    addRequestRow(
        "empty key",
        [](QObject *o) { return QVariant(bool((new WSKorvaneMgmt(o))->getCompany(QString()))); },
        "", false);
    addRequestRow(
        "company key",
        [](QObject *o) { return QVariant((new WSKorvaneMgmt(o))->getCompany("nimbo")); },
        R"({"method":"WSKorvaneMgmt.getCompany","params":["nimbo"]})", true);
}

void TestServiceLibraryServices::libraryRequests_data()
{
    addRequestColumns();
    // Each factory returns a lambda that captures its arguments by value, so every row owns its
    // own call.
    const auto states = [](const QString &nature) {
        return [nature](QObject *o) {
            return QVariant(int((new WSLibraryMgmt(o))->getStates(nature).size()));
        };
    };
    const auto branches = [](const QString &nature, const QString &state) {
        return [nature, state](QObject *o) {
            return QVariant(
                int((new WSLibraryMgmt(o))->getLibraryBranchesByState(nature, state).size()));
        };
    };
    const auto library = [](const QString &nature, const QString &id) {
        return [nature, id](QObject *o) {
            return QVariant((new WSLibraryMgmt(o))->getLibraryByID(nature, id).ID());
        };
    };
    // The demo nature nimbo-ca has three states.
    addRequestRow("states", states("nimbo-ca"),
        R"({"method":"WSLibraryMgmt.getStates","params":["nimbo-ca"]})", 3);
    addRequestRow("states, no nature", states(""), "", 0);
    // An unknown nature is still sent and answers with no states.
    addRequestRow("states of an unknown nature", states("nimbo-xx"),
        R"({"method":"WSLibraryMgmt.getStates","params":["nimbo-xx"]})", 0);
    addRequestRow("libraries of a state", branches("nimbo-us", "NY"),
        R"({"method":"WSLibraryMgmt.getLibraryBranchesByState","params":["nimbo-us","NY"]})", 2);
    addRequestRow("libraries, no nature", branches("", "NY"), "", 0);
    addRequestRow("libraries, no state", branches("nimbo-us", ""), "", 0);
    addRequestRow("library", library("nimbo-us", "1001"),
        R"({"method":"WSLibraryMgmt.getLibraryByID","params":["nimbo-us","1001"]})", "1001");
    // Refused look-ups return a library whose ID is a null QString.
    addRequestRow("library, no nature", library("", "1001"), "", QString());
    addRequestRow("library, no id", library("nimbo-us", ""), "", QString());
}

void TestServiceLibraryServices::signInRequests_data()
{
    addRequestColumns();
    const auto signIn = [](const QString &pin, bool sticky) {
        return [pin, sticky](QObject *o) {
            // Only the success flag of the result is compared here.
            return QVariant((new WSAuthNimbo(o))
                                ->authenticatePatron("1001", "10010003", pin, "nimbo-us", sticky)
                                .success);
        };
    };
    addRequestRow("right PIN", signIn("3333", true),
        R"({"method":"WSAuthNimbo.authenticatePatron","params":["1001","10010003","3333","nimbo-us",true]})",
        true);
    // The nature and the flag still follow an empty PIN.
    addRequestRow("empty PIN", signIn("", false),
        R"({"method":"WSAuthNimbo.authenticatePatron","params":["1001","10010003",null,"nimbo-us",false]})",
        false);
    addRequestRow(
        "nothing refused",
        [](QObject *o) {
            // Even with every text empty the request is sent, with nulls, and the result code is
            // UNEXPECTED_ERROR.
            return QVariant(int((new WSAuthNimbo(o))
                                    ->authenticatePatron("", "", "", "", false)
                                    .patronAuthResultCode));
        },
        R"({"method":"WSAuthNimbo.authenticatePatron","params":[null,null,null,null,false]})",
        int(WSTPatronAuthResult::UNEXPECTED_ERROR));
}

void TestServiceLibraryServices::signOutRequests_data()
{
    addRequestColumns();
    // An empty token is refused before any request.
    addRequestRow(
        "no token", [](QObject *o) { return QVariant((new WSAuth(o))->deAuthenticate("")); }, "",
        false);
    // The bench's second token appears as OTHER in the expected text.
    addRequestRow(
        "token",
        [this](
            QObject *o) { return QVariant((new WSAuth(o))->deAuthenticate(m_bench.otherToken)); },
        R"({"method":"WSAuth.deAuthenticate","params":["OTHER"]})", true);
}

void TestServiceLibraryServices::companyDone()
{
    CompanyReceiver receiver;
    // The QPointer lets the test wait until the wrapper has deleted itself after calling the
    // receiver.
    QPointer<WSKorvaneMgmt> wrapper
        = new WSKorvaneMgmt(&receiver, "1onGetCompanyDone(bool,WSTCompany)");
    QVERIFY(wrapper->getCompany("nimbo"));
    QTRY_COMPARE(receiver.calls, 1);
    QVERIFY(receiver.success);
    const QList<WSTNature> natures = receiver.company.natures();
    QCOMPARE(natures.size(), 2);
    // Sorted by country name.
    QCOMPARE(natures.at(0).homeCountry(), QString("CA"));
    // The names are checked in the same order, confirming the sort by country name.
    QCOMPARE(natures.at(0).name(), QString("nimbo-ca"));
    QCOMPARE(natures.at(1).name(), QString("nimbo-us"));
    QTRY_VERIFY(wrapper.isNull());
}

void TestServiceLibraryServices::companyAlwaysOnDefaultPath()
{
    CompanyReceiver receiver;
    auto *wrapper = new WSKorvaneMgmt(&receiver, "1onGetCompanyDone(bool,WSTCompany)");
    // Sets the version on this wrapper; the checks below show the single request still goes to the
    // path /json/rpc.
    WSBase::setKorvaneVersion(wrapper, "1.36.0");
    QVERIFY(wrapper->getCompany("nimbo"));
    QTRY_COMPARE(receiver.calls, 1);
    QCOMPARE(m_bench.server.requests().size(), 1);
    QCOMPARE(m_bench.server.requests().first().path, QString("/json/rpc"));
}

void TestServiceLibraryServices::companyFailure()
{
    CompanyReceiver receiver;
    auto *wrapper = new WSKorvaneMgmt(&receiver, "1onGetCompanyDone(bool,WSTCompany)");
    // A company key the server does not know is sent, but the answer is a failure with an empty
    // company.
    QVERIFY(wrapper->getCompany("someone-else"));
    QTRY_COMPARE(receiver.calls, 1);
    QVERIFY(!receiver.success);
    QVERIFY(receiver.company.isEmpty());
    QVERIFY(receiver.company.natures().isEmpty());
}

void TestServiceLibraryServices::libraryConversion()
{
    WSLibraryMgmt wrapper;
    const WSTLibrary library = wrapper.getLibraryByID("nimbo-us", "1001");
    // Blocking calls report their outcome through lastCallSucceeded, not through a signal.
    QVERIFY(wrapper.lastCallSucceeded());
    QCOMPARE(library.name(), QString("Hudson Falls Public Library"));
    QCOMPARE(library.maxLoanedDocuments(), 3);
    QCOMPARE(library.maxHeldDocuments(), 4);
    QCOMPARE(library.maxLoanTime(), 14);
    QCOMPARE(library.maxHoldReservationTime(), 3);
    QVERIFY(library.patronPin());
    QVERIFY(library.supportsLoanHistory());
    QCOMPARE(library.address().countryCode(), QString("US"));
    QCOMPARE(library.created().toUTC().date(), QDate(2010, 1, 15));
    QVERIFY(
        library.searchSearchSources().contains("com.zandrel.archive.search.contenttype.audiobook"));
    QVERIFY(!library.shelvesSearchSources().isEmpty());

    // A library without a creation date; then one that does not exist.
    const WSTLibrary noDate = wrapper.getLibraryByID("nimbo-ca", "2003");
    // A library with no creation date converts to a fixed default date-time, not to a null one.
    QCOMPARE(noDate.created(), QDateTime(QDate(2011, 1, 1), QTime(0, 0)));
    // The id belongs to another nature, so the look-up fails and the 404 text names both the id
    // and the nature.
    QVERIFY(wrapper.getLibraryByID("nimbo-ca", "1001").isEmpty());
    QCOMPARE(wrapper.lastErrorMessage(),
        QString("Error Code 404 : no library with the id 1001 in nimbo-ca"));

    const QList<WSTLibraryBranch> branches = wrapper.getLibraryBranchesByState("nimbo-ca", "QC");
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.first().libraryID(), QString("2002"));
    QCOMPARE(branches.first().name(),
        QString::fromUtf8("Biblioth\xc3\xa8que municipale de Trois-Pignons"));
    const QList<WSTState> states = wrapper.getStates("nimbo-us");
    QCOMPARE(states.size(), 4);
    // States come back in the answer's order, with CA first for nimbo-us.
    QCOMPARE(states.first().abbreviation(), QString("CA"));
}

void TestServiceLibraryServices::notAListGivesEmptyList()
{
    // A map where a list is expected gives an empty branch list but still counts as a successful
    // call.
    m_bench.server.setResult("WSLibraryMgmt.getLibraryBranchesByState", QVariantMap { { "a", 1 } });
    WSLibraryMgmt wrapper;
    QVERIFY(wrapper.getLibraryBranchesByState("nimbo-us", "NY").isEmpty());
    QVERIFY(wrapper.lastCallSucceeded());
    m_bench.server.removeMethod("WSLibraryMgmt.getLibraryBranchesByState");
}

void TestServiceLibraryServices::signInRoundTrip_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");

    QTest::newRow("right PIN") << "10010004"
                               << "4444" << true << int(WSTPatronAuthResult::SUCCESS);
    QTest::newRow("wrong PIN") << "10010004"
                               << "1234" << false
                               << int(WSTPatronAuthResult::AUTHENTICATION_FAILURE);
    QTest::newRow("unknown card") << "10019999"
                                  << "4444" << false
                                  << int(WSTPatronAuthResult::AUTHENTICATION_FAILURE);
}

void TestServiceLibraryServices::signInRoundTrip()
{
    QFETCH(QString, card);
    QFETCH(QString, pin);
    QFETCH(bool, success);
    QFETCH(int, code);

    // A fixed clock lets the result's timestamp be compared exactly.
    const QDateTime now(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC);
    m_bench.demo->setCurrentTime(now);
    // Whatever is logged during the round trip, the PIN is not in it.
    capturedMessages.clear();
    // Turns on debug output for every category, so any logged PIN would reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // The previous handler is kept so it can be restored right after the call.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    WSAuthNimbo wrapper;
    const WSTPatronAuthResult r = wrapper.authenticatePatron("1001", card, pin, "nimbo-us", true);

    // Restores logging before the checks, so a failing check reports through the normal handler.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : std::as_const(capturedMessages))
        QVERIFY2(!line.contains(pin), qPrintable(line));

    QVERIFY(wrapper.lastCallSucceeded());
    QCOMPARE(r.success, success);
    QCOMPARE(int(r.patronAuthResultCode), code);
    QCOMPARE(r.token.isEmpty(), !success);
    QCOMPARE(r.timestamp, now);
    QCOMPARE(r.locale, QString("en_US"));
    // A successful sign-in names the user as library id, colon, card, for example "1001:10010004".
    QCOMPARE(r.authenticatedUserName, success ? "1001:" + card : QString());
    if (success) {
        WSAuth signOut;
        QVERIFY(signOut.deAuthenticate(r.token));
        // The first sign-out ends the token, so a second sign-out with it fails.
        QVERIFY(!signOut.deAuthenticate(r.token));
    }
    // Clears the fixed clock so later tests use the current time again.
    m_bench.demo->setCurrentTime(QDateTime());
}

void TestServiceLibraryServices::signInAnswers_data()
{
    QTest::addColumn<QVariant>("answer"); // invalid: an error answer
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");

    const auto name = [](const char *n) { return QVariantMap { { "name", n } }; };
    // The success flag follows resultCode, while the result code follows patronAuthResultCode.
    QTest::newRow("success under both keys") << QVariant(QVariantMap {
        { "resultCode", name("SUCCESS") }, { "patronAuthResultCode", name("SUCCESS") } })
                                             << true << 2;
    // A code name outside the four it knows gives the same code as a missing one, even when
    // resultCode says SUCCESS.
    QTest::newRow("code outside the four") << QVariant(QVariantMap {
        { "resultCode", name("SUCCESS") }, { "patronAuthResultCode", name("LOCKED") } })
                                           << true << 0;
    QTest::newRow("no code") << QVariant(QVariantMap { { "resultCode", name("FAILURE") } }) << false
                             << 0;
    // Without resultCode the sign-in fails, yet the code from patronAuthResultCode is still read.
    QTest::newRow("lending system down")
        << QVariant(QVariantMap { { "patronAuthResultCode", name("ILS_SERVICE_DOWN") } }) << false
        << 1;
    QTest::newRow("error answer") << QVariant() << false << 3;
}

void TestServiceLibraryServices::signInAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, success);
    QFETCH(int, code);

    // A valid answer replaces the method's result; an invalid one makes the server answer with
    // error 500.
    if (answer.isValid())
        m_bench.server.setResult("WSAuthNimbo.authenticatePatron", answer);
    else
        m_bench.server.setError("WSAuthNimbo.authenticatePatron", 500, "down");
    WSAuthNimbo wrapper;
    const WSTPatronAuthResult r = wrapper.authenticatePatron("1001", "x", "y", "nimbo-us", true);
    // Removed before the checks, since a failing check returns early.
    m_bench.server.removeMethod("WSAuthNimbo.authenticatePatron");
    QCOMPARE(r.success, success);
    QCOMPARE(int(r.patronAuthResultCode), code);
    // Any answered call counts as succeeded, even when the sign-in itself fails; only the error
    // answer does not.
    QCOMPARE(wrapper.lastCallSucceeded(), answer.isValid());
    if (!answer.isValid()) {
        // On an error answer the timestamp stays null and the error text is kept.
        QVERIFY(r.timestamp.isNull());
        QCOMPARE(wrapper.lastErrorMessage(), QString("Error Code 500 : down"));
    }
}

void TestServiceLibraryServices::signOutFailureKeepsMessage()
{
    WSAuth wrapper;
    // An unknown token is sent and refused with status 401.
    QVERIFY(!wrapper.deAuthenticate("not-a-token"));
    QCOMPARE(wrapper.lastErrorMessage(), QString("Error Code 401 : the token is not valid"));
    // A refused request leaves the message as it was.
    QVERIFY(!wrapper.deAuthenticate(QString()));
    QCOMPARE(wrapper.lastErrorMessage(), QString("Error Code 401 : the token is not valid"));
}

void TestServiceLibraryServices::refusedWhilePending()
{
    // The stall fault holds getStates without answering until releaseStalled is called.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_bench.server.setFault("WSLibraryMgmt.getStates", stall);

    WSLibraryMgmt wrapper;
    WSTLibrary during;
    bool tried = false;
    QTimer poll;
    poll.setInterval(5);
    // The timer runs inside the blocking wait of getStates. It does nothing until that request has
    // reached the server.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (m_bench.server.requestsFor("WSLibraryMgmt.getStates").isEmpty())
            return;
        // Inside the blocking wait of the first call.
        if (!tried) {
            tried = true;
            // Both calls are made on the wrapper that is still waiting, and both must come back
            // empty.
            during = wrapper.getLibraryByID("nimbo-us", "1001");
            QVERIFY(wrapper.getLibraryBranchesByState("nimbo-us", "NY").isEmpty());
        }
        // Releases the stalled request on every tick after the first, so the waiting call can
        // finish.
        m_bench.server.releaseStalled();
    });
    poll.start();
    QVERIFY(wrapper.getStates("nimbo-us").isEmpty());
    poll.stop();
    // Clears the stall fault so it cannot affect later tests.
    m_bench.server.clearFaults();

    QVERIFY(tried);
    QVERIFY(during.isEmpty());
    // Neither refused call reached the server.
    QVERIFY(m_bench.server.requestsFor("WSLibraryMgmt.getLibraryByID").isEmpty());
    QVERIFY(m_bench.server.requestsFor("WSLibraryMgmt.getLibraryBranchesByState").isEmpty());
    QVERIFY(!wrapper.lastCallSucceeded());
}

QTEST_MAIN(TestServiceLibraryServices)
#include "tst_service_libraryservices.moc"
