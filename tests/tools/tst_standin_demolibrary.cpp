#include "demolibrary.h"
#include "demoshelf.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace demo;

namespace {

constexpr qint64 Day = 24 * 3600 * 1000LL;

QString status(const QVariantMap &document)
{
    return document.value(QStringLiteral("attributes"))
        .toMap()
        .value(QLatin1String(attr::BookStatus))
        .toString();
}

QVariant valueOf(const QVariantMap &map, const char *key, const char *inner = nullptr)
{
    QVariant v = map.value(QLatin1String(key));
    if (inner)
        v = v.toMap().value(QLatin1String(inner));
    return v;
}

QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

class TestStandinDemoLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void companyStatesAndLibraries();
    void libraryRecord();
    void signIn_data();
    void signIn();
    void unknownLibraryIsAnError();
    void tokens();
    void patronCallsRefuseLibraryTokens();
    void borrowingLimit();
    void holdQueueAndReservation();
    void reservationRunsOut();
    void leavingAQueue();
    void dueDates();
    void holdLimitAndRefusals_data();
    void holdLimitAndRefusals();
    void loanHistory();
    void wishList();
    void catalogue();
    void categories();
    void channels();
    void searchPaging();
    void hugePageCount();
    void messages();
    void emailChange_data();
    void emailChange();
    void votesAndUserProperties();
    void unknownMethod();
    void sameDataEveryRun();
    void stateSurvivesARestart();
    void damagedStateChangesNothing_data();
    void damagedStateChangesNothing();

private:
    QVariantMap call(
        const QString &method, const QVariantList &params, const QString &version = QString());
    QVariant result(const QString &method, const QVariantList &params);
    QVariantMap error(const QString &method, const QVariantList &params);
    QString signIn(const QString &library, int patron, bool sticky = true);
    // Documents of the library with the given number of copies, e-books first.
    QStringList documentsWithCopies(const QString &library, int copies) const;
    QString statusOf(const QString &token, const QString &documentId);
    // Everything a patron sees of their account, lists and the given documents.
    QVariantMap patronView(const QString &token, const QStringList &documentIds);

    DemoLibrary *m_lib = nullptr;
    QDateTime m_start;
};

void TestStandinDemoLibrary::init()
{
    m_lib = new DemoLibrary;
    m_start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    m_lib->setCurrentTime(m_start);
}

void TestStandinDemoLibrary::cleanup()
{
    delete m_lib;
    m_lib = nullptr;
}

QVariantMap TestStandinDemoLibrary::call(
    const QString &method, const QVariantList &params, const QString &version)
{
    return m_lib->answer(method, params, version);
}

QVariant TestStandinDemoLibrary::result(const QString &method, const QVariantList &params)
{
    const QVariantMap reply = call(method, params);
    if (reply.contains(QStringLiteral("error"))) {
        qWarning() << method << reply.value(QStringLiteral("error"));
        return QVariant();
    }
    return reply.value(QStringLiteral("result"));
}

QVariantMap TestStandinDemoLibrary::error(const QString &method, const QVariantList &params)
{
    return call(method, params).value(QStringLiteral("error")).toMap();
}

QString TestStandinDemoLibrary::signIn(const QString &library, int patron, bool sticky)
{
    const int i = m_lib->data().libraryIndex(library);
    const Patron &p = m_lib->data().libraries.at(i).patrons.at(patron);
    const QVariantMap r = result(QStringLiteral("WSAuthNimbo.authenticatePatron"),
        { library, p.card, p.pin, m_lib->data().libraries.at(i).natureId, sticky })
                              .toMap();
    return r.value(QStringLiteral("token")).toString();
}

QStringList TestStandinDemoLibrary::documentsWithCopies(const QString &library, int copies) const
{
    const Library &l = m_lib->data().libraries.at(m_lib->data().libraryIndex(library));
    QStringList ebooks, others;
    for (const Document &d : m_lib->data().documents) {
        if (l.copies.value(d.id, 0) == copies)
            (d.format == QLatin1String("EPUB") ? ebooks : others) << d.id;
    }
    return ebooks + others;
}

QString TestStandinDemoLibrary::statusOf(const QString &token, const QString &documentId)
{
    return status(result(QStringLiteral("WSDocMgmt.getDocument"), { token, documentId }).toMap());
}

QVariantMap TestStandinDemoLibrary::patronView(const QString &token, const QStringList &documentIds)
{
    QVariantMap view {
        { "user", result(QStringLiteral("WSUserMgmt.getUser"), { token }) },
        { "loans",
            result(
                QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments"), { token, QVariantList() }) },
        { "holds",
            result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"),
                { token, QVariantList() }) },
        { "reservations",
            result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"),
                { token, QVariantList() }) },
        { "history",
            result(QStringLiteral("WSDocLoaningMgmt.getLoanHistory"),
                { token, QVariantList(), QVariant(), QVariant(), 0, -1 }) },
        { "wishes",
            result(QStringLiteral("WSDocMgmtNimbo.getWishList"), { token, QVariantList() }) },
        { "messages",
            result(QStringLiteral("WSMessagingMgmt.getMessages"), { token, false, true, -1, -1 }) },
    };
    for (const QString &id : documentIds)
        view.insert(id, result(QStringLiteral("WSDocMgmt.getDocument"), { token, id }));
    return view;
}

