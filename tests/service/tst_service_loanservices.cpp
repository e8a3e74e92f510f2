/*
 * Tests the loan, hold, reservation and wish-list service wrappers against a WrapperTestBench. The
 * two table-driven tests build one row per call: a lambda creates a wrapper parented to the given
 * object, issues the call and returns a QVariant. Each row also gives the expected JSON request,
 * with the patron token written as TOKEN, and the expected result, and runRequestRow checks all
 * three. The remaining tests read typed records from the Done signals through QSignalSpy, or from
 * blocking wrappers created on the stack. initTestCase starts the bench once, and init resets it
 * before every test function.
 */
#include "wrappertestbench.h"
#include "wsloanservices.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>

// Receives the reservations as the holds list does: it connects the Done signal itself.
class HoldsReceiver : public QObject
{
    Q_OBJECT
public:
    // Counts deliveries so that a test can prove the slot ran exactly once, even though the slot
    // is both named to the wrapper's constructor and connected explicitly.
    int calls = 0;
    bool success = false;
    QList<WSTDocumentReservation> reservations;

public slots:
    // Each call overwrites the fields, so only the last delivery's values remain; calls tells
    // whether there was more than one.
    void onGetReservedDocumentsDone(bool ok, const QList<WSTDocumentReservation> &list)
    {
        ++calls;
        success = ok;
        reservations = list;
    }
};

class TestServiceLoanServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void wishListRequests_data();
    // Runs the current row of wishListRequests_data against the bench.
    void wishListRequests() { runRequestRow(m_bench); }
    void loaningRequests_data();
    // Runs the current row of loaningRequests_data against the bench.
    void loaningRequests() { runRequestRow(m_bench); }

    void loanHistoryTimeBounds();
    void loansAndHistoryConversion();
    void holdsAndWishesConversion();
    void reservationsReachReceiverOnce();
    void blockingFailuresKeepTheServiceText();
    void failedListCall();
    void wishListNotAList();

private:
    // Picks the n-th document that the bench lists with two copies; two patrons must each borrow
    // one before a third patron can place a hold.
    QString borrowable(int n = 0) const { return m_bench.documentsWithCopies(2).at(n); }
    // With a single copy, one loan to the other patron leaves nothing free, so the first patron
    // can only hold the book.
    QString singleCopy(int n = 0) const { return m_bench.documentsWithCopies(1).at(n); }
    // Documents with no copies are the ones used for wishes.
    QString notOwned(int n = 0) const { return m_bench.documentsWithCopies(0).at(n); }
    // The book is out with the other patron; the first patron may only hold it.
    void lendToOther(const QString &id)
    {
        // Calls the service directly with the other patron's token, so the wrapper under test
        // sends no request of its own.
        m_bench.direct("WSDocLoaningMgmt.loanDocument", { m_bench.otherToken, id });
    }

    WrapperTestBench m_bench;
};

void TestServiceLoanServices::initTestCase()
{
    // Every test needs the bench running, so a failure here stops the whole case.
    QVERIFY(m_bench.start());
}

void TestServiceLoanServices::init()
{
    // Loans, holds and wishes made by one test would otherwise still be there for the next.
    m_bench.reset();
}

