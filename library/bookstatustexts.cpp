/*
 * Maps a book's status word to the caption and colour of its action button, an explaining sentence
 * and a footer line, choosing among them by the patron's slot counts. It also rewords a few known
 * service refusals and e-mail change codes. Every status function first simplifies the status, so
 * padded text or doubled inner blanks still match the eight status words. Captions and
 * descriptions come from two tables built once in function-local statics and read with value(),
 * which gives an empty string for a status they lack. The cases that depend on the counts are
 * decided in code before those tables are consulted.
 */
#include "bookstatustexts.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// The texts are marked for lupdate where they stand and looked up in the account's context.
QString translated(const char *text)
{
    // The text passes through as a plain pointer; lupdate sees only the QT_TRANSLATE_NOOP marks,
    // so their context must stay identical to the one here or the lookup finds nothing.
    return QCoreApplication::translate("DigitalLibrary", text);
}

// The status words as the service writes them, compared only after simplifiedStatus().
const QString Loan = QStringLiteral("LOAN");
const QString Expired = QStringLiteral("EXPIRED");
const QString CanLoan = QStringLiteral("CAN_LOAN");
const QString CanWish = QStringLiteral("CAN_WISH");
const QString Wish = QStringLiteral("WISH");
const QString CanHold = QStringLiteral("CAN_HOLD");
const QString Hold = QStringLiteral("HOLD");
const QString Reservation = QStringLiteral("RESERVATION");

// Only marked here; translated() looks them up each time one is returned, so these sentences
// follow a later language change, unlike the cached tables below.
const char NoLoanSlot[] = QT_TRANSLATE_NOOP("DigitalLibrary",
    "You have no vacant slot in your currently reading list. Wait for your "
    "books to automatically return, before being able to borrow new books.");
const char NoHoldSlot[] = QT_TRANSLATE_NOOP("DigitalLibrary",
    "You have no vacant slot in your hold list. You will need to remove a "
    "book from list before you can add another.");
const char CannotBorrowMore[] = QT_TRANSLATE_NOOP("DigitalLibrary", "Cannot borrow more books");

