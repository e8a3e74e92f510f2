/*
 * Sends the patron's wish-list and loan requests to two named services and turns their answers
 * into records. List requests are non-blocking: each checks the token and that no call is pending,
 * hands the receiver the text of the done signal, fires the call and returns true. The answer then
 * comes back through dispatchResult, which picks the signal by methodName(). Actions on a single
 * document block and return their record or flag directly. Every request here refuses to start
 * while a call of the same object is pending, so one object carries one call at a time.
 */
#include "wsloanservices.h"

namespace {

// Service names passed as the first argument of every call; the method name travels as the second.
const QString DocMgmtNimbo = QStringLiteral("WSDocMgmtNimbo");
const QString DocLoaningMgmt = QStringLiteral("WSDocLoaningMgmt");

} // namespace

// ---- WSDocMgmtNimbo ----

WSDocMgmtNimbo::WSDocMgmtNimbo(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Returns false without sending anything when the token is empty or a call is still pending;
// otherwise the list arrives later through getWishListDone, built in dispatchResult.
bool WSDocMgmtNimbo::getWishList(const QString &token, const QStringList &searchSources)
{
    if (token.isEmpty() || isCallPending())
        return false;
    // The text has the form Qt's SIGNAL() macro produces, with the leading '2', and names the
    // signal the receiver gets hooked to.
    connectToReceiver("2getWishListDone(bool,QList<WSTWishListEntry>)");
    // The source list is wrapped in a single QVariant, so it goes as one argument after the token.
    nonBlockingCall(DocMgmtNimbo, QStringLiteral("getWishList"), token, QVariant(searchSources));
    return true;
}

// Blocking. An empty token or document id, a pending call and a failed call all give a
// default-constructed entry, so the returned value alone does not tell these cases apart.
WSTWishListEntry WSDocMgmtNimbo::addDocumentToWishList(
    const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return WSTWishListEntry();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(DocMgmtNimbo, QStringLiteral("addDocumentToWishList"), token, documentId),
            &result))
        return WSTWishListEntry();
    // Reached only when the wait succeeded, so the record is read from a real answer.
    return recordFromCallResult<WSTWishListEntry>(result);
}

bool WSDocMgmtNimbo::removeDocumentFromWishList(const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(
        DocMgmtNimbo, QStringLiteral("removeDocumentFromWishList"), token, documentId));
}

// On failure each known method still emits its signal, with an empty list or a default entry, so a
// listener always hears back; a method name not listed here emits nothing, and the message text is
// ignored.
void WSDocMgmtNimbo::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("getWishList")) {
        emit getWishListDone(success,
            success ? recordListFromCallResult<WSTWishListEntry>(result)
                    : QList<WSTWishListEntry>());
    } else if (method == QLatin1String("addDocumentToWishList")) {
        emit addDocumentToWishListDone(
            success, success ? recordFromCallResult<WSTWishListEntry>(result) : WSTWishListEntry());
    } else if (method == QLatin1String("removeDocumentFromWishList")) {
        emit removeDocumentFromWishListDone(success);
    }
}

// ---- WSDocLoaningMgmt ----

WSDocLoaningMgmt::WSDocLoaningMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// An invalid or null start becomes time 0, the epoch: QDateTime() gives {"time": 0}. A valid start
// gives its milliseconds since the epoch, so one second after the epoch gives {"time": 1000}.
QVariantMap WSDocLoaningMgmt::lowerTimeBound(const QDateTime &from)
{
    if (from.isValid() && !from.isNull())
        return QVariantMap { { QStringLiteral("time"), from.toMSecsSinceEpoch() } };
    return QVariantMap { { QStringLiteral("time"), 0 } };
}

// An invalid or null end is replaced by the clock at the moment this runs, so two requests with
// the same empty end carry different upper bounds.
QVariantMap WSDocLoaningMgmt::upperTimeBound(const QDateTime &to)
{
    const qint64 msecs = (to.isValid() && !to.isNull()) ? to.toMSecsSinceEpoch()
                                                        : QDateTime::currentMSecsSinceEpoch();
    return QVariantMap { { QStringLiteral("time"), msecs } };
}

bool WSDocLoaningMgmt::getLoanHistory(const QString &token, const QStringList &searchSources,
    const QDateTime &from, const QDateTime &to, int firstIndex, int count)
{
    if (token.isEmpty() || isCallPending())
        return false;
    // Both bounds are built before the call is fired, so an empty end means the time of this
    // request; firstIndex and count are passed on unchanged.
    const QVariantMap lower = lowerTimeBound(from);
    const QVariantMap upper = upperTimeBound(to);
    connectToReceiver("2getLoanHistoryDone(bool,WSTDocumentLoanHistory)");
    nonBlockingCall(DocLoaningMgmt, QStringLiteral("getLoanHistory"), token,
        QVariant(searchSources), lower, upper, firstIndex, count);
    return true;
}

bool WSDocLoaningMgmt::deleteLoanHistory(const QString &token)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2deleteLoanHistoryDone(bool)");
    nonBlockingCall(DocLoaningMgmt, QStringLiteral("deleteLoanHistory"), token);
    return true;
}

// Shared body of the three list requests: the same guard, then the receiver is connected through
// the given signal text and the call carries only the token and the sources.
bool WSDocLoaningMgmt::listRequest(const QString &method, const char *doneSignal,
    const QString &token, const QStringList &searchSources)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver(doneSignal);
    nonBlockingCall(DocLoaningMgmt, method, token, QVariant(searchSources));
    return true;
}