void TestStandinDemoLibrary::companyStatesAndLibraries()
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
    QCOMPARE(ny.size(), 2);
    QCOMPARE(ny.first().toMap().value(QStringLiteral("libraryID")).toString(), QString("1001"));
    QVERIFY(result(QStringLiteral("WSLibraryMgmt.getLibraryBranchesByState"), { "nimbo-us", "ZZ" })
                .toList()
                .isEmpty());
}

void TestStandinDemoLibrary::libraryRecord()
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
    for (const char *purpose : { "SHELVES", "CATEGORIES", "SEARCH", "VAULT" }) {
        QVERIFY2(!valueOf(sources, purpose, "searchSources").toList().isEmpty(), purpose);
    }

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

void TestStandinDemoLibrary::signIn_data()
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

void TestStandinDemoLibrary::signIn()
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
    QCOMPARE(r.value(QStringLiteral("token")).toString().isEmpty(), !ok);
    QCOMPARE(r.value(QStringLiteral("timestamp")).toLongLong(), m_start.toMSecsSinceEpoch());
    if (ok) {
        QCOMPARE(r.value(QStringLiteral("authenticatedUserName")).toString(), library + ":" + card);
        QVERIFY(result(QStringLiteral("WSUserMgmt.getUser"), { r.value(QStringLiteral("token")) })
                    .isValid());
    }
}

void TestStandinDemoLibrary::unknownLibraryIsAnError()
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

void TestStandinDemoLibrary::tokens()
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
    QCOMPARE(error(loans, { sticky, QVariantList() }).value(QStringLiteral("msg")).toString(),
        QString("the token is not valid"));
    QCOMPARE(error(QStringLiteral("WSAuth.deAuthenticate"), { sticky })
                 .value(QStringLiteral("code"))
                 .toInt(),
        401);
    QCOMPARE(
        error(loans, { QVariant(), QVariantList() }).value(QStringLiteral("code")).toInt(), 401);
}

void TestStandinDemoLibrary::patronCallsRefuseLibraryTokens()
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

void TestStandinDemoLibrary::borrowingLimit()
{
    const QString token = signIn("1001", 0);
    const QStringList free = documentsWithCopies("1001", 2);
    const QString borrow = QStringLiteral("WSDocLoaningMgmt.loanDocument");
    for (int i = 0; i < 3; ++i) {
        const QVariantMap loan = result(borrow, { token, free.at(i) }).toMap();
        QCOMPARE(valueOf(loan, "loanDate", "time").toLongLong(), m_start.toMSecsSinceEpoch());
        QCOMPARE(
            valueOf(loan, "dueDate", "time").toLongLong(), m_start.toMSecsSinceEpoch() + 14 * Day);
        // The catalogue's id of the book, which its details and related books are asked by.
        QCOMPARE(loan.value(QStringLiteral("catalogDocumentID")).toString(), free.at(i));
        QCOMPARE(status(loan.value(QStringLiteral("document")).toMap()), QString("LOAN"));
    }
    const QVariantMap over = error(borrow, { token, free.at(3) });
    QCOMPARE(over.value(QStringLiteral("code")).toInt(), 490);
    QCOMPARE(over.value(QStringLiteral("msg")).toString(),
        QString("the patron has reached the limit of 3 loaned documents"));
    QCOMPARE(statusOf(token, free.at(3)), QString("CAN_LOAN"));

    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { token, free.at(0) }),
        QVariant(true));
    QVERIFY(result(borrow, { token, free.at(3) }).isValid());
    QCOMPARE(
        result(QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments"), { token, QVariantList() })
            .toList()
            .size(),
        3);
    // Borrowing the same book twice is refused by its status.
    QCOMPARE(error(borrow, { token, free.at(3) }).value(QStringLiteral("msg")).toString(),
        QString("the patron document status was LOAN and not one of CAN_LOAN,RESERVATION"));
    QCOMPARE(error(borrow, { token, "doc-9999" }).value(QStringLiteral("code")).toInt(), 404);
}

void TestStandinDemoLibrary::holdQueueAndReservation()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    const QString book = documentsWithCopies("1001", 1).first();

    QCOMPARE(statusOf(b, book), QString("CAN_LOAN"));
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { a, book }).isValid());
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
    QCOMPARE(statusOf(m_lib->libraryToken("1001"), book), QString("CAN_HOLD"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { b, book })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the patron document status was CAN_HOLD and not one of "
                "CAN_LOAN,RESERVATION"));

    const QVariantMap hold
        = result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { b, book }).toMap();
    QCOMPARE(valueOf(hold, "document", "documentID").toString(), book);
    QCOMPARE(valueOf(hold, "creationDate", "time").toLongLong(), m_start.toMSecsSinceEpoch());
    // The copy comes back when A's loan falls due.
    QCOMPARE(valueOf(hold, "guaranteedAvailabilityDate", "time").toLongLong(),
        m_start.toMSecsSinceEpoch() + 14 * Day);
    m_lib->advanceTime(1000);
    QVERIFY(
        result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { c, book }).isValid());
    QCOMPARE(statusOf(b, book), QString("HOLD"));
    QCOMPARE(
        result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"), { c, QVariantList() })
            .toList()
            .size(),
        1);

    m_lib->advanceTime(Day);
    const qint64 returned = m_lib->currentTime().toMSecsSinceEpoch();
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { a, book }),
        QVariant(true));
    // The first in the queue gets the book held ready; the others still wait, and nobody else
    // can borrow it.
    QCOMPARE(statusOf(b, book), QString("RESERVATION"));
    QCOMPARE(statusOf(c, book), QString("HOLD"));
    QCOMPARE(statusOf(a, book), QString("CAN_HOLD"));
    const QVariantList reserved
        = result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"), { b, QVariantList() })
              .toList();
    QCOMPARE(reserved.size(), 1);
    QCOMPARE(valueOf(reserved.first().toMap(), "creationDate", "time").toLongLong(), returned);
    QCOMPARE(valueOf(reserved.first().toMap(), "expirationDate", "time").toLongLong(),
        returned + 3 * Day);
    QVERIFY(
        result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"), { b, QVariantList() })
            .toList()
            .isEmpty());

    // B is told in the message centre.
    const QVariantList messages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { b, false, true, -1, -1 }).toMap(),
        "messages")
                                      .toList();
    const QVariantMap ready = messages.first().toMap();
    QCOMPARE(ready.value(QStringLiteral("type")).toString(), QString("RESERVATION"));
    QCOMPARE(valueOf(ready, "properties", "documents").toString(), book);
    QCOMPARE(valueOf(ready, "properties", "expirationDate").toLongLong(), returned + 3 * Day);

    const QVariantMap loan
        = result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { b, book }).toMap();
    QCOMPARE(status(loan.value(QStringLiteral("document")).toMap()), QString("LOAN"));
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"), { b, QVariantList() })
                .toList()
                .isEmpty());
    QCOMPARE(statusOf(c, book), QString("HOLD"));

    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), { c, book }),
        QVariant(true));
    QCOMPARE(statusOf(c, book), QString("CAN_HOLD"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), { c, book })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the patron document status was CAN_HOLD and not one of HOLD"));
}

