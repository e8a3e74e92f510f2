// The patron's actions on a book (borrow, return, hold and wish list), the status texts the
// book views ask for, and the e-mail, rating, message and history actions of the patron pages.

#include "blockingactions.h"
#include "bookstatustexts.h"
#include "digitallibrary.h"
#include "historylistdocuments.h"
#include "librarylogging.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "networkaccessmanager.h"
#include "notificationfeed.h"
#include "queuelistdocuments.h"
#include "screen.h"
#include "wishlistdocuments.h"
#include "wscatalogueservices.h"
#include "wsloanservices.h"
#include "wsuserservices.h"

namespace {

const char ReservationCreatedKey[]
    = "com.zandrel.user.settings.messaging.getEmail.reservation-created-email";
const char NotifyEmailKey[] = "com.zandrel.user.settings.messaging.getEmail.notify-email";
const char PendingEmailKey[] = "patron.email.pending";

// The result code of a settings change; the older service version sends the bare name.
QString settingsResultName(const WSTUserSettingsChangeResult &result)
{
    const QString name = result.textAt(QStringLiteral("resultCode.name"));
    return name.isEmpty() ? result.textAt(QStringLiteral("resultCode")) : name;
}

} // namespace

// ---- common steps ---------------------------------------------------------------------------

void DigitalLibrary::connectBookActions(MyBooks *lists)
{
    // With no lists there is nothing to connect, so expired loans are then never returned
    // automatically through this account.
    if (!lists)
        return;
    // Direct: the return runs inside the loans list's return tick, under its wait cursor.
    connect(
        lists->loanedDocuments(), &LoanedDocuments::expiredBookReturnDue, this,
        [this](const QString &documentId) { returnBook(documentId, true, QString(), true); },
        Qt::DirectConnection);
}

// Every book action checks this before any guard or service call, so an empty id or a signed-out
// account ends the action at once with false and no message.
bool DigitalLibrary::canActOn(const QString &bookId) const
{
    return !bookId.isEmpty() && isSignedIn();
}

// A blocking fetch of the document under the account token. Callers treat an empty record as a
// failed read, as announceDocument() does.
WSTDocument DigitalLibrary::readDocumentAgain(const QString &documentId)
{
    WSDocMgmt documents;
    return documents.getDocumentBlocking(token(), documentId);
}

void DigitalLibrary::announceDocument(const WSTDocument &document)
{
    // A failed re-read gives an empty record; announcing it would touch the rows of every
    // document without a master id.
    if (document.isEmpty())
        return;
    // Views match rows by the master id, so one emit updates each row that shows this catalogue
    // document.
    emit documentModified(document.documentMasterID(), document);
}

void DigitalLibrary::reloadPatronListsExcept(const QString &viewType)
{
    // Every patron list is reloaded except viewType, so the view that started the action keeps its
    // rows. An empty viewType still goes in as the one entry of the exception list.
    if (MyBooks *lists = myBooks())
        lists->reload(QStringList { viewType });
}

void DigitalLibrary::showActionMessage(const QString &title, const QString &text)
{
    // Every refusal and error of these actions goes through this one information box on the shared
    // screen.
    Screen::instance()->information(title, text);
}

// ---- the six book actions -------------------------------------------------------------------