// Built (and translated) at the first use; later language changes leave them as they are.
const QHash<QString, QString> &captions()
{
    // LOAN and EXPIRED share one caption, as do CAN_LOAN and RESERVATION; a status missing from
    // the table gets an empty caption.
    static const QHash<QString, QString> table {
        { Loan, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Return")) },
        { Expired, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Return")) },
        { CanLoan, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Borrow")) },
        { CanWish, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Suggest to Library")) },
        { Wish, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Remove Suggestion")) },
        { CanHold, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Add To Hold List")) },
        { Hold, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Remove From Hold List")) },
        { Reservation, translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Borrow")) },
    };
    return table;
}

const QHash<QString, QString> &descriptions()
{
    // WISH's explicit empty entry gives the same result as a missing key; CAN_LOAN, LOAN and the
    // other statuses fall to that default.
    static const QHash<QString, QString> table {
        { Hold,
            translated(QT_TRANSLATE_NOOP("DigitalLibrary",
                "You will need to wait a little longer for your book to become available")) },
        { CanHold,
            translated(QT_TRANSLATE_NOOP("DigitalLibrary",
                "This book is currently borrowed by another patron. Add the book to your Hold "
                "List and you will be notified when the book becomes available")) },
        { Wish, QString() },
        { CanWish,
            translated(QT_TRANSLATE_NOOP("DigitalLibrary",
                "If you would like to request your library to purchase this book, place book on "
                "your suggest to library list.")) },
    };
    return table;
}

} // namespace

namespace BookStatusTexts {

QString simplifiedStatus(const QString &status)
{
    return status.simplified();
}

QString buttonText(const QString &status)
{
    return captions().value(simplifiedStatus(status));
}

QString buttonType(const QString &status, const LendingSlots &counts)
{
    const QString s = simplifiedStatus(status);
    if (s == Loan || s == Expired)
        return QStringLiteral("red");
    if (s == CanLoan)
        return counts.loansFull() ? QStringLiteral("lightgreen") : QStringLiteral("green");
    // RESERVATION counts only loan rows, not loans plus reservations. Example: CAN_LOAN with loans
    // 3, reservations 2 and a maximum of 5 is full (5 >= 5) and turns lightgreen, while
    // RESERVATION with 4 loan rows of 5 stays green.
    if (s == Reservation) {
        return counts.loanRows < counts.maxLoanedDocuments ? QStringLiteral("green")
                                                           : QStringLiteral("lightgreen");
    }
    if (s == Hold)
        return QStringLiteral("standard");
    if (s == CanHold)
        return counts.canQueue ? QStringLiteral("standard") : QStringLiteral("lightgrey");
    // WISH, CAN_WISH and unknown statuses get no button type.
    return QString();
}

QString description(const QString &status, const LendingSlots &counts)
{
    const QString s = simplifiedStatus(status);
    // CAN_LOAN gets the no-slot sentence when either loansFull() or canLoanMore says the list is
    // full; RESERVATION looks only at canLoanMore.
    if (s == CanLoan && counts.loansFull())
        return translated(NoLoanSlot);
    if ((s == CanLoan || s == Reservation) && !counts.canLoanMore)
        return translated(NoLoanSlot);
    if (s == CanHold && !counts.canQueue)
        return translated(NoHoldSlot);
    // Reached by HOLD, CAN_HOLD with a free slot, WISH and CAN_WISH, and by CAN_LOAN with free
    // slots; anything without an entry gives an empty string.
    return descriptions().value(s);
}

QString footer(const QString &status, const LendingSlots &counts)
{
    const QString s = simplifiedStatus(status);
    // The same split as description(): CAN_LOAN is decided by loansFull(), RESERVATION by
    // canLoanMore.
    if (s == CanLoan)
        return counts.loansFull() ? translated(CannotBorrowMore) : QString();
    if (s == Reservation)
        return counts.canLoanMore ? QString() : translated(CannotBorrowMore);
    if (s == CanHold && !counts.canQueue)
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "You have no vacant slot"));
    return QString();
}

bool isValidEmail(const QString &eMail)
{
    const qsizetype at = eMail.indexOf(QLatin1Char('@'));
    const qsizetype dot = eMail.lastIndexOf(QLatin1Char('.'));
    // Needs a character before the first '@', at least one character between it and the last '.',
    // at least two characters after that dot, and no blank. Example: '@' at index 1 and the last
    // '.' at index 3 in a six-character text pass, since 3 - 1 = 2 and 6 - 3 - 1 = 2. A missing
    // '@' or '.' gives -1 and fails, as does a last dot placed before the '@'.
    return at >= 1 && dot - at >= 2 && eMail.size() - dot - 1 >= 2
        && !eMail.contains(QLatin1Char(' '));
}

QString borrowErrorText(const QString &lastErrorMessage, bool stillBorrowable)
{
    // The service text is reworded only when a read made after the refusal showed the book can no
    // longer be borrowed.
    if (stillBorrowable)
        return lastErrorMessage;
    // The service's answer when someone else took the last copy first.
    if (lastErrorMessage
        == QLatin1String("Error Code 490 : the patron document status was CAN_HOLD and not one "
                         "of CAN_LOAN,RESERVATION"))
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary",
            "Couldnot borrow the book. The book was already borrowed by another patron."));
    // The call layer writes service errors in this form.
    const QString busy = QCoreApplication::translate("KorvaneCall", "Error Code %1 : %2")
                             .arg(QStringLiteral("490"),
                                 QStringLiteral("FAILURE_FULFILLMENT_INDIVIDUAL_POSITION"));
    if (lastErrorMessage == busy)
        return translated(QT_TRANSLATE_NOOP(
            "DigitalLibrary", "Couldnot borrow the book right now. Please try later."));
    // Any other refusal is shown as the service wrote it.
    return lastErrorMessage;
}

QString emailChangeErrorText(int code)
{
    switch (code) {
    case 0:
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Email can't be change."));
    case 1:
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "EmailID already in Use."));
    case 2:
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "EmailID has been lockedout."));
    case 3:
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Password has Expired."));
    case 4:
        return translated(QT_TRANSLATE_NOOP("DigitalLibrary", "Password Mismatches."));
    default:
        return QString();
    }
}

} // namespace BookStatusTexts