void TestServiceLoanServices::wishListRequests_data()
{
    // Each row supplies the request lambda, the expected request body and the expected result.
    addRequestColumns();
    const QString w = notOwned();
    const QByteArray wb = w.toUtf8();
    // With an empty token, the expected request is empty and the call returns false.
    addRequestRow(
        "list, no token",
        [](QObject *o) { return QVariant((new WSDocMgmtNimbo(o))->getWishList("", {})); }, "",
        false);
    addRequestRow(
        "list",
        [this](QObject *o) {
            // The sources list goes into the request as a JSON array after the token.
            return QVariant((new WSDocMgmtNimbo(o))->getWishList(m_bench.token, { "src" }));
        },
        R"({"method":"WSDocMgmtNimbo.getWishList","params":["TOKEN",["src"]]})", true);
    addRequestRow(
        "list, no sources",
        [this](QObject *o) {
            return QVariant((new WSDocMgmtNimbo(o))->getWishList(m_bench.token, {}));
        },
        R"({"method":"WSDocMgmtNimbo.getWishList","params":["TOKEN",[]]})", true);
    // The result is the document id read back from the returned entry, which shows the reply was
    // converted. The expected body joins the raw-string prefix, the UTF-8 id and the closing quote
    // and brackets.
    addRequestRow(
        "wish",
        [this, w](QObject *o) {
            return QVariant((new WSDocMgmtNimbo(o))
                                ->addDocumentToWishList(m_bench.token, w)
                                .document()
                                .documentID());
        },
        R"({"method":"WSDocMgmtNimbo.addDocumentToWishList","params":["TOKEN",")" + wb + "\"]}", w);
    // An empty document id gives an empty entry, so the row's result is true.
    addRequestRow(
        "wish, no document",
        [this](QObject *o) {
            return QVariant(
                (new WSDocMgmtNimbo(o))->addDocumentToWishList(m_bench.token, "").isEmpty());
        },
        "", true);
    addRequestRow(
        "wish, no token",
        [w](QObject *o) {
            return QVariant((new WSDocMgmtNimbo(o))->addDocumentToWishList("", w).isEmpty());
        },
        "", true);
    addRequestRow(
        "unwish",
        [this, w](QObject *o) {
            // Puts the wish in place directly first, so the wrapper's removal has something to
            // remove.
            m_bench.direct("WSDocMgmtNimbo.addDocumentToWishList", { m_bench.token, w });
            return QVariant((new WSDocMgmtNimbo(o))->removeDocumentFromWishList(m_bench.token, w));
        },
        R"({"method":"WSDocMgmtNimbo.removeDocumentFromWishList","params":["TOKEN",")" + wb
            + "\"]}",
        true);
    addRequestRow(
        "unwish, no document",
        [this](QObject *o) {
            // An empty document id makes the removal return false, with an empty expected request.
            return QVariant((new WSDocMgmtNimbo(o))->removeDocumentFromWishList(m_bench.token, ""));
        },
        "", false);
}

