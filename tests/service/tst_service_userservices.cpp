/*
 * Tests the user and messaging wrappers against one WrapperTestBench, which is started once and
 * reset before each test. The two request tables give runRequestRow rows built by addRequestRow: a
 * lambda that makes a wrapper and calls one method, the exact JSON body expected (with "TOKEN"
 * where the token goes), and the expected return value. Rows with an empty expected body are the
 * ones lacking a token, address, ids or settings. The other tests cover password digests kept out
 * of logs, result-code forms per service version, conversion of user records, a settings change,
 * and asynchronous message delivery to a receiver slot, including refusal of a second request
 * while one is pending.
 */
#include "wrappertestbench.h"
#include "wsuserservices.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Hex digest that the "e-mail, empty password" row expects in the request body. The other password
// rows compute theirs with QCryptographicHash SHA-1 instead of a constant.
const QByteArray EmptyDigest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Filled by captureMessage only while it is the installed Qt message handler. It lives at file
// scope and outlasts each test, so emailChangeDigest clears it first.
QStringList capturedMessages;

// Type and context are dropped, so the log checks look at message text alone. Nothing is passed on
// to the previous handler, so captured lines are not printed.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    capturedMessages << text;
}

} // namespace

// The message centre's receiver.
class FeedReceiver : public QObject
{
    Q_OBJECT
public:
    // Counts deliveries, so a test can wait for the Nth answer with QTRY_COMPARE and then prove
    // that no extra one arrived.
    int calls = 0;
    bool success = false;
    QList<WSTMessage> messages;

public slots:
    // Its signature must match the text "onGetMessagesDone(bool,QList<WSTMessage>)" handed to each
    // WSMessagingMgmt. Every call overwrites success and messages, so only the latest answer is
    // kept.
    void onGetMessagesDone(bool ok, const QList<WSTMessage> &list)
    {
        ++calls;
        success = ok;
        messages = list;
    }
};

class TestServiceUserServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void userRequests_data();
    // The rows come from userRequests_data; runRequestRow checks each one against the bench's
    // recorded request and the returned value.
    void userRequests() { runRequestRow(m_bench); }
    void messageRequests_data();
    void messageRequests() { runRequestRow(m_bench); }

    void emailChangeDigest();
    void emailResultByVersion_data();
    void emailResultByVersion();
    void userConversion();
    void settingsChange();
    void messages();
    void secondMessagesRequestRefused();

private:
    // One bench serves every test; initTestCase starts it and init resets it before each test
    // function and each data row.
    WrapperTestBench m_bench;
};

void TestServiceUserServices::initTestCase()
{
    // A failed QVERIFY in initTestCase makes QTest skip every test function, since none could
    // reach the server.
    QVERIFY(m_bench.start());
}

void TestServiceUserServices::init()
{
    m_bench.reset();
}

