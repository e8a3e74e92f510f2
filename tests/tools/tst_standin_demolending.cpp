// The demo library's lending: limits, hold queues and reservations, due dates, the loan history
// and the wish list.

#include "demolibrarytestsupport.h"

#include <QTest>

using namespace demo;
using namespace demotest;

// Each private slot is a Qt Test function; signIn, documentsWithCopies, statusOf, m_lib and
// m_start come from the DemoLibraryFixture base. Times are in milliseconds, with Day as the unit
// used for loan periods.
class TestStandinDemoLending : public QObject, public DemoLibraryFixture
{
    Q_OBJECT

private slots:
    // A fresh library is started before each test function and stopped after it, so loans, queues
    // and the clock never carry over from one test to the next.
    void init() { startLibrary(); }
    void cleanup() { stopLibrary(); }

    void borrowingLimit();
    void holdQueueAndReservation();
    void reservationRunsOut();
    void leavingAQueue();
    void dueDates();
    void holdLimitAndRefusals_data();
    void holdLimitAndRefusals();
    void loanHistory();
    void wishList();
};

void TestStandinDemoLending::borrowingLimit()
{
    const QString token = signIn("1001", 0);
    // The second argument to documentsWithCopies is a copy count: books with 2 copies stay
    // borrowable after one loan, books with 1 copy do not, and a count of 0 selects books the
    // library does not own.
    const QStringList free = documentsWithCopies("1001", 2);
    const QString borrow = QStringLiteral("WSDocLoaningMgmt.loanDocument");
    // Library 1001 lends for 14 days: each loan is dated at the start time and falls due 14 days
    // after it.
    for (int i = 0; i < 3; ++i) {
        const QVariantMap loan = result(borrow, { token, free.at(i) }).toMap();
        QCOMPARE(valueOf(loan, "loanDate", "time").toLongLong(), m_start.toMSecsSinceEpoch());
        QCOMPARE(
            valueOf(loan, "dueDate", "time").toLongLong(), m_start.toMSecsSinceEpoch() + 14 * Day);
        // The catalogue's id of the book, which its details and related books are asked by.
        QCOMPARE(loan.value(QStringLiteral("catalogDocumentID")).toString(), free.at(i));
        QCOMPARE(status(loan.value(QStringLiteral("document")).toMap()), QString("LOAN"));
    }
    // The fourth loan passes the limit of 3, so it is refused with code 490 and a message that
    // names the limit.
    const QVariantMap over = error(borrow, { token, free.at(3) });
    QCOMPARE(over.value(QStringLiteral("code")).toInt(), 490);
    QCOMPARE(over.value(QStringLiteral("msg")).toString(),
        QString("the patron has reached the limit of 3 loaned documents"));
    // The refused loan leaves the book's status unchanged at CAN_LOAN.
    QCOMPARE(statusOf(token, free.at(3)), QString("CAN_LOAN"));

    // Returning one book frees a slot, so the fourth book can now be borrowed and the patron again
    // holds 3 loans.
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
    // An unknown document id gives 404 rather than 490.
    QCOMPARE(error(borrow, { token, "doc-9999" }).value(QStringLiteral("code")).toInt(), 404);
}