void TestStandinDemoLibrary::reservationRunsOut()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    const QString book = documentsWithCopies("1001", 1).first();
    result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { a, book });
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { b, book });
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { c, book });
    result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), {a, book});
    QCOMPARE(statusOf(b, book), QString("RESERVATION"));

    m_lib->advanceTime(3 * Day - 1);
    QCOMPARE(statusOf(b, book), QString("RESERVATION"));
    m_lib->advanceTime(1);
    // B's time ran out: the copy goes to the next in the queue.
    QCOMPARE(statusOf(c, book), QString("RESERVATION"));
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { b, book })
                 .value(QStringLiteral("code"))
                 .toInt(),
        490);
    // The run-out reservation stays listed until the patron removes it.
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"), { b, QVariantList() })
                 .toList()
                 .size(),
        1);
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromReservations"), { b, book }),
        QVariant(true));
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"), { b, QVariantList() })
                .toList()
                .isEmpty());

    // With the queue empty, a reservation given up frees the book for anybody.
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromReservations"), { c, book }),
        QVariant(true));
    QCOMPARE(statusOf(a, book), QString("CAN_LOAN"));
}

void TestStandinDemoLibrary::leavingAQueue()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    const QString book = documentsWithCopies("1001", 1).first();
    result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), {a, book});
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), {b, book});
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), {c, book});
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), {b, book}),
             QVariant(true));
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
    QCOMPARE(statusOf(c, book), QString("HOLD"));
    // The one left in the queue is next.
    result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), {a, book});
    QCOMPARE(statusOf(c, book), QString("RESERVATION"));
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
}

void TestStandinDemoLibrary::dueDates()
{
    m_lib->setTokenLifetime(3600 * 1000, 60 * Day);
    const QString token = signIn("1002", 0); // 21 days of loan
    const QString book = documentsWithCopies("1002", 2).first();
    const QVariantMap loan
        = result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { token, book }).toMap();
    QCOMPARE(valueOf(loan, "dueDate", "time").toLongLong(), m_start.toMSecsSinceEpoch() + 21 * Day);
    m_lib->advanceTime(21 * Day - 1);
    QCOMPARE(statusOf(token, book), QString("LOAN"));
    m_lib->advanceTime(1);
    QCOMPARE(statusOf(token, book), QString("EXPIRED"));
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { token, book }),
        QVariant(true));
    QCOMPARE(statusOf(token, book), QString("CAN_LOAN"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { token, book })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the patron document status was CAN_LOAN and not one of LOAN,EXPIRED"));
}

void TestStandinDemoLibrary::holdLimitAndRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("message");

    QTest::newRow("hold a free book") << "WSDocLoaningMgmt.addDocumentToHoldQueue" << 2
                                      << "the patron document status was CAN_LOAN and not one "
                                         "of CAN_HOLD";
    QTest::newRow("wish an owned book") << "WSDocMgmtNimbo.addDocumentToWishList" << 1
                                        << "the patron document status was CAN_LOAN and not "
                                           "one of CAN_WISH";
    QTest::newRow("borrow a book not owned") << "WSDocLoaningMgmt.loanDocument" << 0
                                             << "the patron document status was CAN_WISH and "
                                                "not one of CAN_LOAN,RESERVATION";
    QTest::newRow("remove a reservation never made")
        << "WSDocLoaningMgmt.removeDocumentFromReservations" << 1
        << "the patron document status was CAN_LOAN and not one of RESERVATION";
    QTest::newRow("unwish a book never wished")
        << "WSDocMgmtNimbo.removeDocumentFromWishList" << 0
        << "the patron document status was CAN_WISH and not one of WISH";
}