void TestServiceUserServices::userRequests_data()
{
    // The columns must exist before the first row. The alias W lets both tables write their
    // lambdas alike.
    addRequestColumns();
    using W = WSUserMgmt;
    addRequestRow(
        "e-mail, empty password",
        [this](QObject *o) {
            // Each result is wrapped in a QVariant so one column can compare ints, bools and
            // strings; the enum result is cast to int to compare with int(...) of the expected
            // code.
            return QVariant(int((new W(o))->changeUserEmail(m_bench.token, "", "n@x.example")));
        },
        R"({"method":"WSUserMgmt.changeUserEmail","params":["TOKEN",")" + EmptyDigest
            + R"(","n@x.example"]})",
        int(WSTEmailChangeResult::SUCCESS_PENDING_CONFIRMATION));
    addRequestRow(
        "e-mail, the PIN",
        [this](QObject *o) {
            return QVariant(int((new W(o))->changeUserEmail(m_bench.token, "1111", "n@x.example")));
        },
        R"({"method":"WSUserMgmt.changeUserEmail","params":["TOKEN",")"
            + QCryptographicHash::hash("1111", QCryptographicHash::Sha1).toHex()
            + R"(","n@x.example"]})",
        int(WSTEmailChangeResult::SUCCESS_PENDING_CONFIRMATION));
    addRequestRow(
        "e-mail, wrong password",
        [this](QObject *o) {
            // The PIN digest is accepted but this one is not, so the service compares the received
            // digest with the patron's password rather than just accepting any.
            return QVariant(int((new W(o))->changeUserEmail(m_bench.token, "0000", "n@x.example")));
        },
        R"({"method":"WSUserMgmt.changeUserEmail","params":["TOKEN",")"
            + QCryptographicHash::hash("0000", QCryptographicHash::Sha1).toHex()
            + R"(","n@x.example"]})",
        int(WSTEmailChangeResult::PASSWORD_MISMATCH));
    addRequestRow(
        "e-mail, no address",
        [this](QObject *o) {
            // Without an address the wrapper sends nothing and returns -1, a value outside the
            // result codes that these tables compare.
            return QVariant(int((new W(o))->changeUserEmail(m_bench.token, "1111", "")));
        },
        "", -1);
    addRequestRow(
        "e-mail, no token",
        [](QObject *o) {
            return QVariant(int((new W(o))->changeUserEmail("", "1111", "n@x.example")));
        },
        "", -1);
    addRequestRow(
        "verification",
        [this](
            QObject *o) { return QVariant((new W(o))->requestEmailVerification(m_bench.token)); },
        R"({"method":"WSUserMgmt.requestEmailVerification","params":["TOKEN"]})", true);
    addRequestRow(
        "verification, no token",
        [](QObject *o) { return QVariant((new W(o))->requestEmailVerification("")); }, "", false);
    // getUser returns a record, and only its e-mail is compared; the no-token row below compares
    // the record's emptiness instead.
    addRequestRow(
        "user", [this](QObject *o) { return QVariant((new W(o))->getUser(m_bench.token).email()); },
        R"({"method":"WSUserMgmt.getUser","params":["TOKEN"]})", "bruno.10010001@patrons.example");
    addRequestRow(
        "user, no token", [](QObject *o) { return QVariant((new W(o))->getUser("").isEmpty()); },
        "", true);
    addRequestRow(
        "settings",
        [this](QObject *o) {
            return QVariant(
                (new W(o))
                    ->changeUserSettingsWithValidation(m_bench.token, QVariantMap { { "k", true } })
                    .isEmpty());
        },
        R"({"method":"WSUserMgmt.changeUserSettingsWithValidation","params":["TOKEN",{"k":true}]})",
        false);
    // An empty settings map is refused unsent, giving an empty result; a non-empty map is sent and
    // gives a non-empty one.
    addRequestRow(
        "settings, none",
        [this](QObject *o) {
            return QVariant(
                (new W(o))->changeUserSettingsWithValidation(m_bench.token, {}).isEmpty());
        },
        "", true);
}