void TestStandinDemoLending::holdQueueAndReservation()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    // A single-copy book is used, so one loan leaves no copy for anybody else.
    const QString book = documentsWithCopies("1001", 1).first();

    QCOMPARE(statusOf(b, book), QString("CAN_LOAN"));
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { a, book }).isValid());
    // Once A holds the only copy, others can only hold it; a library token sees CAN_HOLD as well.
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
    QCOMPARE(statusOf(m_lib->libraryToken("1001"), book), QString("CAN_HOLD"));
    // The refusal message lists the statuses that borrowing accepts: CAN_LOAN and RESERVATION.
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
    // The clock moves 1000 ms before C joins, so C's hold is dated later than B's and C queues
    // behind B.
    m_lib->advanceTime(1000);
    QVERIFY(
        result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { c, book }).isValid());
    QCOMPARE(statusOf(b, book), QString("HOLD"));
    QCOMPARE(
        result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"), { c, QVariantList() })
            .toList()
            .size(),
        1);

    // A returns the book one day later; this return time is the base for the reservation dates
    // checked below.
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
    // A reservation expires 3 days after the copy came back, so the expiry is the return time plus
    // 3 Day.
    QCOMPARE(valueOf(reserved.first().toMap(), "expirationDate", "time").toLongLong(),
        returned + 3 * Day);
    // Turning B's hold into a reservation takes the book out of B's hold queue.
    QVERIFY(
        result(QStringLiteral("WSDocLoaningMgmt.getDocumentsInHoldQueue"), { b, QVariantList() })
            .toList()
            .isEmpty());

    // B is told in the message centre.
    const QVariantList messages = valueOf(
        result(QStringLiteral("WSMessagingMgmt.getMessages"), { b, false, true, -1, -1 }).toMap(),
        "messages")
                                      .toList();
    // The first message is the reservation notice; it names the book and carries the same expiry
    // time.
    const QVariantMap ready = messages.first().toMap();
    QCOMPARE(ready.value(QStringLiteral("type")).toString(), QString("RESERVATION"));
    QCOMPARE(valueOf(ready, "properties", "documents").toString(), book);
    QCOMPARE(valueOf(ready, "properties", "expirationDate").toLongLong(), returned + 3 * Day);

    // Borrowing a reserved book uses up the reservation, so B's reserved list becomes empty, while
    // C is still waiting.
    const QVariantMap loan
        = result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { b, book }).toMap();
    QCOMPARE(status(loan.value(QStringLiteral("document")).toMap()), QString("LOAN"));
    QVERIFY(result(QStringLiteral("WSDocLoaningMgmt.getReservedDocuments"), { b, QVariantList() })
                .toList()
                .isEmpty());
    QCOMPARE(statusOf(c, book), QString("HOLD"));

    // Leaving the queue sets C back to CAN_HOLD; a second removal is refused because C is no
    // longer in the HOLD status.
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), { c, book }),
        QVariant(true));
    QCOMPARE(statusOf(c, book), QString("CAN_HOLD"));
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), { c, book })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the patron document status was CAN_HOLD and not one of HOLD"));
}

void TestStandinDemoLending::reservationRunsOut()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    const QString book = documentsWithCopies("1001", 1).first();
    result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { a, book });
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { b, book });
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), { c, book });
    // After A returns the book, B, first in the queue, holds a 3-day reservation.
    result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), {a, book});
    QCOMPARE(statusOf(b, book), QString("RESERVATION"));

    // One millisecond before the 3 days end, the reservation still stands; at exactly 3 days it
    // runs out.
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
    // Removing the run-out entry empties B's list of reserved books.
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

void TestStandinDemoLending::leavingAQueue()
{
    const QString a = signIn("1001", 0);
    const QString b = signIn("1001", 1);
    const QString c = signIn("1001", 2);
    const QString book = documentsWithCopies("1001", 1).first();
    result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), {a, book});
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), {b, book});
    result(QStringLiteral("WSDocLoaningMgmt.addDocumentToHoldQueue"), {c, book});
    // B leaves the queue before the copy comes back.
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.removeDocumentFromHoldQueue"), {b, book}),
             QVariant(true));
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
    QCOMPARE(statusOf(c, book), QString("HOLD"));
    // The one left in the queue is next.
    result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), {a, book});
    QCOMPARE(statusOf(c, book), QString("RESERVATION"));
    QCOMPARE(statusOf(b, book), QString("CAN_HOLD"));
}

void TestStandinDemoLending::dueDates()
{
    // The token lifetime is set before signing in, so the token is still usable after the clock
    // moves 21 days.
    m_lib->setTokenLifetime(3600 * 1000, 60 * Day);
    const QString token = signIn("1002", 0); // 21 days of loan
    // Library 1002 lends for 21 days, so the loan falls due at the start time plus 21 Day.
    const QString book = documentsWithCopies("1002", 2).first();
    const QVariantMap loan
        = result(QStringLiteral("WSDocLoaningMgmt.loanDocument"), { token, book }).toMap();
    QCOMPARE(valueOf(loan, "dueDate", "time").toLongLong(), m_start.toMSecsSinceEpoch() + 21 * Day);
    // At 1 ms before the due time the loan is still LOAN; from the due time on it is EXPIRED.
    m_lib->advanceTime(21 * Day - 1);
    QCOMPARE(statusOf(token, book), QString("LOAN"));
    m_lib->advanceTime(1);
    QCOMPARE(statusOf(token, book), QString("EXPIRED"));
    // An expired loan can still be returned, which makes the book CAN_LOAN again.
    QCOMPARE(result(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { token, book }),
        QVariant(true));
    QCOMPARE(statusOf(token, book), QString("CAN_LOAN"));
    // A second return is refused, because returning accepts only the LOAN and EXPIRED statuses.
    QCOMPARE(error(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"), { token, book })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the patron document status was CAN_LOAN and not one of LOAN,EXPIRED"));
}