void TestStandinDemoLibrary::holdLimitAndRefusals()
{
    QFETCH(QString, method);
    QFETCH(int, copies);
    QFETCH(QString, message);

    const QString token = signIn("1001", 0);
    const QVariantMap e = error(method, { token, documentsWithCopies("1001", copies).first() });
    QCOMPARE(e.value(QStringLiteral("code")).toInt(), 490);
    QCOMPARE(e.value(QStringLiteral("msg")).toString(), message);

    if (QTest::currentDataTag() != QByteArray("hold a free book"))
        return;
    // The hold limit: library 1001 allows 4 holds.
    const QString other = signIn("1001", 1);
    const QStringList single = documentsWithCopies("1001", 1);
    for (int i = 0; i < 3; ++i)
        result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { other, single.at(i) });
    const QString third = signIn("1001", 2);
    for (int i = 0; i < 3; ++i)
        result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { third, single.at(3 + i) });
    for (int i = 0; i < 4; ++i) {
        QVERIFY(result(
            QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { token, single.at(i) })
                    .isValid());
    }
    const QVariantMap over
        = error(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { token, single.at(4) });
    QCOMPARE(over.value(QStringLiteral("msg")).toString(),
        QString("the patron has reached the limit of 4 held documents"));
}

void TestStandinDemoLibrary::loanHistory()
{
    const QString token = signIn("1001", 0);
    const QStringList books = documentsWithCopies("1001", 2);
    const QString borrow = QStringLiteral("WSDocLoaningMgmt.loanDocument");
    const QString giveBack = QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument");
    const qint64 t0 = m_start.toMSecsSinceEpoch();
    result(borrow, { token, books.at(0) });
    m_lib->advanceTime(Day);
    result(giveBack, { token, books.at(0) });
    result(borrow, { token, books.at(1) });
    m_lib->advanceTime(Day);
    result(giveBack, { token, books.at(1) });
    result(borrow, { token, books.at(2) });

    const QString history = QStringLiteral("WSDocLoaningMgmt.getLoanHistory");
    const auto bound = [](qint64 t) { return QVariantMap { { QStringLiteral("time"), t } }; };
    QVariantMap page
        = result(history, { token, QVariantList(), bound(0), bound(t0 + 3 * Day), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 3);
    QVariantList entries = page.value(QStringLiteral("entries")).toList();
    QCOMPARE(entries.size(), 3);
    // Newest first; the loan still out has no return date.
    QCOMPARE(entries.at(0).toMap().value(QStringLiteral("documentID")).toString(), books.at(2));
    QVERIFY(!entries.at(0).toMap().contains(QStringLiteral("returnDate")));
    QCOMPARE(valueOf(entries.at(2).toMap(), "loanDate", "time").toLongLong(), t0);
    QCOMPARE(valueOf(entries.at(2).toMap(), "returnDate", "time").toLongLong(), t0 + Day);
    const QVariantMap documents = page.value(QStringLiteral("documents")).toMap();
    QCOMPARE(documents.size(), 3);
    QCOMPARE(valueOf(documents, books.at(1).toLatin1().constData(), "documentID").toString(),
        books.at(1));

    // The time bounds and paging.
    page
        = result(history, { token, QVariantList(), bound(t0 + 1), bound(t0 + Day), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 1);
    page = result(history, { token, QVariantList(), bound(0), bound(t0 + 3 * Day), 1, 1 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 3);
    QCOMPARE(page.value(QStringLiteral("entries")).toList().size(), 1);
    QCOMPARE(valueOf(page.value(QStringLiteral("entries")).toList().first().toMap(), "documentID")
                 .toString(),
        books.at(1));
    // A missing upper bound means now.
    page = result(history, { token, QVariantList(), bound(0), QVariantMap(), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 3);

    QCOMPARE(
        result(QStringLiteral("WSDocLoaningMgmt.deleteLoanHistory"), { token }), QVariant(true));
    page = result(history, { token, QVariantList(), bound(0), QVariantMap(), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 1);

    const QString noHistory = signIn("1003", 0);
    QCOMPARE(error(history, { noHistory, QVariantList(), bound(0), bound(t0), 0, 26 })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the library keeps no loan history"));
}

void TestStandinDemoLibrary::wishList()
{
    const QString token = signIn("2001", 0);
    const QStringList notOwned = documentsWithCopies("2001", 0);
    QVERIFY(notOwned.size() >= 2);
    QCOMPARE(statusOf(token, notOwned.at(0)), QString("CAN_WISH"));
    const QVariantMap entry
        = result(QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList"), { token, notOwned.at(0) })
              .toMap();
    QCOMPARE(status(entry.value(QStringLiteral("document")).toMap()), QString("WISH"));
    QCOMPARE(valueOf(entry, "creationDate", "time").toLongLong(), m_start.toMSecsSinceEpoch());
    result(QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList"), { token, notOwned.at(1) });
    QCOMPARE(
        error(QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList"), { token, notOwned.at(1) })
            .value(QStringLiteral("code"))
            .toInt(),
        490);
    QCOMPARE(result(QStringLiteral("WSDocMgmtNimbo.getWishList"), { token, QVariantList() })
                 .toList()
                 .size(),
        2);
    QCOMPARE(result(QStringLiteral("WSDocMgmtNimbo.removeDocumentFromWishList"),
                 { token, notOwned.at(0) }),
        QVariant(true));
    const QVariantList left
        = result(QStringLiteral("WSDocMgmtNimbo.getWishList"), { token, QVariantList() }).toList();
    QCOMPARE(left.size(), 1);
    QCOMPARE(valueOf(left.first().toMap(), "document", "documentID").toString(), notOwned.at(1));
    // Another patron's wishes are their own.
    QVERIFY(
        result(QStringLiteral("WSDocMgmtNimbo.getWishList"), { signIn("2001", 1), QVariantList() })
            .toList()
            .isEmpty());
}

void TestStandinDemoLibrary::catalogue()
{
    const DemoData &data = m_lib->data();
    QVERIFY(data.documents.size() >= 200);
    QSet<QString> formats, titles;
    for (const Document &d : data.documents) {
        formats << d.format;
        titles << d.title;
    }
    QCOMPARE(formats, (QSet<QString> { "EPUB", "PDF", "MP3" }));
    QCOMPARE(titles.size(), data.documents.size());

    const QString token = m_lib->libraryToken("1001");
    const QVariantList docs = result(QStringLiteral("WSDocMgmt.getDocuments"),
        { token,
            QVariantList { "doc-0004", "nope",
                "doc-0001" } }).toList();
    QCOMPARE(docs.size(), 2);
    const QVariantMap audio = docs.at(0).toMap();
    QCOMPARE(valueOf(audio, "format", "name").toString(), QString("MP3"));
    const QVariantMap attributes = audio.value(QStringLiteral("attributes")).toMap();
    for (const char *key :
        { attr::Title, attr::Author, attr::Publisher, attr::Year, attr::Description, attr::Size,
            attr::Isbn, attr::Narrator, attr::Duration, attr::AgeRestricted, attr::BookStatus }) {
        QVERIFY2(attributes.contains(QLatin1String(key)), key);
    }
    QVERIFY(attributes.value(QLatin1String(attr::Size)).toLongLong() > 0);
    QCOMPARE(
        audio.value(QStringLiteral("displayName")), attributes.value(QLatin1String(attr::Title)));
    const int stars = valueOf(audio, "cumulativeVotes", "stars").toInt();
    QVERIFY(stars >= 0 && stars <= 5);

    QCOMPARE(error(QStringLiteral("WSDocMgmt.getDocument"), { token, "nope" })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
    const QVariantList related = result(
        QStringLiteral("WSDocMgmt.getDocumentsRelatedToDocument"), { token, "doc-0001", 1, -1 })
                                     .toList();
    QVERIFY(!related.isEmpty());
    for (const QVariant &r : related)
        QVERIFY(r.toMap().value(QStringLiteral("documentID")) != QVariant("doc-0001"));
}

void TestStandinDemoLibrary::categories()
{
    const QString token = m_lib->libraryToken("1001");
    const QStringList all { QLatin1String(source::LibraryStock), QLatin1String(source::Ebook),
        QLatin1String(source::Audiobook) };
    const QVariantList roots
        = result(QStringLiteral("WSContentCategoryMgmt."
                                "getCatalogContentCategoryRootsBySearchSource"),
            { token, 1, all })
              .toList();
    QCOMPARE(roots.size(), 3);
    int stocked = 0;
    for (const QVariant &r : roots)
        stocked += r.toMap().value(QStringLiteral("subtreeSize")).toInt();
    const Library &library = m_lib->data().libraries.first();
    QCOMPARE(stocked, int(library.copies.size()));

    const QString children = QStringLiteral("WSContentCategoryMgmt.getChildrenBySearchSource");
    const QVariantList fiction = result(children, { token, "cat-fiction", 1, all, 0, -1 }).toList();
    QCOMPARE(fiction.size(), 3);
    int sum = 0;
    for (const QVariant &f : fiction)
        sum += f.toMap().value(QStringLiteral("subtreeSize")).toInt();
    QCOMPARE(sum, roots.first().toMap().value(QStringLiteral("subtreeSize")).toInt());
    // Three levels: Science Fiction has sub-categories whose documents it lists by id.
    const QVariantList scifi
        = result(children, { token, "cat-fiction-scifi", 1, all, 0, -1 }).toList();
    QCOMPARE(scifi.size(), 2);
    const QVariantMap space = scifi.first().toMap();
    QCOMPARE(space.value(QStringLiteral("documentsIDs")).toList().size(),
        space.value(QStringLiteral("size")).toInt());
    QVERIFY(space.value(QStringLiteral("size")).toInt() > 0);
    QVERIFY(
        result(children, { token, "cat-fiction-scifi-space", 1, all, 0, -1 }).toList().isEmpty());
    QCOMPARE(
        error(children, { token, "nope", 1, all, 0, -1 }).value(QStringLiteral("code")).toInt(),
        404);

    // Books of a category, sorted by title, paged; audiobooks only when asked so.
    const QString books = QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource");
    const QVariantList firstPage = result(books,
        { token, "cat-fiction", true, QVariant(), all, QLatin1String(attr::Title), false, 0, 26 })
                                       .toList();
    QCOMPARE(firstPage.size(), 26);
    QStringList shown;
    for (const QVariant &d : firstPage)
        shown << d.toMap().value(QStringLiteral("displayName")).toString().toLower();
    QStringList sorted = shown;
    sorted.sort();
    QCOMPARE(shown, sorted);
    const QVariantList audio = result(books,
        { token, "cat-fiction", true, QVariant(), QStringList { QLatin1String(source::Audiobook) },
            QLatin1String(attr::Year), true, 0, -1 })
                                   .toList();
    QVERIFY(!audio.isEmpty());
    for (const QVariant &d : audio)
        QCOMPARE(valueOf(d.toMap(), "format", "name").toString(), QString("MP3"));
}

void TestStandinDemoLibrary::channels()
{
    const QString token = m_lib->libraryToken("2001");
    const QVariantList channels = result(QStringLiteral("WSFeaturedContentMgmt."
                                                        "getActiveContentPresentations"),
        { token, "libraryID:2001", QStringList() })
                                      .toList();
    QCOMPARE(channels.size(), 4);
    const QVariantMap first = channels.first().toMap();
    QVERIFY(first.value(QStringLiteral("active")).toBool());
    QVERIFY(first.value(QStringLiteral("size")).toInt() > 0);
    QVERIFY(first.value(QStringLiteral("creationTime")).toLongLong() > 0);

    const QVariantList books = result(
        QStringLiteral("WSFeaturedContentMgmt.getContentPresentationDocuments"),
        { token, first.value(QStringLiteral("affiliateID")),
            first.value(QStringLiteral("presentationID")), QStringList(), 0, 26, "rating", true })
                                   .toList();
    QCOMPARE(books.size(), std::min(26, first.value(QStringLiteral("size")).toInt()));
    QCOMPARE(error(QStringLiteral("WSFeaturedContentMgmt.getActiveContentPresentations"),
                 { token, "libraryID:4242", QStringList() })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

void TestStandinDemoLibrary::searchPaging()
{
    const QString token = m_lib->libraryToken("1001");
    const QVariantMap first = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, "the", QStringList(), 25, 500, QString(), false, QStringList(), QStringList(),
            QVariantMap() })
                                  .toMap();
    const int total = first.value(QStringLiteral("totalNumberOfResults")).toInt();
    QVERIFY(total > 50);
    QCOMPARE(first.value(QStringLiteral("numberOfResults")).toInt(), 25);
    QVERIFY(first.value(QStringLiteral("hasMore")).toBool());
    const QString id = first.value(QStringLiteral("searchID")).toString();
    QVERIFY(!id.isEmpty());
    const QVariantList hits = first.value(QStringLiteral("results")).toList();
    const QString udid
        = valueOf(hits.first().toMap(), "sourceSpecificProperties", "udid").toString();
    QVERIFY(statusOf(token, udid).size() > 0);

    const QVariantMap last = result(
        QStringLiteral("WSSearchDocument.getResultsBySearchID"), { token, id, total - 5, 25 })
                                 .toMap();
    QCOMPARE(last.value(QStringLiteral("numberOfResults")).toInt(), 5);
    QVERIFY(!last.value(QStringLiteral("hasMore")).toBool());

    // Two words narrow the search; an author's name is searched too.
    const Document &d = m_lib->data().documents.at(10);
    const QVariantMap narrow = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, d.title + " " + d.author.section(' ', 1),
            QStringList { QLatin1String(source::Shop) }, 25, 500 })
                                   .toMap();
    QCOMPARE(narrow.value(QStringLiteral("totalNumberOfResults")).toInt(), 1);
    QCOMPARE(
        error(QStringLiteral("WSSearchDocument.getResultsBySearchID"), { token, "nope", 0, 25 })
            .value(QStringLiteral("code"))
            .toInt(),
        404);
    QCOMPARE(error(QStringLiteral("WSSearchDocument.createBlockingSearch"), { token, "  " })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
}

void TestStandinDemoLibrary::hugePageCount()
{
    // Any count a caller sends gives the rest of the list from the first index on.
    constexpr int huge = std::numeric_limits<int>::max();
    const QString token = m_lib->libraryToken("1001");
    const QVariantList all
        = result(QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource"),
            { token, QString(), true, QString(), QVariantList(), QString(), false, 0, -1 })
              .toList();
    QVERIFY(all.size() > 5);
    const QVariantList rest
        = result(QStringLiteral("WSDocMgmt.getDocumentsInContentCategoryBySearchSource"),
            { token, QString(), true, QString(), QVariantList(), QString(), false, 5, huge })
              .toList();
    QCOMPARE(rest.size(), all.size() - 5);

    const QVariantMap search = result(QStringLiteral("WSSearchDocument.createBlockingSearch"),
        { token, "the", QStringList(), 25, 500 })
                                   .toMap();
    const int total = search.value(QStringLiteral("totalNumberOfResults")).toInt();
    const QVariantMap page = result(QStringLiteral("WSSearchDocument.getResultsBySearchID"),
        { token, search.value(QStringLiteral("searchID")), 5, huge })
                                 .toMap();
    QCOMPARE(page.value(QStringLiteral("numberOfResults")).toInt(), total - 5);

    const QString patron = signIn("1001", 0);
    const QStringList books = documentsWithCopies("1001", 2);
    for (int i = 0; i < 3; ++i)
        result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { patron, books.at(i) });
    const auto bound = [](qint64 t) { return QVariantMap { { QStringLiteral("time"), t } }; };
    const QVariantMap history = result(QStringLiteral("WSDocLoaningMgmt.getLoanHistory"),
        { patron, QVariantList(), bound(0), QVariantMap(), 1, huge })
                                    .toMap();
    QCOMPARE(history.value(QStringLiteral("entries")).toList().size(), 2);
}

void TestStandinDemoLibrary::messages()
{
    const QString token = signIn("1001", 0);
    const QString get = QStringLiteral("WSMessagingMgmt.getMessages");
    QVariantList all
        = valueOf(result(get, { token, false, true, -1, -1 }).toMap(), "messages").toList();
    QCOMPARE(all.size(), 1);
    const QString id = all.first().toMap().value(QStringLiteral("ID")).toString();
    QVERIFY(!all.first().toMap().value(QStringLiteral("read")).toBool());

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
    QCOMPARE(error(QStringLiteral("WSMessagingMgmt.markMessageRead"),
                 { token, QVariantList { "msg-999" }, true })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);
}

void TestStandinDemoLibrary::emailChange_data()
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
    QTest::newRow("own address again") << 0 << ""
                                       << "bruno.10010001@patrons.example"
                                       << "" << QVariant(QVariantMap { { "name", "SUCCESS" } });
    QTest::newRow("older service version") << 0 << ""
                                           << "new@patrons.example"
                                           << "1.36.0" << QVariant("SUCCESS_PENDING_CONFIRMATION");
}

void TestStandinDemoLibrary::emailChange()
{
    QFETCH(int, patron);
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(QString, version);
    QFETCH(QVariant, code);

    const QString token = signIn("1001", patron);
    const Library &l = m_lib->data().libraries.first();
    const QVariantMap reply = call(QStringLiteral("WSUserMgmt.changeUserEmail"),
        { token, sha1(password.toLatin1()), email }, version);
    QCOMPARE(
        reply.value(QStringLiteral("result")).toMap().value(QStringLiteral("resultCode")), code);

    if (QTest::currentDataTag() != QByteArray("no password"))
        return;
    QVariantMap user = result(QStringLiteral("WSUserMgmt.getUser"), { token }).toMap();
    QCOMPARE(valueOf(user, "settings").toMap().value(QStringLiteral("patron.email.pending")),
        QVariant(email));
    QVERIFY(user.value(QStringLiteral("EMail")) != QVariant(email));
    QVERIFY(m_lib->confirmPendingEmail(QStringLiteral("1001"), l.patrons.at(patron).card));
    user = result(QStringLiteral("WSUserMgmt.getUser"), { token }).toMap();
    QCOMPARE(user.value(QStringLiteral("EMail")), QVariant(email));
    QVERIFY(user.value(QStringLiteral("emailVerified")).toBool());
    QCOMPARE(
        result(QStringLiteral("WSUserMgmt.requestEmailVerification"), { token }), QVariant(true));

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
    QCOMPARE(error(QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation"),
                 { token, QVariantMap() })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
}

void TestStandinDemoLibrary::votesAndUserProperties()
{
    const QString token = signIn("1001", 0);
    const QVariantMap before
        = result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap();
    QCOMPARE(result(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, "doc-0002", QVariantMap { { "stars", "5" } } }),
        QVariant(true));
    const QVariantMap after
        = result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap();
    QCOMPARE(after.value(QStringLiteral("numberOfVotes")).toInt(),
        before.value(QStringLiteral("numberOfVotes")).toInt() + 1);
    QCOMPARE(valueOf(after, "personalVotes", "stars").toInt(), 5);
    QCOMPARE(error(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, "doc-0002", QVariantMap { { "stars", "9" } } })
                 .value(QStringLiteral("code"))
                 .toInt(),
        400);
    QCOMPARE(error(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, QVariant(), QVariantMap { { "stars", "3" } } })
                 .value(QStringLiteral("code"))
                 .toInt(),
        404);

    QCOMPARE(result(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
                 { token, "doc-0002", false, QVariantMap { { "bookmarks", "m1:p:3" } } }),
        QVariant(true));
    QCOMPARE(valueOf(result(QStringLiteral("WSDocMgmt.getDocument"), { token, "doc-0002" }).toMap(),
                 "userProperties", "bookmarks"),
        QVariant("m1:p:3"));
    // Another patron does not see them.
    QVERIFY(valueOf(
        result(QStringLiteral("WSDocMgmt.getDocument"), { signIn("1001", 1), "doc-0002" }).toMap(),
        "userProperties")
                .toMap()
                .isEmpty());
}

void TestStandinDemoLibrary::unknownMethod()
{
    QVERIFY(m_lib->handles(QStringLiteral("WSDocLoaningMgmt.getLoanedDocuments")));
    QVERIFY(!m_lib->handles(QStringLiteral("WSDocLoaningMgmt.nothing")));
    const QVariantMap e = error(QStringLiteral("WSDocLoaningMgmt.nothing"), {});
    QCOMPARE(e.value(QStringLiteral("code")).toInt(), -32601);
}

void TestStandinDemoLibrary::sameDataEveryRun()
{
    DemoLibrary other;
    other.setCurrentTime(m_start);
    const QString token = m_lib->libraryToken("1002");
    for (const char *id : { "doc-0001", "doc-0150", "doc-0300" }) {
        QCOMPARE(other.documentRecord(QString::fromLatin1(id), token),
            m_lib->documentRecord(QString::fromLatin1(id), token));
    }
    QCOMPARE(other.data().libraries.at(3).copies, m_lib->data().libraries.at(3).copies);
    QVERIFY(m_lib->documentRecord(QStringLiteral("doc-0001"), QStringLiteral("bad")).isEmpty());
}

void TestStandinDemoLibrary::stateSurvivesARestart()
{
    // A shelf with loans, history, a hold, a reservation and wishes; then a rating, a bookmark and
    // reading position, a message read and one deleted, and changed account settings.
    const DemoShelf shelf
        = fillDemoShelf(*m_lib, QStringLiteral("1001"), QStringLiteral("10010002"),
            QStringLiteral("2222"), QStringLiteral("10010003"), QStringLiteral("3333"));
    QVERIFY(shelf.isComplete());
    const QString token = signIn("1001", 1);
    const QString book = shelf.loans.first();
    QCOMPARE(result(QStringLiteral("WSDiscussionMgmt.postVoteForDocument"),
                 { token, book, QVariantMap { { "stars", "4" } } }),
        QVariant(true));
    const QVariantMap properties { { "bookmarks", QVariantList { "m1:p:3", "m2:p:9" } },
        { "position", QVariantMap { { "page", 12.0 }, { "at", "p:17" } } } };
    QCOMPARE(result(QStringLiteral("WSDocMgmt.changeDocumentUserProperties"),
                 { token, book, false, properties }),
        QVariant(true));
    const QVariantList messages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { token, false, true, -1, -1 })
            .toMap(),
        "messages")
                                      .toList();
    QVERIFY(messages.size() >= 2);
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageRead"),
                 { token, QVariantList { valueOf(messages.at(0).toMap(), "ID") }, true }),
        QVariant(true));
    QCOMPARE(result(QStringLiteral("WSMessagingMgmt.markMessageArchived"),
                 { token, QVariantList { valueOf(messages.at(1).toMap(), "ID") }, true }),
        QVariant(true));
    QVERIFY(result(QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation"),
        { token, QVariantMap { { "patron.reading.fontSize", "large" } } })
                .isValid());

    const QStringList documents
        = shelf.loans + shelf.history + shelf.holds + shelf.reservations + shelf.wishes;
    const QVariantMap before = patronView(token, documents);
    const QString other = signIn("1001", 2);
    const QVariantMap otherBefore = patronView(other, documents);
    const QByteArray state = m_lib->saveState();

    // The next run of the service: sign-ins are not kept, the rest is.
    delete m_lib;
    m_lib = new DemoLibrary;
    m_lib->setCurrentTime(m_start);
    QString error;
    QVERIFY2(m_lib->restoreState(state, &error), qPrintable(error));
    QCOMPARE(error, QString());
    QCOMPARE(call(QStringLiteral("WSUserMgmt.getUser"), { token })
                 .value(QStringLiteral("error"))
                 .toMap()
                 .value(QStringLiteral("code"))
                 .toInt(),
        int(DemoLibrary::InvalidToken));
    QCOMPARE(patronView(signIn("1001", 1), documents), before);
    QCOMPARE(patronView(signIn("1001", 2), documents), otherBefore);
    QCOMPARE(valueOf(before.value(book).toMap(), "personalVotes", "stars").toInt(), 4);
    QCOMPARE(before.value(book).toMap().value("userProperties").toMap(), properties);
    QCOMPARE(m_lib->saveState(), state);

    // New messages do not take the ids of kept ones.
    const QString later = signIn("1001", 3);
    const QVariantList laterMessages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { later, false, true, -1, -1 })
            .toMap(),
        "messages")
                                           .toList();
    QSet<QString> ids;
    for (const QVariant &m : messages)
        ids.insert(valueOf(m.toMap(), "ID").toString());
    for (const QVariant &m : laterMessages)
        QVERIFY(!ids.contains(valueOf(m.toMap(), "ID").toString()));
}

