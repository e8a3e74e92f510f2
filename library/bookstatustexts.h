#pragma once

#include <QString>

// The counts of the patron's lists that decide whether a book can be borrowed or held now.
struct LendingSlots
{
    int loans = 0; // loans of the last loaded result
    int loanRows = 0; // rows of the loans list
    int reservations = 0; // reservations waiting for the patron
    int maxLoanedDocuments = 0; // the library's loan counts
    bool canLoanMore = false; // the loans list still has a free slot
    bool canQueue = false; // the hold list still has a free slot

    // Loans and reservations together take every loan slot.
    bool loansFull() const { return reservations + loans >= maxLoanedDocuments; }
};

// The texts a book shows for its status: the caption and colour of its action button, the
// sentence that explains the status and the footer line; and the texts of the answers that
// the account turns into messages. All user-visible texts are translated in the context
// "DigitalLibrary", because the account shows them.
namespace BookStatusTexts {

// Surrounding white space removed and inner runs made one blank.
QString simplifiedStatus(const QString &status);

QString buttonText(const QString &status);
QString buttonType(const QString &status, const LendingSlots &counts);
QString description(const QString &status, const LendingSlots &counts);
QString footer(const QString &status, const LendingSlots &counts);

bool isValidEmail(const QString &eMail);

// The text of a refused borrow. stillBorrowable tells whether the document, read again after
// the refusal, can still be borrowed; only when it cannot do the known refusals get a plainer
// sentence.
QString borrowErrorText(const QString &lastErrorMessage, bool stillBorrowable);

// The sentence for a refused e-mail change (codes 0 to 4); empty for any other code.
QString emailChangeErrorText(int code);

} // namespace BookStatusTexts
