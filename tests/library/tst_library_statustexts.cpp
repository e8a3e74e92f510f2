/*
 * Data-driven QtTest cases that pin down the BookStatusTexts text functions. For each status
 * string and LendingSlots fixture they fix the expected button caption, button type, description
 * and footer; they also cover email validity, the rewording of borrow errors and the email-change
 * error codes. Each _data slot builds a table of named rows, and QtTest runs the matching slot
 * once per row, fetching the columns by name. slotsOf builds every fixture, keeping loanRows equal
 * to loans and deriving canLoanMore, so the one test that needs them to disagree overrides both
 * afterwards.
 */
#include "bookstatustexts.h"

#include <QTest>

// Declared before its first use as a test column, as the meta-type system requires.
Q_DECLARE_METATYPE(LendingSlots)

using namespace BookStatusTexts;

namespace {

// maxLoanedDocuments, loans, loan rows, reservations, canLoanMore, canQueue
LendingSlots slotsOf(int max, int loans, int reservations, bool canQueue = true)
{
    LendingSlots s;
    s.maxLoanedDocuments = max;
    s.loans = loans;
    // Kept equal to loans so a default fixture is consistent; only descriptionsWithFreeSlots sets
    // the row count apart from the loan count.
    s.loanRows = loans;
    s.reservations = reservations;
    // Counts loans only. For example, slotsOf(5, 3, 2) gives canLoanMore true because 3 < 5, yet
    // its CAN_LOAN row still expects lightgreen, so buttonType must weigh the reservations itself.
    s.canLoanMore = loans < max;
    s.canQueue = canQueue;
    return s;
}

// Expected description whenever the loan slots are full, for both CAN_LOAN and RESERVATION rows.
const QString NoLoanSlot = QStringLiteral(
    "You have no vacant slot in your currently reading list. Wait for your books to "
    "automatically return, before being able to borrow new books.");
// Expected description for CAN_HOLD when canQueue is false.
const QString NoHoldSlot = QStringLiteral("You have no vacant slot in your hold list. You will "
                                          "need to remove a book from list before you can add "
                                          "another.");
// Footer paired with NoLoanSlot in every full-loan row.
const QString CannotBorrow = QStringLiteral("Cannot borrow more books");

} // namespace

class TestStatusTexts : public QObject
{
    Q_OBJECT

private slots:
    void captions_data();
    void captions();
    void statusTable_data();
    void statusTable();
    void descriptionsWithFreeSlots_data();
    void descriptionsWithFreeSlots();
    void validEmail_data();
    void validEmail();
    void borrowErrors_data();
    void borrowErrors();
    void emailErrors();
};

// The status is matched after trimming surrounding blanks, as in the "blanks around" row. The
// match is case-sensitive, so "loan" gives an empty caption, as do unknown and empty statuses.
// LOAN and EXPIRED share "Return", and CAN_LOAN and RESERVATION share "Borrow".
void TestStatusTexts::captions_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("caption");
    QTest::newRow("loan") << "LOAN"
                          << "Return";
    QTest::newRow("expired") << "EXPIRED"
                             << "Return";
    QTest::newRow("can loan") << "CAN_LOAN"
                              << "Borrow";
    QTest::newRow("can wish") << "CAN_WISH"
                              << "Suggest to Library";
    QTest::newRow("wish") << "WISH"
                          << "Remove Suggestion";
    QTest::newRow("can hold") << "CAN_HOLD"
                              << "Add To Hold List";
    QTest::newRow("hold") << "HOLD"
                          << "Remove From Hold List";
    QTest::newRow("reservation") << "RESERVATION"
                                 << "Borrow";
    QTest::newRow("blanks around") << "  CAN_HOLD \t"
                                   << "Add To Hold List";
    QTest::newRow("lower case") << "loan"
                                << "";
    QTest::newRow("unknown") << "SOLD"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStatusTexts::captions()
{
    QFETCH(QString, status);
    QFETCH(QString, caption);
    QCOMPARE(buttonText(status), caption);
}