void TestServiceLoanServices::loaningRequests_data()
{
    addRequestColumns();
    const QString d = borrowable();
    const QByteArray db = d.toUtf8();
    using W = WSDocLoaningMgmt;
    // Builds the expected body for methods that take a token and one document id. For example,
    // "loanDocument" gives {"method":"WSDocLoaningMgmt.loanDocument","params":["TOKEN","<id>"]}.
    const auto withDocument = [db](const char *method) {
        return QByteArray(R"({"method":"WSDocLoaningMgmt.)") + method + R"(","params":["TOKEN",")"
            + db + "\"]}";
    };

    addRequestRow(
        "loans, no token",
        [](QObject *o) { return QVariant((new W(o))->getLoanedDocuments("", { "src" })); }, "",
        false);
    addRequestRow(
        "loans, no sources",
        [this](QObject *o) { return QVariant((new W(o))->getLoanedDocuments(m_bench.token, {})); },
        R"({"method":"WSDocLoaningMgmt.getLoanedDocuments","params":["TOKEN",[]]})", true);
    addRequestRow(
        "loans",
        [this](QObject *o) {
            return QVariant((new W(o))->getLoanedDocuments(m_bench.token, { "a", "b" }));
        },
        R"({"method":"WSDocLoaningMgmt.getLoanedDocuments","params":["TOKEN",["a","b"]]})", true);
    addRequestRow(
        "borrow",
        [this, d](QObject *o) {
            // The compared result is the catalog id from the returned loan record.
            return QVariant((new W(o))->loanDocument(m_bench.token, d).catalogDocumentID());
        },
        withDocument("loanDocument"), d);
    addRequestRow(
        "borrow, no document",
        [this](
            QObject *o) { return QVariant((new W(o))->loanDocument(m_bench.token, "").isEmpty()); },
        "", true);
    addRequestRow(
        "return",
        [this, d](QObject *o) {
            // Borrows the book directly first, so there is a loan to return.
            m_bench.direct("WSDocLoaningMgmt.loanDocument", { m_bench.token, d });
            return QVariant((new W(o))->returnLoanedDocument(m_bench.token, d));
        },
        withDocument("returnLoanedDocument"), true);
    addRequestRow(
        "return, no token",
        [d](QObject *o) { return QVariant((new W(o))->returnLoanedDocument("", d)); }, "", false);
    addRequestRow(
        "delete history",
        [this](QObject *o) { return QVariant((new W(o))->deleteLoanHistory(m_bench.token)); },
        R"({"method":"WSDocLoaningMgmt.deleteLoanHistory","params":["TOKEN"]})", true);
    addRequestRow(
        "delete history, no token",
        [](QObject *o) { return QVariant((new W(o))->deleteLoanHistory("")); }, "", false);
    // Both bounds are sent as objects of the form {"time": milliseconds}, followed by the paging
    // values 0 and 26.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(1300000000000);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(1800000000123);
    addRequestRow(
        "history",
        [this, from, to](QObject *o) {
            return QVariant((new W(o))->getLoanHistory(m_bench.token, { "v" }, from, to, 0, 26));
        },
        R"({"method":"WSDocLoaningMgmt.getLoanHistory","params":["TOKEN",["v"],{"time":1300000000000},{"time":1800000000123},0,26]})",
        true);
    addRequestRow(
        "history, no token",
        [from, to](
            QObject *o) { return QVariant((new W(o))->getLoanHistory("", {}, from, to, 0, 26)); },
        "", false);
    addRequestRow(
        "holds",
        [this](QObject *o) {
            return QVariant((new W(o))->getDocumentsInHoldQueue(m_bench.token, { "v" }));
        },
        R"({"method":"WSDocLoaningMgmt.getDocumentsInHoldQueue","params":["TOKEN",["v"]]})", true);
    addRequestRow(
        "holds, no token",
        [](QObject *o) { return QVariant((new W(o))->getDocumentsInHoldQueue("", {})); }, "",
        false);
    addRequestRow(
        "reservations",
        [this](
            QObject *o) { return QVariant((new W(o))->getReservedDocuments(m_bench.token, {})); },
        R"({"method":"WSDocLoaningMgmt.getReservedDocuments","params":["TOKEN",[]]})", true);
    addRequestRow(
        "reservations, no token",
        [](QObject *o) { return QVariant((new W(o))->getReservedDocuments("", {})); }, "", false);
    addRequestRow(
        "hold",
        [this, d](QObject *o) {
            // The other patron and a third patron, signed in here, each borrow one of the two
            // copies, which leaves the book holdable for the first patron.
            lendToOther(d);
            m_bench.direct(
                "WSDocLoaningMgmt.loanDocument", { m_bench.signIn("10010003", "3333"), d });
            return QVariant(
                (new W(o))->addDocumentToHoldQueue(m_bench.token, d).document().documentID());
        },
        withDocument("addDocumentToHoldQueue"), d);
    addRequestRow(
        "hold, no document",
        [this](QObject *o) {
            return QVariant((new W(o))->addDocumentToHoldQueue(m_bench.token, "").isEmpty());
        },
        "", true);
    // The request is still sent for a free book, but the returned entry is empty.
    addRequestRow(
        "hold a free book",
        [this, d](QObject *o) {
            return QVariant((new W(o))->addDocumentToHoldQueue(m_bench.token, d).isEmpty());
        },
        withDocument("addDocumentToHoldQueue"), true);
    addRequestRow(
        "unhold",
        [this, d](QObject *o) {
            lendToOther(d);
            m_bench.direct(
                "WSDocLoaningMgmt.loanDocument", { m_bench.signIn("10010003", "3333"), d });
            // The hold is placed directly, so the wrapper only has to remove it.
            m_bench.direct("WSDocLoaningMgmt.addDocumentToHoldQueue", { m_bench.token, d });
            return QVariant((new W(o))->removeDocumentFromHoldQueue(m_bench.token, d));
        },
        withDocument("removeDocumentFromHoldQueue"), true);
    addRequestRow(
        "unhold, no token",
        [d](QObject *o) { return QVariant((new W(o))->removeDocumentFromHoldQueue("", d)); }, "",
        false);
    // The request is sent, but with no reservation in place the result is false.
    addRequestRow(
        "remove a reservation never made",
        [this, d](QObject *o) {
            return QVariant((new W(o))->removeDocumentFromReservations(m_bench.token, d));
        },
        withDocument("removeDocumentFromReservations"), false);
    addRequestRow(
        "remove a reservation, no document",
        [this](QObject *o) {
            return QVariant((new W(o))->removeDocumentFromReservations(m_bench.token, ""));
        },
        "", false);
}