bool DigitalLibrary::checkout(const QString &bookId)
{
    if (!canActOn(bookId))
        return false;
    // A guarded pointer, so the steps after the blocking calls can see whether the lists were
    // deleted while the calls ran.
    const QPointer<MyBooks> lists = myBooks();
    // A book that is already on the loans list counts as borrowed: true, with no service call and
    // no guard.
    if (lists && lists->loanedDocuments()->contains(bookId))
        return true;
    // A refused guard ends the action with false before any service call. After each blocking
    // call, ownerGone() is checked, and on true nothing after that call runs.
    const BlockingActions::Guard action(m_blockingActions, this, "borrow", bookId);
    if (action.isRefused())
        return false;
    const QString &id = action.id();

    WSDocLoaningMgmt loaning;
    // The service call uses the guard's id(), not bookId, and so do the re-read and every later
    // step.
    const WSTDocumentLoanRecord loan = loaning.loanDocument(token(), id);
    if (action.ownerGone())
        return false;
    const QString error = loaning.lastErrorMessage();
    // The document is read again in both outcomes: after a loan its new state is announced, and
    // after a refusal it decides which error text is shown.
    const WSTDocument document = readDocumentAgain(id);
    if (action.ownerGone())
        return false;

    if (!loan.isEmpty()) {
        announceDocument(document);
        // An empty exception list, unlike reloadPatronListsExcept(), which always passes one
        // entry.
        if (lists)
            lists->reload(QStringList());
        emit bookCheckedOut(loan.document());
        return true;
    }

    // A refused loan updates the rows only when the book is no longer borrowable. For example, if
    // another patron took the last copy, the rows change, while a still-borrowable book keeps its
    // rows and gets a different error text.
    const bool stillBorrowable = document.isBorrowable();
    if (!stillBorrowable)
        announceDocument(document);
    showActionMessage(
        tr("Borrowing Error"), BookStatusTexts::borrowErrorText(error, stillBorrowable));
    return false;
}

bool DigitalLibrary::checkin(const QString &bookId, const QString &viewType)
{
    // A return the patron asks for always reloads the lists and always shows its error, because
    // automatic is false.
    return returnBook(bookId, true, viewType, false);
}

bool DigitalLibrary::checkin(const QString &bookId)
{
    return checkin(bookId, QString());
}

bool DigitalLibrary::returnBook(
    const QString &bookId, bool reload, const QString &viewType, bool automatic)
{
    if (!canActOn(bookId))
        return false;
    const QPointer<MyBooks> lists = myBooks();
    if (!lists)
        return false;
    // Only a book on the loans list can be returned. Without a loan record the method returns
    // false with no message and no service call.
    const WSTDocumentLoanRecord loan = lists->loanedDocuments()->loanRecordOf(bookId);
    if (loan.isEmpty())
        return false;
    const WSTDocument document = loan.document();
    // The loan record's catalogue id is kept for the re-read after the return.
    const QString catalogId = loan.catalogDocumentID();
    // Copied before the guard and the blocking calls, so the view excluded from the reload is the
    // one that was passed in.
    const QString except = viewType;
    // The guard is keyed by the loaned document's id. Its id() is then used as the loan id for the
    // service call, for noteReturned() and for bookCheckedIn().
    const BlockingActions::Guard action(m_blockingActions, this, "return", document.documentID());
    if (action.isRefused())
        return false;
    const QString &loanId = action.id();

    // A handler of aboutToCheckInBook can veto the return through these references. Because allow
    // starts true, the return goes ahead when no handler is connected.
    bool allow = true;
    QString reason;
    emit aboutToCheckInBook(document, allow, reason);
    if (action.ownerGone())
        return false;
    if (!allow) {
        // The veto's reason is shown as given, and the service is never called.
        showActionMessage(tr("Returning Error"), reason);
        return false;
    }

    WSDocLoaningMgmt loaning;
    const bool returned = loaning.returnLoanedDocument(token(), loanId);
    if (action.ownerGone())
        return false;
    if (returned) {
        const WSTDocument again = readDocumentAgain(catalogId);
        if (action.ownerGone())
            return false;
        announceDocument(again);
        // The rows show the loan until the reload answers: no automatic return of it.
        if (lists)
            lists->loanedDocuments()->noteReturned(loanId);
        if (reload)
            reloadPatronListsExcept(except);
        emit bookCheckedIn(again, loanId);
        // After a success the flag is cleared, so the next failing automatic return shows its box
        // again.
        m_bookActions.returnErrorShown = false;
        return true;
    }

    // Automatic returns repeat every cycle while they fail: one box until a return succeeds.
    // A return the patron asked for always says why it failed.
    if (!automatic || !m_bookActions.returnErrorShown) {
        // Traced: the first automatic failure shows the box and sets the flag, a second one stays
        // silent, a manual failure shows its box anyway, and any success clears the flag.
        m_bookActions.returnErrorShown = true;
        showActionMessage(tr("Returning Error"), loaning.lastErrorMessage());
    }
    // Every refused return is logged, including those whose box was suppressed.
    qCInfo(lcLibrary) << "return refused:" << loaning.lastErrorMessage();
    return false;
}