void TestStandinDemoLibrary::damagedStateChangesNothing_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("reason");

    DemoLibrary library;
    library.setCurrentTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
    const DemoShelf shelf
        = fillDemoShelf(library, QStringLiteral("1002"), QStringLiteral("10020002"),
            QStringLiteral("2222"), QStringLiteral("10020003"), QStringLiteral("3333"));
    QVERIFY(shelf.isComplete());
    const QByteArray good = library.saveState();
    QVERIFY(good.contains(shelf.loans.first().toUtf8()));
    QVERIFY(good.contains("\"patron\": \"1002:10020002\""));
    const auto replaced = [&good](const QByteArray &from, const QByteArray &to) {
        QByteArray changed = good;
        changed.replace(from, to);
        return changed;
    };

    QTest::newRow("cut short") << good.left(good.size() / 2) << "not JSON";
    QTest::newRow("empty") << QByteArray() << "not JSON";
    QTest::newRow("a list") << QByteArray("[]") << "not an object";
    QTest::newRow("another format")
        << replaced("nimbo-standin-demo-state-1", "nimbo-standin-demo-state-9") << "format";
    QTest::newRow("unknown patron")
        << replaced("1002:10020002", "1002:99999999") << "not a patron of the demo library";
    QTest::newRow("unknown document")
        << replaced(shelf.loans.first().toUtf8(), "doc-9999") << "no document with the id";
    QTest::newRow("time as text") << replaced("\"loanDate\": ", "\"loanDate\": \"1\" , \"x\": ")
                                  << "is not a whole number";
    QTest::newRow("queue of another library") << replaced("\"library\": \"1002\"",
        "\"library\": \"1003\"") << "is not a patron of the library";
    QTest::newRow("queue with a card the library lacks")
        << replaced("\"patron\": \"1002:10020002\"", "\"patron\": \"1002:99999999\"")
        << "is not a patron of the library";
    QTest::newRow("number for a list")
        << replaced("\"wishes\": [", "\"wishes\": 5, \"w\": [") << "is not a list";
}

void TestStandinDemoLibrary::damagedStateChangesNothing()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, reason);

    const QString token = signIn("1001", 0);
    const QString book = documentsWithCopies("1001", 2).first();
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { token, book }).isValid());
    const QByteArray before = m_lib->saveState();

    QString error;
    QVERIFY(!m_lib->restoreState(state, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(m_lib->saveState(), before);
    QCOMPARE(statusOf(token, book), QString("LOAN"));
}

QTEST_GUILESS_MAIN(TestStandinDemoLibrary)
#include "tst_standin_demolibrary.moc"
