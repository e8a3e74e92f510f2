// The demo library's company, natures and libraries, sign-in and tokens, and the patron's
// account: messages and e-mail address.

#include "demolibrarytestsupport.h"

#include <QCryptographicHash>
#include <QTest>

using namespace demo;
using namespace demotest;

namespace {

// changeUserEmail takes the password as this hex SHA-1; QByteArray::toHex gives lower-case digits.
QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

// Inheriting the fixture lets each slot use m_lib and the call helpers directly. QTest runs init()
// and cleanup() around every test function and every data row, so each row gets a fresh library.
class TestStandinDemoAccount : public QObject, public DemoLibraryFixture
{
    Q_OBJECT

private slots:
    void init() { startLibrary(); }
    void cleanup() { stopLibrary(); }

    void companyStatesAndLibraries();
    void libraryRecord();
    void signIn_data();
    void signIn();
    void unknownLibraryIsAnError();
    void tokens();
    void patronCallsRefuseLibraryTokens();
    void messages();
    void emailChange_data();
    void emailChange();

private:
    // The helper that signs a patron in, beside the test of the same name.
    using DemoLibraryFixture::signIn;
};

// An unknown company is a 404 error, but an unknown state is an empty list, not an error. The
// natures must come back in the order US, CA.
void TestStandinDemoAccount::companyStatesAndLibraries()
{
    const QVariantMap company
        = result(QStringLiteral("WSKorvaneMgmt.getCompany"), { "nimbo" }).toMap();
    QStringList countries;
    for (const QVariant &n : company.value(QStringLiteral("natures")).toList())
        countries << n.toMap().value(QStringLiteral("homeCountry")).toString();
    QCOMPARE(countries, (QStringList { "US", "CA" }));
    QCOMPARE(error(QStringLiteral("WSKorvaneMgmt.getCompany"), { "other" })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);

    QStringList provinces;
    for (const QVariant &s :
        result(QStringLiteral("WSLibraryMgmt.getStates"), { "nimbo-ca" }).toList())
        provinces << s.toMap().value(QStringLiteral("abbreviation")).toString();
    QCOMPARE(provinces, (QStringList { "BC", "ON", "QC" }));

    const QVariantList ny
        = result(QStringLiteral("WSLibraryMgmt.getLibraryBranchesByState"), { "nimbo-us", "NY" })
              .toList();
    // Two branches in NY, with 1001 listed first.
    QCOMPARE(ny.size(), 2);
    QCOMPARE(ny.first().toMap().value(QStringLiteral("libraryID")).toString(), QString("1001"));
    QVERIFY(result(QStringLiteral("WSLibraryMgmt.getLibraryBranchesByState"), { "nimbo-us", "ZZ" })
                .toList()
                .isEmpty());
}

// Library 2003 is asked for because its record must omit the created key entirely rather than send
// it empty.
void TestStandinDemoAccount::libraryRecord()
{
    const QVariantMap l
        = result(QStringLiteral("WSLibraryMgmt.getLibraryByID"), { "nimbo-us", "1001" }).toMap();
    QCOMPARE(l.value(QStringLiteral("ID")).toString(), QString("1001"));
    QCOMPARE(l.value(QStringLiteral("maxLoanedDocuments")).toInt(), 3);
    QCOMPARE(valueOf(l, "maxLoanTime", "amount").toInt(), 14);
    QVERIFY(l.value(QStringLiteral("patronPin")).toBool());
    QVERIFY(l.contains(QStringLiteral("created")));
    QCOMPARE(valueOf(l, "address", "countryCode").toString(), QString("US"));
    const QVariantMap sources = l.value(QStringLiteral("searchSources")).toMap();
    // All four search purposes must carry at least one source; the purpose name labels a failure.
    for (const char *purpose : { "SHELVES", "CATEGORIES", "SEARCH", "VAULT" }) {
        QVERIFY2(!valueOf(sources, purpose, "searchSources").toList().isEmpty(), purpose);
    }

    // Asked for under its own nature, unlike the last check below, which must fail.
    const QVariantMap noDate
        = result(QStringLiteral("WSLibraryMgmt.getLibraryByID"), { "nimbo-ca", "2003" }).toMap();
    QVERIFY(!noDate.isEmpty());
    QVERIFY(!noDate.contains(QStringLiteral("created")));

    // A library asked for under the wrong nature is not found.
    QCOMPARE(error(QStringLiteral("WSLibraryMgmt.getLibraryByID"), { "nimbo-ca", "1001" })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

// pin is a QVariant so the no-PIN rows can pass an invalid value rather than an empty string.
// serviceDown marks the row's library as down before it signs in.
void TestStandinDemoAccount::signIn_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QVariant>("pin");
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<QString>("code");

    QTest::newRow("right PIN") << "1001"
                               << "10010001" << QVariant("1111") << false << "SUCCESS";
    QTest::newRow("wrong PIN") << "1001"
                               << "10010001" << QVariant("2222") << false
                               << "AUTHENTICATION_FAILURE";
    QTest::newRow("no PIN") << "1001"
                            << "10010001" << QVariant() << false << "AUTHENTICATION_FAILURE";
    QTest::newRow("unknown card") << "1001"
                                  << "99999999" << QVariant("1111") << false
                                  << "AUTHENTICATION_FAILURE";
    QTest::newRow("card of another library")
        << "1001"
        << "10020001" << QVariant("1111") << false << "AUTHENTICATION_FAILURE";
    QTest::newRow("library without PINs") << "1004"
                                          << "10040002" << QVariant() << false << "SUCCESS";
    QTest::newRow("lending system down")
        << "1001"
        << "10010001" << QVariant("1111") << true << "ILS_SERVICE_DOWN";
}

// A failed sign-in is still a normal result, not an error reply; only its codes and token differ.
// Every row, whatever its outcome, must carry a timestamp equal to the pinned clock.
void TestStandinDemoAccount::signIn()
{
    QFETCH(QString, library);
    QFETCH(QString, card);
    QFETCH(QVariant, pin);
    QFETCH(bool, serviceDown);
    QFETCH(QString, code);

    m_lib->setLibraryServiceDown(library, serviceDown);
    const QVariantMap r = result(
        QStringLiteral("WSAuthNimbo.authenticatePatron"), { library, card, pin, QString(), true })
                              .toMap();
    QCOMPARE(valueOf(r, "patronAuthResultCode", "name").toString(), code);
    const bool ok = code == QLatin1String("SUCCESS");
    QCOMPARE(
        valueOf(r, "resultCode", "name").toString(), ok ? QString("SUCCESS") : QString("FAILURE"));
    // A token must be present exactly when the code is SUCCESS.
    QCOMPARE(r.value(QStringLiteral("token")).toString().isEmpty(), !ok);
    QCOMPARE(r.value(QStringLiteral("timestamp")).toLongLong(), m_start.toMSecsSinceEpoch());
    if (ok) {
        // The user name is the library id and the card joined by a colon, e.g. 1001:10010001.
        QCOMPARE(r.value(QStringLiteral("authenticatedUserName")).toString(), library + ":" + card);
        QVERIFY(result(QStringLiteral("WSUserMgmt.getUser"), { r.value(QStringLiteral("token")) })
                    .isValid());
    }
}

// Unlike a wrong card or PIN, which gives a result with a failure code, an unknown library id or a
// known library paired with the wrong nature gives an error reply with code 404.
void TestStandinDemoAccount::unknownLibraryIsAnError()
{
    QCOMPARE(error(QStringLiteral("WSAuthNimbo.authenticatePatron"),
                 { "4242", "10010001", "1111", "nimbo-us", true })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
    QCOMPARE(error(QStringLiteral("WSAuthNimbo.authenticatePatron"),
                 { "1001", "10010001", "1111", "nimbo-ca", true })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

// Brief tokens here last one hour and sticky ones ten days. The clock is then advanced by exactly
// one hour, and the brief token must already count as expired at that moment, while the sticky one
// still works.
void TestStandinDemoAccount::tokens()
{
    m_lib->setTokenLifetime(3600 * 1000, 10 * Day);
    const QString brief = signIn("1001", 0, false);
    const QString sticky = signIn("1001", 1, true);
    QVERIFY(!brief.isEmpty());
    QVERIFY(brief != sticky);
    const QString loans = QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments");
    QVERIFY(result(loans, { brief, QVariantList() }).isValid());

    m_lib->advanceTime(3600 * 1000);
    const QVariantMap expired = error(loans, { brief, QVariantList() });
    QCOMPARE(expired.value(QStringLiteral("code")).toInt(), 401);
    QCOMPARE(expired.value(QStringLiteral("msg")).toString(), QString("the token has expired"));
    QVERIFY(result(loans, { sticky, QVariantList() }).isValid());

    // Signing out ends the token at once.
    QCOMPARE(result(QStringLiteral("WSAuth.deAuthenticate"), { sticky }), QVariant(true));
    // After sign-out the message changes from expiry to invalidity, and signing out again with the
    // same token is itself refused with 401.
    QCOMPARE(error(loans, { sticky, QVariantList() }).value(QStringLiteral("msg")).toString(),
        QString("the token is not valid"));
    QCOMPARE(error(QStringLiteral("WSAuth.deAuthenticate"), { sticky })
                 .value(QStringLiteral("code"))
                 .toInt(),
        401);
    // A null token is refused with 401 like an ended one.
    QCOMPARE(
        error(loans, { QVariant(), QVariantList() }).value(QStringLiteral("code")).toInt(), 401);
}

// Patron-only calls such as loanDocument refuse a library token with 401. The catalogue call
// getDocument accepts both a library token and a bare nature id, and the latter returns the
// document without a status. A library token whose nature part does not match gives 401.
void TestStandinDemoAccount::patronCallsRefuseLibraryTokens()
{
    const QString libraryToken = m_lib->libraryToken("1001");
    QCOMPARE(libraryToken, QString("nimbo-us:libraryID:1001"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { libraryToken, "doc-0002" })
                 .value(QStringLiteral("code"))
                 .toInt(),
        401);
    // The catalogue answers library tokens and bare nature ids.
    QVERIFY(
        result(QStringLiteral("WSDocMgmt.getDocument"), { libraryToken, "doc-0002" }).isValid());
    const QVariantMap anonymous
        = result(QStringLiteral("WSDocMgmt.getDocument"), { "nimbo-us", "doc-0002" }).toMap();
    QCOMPARE(anonymous.value(QStringLiteral("documentID")).toString(), QString("doc-0002"));
    QVERIFY(status(anonymous).isEmpty());
    QCOMPARE(
        error(QStringLiteral("WSDocMgmt.getDocument"), { "nimbo-xx:libraryID:1001", "doc-0002" })
            .value(QStringLiteral("code"))
            .toInt(),
        401);
}

// Walks the demo patron's single message through read and then archived. As the assertions show,
// the second parameter of getMessages limits the list to unread messages and the third includes
// archived ones.
void TestStandinDemoAccount::messages()
{
    const QString token = signIn("1001", 0);
    const QString get = QStringLiteral("WSMessagingMgmt.getMessages");
    QVariantList all
        = valueOf(result(get, { token, false, true, -1, -1 }).toMap(), "messages").toList();
    QCOMPARE(all.size(), 1);
    const QString id = all.first().toMap().value(QStringLiteral("ID")).toString();
    QVERIFY(!all.first().toMap().value(QStringLiteral("read")).toBool());

    // The id list may hold a null entry beside real ids without failing the call.
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageRead"),
                 { token, QVariantList { id, QVariant() }, true }),
        QVariant(true));
    QVERIFY(
        valueOf(result(get, { token, true, true, -1, -1 }).toMap(), "messages").toList().isEmpty());
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageArchived"),
                 { token, QStringList { id }, true }),
        QVariant(true));
    QVERIFY(valueOf(result(get, { token, false, false, -1, -1 }).toMap(), "messages")
                .toList()
                .isEmpty());
    all = valueOf(result(get, { token, false, true, -1, -1 }).toMap(), "messages").toList();
    QVERIFY(all.first().toMap().value(QStringLiteral("archived")).toBool());
    // An unknown id in the list turns the whole call into a 404 error.
    QCOMPARE(error(QStringLiteral("WSMessagingMgmt.markMessageRead"),
                 { token, QVariantList { "msg-999" }, true })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

// code is the resultCode the reply must carry. It is a map with a name for the default service
// version, but a bare string when version 1.36.0 is asked for. An empty password and the patron's
// PIN both succeed.
void TestStandinDemoAccount::emailChange_data()
{
    QTest::addColumn<int>("patron");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QVariant>("code");

    const QVariant pending = QVariantMap { { "name", "SUCCESS_PENDING_CONFIRMATION" } };
    QTest::newRow("no password") << 0 << ""
                                 << "new@patrons.example"
                                 << "" << pending;
    QTest::newRow("the patron's PIN") << 0 << "1111"
                                      << "new@patrons.example"
                                      << "" << pending;
    QTest::newRow("wrong password")
        << 0 << "9999"
        << "new@patrons.example"
        << "" << QVariant(QVariantMap { { "name", "PASSWORD_MISMATCH" } });
    QTest::newRow("empty address")
        << 0 << ""
        << ""
        << "" << QVariant(QVariantMap { { "name", "EMAIL_CANNOT_BE_DELETED" } });
    QTest::newRow("address of another patron")
        << 0 << ""
        << "clara.10010002@patrons.example"
        << "" << QVariant(QVariantMap { { "name", "EMAIL_IN_USE" } });
    // Giving the current address back succeeds at once, with no pending confirmation.
    QTest::newRow("own address again") << 0 << ""
                                       << "bruno.10010001@patrons.example"
                                       << "" << QVariant(QVariantMap { { "name", "SUCCESS" } });
    QTest::newRow("older service version") << 0 << ""
                                           << "new@patrons.example"
                                           << "1.36.0" << QVariant("SUCCESS_PENDING_CONFIRMATION");
}

// Every row compares the result code. Only the "no password" row goes further: it follows the
// pending address through confirmation, then tests changing a setting.
void TestStandinDemoAccount::emailChange()
{
    QFETCH(int, patron);
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(QString, version);
    QFETCH(QVariant, code);

    const QString token = signIn("1001", patron);
    // Used later to find the patron's card for confirmPendingEmail.
    const Library &l = m_lib->data().libraries.first();
    const QVariantMap reply = call(QStringLiteral("WSUserMgmt.changeUserEmail"),
        { token, sha1(password.toLatin1()), email }, version);
    QCOMPARE(
        reply.value(QStringLiteral("result")).toMap().value(QStringLiteral("resultCode")), code);

    if (QTest::currentDataTag() != QByteArray("no password"))
        return;
    // Until confirmation the new address sits only under the pending setting, and EMail still
    // holds the old one.
    QVariantMap user = result(QStringLiteral("WSUserMgmt.getUser"), { token }).toMap();
    QCOMPARE(valueOf(user, "settings").toMap().value(QStringLiteral("patron.email.pending")),
        QVariant(email));
    QVERIFY(user.value(QStringLiteral("EMail")) != QVariant(email));
    // Confirmation goes straight to the library by library id and card, not through a service
    // call. It moves the pending address into EMail and marks it verified.
    QVERIFY(m_lib->confirmPendingEmail(QStringLiteral("1001"), l.patrons.at(patron).card));
    user = result(QStringLiteral("WSUserMgmt.getUser"), { token }).toMap();
    QCOMPARE(user.value(QStringLiteral("EMail")), QVariant(email));
    QVERIFY(user.value(QStringLiteral("emailVerified")).toBool());
    QCOMPARE(
        result(QStringLiteral("WSUserMgmt.requestEmailVerification"), { token }), QVariant(true));

    // Setting keys are full dotted names. Turning one e-mail notification off must be reported as
    // SUCCESS and then read back as false.
    const QVariantMap changed = result(
        QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation"),
        { token,
            QVariantMap { { "com.zandrel.user.settings.messaging.getEmail."
                            "reservation-created-email",
                false } } }).toMap();
    QCOMPARE(valueOf(changed, "resultCode", "name").toString(), QString("SUCCESS"));
    user = result(QStringLiteral("WSUserMgmt.getUser"), { token }).toMap();
    QCOMPARE(valueOf(user, "settings")
                 .toMap()
                 .value("com.zandrel.user.settings.messaging.getEmail.reservation-created-"
                        "email"),
        QVariant(false));
    // An empty settings map is a 400 error rather than a successful no-op.
    QCOMPARE(error(QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation"),
                 { token, QVariantMap() })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStandinDemoAccount)
#include "tst_standin_demoaccount.moc"