void TestServiceLoanServices::loanHistoryTimeBounds()
{
    // Both bounds are passed as invalid QDateTime values, to see what the wrapper fills in.
    auto *wrapper = new WSDocLoaningMgmt(this);
    QSignalSpy done(wrapper, &WSDocLoaningMgmt::getLoanHistoryDone);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(wrapper->getLoanHistory(m_bench.token, {}, QDateTime(), QDateTime(), 0, 26));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(done.first().at(0).toBool());

    // A missing start is sent as time 0 and a missing end as some time value. The next checks pin
    // that value down.
    const QByteArray body = m_bench.server.requests().first().body;
    QVERIFY2(body.contains(R"(,{"time":0},{"time":)"), body.constData());
    const QVariantList params = m_bench.server.requests().first().params;
    QCOMPARE(params.size(), 6);
    // Parameter 3 is the upper bound: the order is token, sources, from, to, offset, count. It
    // must fall within the interval of the call, so a missing end becomes the current time.
    const qint64 upper = params.at(3).toMap().value("time").toLongLong();
    QVERIFY(upper >= before && upper <= after);

    // The bounds as built: a 32-bit zero for a missing start, 64-bit milliseconds otherwise.
    QCOMPARE(
        WSDocLoaningMgmt::lowerTimeBound(QDateTime()).value("time").typeId(), int(QMetaType::Int));
    // A start time with milliseconds, so that the conversion shows it keeps full precision.
    const QDateTime start(QDate(2012, 2, 3), QTime(4, 5, 6, 7), Qt::UTC);
    QCOMPARE(
        WSDocLoaningMgmt::lowerTimeBound(start).value("time"), QVariant(start.toMSecsSinceEpoch()));
    QCOMPARE(
        WSDocLoaningMgmt::upperTimeBound(start).value("time").typeId(), int(QMetaType::LongLong));
}

void TestServiceLoanServices::loansAndHistoryConversion()
{
    // A fixed clock makes the loan, due and return dates exact.
    const QDateTime t0(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
    m_bench.demo->setCurrentTime(t0);
    m_bench.reset(); // sign in again under the fixed clock
    // Set again after reset, so that the loan below is dated exactly t0.
    m_bench.demo->setCurrentTime(t0);

    WSDocLoaningMgmt blocking;
    const WSTDocumentLoanRecord loan = blocking.loanDocument(m_bench.token, borrowable(0));
    QCOMPARE(loan.document().documentID(), borrowable(0));
    QCOMPARE(loan.document().bookStatus(), QString("LOAN"));
    QCOMPARE(loan.loanDate(), t0);
    // The due date is 14 days after the loan.
    QCOMPARE(loan.dueDate(), t0.addDays(14));
    // Advances by one hour before the return, so the history shows a return at t0 + 3600 s.
    m_bench.demo->advanceTime(3600 * 1000);
    QVERIFY(blocking.returnLoanedDocument(m_bench.token, borrowable(0)));
    // A second loan that stays outstanding; the loan list below holds only this one.
    QVERIFY(!blocking.loanDocument(m_bench.token, borrowable(1)).isEmpty());

    auto *loans = new WSDocLoaningMgmt(this);
    QSignalSpy loansDone(loans, &WSDocLoaningMgmt::getLoanedDocumentsDone);
    QVERIFY(loans->getLoanedDocuments(m_bench.token, {}));
    QTRY_COMPARE(loansDone.size(), 1);
    // Argument 1 of the Done signal carries the converted list.
    const auto list = loansDone.first().at(1).value<QList<WSTDocumentLoanRecord>>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().catalogDocumentID(), borrowable(1));
    // The title must match the bench's own record for that document.
    QCOMPARE(list.first().document().title(),
        m_bench.demo->data().documents.at(m_bench.demo->data().documentIndex(borrowable(1))).title);

    auto *history = new WSDocLoaningMgmt(this);
    QSignalSpy historyDone(history, &WSDocLoaningMgmt::getLoanHistoryDone);
    // From t0 with an open end. The history counts both loans: the returned one and the
    // outstanding one.
    QVERIFY(history->getLoanHistory(m_bench.token, {}, t0, QDateTime(), 0, 26));
    QTRY_COMPARE(historyDone.size(), 1);
    const auto page = historyDone.first().at(1).value<WSTDocumentLoanHistory>();
    QCOMPARE(page.totalCount(), 2);
    const QList<WSTDocumentLoanHistoryEntry> entries = page.entries();
    QCOMPARE(entries.size(), 2);
    // The first loan is the second entry in the page.
    QCOMPARE(entries.at(1).documentID(), borrowable(0));
    QCOMPARE(entries.at(1).loanDate(), t0);
    QCOMPARE(entries.at(1).returnDate(), t0.addSecs(3600));
    // The page's documents map is keyed by document id.
    QCOMPARE(page.documents().value(borrowable(0)).documentID(), borrowable(0));

    auto *deleting = new WSDocLoaningMgmt(this);
    QSignalSpy deleted(deleting, &WSDocLoaningMgmt::deleteLoanHistoryDone);
    QVERIFY(deleting->deleteLoanHistory(m_bench.token));
    QTRY_COMPARE(deleted.size(), 1);
    QVERIFY(deleted.first().at(0).toBool());
}