void TestStandinDemoLending::holdLimitAndRefusals_data()
{
    // Each row names a call, the copy count of the book it is tried on, and the exact refusal
    // message; all rows expect code 490.
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("message");

    // With 2 copies the book is free, so it can be borrowed but not held.
    QTest::newRow("hold a free book") << "WSDocLoaningMgmt.addDocumentToHoldQueue" << 2
                                      << "the patron document status was CAN_LOAN and not one "
                                         "of CAN_HOLD";
    // With 0 copies the library does not own the book, so its status is CAN_WISH.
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

void TestStandinDemoLending::holdLimitAndRefusals()
{
    QFETCH(QString, method);
    QFETCH(int, copies);
    QFETCH(QString, message);

    const QString token = signIn("1001", 0);
    const QVariantMap e = error(method, { token, documentsWithCopies("1001", copies).first() });
    QCOMPARE(e.value(QStringLiteral("code")).toInt(), 490);
    QCOMPARE(e.value(QStringLiteral("msg")).toString(), message);

    // The remaining steps run only for the first row, so the hold limit is checked once.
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
    // Four holds succeed; the fifth book is out on loan too, so its hold is refused only because
    // of the limit.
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

void TestStandinDemoLending::loanHistory()
{
    const QString token = signIn("1001", 0);
    const QStringList books = documentsWithCopies("1001", 2);
    const QString borrow = QStringLiteral("WSDocLoaningMgmt.loanDocument");
    const QString giveBack = QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument");
    const qint64 t0 = m_start.toMSecsSinceEpoch();
    // Timeline: book 0 is lent at t0 and returned at t0+Day, when book 1 is lent. Book 1 is
    // returned at t0+2 Day, when book 2 is lent and stays out.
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
    // documents maps each document id to its details, one per loaned book.
    const QVariantMap documents = page.value(QStringLiteral("documents")).toMap();
    QCOMPARE(documents.size(), 3);
    QCOMPARE(valueOf(documents, books.at(1).toLatin1().constData(), "documentID").toString(),
        books.at(1));

    // The time bounds and paging.
    page
        = result(history, { token, QVariantList(), bound(t0 + 1), bound(t0 + Day), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 1);
    // Offset 1 with count 1 returns the middle entry, book 1, while totalCount still counts all 3
    // entries.
    page = result(history, { token, QVariantList(), bound(0), bound(t0 + 3 * Day), 1, 1 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 3);
    QCOMPARE(page.value(QStringLiteral("entries")).toList().size(), 1);
    QCOMPARE(valueOf(page.value(QStringLiteral("entries")).toList().first().toMap(), "documentID")
                 .toString(),
        books.at(1));
    // A missing upper bound means now.
    page = result(history, { token, QVariantList(), bound(0), QVariantMap(), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 3);

    // Deleting the history leaves one entry, the loan of book 2 that is still out.
    QCOMPARE(
        result(QStringLiteral("WSDocLoaningMgmt.deleteLoanHistory"), { token }), QVariant(true));
    page = result(history, { token, QVariantList(), bound(0), QVariantMap(), 0, 26 }).toMap();
    QCOMPARE(page.value(QStringLiteral("totalCount")).toInt(), 1);

    // Library 1003 keeps no history, so any history request is refused with that message.
    const QString noHistory = signIn("1003", 0);
    QCOMPARE(error(history, { noHistory, QVariantList(), bound(0), bound(t0), 0, 26 })
                 .value(QStringLiteral("msg"))
                 .toString(),
        QString("the library keeps no loan history"));
}

void TestStandinDemoLending::wishList()
{
    const QString token = signIn("2001", 0);
    // Library 2001 must lack at least two books, which are the ones wished for here.
    const QStringList notOwned = documentsWithCopies("2001", 0);
    QVERIFY(notOwned.size() >= 2);
    QCOMPARE(statusOf(token, notOwned.at(0)), QString("CAN_WISH"));
    const QVariantMap entry
        = result(QStringLiteral("WSDocMgmtNimbo.addDocumentToWishList"), { token, notOwned.at(0) })
              .toMap();
    QCOMPARE(status(entry.value(QStringLiteral("document")).toMap()), QString("WISH"));
    QCOMPARE(valueOf(entry, "creationDate", "time").toLongLong(), m_start.toMSecsSinceEpoch());
    // Wishing the same book twice is refused with 490, and the list holds 2 entries.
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
    // Removing the first wish leaves only the second book on the list.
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

QTEST_GUILESS_MAIN(TestStandinDemoLending)
#include "tst_standin_demolending.moc"