bool WSDocLoaningMgmt::getLoanedDocuments(const QString &token, const QStringList &searchSources)
{
    return listRequest(QStringLiteral("getLoanedDocuments"),
        "2getLoanedDocumentsDone(bool,QList<WSTDocumentLoanRecord>)", token, searchSources);
}

bool WSDocLoaningMgmt::getDocumentsInHoldQueue(
    const QString &token, const QStringList &searchSources)
{
    return listRequest(QStringLiteral("getDocumentsInHoldQueue"),
        "2getDocumentsInHoldQueueDone(bool,QList<WSTDocumentHoldQueueEntry>)", token,
        searchSources);
}

bool WSDocLoaningMgmt::getReservedDocuments(const QString &token, const QStringList &searchSources)
{
    // The blank after the comma is deliberate: it keeps the automatic connection from being
    // made, because the holds model connects this signal itself.
    return listRequest(QStringLiteral("getReservedDocuments"),
        "2getReservedDocumentsDone(bool, QList<WSTDocumentReservation>)", token, searchSources);
}

// Shared body of the blocking actions that only report success: it returns what
// waitForBlockingCall returns, and false without a call when the token or id is empty or a call is
// pending.
bool WSDocLoaningMgmt::flagRequest(
    const QString &method, const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(DocLoaningMgmt, method, token, documentId));
}

// Same pattern as addDocumentToWishList: a default record on any refused or failed call, otherwise
// the record read from the answer.
WSTDocumentLoanRecord WSDocLoaningMgmt::loanDocument(
    const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return WSTDocumentLoanRecord();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(DocLoaningMgmt, QStringLiteral("loanDocument"), token, documentId),
            &result))
        return WSTDocumentLoanRecord();
    return recordFromCallResult<WSTDocumentLoanRecord>(result);
}

bool WSDocLoaningMgmt::returnLoanedDocument(const QString &token, const QString &documentId)
{
    return flagRequest(QStringLiteral("returnLoanedDocument"), token, documentId);
}

bool WSDocLoaningMgmt::removeDocumentFromReservations(
    const QString &token, const QString &documentId)
{
    return flagRequest(QStringLiteral("removeDocumentFromReservations"), token, documentId);
}

// Blocking, with the same guards; the new hold-queue entry is read from the answer only after a
// successful wait.
WSTDocumentHoldQueueEntry WSDocLoaningMgmt::addDocumentToHoldQueue(
    const QString &token, const QString &documentId)
{
    if (token.isEmpty() || documentId.isEmpty() || isCallPending())
        return WSTDocumentHoldQueueEntry();
    KorvaneCallResult result;
    if (!waitForBlockingCall(blockingCall(DocLoaningMgmt, QStringLiteral("addDocumentToHoldQueue"),
                                 token, documentId),
            &result))
        return WSTDocumentHoldQueueEntry();
    return recordFromCallResult<WSTDocumentHoldQueueEntry>(result);
}

bool WSDocLoaningMgmt::removeDocumentFromHoldQueue(const QString &token, const QString &documentId)
{
    return flagRequest(QStringLiteral("removeDocumentFromHoldQueue"), token, documentId);
}

// Covers every request of the class, the blocking ones included. Each known method emits its
// signal once, with a default record or an empty list when success is false.
void WSDocLoaningMgmt::dispatchResult(
    const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("getLoanHistory")) {
        emit getLoanHistoryDone(success,
            success ? recordFromCallResult<WSTDocumentLoanHistory>(result)
                    : WSTDocumentLoanHistory());
    } else if (method == QLatin1String("deleteLoanHistory")) {
        emit deleteLoanHistoryDone(success);
    } else if (method == QLatin1String("loanDocument")) {
        emit loanDocumentDone(success,
            success ? recordFromCallResult<WSTDocumentLoanRecord>(result)
                    : WSTDocumentLoanRecord());
    } else if (method == QLatin1String("getLoanedDocuments")) {
        emit getLoanedDocumentsDone(success,
            success ? recordListFromCallResult<WSTDocumentLoanRecord>(result)
                    : QList<WSTDocumentLoanRecord>());
    } else if (method == QLatin1String("returnLoanedDocument")) {
        emit returnLoanedDocumentDone(success);
    } else if (method == QLatin1String("getDocumentsInHoldQueue")) {
        emit getDocumentsInHoldQueueDone(success,
            success ? recordListFromCallResult<WSTDocumentHoldQueueEntry>(result)
                    : QList<WSTDocumentHoldQueueEntry>());
    } else if (method == QLatin1String("getReservedDocuments")) {
        emit getReservedDocumentsDone(success,
            success ? recordListFromCallResult<WSTDocumentReservation>(result)
                    : QList<WSTDocumentReservation>());
    } else if (method == QLatin1String("removeDocumentFromReservations")) {
        emit removeDocumentFromReservations(success);
    } else if (method == QLatin1String("addDocumentToHoldQueue")) {
        emit addDocumentToHoldQueueDone(success,
            success ? recordFromCallResult<WSTDocumentHoldQueueEntry>(result)
                    : WSTDocumentHoldQueueEntry());
    } else if (method == QLatin1String("removeDocumentFromHoldQueue")) {
        emit removeDocumentFromHoldQueueDone(success);
    }
}