void TestServiceLoanServices::holdsAndWishesConversion()
{
    const QString book = singleCopy();
    // With the only copy lent to the other patron, the first patron's hold is accepted.
    lendToOther(book);
    WSDocLoaningMgmt blocking;
    const WSTDocumentHoldQueueEntry hold = blocking.addDocumentToHoldQueue(m_bench.token, book);
    QCOMPARE(hold.document().bookStatus(), QString("HOLD"));
    // The guaranteed availability date of a hold lies after its creation date.
    QVERIFY(hold.guaranteedAvailabilityDate() > hold.creationDate());

    auto *holds = new WSDocLoaningMgmt(this);
    QSignalSpy holdsDone(holds, &WSDocLoaningMgmt::getDocumentsInHoldQueueDone);
    QVERIFY(holds->getDocumentsInHoldQueue(m_bench.token, {}));
    QTRY_COMPARE(holdsDone.size(), 1);
    const auto queue = holdsDone.first().at(1).value<QList<WSTDocumentHoldQueueEntry>>();
    QCOMPARE(queue.size(), 1);
    QCOMPARE(queue.first().document().documentID(), book);
    // Removes the hold so that no hold is left after the test.
    QVERIFY(blocking.removeDocumentFromHoldQueue(m_bench.token, book));

    WSDocMgmtNimbo wishing;
    // A document with no copies can be wished for, and is marked WISH.
    const WSTWishListEntry wish = wishing.addDocumentToWishList(m_bench.token, notOwned());
    QCOMPARE(wish.document().bookStatus(), QString("WISH"));
    auto *wishes = new WSDocMgmtNimbo(this);
    QSignalSpy wishesDone(wishes, &WSDocMgmtNimbo::getWishListDone);
    QVERIFY(wishes->getWishList(m_bench.token, {}));
    QTRY_COMPARE(wishesDone.size(), 1);
    const auto list = wishesDone.first().at(1).value<QList<WSTWishListEntry>>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().document().documentID(), notOwned());
    // The creation date read from the list matches the one returned when the wish was added.
    QCOMPARE(list.first().creationDate(), wish.creationDate());
}