void TestStatusTexts::statusTable_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<LendingSlots>("counts");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("footer");

    // Five loan slots: three loans and two reservations fill them, one reservation does not.
    QTest::newRow("can loan, 3 loans + 2 reservations of 5")
        << "CAN_LOAN" << slotsOf(5, 3, 2) << "lightgreen" << NoLoanSlot << CannotBorrow;
    // 3 loans + 1 reservation = 4 of 5, so a slot stays free: green, with no description or
    // footer.
    QTest::newRow("can loan, 3 loans + 1 reservation of 5")
        << "CAN_LOAN" << slotsOf(5, 3, 1) << "green"
        << ""
        << "";
    QTest::newRow("can loan, 5 loans of 5")
        << "CAN_LOAN" << slotsOf(5, 5, 0) << "lightgreen" << NoLoanSlot << CannotBorrow;
    // A maximum of 0 is treated as full: 0 < 0 makes canLoanMore false.
    QTest::newRow("can loan, no library")
        << "CAN_LOAN" << slotsOf(0, 0, 0) << "lightgreen" << NoLoanSlot << CannotBorrow;
    // Newlines and blanks around the status are trimmed the same way as in the captions table.
    QTest::newRow("can loan with blanks")
        << "\n CAN_LOAN  " << slotsOf(5, 3, 2) << "lightgreen" << NoLoanSlot << CannotBorrow;

    // A reservation takes its own slot already: only the loans count.
    QTest::newRow("reservation, 3 loans + 2 reservations of 5")
        << "RESERVATION" << slotsOf(5, 3, 2) << "green"
        << ""
        << "";
    // Here 5 loans fill the 5 slots whatever the reservation count.
    QTest::newRow("reservation, 5 loans of 5")
        << "RESERVATION" << slotsOf(5, 5, 1) << "lightgreen" << NoLoanSlot << CannotBorrow;

    // A free hold slot gives "standard" even though all loan slots are taken; the loan counts play
    // no part for CAN_HOLD.
    QTest::newRow("can hold, free hold slot")
        << "CAN_HOLD" << slotsOf(5, 5, 0, true) << "standard"
        << "This book is currently borrowed by another patron. Add the book to your Hold List "
           "and you will be notified when the book becomes available"
        << "";
    // The hold list being full comes from canQueue alone; the loan and reservation counts are all
    // zero here.
    QTest::newRow("can hold, hold list full")
        << "CAN_HOLD" << slotsOf(5, 0, 0, false) << "lightgrey" << NoHoldSlot
        << "You have no vacant slot";
    QTest::newRow("can hold, full, blanks inside")
        << " CAN_HOLD " << slotsOf(5, 0, 0, false) << "lightgrey" << NoHoldSlot
        << "You have no vacant slot";
    // HOLD stays "standard" with its waiting text even when canQueue is false.
    QTest::newRow("hold, hold list full")
        << "HOLD" << slotsOf(5, 5, 0, false) << "standard"
        << "You will need to wait a little longer for your book to become available"
        << "";
    // LOAN and EXPIRED are red with no texts, whatever the counts.
    QTest::newRow("loan, all full") << "LOAN" << slotsOf(5, 5, 3, false) << "red"
                                    << ""
                                    << "";
    QTest::newRow("expired") << "EXPIRED" << slotsOf(5, 1, 0) << "red"
                             << ""
                             << "";
    QTest::newRow("wish") << "WISH" << slotsOf(5, 5, 0) << ""
                          << ""
                          << "";
    // CAN_WISH keeps its description with full loan slots and has no button type.
    QTest::newRow("can wish, loans full")
        << "CAN_WISH" << slotsOf(5, 5, 0) << ""
        << "If you would like to request your library to purchase this book, place book on your "
           "suggest to library list."
        << "";
    // A blank inside the status is not removed, so "CAN LOAN" matches nothing and every output is
    // empty.
    QTest::newRow("unknown") << "CAN LOAN" << slotsOf(5, 5, 0, false) << ""
                             << ""
                             << "";
}

void TestStatusTexts::statusTable()
{
    QFETCH(QString, status);
    QFETCH(LendingSlots, counts);
    QFETCH(QString, type);
    QFETCH(QString, description);
    QFETCH(QString, footer);
    QCOMPARE(buttonType(status, counts), type);
    // Qualified because the local QString named description, fetched above, hides the function of
    // the same name; footer below is qualified for the same reason.
    QCOMPARE(BookStatusTexts::description(status, counts), description);
    QCOMPARE(BookStatusTexts::footer(status, counts), footer);
}

// These rows show that for RESERVATION the button type follows loanRows against the maximum, while
// the description follows canLoanMore. Five rows of five give lightgreen with no text even though
// the list says more may be borrowed. For CAN_LOAN, one row keeps the button green while
// canLoanMore false still brings NoLoanSlot.
void TestStatusTexts::descriptionsWithFreeSlots_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("loanRows");
    QTest::addColumn<bool>("canLoanMore");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("description");

    // The loans list decides canLoanMore from its rows; the counts may disagree while it loads.
    QTest::newRow("reservation, rows full, list says more")
        << "RESERVATION" << 5 << true << "lightgreen"
        << "";
    QTest::newRow("reservation, rows free, list says no")
        << "RESERVATION" << 4 << false << "green" << NoLoanSlot;
    QTest::newRow("can loan, list says no") << "CAN_LOAN" << 1 << false << "green" << NoLoanSlot;
}