bool DigitalLibrary::changeBookList(const char *action, const QString &bookId,
    const QString &viewType, const QString &errorTitle,
    const std::function<ListChange(const QString &id)> &change)
{
    // Copied before the guard so the blocking change cannot alter the view that the final reload
    // leaves out.
    const QString except = viewType;
    const BlockingActions::Guard guard(m_blockingActions, this, action, bookId);
    if (guard.isRefused())
        return false;
    // The list call gets the guard's id(), not bookId, and the re-read below uses the same id.
    const ListChange result = change(guard.id());
    if (guard.ownerGone())
        return false;
    if (!result.done) {
        // A failed change shows the service's error under the caller's title. It neither announces
        // the book nor reloads the lists.
        showActionMessage(errorTitle, result.error);
        return false;
    }
    WSTDocument document = result.document;
    // Removals only report success, so the book is fetched again. Additions carry the book back in
    // their list entry and skip this second call.
    if (result.readAgain) {
        document = readDocumentAgain(guard.id());
        if (guard.ownerGone())
            return false;
    }
    // An empty document, for example from a failed re-read, is dropped by announceDocument(), but
    // the lists are still reloaded.
    announceDocument(document);
    reloadPatronListsExcept(except);
    return true;
}

bool DigitalLibrary::wish(const QString &bookId, const QString &viewType)
{
    if (!canActOn(bookId))
        return false;
    MyBooks *lists = myBooks();
    // A book that is already on the wish list counts as added, and the service is not called.
    if (lists && lists->wishListDocuments()->contains(bookId))
        return true;
    return changeBookList(
        "wish", bookId, viewType, tr("Add to wish list error"), [this](const QString &id) {
            WSDocMgmtNimbo wishList;
            const WSTWishListEntry entry = wishList.addDocumentToWishList(token(), id);
            // An empty wish list entry is the failure case. On success the book comes from the
            // entry, so readAgain is false.
            return ListChange { !entry.isEmpty(), entry.document(), false,
                wishList.lastErrorMessage() };
        });
}

bool DigitalLibrary::wish(const QString &bookId)
{
    return wish(bookId, QString());
}

bool DigitalLibrary::unwish(const QString &bookId, const QString &viewType)
{
    if (!canActOn(bookId))
        return false;
    return changeBookList(
        "unwish", bookId, viewType, tr("Remove from wish list error"), [this](const QString &id) {
            WSDocMgmtNimbo wishList;
            const bool removed = wishList.removeDocumentFromWishList(token(), id);
            // The call gives only a flag, so the book is returned empty with readAgain set.
            return ListChange { removed, WSTDocument(), true, wishList.lastErrorMessage() };
        });
}

bool DigitalLibrary::unwish(const QString &bookId)
{
    return unwish(bookId, QString());
}

bool DigitalLibrary::hold(const QString &bookId, const QString &viewType)
{
    if (!canActOn(bookId))
        return false;
    MyBooks *lists = myBooks();
    // A book that is already on the hold list counts as held, and the service is not called.
    if (lists && lists->queueListDocuments()->contains(bookId))
        return true;
    return changeBookList(
        "hold", bookId, viewType, tr("Add to hold list error"), [this](const QString &id) {
            WSDocLoaningMgmt loaning;
            const WSTDocumentHoldQueueEntry entry = loaning.addDocumentToHoldQueue(token(), id);
            return ListChange { !entry.isEmpty(), entry.document(), false,
                loaning.lastErrorMessage() };
        });
}

bool DigitalLibrary::hold(const QString &bookId)
{
    return hold(bookId, QString());
}