void TestServiceUserServices::messageRequests_data()
{
    addRequestColumns();
    using W = WSMessagingMgmt;
    addRequestRow(
        "messages",
        [this](QObject *o) {
            // true only says the request was issued; the answer reaches a receiver later, as the
            // messages test shows.
            return QVariant((new W(o))->getMessages(m_bench.token, false, true, -1, -1));
        },
        R"({"method":"WSMessagingMgmt.getMessages","params":["TOKEN",false,true,-1,-1]})", true);
    addRequestRow(
        "messages, no token",
        [](QObject *o) { return QVariant((new W(o))->getMessages("", false, true, -1, -1)); }, "",
        false);
    addRequestRow(
        "archive",
        [this](QObject *o) {
            return QVariant((new W(o))->markMessageArchived(m_bench.token, { "msg-1" }, true));
        },
        R"({"method":"WSMessagingMgmt.markMessageArchived","params":["TOKEN",["msg-1"],true]})",
        true);
    addRequestRow(
        "archive, no ids",
        [this](QObject *o) {
            // Archiving no ids is refused unsent, while marking no ids read is sent as [] and
            // succeeds: the two methods treat an empty list differently.
            return QVariant((new W(o))->markMessageArchived(m_bench.token, {}, true));
        },
        "", false);
    // An empty id is written as "" in a string list ...
    addRequestRow(
        "archive, empty id",
        [this](QObject *o) {
            return QVariant((new W(o))->markMessageArchived(m_bench.token, { "" }, true));
        },
        R"({"method":"WSMessagingMgmt.markMessageArchived","params":["TOKEN",[""],true]})", true);
    addRequestRow(
        "read",
        [this](QObject *o) {
            return QVariant((new W(o))->markMessageRead(m_bench.token, { "msg-1" }, true));
        },
        R"({"method":"WSMessagingMgmt.markMessageRead","params":["TOKEN",["msg-1"],true]})", true);
    addRequestRow(
        "read, no ids",
        [this](
            QObject *o) { return QVariant((new W(o))->markMessageRead(m_bench.token, {}, false)); },
        R"({"method":"WSMessagingMgmt.markMessageRead","params":["TOKEN",[],false]})", true);
    // ... and as null in a list of texts.
    addRequestRow(
        "read, empty id",
        [this](QObject *o) {
            return QVariant((new W(o))->markMessageRead(m_bench.token, { "" }, true));
        },
        R"({"method":"WSMessagingMgmt.markMessageRead","params":["TOKEN",[null],true]})", true);
    addRequestRow(
        "read, no token",
        [](QObject *o) { return QVariant((new W(o))->markMessageRead("", { "msg-1" }, true)); }, "",
        false);
    addRequestRow(
        "read, unknown id",
        [this](QObject *o) {
            // The request is sent, but the unknown id makes the answer a failure, so the return
            // follows the server's answer.
            return QVariant((new W(o))->markMessageRead(m_bench.token, { "msg-999" }, true));
        },
        R"({"method":"WSMessagingMgmt.markMessageRead","params":["TOKEN",["msg-999"],true]})",
        false);
}

void TestServiceUserServices::emailChangeDigest()
{
    // Characters outside Latin-1 become '?' before the digest; neither the password nor the
    // digest reaches a log.
    capturedMessages.clear();
    // Turns on every debug category so that any logging by the wrapper reaches captureMessage.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    WSUserMgmt wrapper;
    const WSTEmailChangeResult code = wrapper.changeUserEmail(
        m_bench.token, QString::fromUtf8("pa\xe2\x82\xacss"), "n@x.example");
    // The previous handler and the filter rules are restored before any QCOMPARE, because a
    // failing check returns early and would leave them in place for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(int(code), int(WSTEmailChangeResult::PASSWORD_MISMATCH));
    const QByteArray digest = QCryptographicHash::hash("pa?ss", QCryptographicHash::Sha1).toHex();
    // The request body must carry the digest of the substituted text, e.g. the hex SHA-1 of
    // "pa?ss".
    QVERIFY(m_bench.server.requests().first().body.contains(digest));
    // Each captured line is checked for both the hex digest and the substituted password.
    for (const QString &line : std::as_const(capturedMessages)) {
        QVERIFY2(!line.contains(QString::fromLatin1(digest)), qPrintable(line));
        QVERIFY2(!line.contains("pa?ss"), qPrintable(line));
    }
}

void TestServiceUserServices::emailResultByVersion_data()
{
    QTest::addColumn<QString>("version");
    // An empty version keeps the default request path.
    QTest::addColumn<QVariant>("answer"); // invalid: the demo library answers
    QTest::addColumn<int>("code");

    // The named form nests the code under "name"; the plain form (rows below) gives it as a
    // string. The default version reads only the named form (6), 1.36.0 only the plain one (1),
    // and each gives -1 for the other's form or for an unknown name.
    const QVariantMap pending { { "resultCode",
        QVariantMap { { "name", "SUCCESS_PENDING_CONFIRMATION" } } } };
    QTest::newRow("default version, named code") << QString() << QVariant(pending) << 6;
    QTest::newRow("1.36.0, named code") << "1.36.0" << QVariant(pending) << -1;
    QTest::newRow("1.36.0, plain code")
        << "1.36.0" << QVariant(QVariantMap { { "resultCode", "EMAIL_IN_USE" } }) << 1;
    QTest::newRow("default version, plain code")
        << QString() << QVariant(QVariantMap { { "resultCode", "EMAIL_IN_USE" } }) << -1;
    QTest::newRow("unknown name") << QString()
                                  << QVariant(QVariantMap {
                                         { "resultCode", QVariantMap { { "name", "success" } } } })
                                  << -1;
    // The demo library speaks each version's form.
    QTest::newRow("1.36.0 at the demo library") << "1.36.0" << QVariant() << 6;
    QTest::newRow("default at the demo library") << QString() << QVariant() << 6;
}