void TestStatusTexts::descriptionsWithFreeSlots()
{
    QFETCH(QString, status);
    QFETCH(int, loanRows);
    QFETCH(bool, canLoanMore);
    QFETCH(QString, type);
    QFETCH(QString, description);
    // Starts from 1 loan of 5 and then overrides the two fields the rows vary, leaving the other
    // counts fixed.
    LendingSlots s = slotsOf(5, 1, 0);
    s.loanRows = loanRows;
    s.canLoanMore = canLoanMore;
    QCOMPARE(buttonType(status, s), type);
    QCOMPARE(BookStatusTexts::description(status, s), description);
}

// The rows pin down the rules. An @ is needed and may not come first, and some dot must follow the
// @, though not right after it. At least two characters must follow the last dot. A space anywhere
// fails, but a tab and a second @ pass.
void TestStatusTexts::validEmail_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("shortest") << "a@b.cd" << true;
    QTest::newRow("ordinary") << "jane.doe@library.example.org" << true;
    QTest::newRow("second at sign") << "a@b@c.de" << true;
    QTest::newRow("tab is not tested") << "a\t@b.cd" << true;
    QTest::newRow("at sign first") << "@b.cd" << false;
    QTest::newRow("dot right after at sign") << "a@.cd" << false;
    QTest::newRow("one character after dot") << "a@b.c" << false;
    QTest::newRow("dot last") << "a@b.cd." << false;
    QTest::newRow("blank inside") << "a b@c.de" << false;
    QTest::newRow("blank at the end") << "a@b.cd " << false;
    QTest::newRow("no at sign") << "ab.cd" << false;
    QTest::newRow("no dot") << "a@bcd" << false;
    QTest::newRow("dot only before at sign") << "a.b@cd" << false;
    QTest::newRow("empty") << "" << false;
}

void TestStatusTexts::validEmail()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(isValidEmail(address), valid);
}

// Two exact server messages are reworded only when the book is no longer borrowable; with
// stillBorrowable true they come back unchanged. The match is exact rather than trimmed, so a
// trailing blank, a different status or any other error is returned as given.
void TestStatusTexts::borrowErrors_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("stillBorrowable");
    QTest::addColumn<QString>("text");

    const QString taken = QStringLiteral("Error Code 490 : the patron document status was "
                                         "CAN_HOLD and not one of CAN_LOAN,RESERVATION");
    const QString busy = QStringLiteral("Error Code 490 : FAILURE_FULFILLMENT_INDIVIDUAL_POSITION");
    QTest::newRow("taken, no longer borrowable")
        << taken << false
        << "Couldnot borrow the book. The book was already borrowed by another patron.";
    QTest::newRow("taken, still borrowable") << taken << true << taken;
    QTest::newRow("busy, no longer borrowable")
        << busy << false << "Couldnot borrow the book right now. Please try later.";
    QTest::newRow("busy, still borrowable") << busy << true << busy;
    QTest::newRow("other status") << "Error Code 490 : the patron document status was HOLD and "
                                     "not one of CAN_LOAN,RESERVATION"
                                  << false
                                  << "Error Code 490 : the patron document status was HOLD and "
                                     "not one of CAN_LOAN,RESERVATION";
    QTest::newRow("taken with a trailing blank")
        << taken + QLatin1Char(' ') << false << taken + QLatin1Char(' ');
    QTest::newRow("network") << "Network unreachable" << false << "Network unreachable";
}

void TestStatusTexts::borrowErrors()
{
    QFETCH(QString, error);
    QFETCH(bool, stillBorrowable);
    QFETCH(QString, text);
    QCOMPARE(borrowErrorText(error, stillBorrowable), text);
}

// Codes 0 to 4 each have their own message; the loop checks that -1 and 5 to 7 give an empty
// string.
void TestStatusTexts::emailErrors()
{
    QCOMPARE(emailChangeErrorText(0), QStringLiteral("Email can't be change."));
    QCOMPARE(emailChangeErrorText(1), QStringLiteral("EmailID already in Use."));
    QCOMPARE(emailChangeErrorText(2), QStringLiteral("EmailID has been lockedout."));
    QCOMPARE(emailChangeErrorText(3), QStringLiteral("Password has Expired."));
    QCOMPARE(emailChangeErrorText(4), QStringLiteral("Password Mismatches."));
    for (int code : { -1, 5, 6, 7 })
        QVERIFY(emailChangeErrorText(code).isEmpty());
}

// Creates a QCoreApplication without any GUI and runs every private slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestStatusTexts)
#include "tst_library_statustexts.moc"