bool DigitalLibrary::unhold(const QString &bookId, const QString &viewType)
{
    if (!canActOn(bookId))
        return false;
    MyBooks *lists = myBooks();
    // Unlike unwish(), the book must be on the local hold list. Otherwise the method returns false
    // with no message and no service call.
    if (!lists || lists->queueListDocuments()->document(bookId).isEmpty())
        return false;
    return changeBookList(
        "unhold", bookId, viewType, tr("Remove from hold list error"), [this](const QString &id) {
            WSDocLoaningMgmt loaning;
            const bool removed = loaning.removeDocumentFromHoldQueue(token(), id);
            return ListChange { removed, WSTDocument(), true, loaning.lastErrorMessage() };
        });
}

bool DigitalLibrary::unhold(const QString &bookId)
{
    return unhold(bookId, QString());
}

// ---- status texts ---------------------------------------------------------------------------

LendingSlots DigitalLibrary::lendingSlots()
{
    LendingSlots counts;
    // The limit is filled even when the lists do not exist yet. The counts and flags then keep
    // their defaults.
    counts.maxLoanedDocuments = maxLoanedDocuments();
    MyBooks *lists = myBooks();
    if (!lists)
        return counts;
    const LoanedDocuments *loans = lists->loanedDocuments();
    const QueueListDocuments *holds = lists->queueListDocuments();
    counts.loans = loans->numberOfBooksInLoanedList();
    // The number of loaned books and the number of rows in the loans list are read separately from
    // the same list.
    counts.loanRows = loans->rowCount();
    counts.reservations = holds->numberOfBooksInReservedList();
    counts.canLoanMore = loans->canLoanMoreBooks();
    counts.canQueue = holds->canQueueMoreBooks();
    return counts;
}

// The button text depends only on the status. The other status texts also take the slots, which
// are counted again on each call.
QString DigitalLibrary::buttonTextForStatus(const QString &status)
{
    return BookStatusTexts::buttonText(status);
}

QString DigitalLibrary::buttonTypeForStatus(const QString &status)
{
    return BookStatusTexts::buttonType(status, lendingSlots());
}

QString DigitalLibrary::bookStatusDescription(const QString &status)
{
    return BookStatusTexts::description(status, lendingSlots());
}

QString DigitalLibrary::bookStatusFooterText(const QString &status)
{
    return BookStatusTexts::footer(status, lendingSlots());
}

bool DigitalLibrary::isValidEmail(const QString &eMail) const
{
    return BookStatusTexts::isValidEmail(eMail);
}

// ---- e-mail address and notifications -------------------------------------------------------

bool DigitalLibrary::setEmailNofiticationStatus(bool notifyStatus, const QString &emailGiven)
{
    // The guard has an empty id, so it is not tied to any book.
    const BlockingActions::Guard action(m_blockingActions, this, "email", QString());
    if (action.isRefused())
        return false;
    const QString email = emailGiven;
    const QString title = tr("Unable to Change EmailID.");
    // The network check runs before any change, so an offline device changes neither the address
    // nor the settings.
    if (!NetworkAccessManager::instance()->isNetworkAvailable()) {
        showActionMessage(
            tr("Network Error"), tr("Please check your internet connection and try again"));
        return false;
    }

    QVariantMap settings;
    // Turning notifications off changes only the settings: the flag becomes "false" and both
    // address values become empty, and the address change is not called.
    if (!notifyStatus) {
        settings.insert(QLatin1String(ReservationCreatedKey), QStringLiteral("false"));
        settings.insert(QLatin1String(NotifyEmailKey), QString());
        settings.insert(QLatin1String(PendingEmailKey), QString());
    } else {
        if (email.isEmpty()) {
            showActionMessage(title, tr("Email can't be empty."));
            return false;
        }
        if (!isValidEmail(email)) {
            showActionMessage(title, tr("Email is not valid."));
            return false;
        }
        WSUserMgmt users;
        const int code = users.changeUserEmail(patronToken(), QString(), email);
        if (action.ownerGone())
            return false;
        // The last result code is kept even when it leads to a refusal below.
        m_bookActions.lastEmailChangeResult = code;
        // Codes with a refusal text are handled first. Only a code that has no such text and
        // equals -1 reaches the retry message below.
        const QString refusal = BookStatusTexts::emailChangeErrorText(code);
        if (!refusal.isEmpty()) {
            showActionMessage(title, refusal);
            return false;
        }
        // The change itself failed (no answer or an unknown one): nothing was changed, so the
        // notification settings must not claim the new address either.
        if (code == -1) {
            showActionMessage(title, tr("Please try again."));
            return false;
        }
        // The result of the verification request is not checked. The settings are written whatever
        // it returns.
        users.requestEmailVerification(patronToken());
        if (action.ownerGone())
            return false;
        settings.insert(QLatin1String(ReservationCreatedKey), QStringLiteral("true"));
        settings.insert(QLatin1String(NotifyEmailKey), email);
        settings.insert(QLatin1String(PendingEmailKey), email);
    }

    WSUserMgmt users;
    const WSTUserSettingsChangeResult change
        = users.changeUserSettingsWithValidation(patronToken(), settings);
    if (action.ownerGone())
        return false;
    const QString resultName = settingsResultName(change);
    // Saved means the call succeeded and the result name is either missing or "SUCCESS". For
    // example, a successful call with the name "FAILED" still shows the retry box.
    const bool saved = users.lastCallSucceeded()
        && (resultName.isEmpty() || resultName == QLatin1String("SUCCESS"));
    if (!saved)
        showActionMessage(title, tr("Please try again."));
    // The user information is read again after every settings write, saved or not. The early
    // returns above skip this.
    updateUserInformation();
    return saved;
}