void TestServiceUserServices::emailResultByVersion()
{
    QFETCH(QString, version);
    QFETCH(QVariant, answer);
    QFETCH(int, code);

    // Only rows with an answer override the server; the rest reach the demo library.
    if (answer.isValid())
        m_bench.server.setResult("WSUserMgmt.changeUserEmail", answer);
    WSUserMgmt wrapper;
    if (!version.isEmpty())
        WSBase::setKorvaneVersion(&wrapper, version);
    const WSTEmailChangeResult result = wrapper.changeUserEmail(m_bench.token, "", "n@x.example");
    // The override is removed right after the call, before the checks, so a failing row cannot
    // leave it for the next row.
    m_bench.server.removeMethod("WSUserMgmt.changeUserEmail");
    QCOMPARE(int(result), code);
    // e.g. version "1.36.0" must use "/api/1.36.0/rpc"; no version uses "/json/rpc".
    QCOMPARE(m_bench.server.requests().first().path,
        version.isEmpty() ? QString("/json/rpc") : "/api/" + version + "/rpc");
}

void TestServiceUserServices::userConversion()
{
    WSUserMgmt wrapper;
    WSTUser user = wrapper.getUser(m_bench.token);
    QCOMPARE(user.email(), QString("bruno.10010001@patrons.example"));
    QVERIFY(user.emailVerified());
    QCOMPARE(user.notificationEmail(), QString("bruno.10010001@patrons.example"));
    QVERIFY(user.hasReservationCreatedSetting());
    QVERIFY(user.notifyOnReservationCreated());

    // A change waits for confirmation; the pending address is the notification address only
    // while no other is set.
    QCOMPARE(int(wrapper.changeUserEmail(m_bench.otherToken, "", "new@x.example")),
        int(WSTEmailChangeResult::SUCCESS_PENDING_CONFIRMATION));
    // After the change, the record keeps the pending address in its settings under
    // "patron.email.pending" and reports the e-mail as unverified.
    user = wrapper.getUser(m_bench.otherToken);
    QCOMPARE(user.settings().value("patron.email.pending"), QVariant("new@x.example"));
    QVERIFY(!user.emailVerified());
    QVERIFY(!user.hasReservationCreatedSetting());

    // The fourth patron has no address at all.
    const QString fourth = m_bench.signIn("10010004", "4444");
    user = wrapper.getUser(fourth);
    QVERIFY(user.email().isEmpty());
    QVERIFY(user.notificationEmail().isEmpty());
    QVERIFY(!wrapper.requestEmailVerification(fourth));
    QCOMPARE(wrapper.lastErrorMessage(),
        QString("Error Code 490 : the patron has no e-mail address to verify"));
    // The address is the first patron's, so the change is refused with EMAIL_IN_USE.
    QCOMPARE(int(wrapper.changeUserEmail(fourth, "", "bruno.10010001@patrons.example")),
        int(WSTEmailChangeResult::EMAIL_IN_USE));

    // An expired sign-in gets the service's error and an empty record.
    m_bench.demo->advanceTime(15LL * 24 * 3600 * 1000);
    QVERIFY(wrapper.getUser(m_bench.token).isEmpty());
    QCOMPARE(wrapper.lastErrorMessage(), QString("Error Code 401 : the token has expired"));
    // A failed call gives -1 even though the inputs pass the wrapper's own checks.
    QCOMPARE(int(wrapper.changeUserEmail(m_bench.token, "", "a@x.example")), -1);
}