void TestServiceLoanServices::reservationsReachReceiverOnce()
{
    const QString book = singleCopy();
    // Lend, hold and return in this order: when the other patron returns the only copy, it becomes
    // a reservation for the first patron.
    lendToOther(book);
    m_bench.direct("WSDocLoaningMgmt.addDocumentToHoldQueue", { m_bench.token, book });
    m_bench.direct("WSDocLoaningMgmt.returnLoanedDocument", { m_bench.otherToken, book });

    HoldsReceiver receiver;
    // The receiver and slot are given in the string form that Qt's SLOT macro produces.
    QPointer<WSDocLoaningMgmt> wrapper = new WSDocLoaningMgmt(
        &receiver, "1onGetReservedDocumentsDone(bool,QList<WSTDocumentReservation>)");
    QVERIFY(wrapper->getReservedDocuments(m_bench.token, {}));
    // A second, explicit connection to the same signal, as the holds list makes. The slot must
    // still run only once.
    connect(wrapper, &WSDocLoaningMgmt::getReservedDocumentsDone, &receiver,
        &HoldsReceiver::onGetReservedDocumentsDone);
    // The wrapper deletes itself after delivering its result.
    QTRY_VERIFY(wrapper.isNull());
    QCOMPARE(receiver.calls, 1);
    QVERIFY(receiver.success);
    QCOMPARE(receiver.reservations.size(), 1);
    const WSTDocumentReservation r = receiver.reservations.first();
    QCOMPARE(r.document().documentID(), book);
    QCOMPARE(r.document().bookStatus(), QString("RESERVATION"));
    QVERIFY(r.document().isBorrowable());
    // A reservation expires three days after it was created.
    QCOMPARE(r.expirationDate(), r.creationDate().addDays(3));

    WSDocLoaningMgmt blocking;
    // Removing the reservation frees the book again.
    QVERIFY(blocking.removeDocumentFromReservations(m_bench.token, book));
}

void TestServiceLoanServices::blockingFailuresKeepTheServiceText()
{
    const QString book = singleCopy();
    lendToOther(book);
    WSDocLoaningMgmt wrapper;
    // The book is out with the other patron, so the loan fails and the service's error text is
    // kept verbatim.
    QVERIFY(wrapper.loanDocument(m_bench.token, book).isEmpty());
    QVERIFY(!wrapper.lastCallSucceeded());
    QCOMPARE(wrapper.lastErrorMessage(),
        QString("Error Code 490 : the patron document status was CAN_HOLD and not one of "
                "CAN_LOAN,RESERVATION"));

    // Three loans succeed, and the fourth hits the limit of three loans. This needs at least four
    // two-copy documents.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!wrapper.loanDocument(m_bench.token, borrowable(i)).isEmpty());
    QVERIFY(wrapper.loanDocument(m_bench.token, borrowable(3)).isEmpty());
    QCOMPARE(wrapper.lastErrorMessage(),
        QString("Error Code 490 : the patron has reached the limit of 3 loaned documents"));
    // Refused at once: the message stays.
    QVERIFY(!wrapper.returnLoanedDocument(QString(), borrowable(0)));
    QCOMPARE(wrapper.lastErrorMessage(),
        QString("Error Code 490 : the patron has reached the limit of 3 loaned documents"));
}

void TestServiceLoanServices::failedListCall()
{
    auto *wrapper = new WSDocLoaningMgmt(this);
    QSignalSpy done(wrapper, &WSDocLoaningMgmt::getLoanedDocumentsDone);
    // The call is sent, so it returns true; the failure arrives through the signal.
    QVERIFY(wrapper->getLoanedDocuments("expired-or-unknown", {}));
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(!done.first().at(0).toBool());
    // A failed call delivers an empty list.
    QVERIFY(done.first().at(1).value<QList<WSTDocumentLoanRecord>>().isEmpty());
}

void TestServiceLoanServices::wishListNotAList()
{
    // Makes the server answer with a string where a list is expected.
    m_bench.server.setResult("WSDocMgmtNimbo.getWishList", "nothing");
    auto *wrapper = new WSDocMgmtNimbo(this);
    QSignalSpy done(wrapper, &WSDocMgmtNimbo::getWishListDone);
    QVERIFY(wrapper->getWishList(m_bench.token, {}));
    QTRY_COMPARE(done.size(), 1);
    // Removes the override before the checks, because a failing QVERIFY returns at once and would
    // leave it in place for later tests.
    m_bench.server.removeMethod("WSDocMgmtNimbo.getWishList");
    // The call still counts as successful; the unexpected value is simply read as an empty list.
    QVERIFY(done.first().at(0).toBool());
    QVERIFY(done.first().at(1).value<QList<WSTWishListEntry>>().isEmpty());
}

QTEST_MAIN(TestServiceLoanServices)
#include "tst_service_loanservices.moc"