void DigitalLibrary::againRequestEmailVerification()
{
    // Unlike the other actions, there is no guard and no sign-in check, and the result is ignored.
    WSUserMgmt users;
    users.requestEmailVerification(patronToken());
}

// ---- rating, messages, history, titles ------------------------------------------------------

bool DigitalLibrary::patronBookRating(const QString &bookId, int ratingCount)
{
    QString documentId;
    if (MyBooks *lists = myBooks())
        documentId = lists->loanedDocuments()->loanRecordOf(bookId).catalogDocumentID();
    const BlockingActions::Guard action(m_blockingActions, this, "rate", documentId);
    if (action.isRefused())
        return false;
    WSDiscussionMgmt discussion;
    // The stars travel as text, so a rating of 4 is sent as "4".
    const QVariantMap vote { { QStringLiteral("stars"), QString::number(ratingCount) } };
    const bool posted = discussion.postVoteForDocument(token(), action.id(), vote);
    // A failed vote returns false with no message.
    if (action.ownerGone() || !posted)
        return false;
    const WSTDocument document = readDocumentAgain(action.id());
    if (action.ownerGone())
        return false;
    // A failed re-read keeps the last known figures rather than showing no votes at all.
    if (!document.isEmpty()) {
        m_bookActions.numberOfVotes = document.numberOfVotes();
        m_bookActions.ratingCount = document.rating();
    }
    // bookRated is emitted even after a failed re-read. numberOfVotes and ratingCount, which
    // notify on it, then keep their old figures.
    emit bookRated();
    return true;
}

bool DigitalLibrary::markMessagesRead(const QString &messageId)
{
    const BlockingActions::Guard action(m_blockingActions, this, "markRead", messageId);
    if (action.isRefused())
        return false;
    WSMessagingMgmt messaging;
    // A list of one id is sent with the flag true. The feed is reloaded only after a successful
    // mark.
    const bool marked = messaging.markMessageRead(token(), QStringList { action.id() }, true);
    if (action.ownerGone() || !marked)
        return false;
    if (MyBooks *lists = myBooks())
        lists->notificationFeed()->reload();
    return true;
}

bool DigitalLibrary::markMessagesArchived(const QString &messageId)
{
    MyBooks *lists = myBooks();
    // The archive call goes straight to the notification feed, without a guard or a sign-in check,
    // and returns false when the lists do not exist.
    return lists && lists->notificationFeed()->archiveMessage(messageId);
}

void DigitalLibrary::deleteReadingHistory()
{
    // A signed-out account does nothing, and the lists are not created.
    if (!isSignedIn())
        return;
    if (MyBooks *lists = myBooks())
        lists->historyListDocuments()->deleteHistory();
}

QString DigitalLibrary::bookTitle(const QString &bookId)
{
    // A blocking read without a guard.
    return readDocumentAgain(bookId).title();
}