void TestServiceUserServices::settingsChange()
{
    WSUserMgmt wrapper;
    const QString key = "com.zandrel.user.settings.messaging.getEmail.reservation-created-email";
    const WSTUserSettingsChangeResult change
        = wrapper.changeUserSettingsWithValidation(m_bench.token, QVariantMap { { key, false } });
    QVERIFY(wrapper.lastCallSucceeded());
    QVERIFY(!change.isEmpty());
    const WSTUser user = wrapper.getUser(m_bench.token);
    QVERIFY(user.hasReservationCreatedSetting());
    QVERIFY(!user.notifyOnReservationCreated());
}

void TestServiceUserServices::messages()
{
    FeedReceiver feed;
    // QPointer tracks the wrapper, which deletes itself after delivering. A raw pointer would
    // dangle after the first answer.
    QPointer<WSMessagingMgmt> wrapper
        = new WSMessagingMgmt(&feed, "1onGetMessagesDone(bool,QList<WSTMessage>)");
    QVERIFY(wrapper->getMessages(m_bench.token, false, true, -1, -1));
    // Waiting for the deletion also waits for the delivery, which comes first.
    QTRY_VERIFY(wrapper.isNull());
    QCOMPARE(feed.calls, 1);
    QVERIFY(feed.success);
    QCOMPARE(feed.messages.size(), 1);
    const WSTMessage welcome = feed.messages.first();
    QVERIFY(welcome.subject().startsWith("Welcome to Hudson Falls"));
    QVERIFY(!welcome.isRead());
    QVERIFY(!welcome.isArchived());
    QCOMPARE(welcome.type(), QString("GENERAL"));
    QCOMPARE(welcome.properties().size(), 2);

    // The marks are made with a blocking wrapper on the stack, so they are done before the next
    // asynchronous request.
    WSMessagingMgmt blocking;
    QVERIFY(blocking.markMessageRead(m_bench.token, { welcome.ID() }, true));
    QVERIFY(blocking.markMessageArchived(m_bench.token, { welcome.ID() }, true));
    // Each asynchronous wrapper carries one request and is gone afterwards, so every request needs
    // a fresh one.
    wrapper = new WSMessagingMgmt(&feed, "1onGetMessagesDone(bool,QList<WSTMessage>)");
    QVERIFY(wrapper->getMessages(m_bench.token, false, true, -1, -1));
    QTRY_COMPARE(feed.calls, 2);
    QVERIFY(feed.messages.first().isRead());
    QVERIFY(feed.messages.first().isArchived());

    // An answer without "messages" is an empty list, not a failure.
    m_bench.server.setResult("WSMessagingMgmt.getMessages", QVariantMap());
    wrapper = new WSMessagingMgmt(&feed, "1onGetMessagesDone(bool,QList<WSTMessage>)");
    QVERIFY(wrapper->getMessages(m_bench.token, false, true, -1, -1));
    QTRY_COMPARE(feed.calls, 3);
    // The override is removed only after the answer arrived, since the request must still see it.
    m_bench.server.removeMethod("WSMessagingMgmt.getMessages");
    QVERIFY(feed.success);
    QVERIFY(feed.messages.isEmpty());
}

void TestServiceUserServices::secondMessagesRequestRefused()
{
    FeedReceiver feed;
    QPointer<WSMessagingMgmt> wrapper
        = new WSMessagingMgmt(&feed, "1onGetMessagesDone(bool,QList<WSTMessage>)");
    QVERIFY(wrapper->getMessages(m_bench.token, false, true, -1, -1));
    // The first request is still pending, so the same wrapper refuses a second one; the server
    // records only one request and the feed gets only one answer.
    QVERIFY(!wrapper->getMessages(m_bench.token, false, true, -1, -1));
    QTRY_VERIFY(wrapper.isNull());
    QCOMPARE(feed.calls, 1);
    QCOMPARE(m_bench.server.requests().size(), 1);
}

QTEST_MAIN(TestServiceUserServices)
#include "tst_service_userservices.moc"
