/*
 * Wrappers for company lookup, library data and patron sign-in and sign-out. getCompany() is the
 * only non-blocking request here. The others create the call, wait in waitForBlockingCall() and
 * turn the result into records. WSAuthNimbo reads the sign-in result field by field through
 * valueAtKeyPath(), so the same conversion serves both the blocking return and its signal.
 * dispatchResult() here, like in the catalogue wrappers, chooses the signal by method name, except
 * in WSAuthNimbo, which has one method.
 */
#include "wslibraryservices.h"

namespace {

// Passed as the service name of each call; dispatch goes by method name only.
const QString KorvaneMgmt = QStringLiteral("WSKorvaneMgmt");
const QString LibraryMgmt = QStringLiteral("WSLibraryMgmt");
const QString AuthNimbo = QStringLiteral("WSAuthNimbo");
const QString Auth = QStringLiteral("WSAuth");

} // namespace

// ---- WSKorvaneMgmt ----

WSKorvaneMgmt::WSKorvaneMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Only the key is checked. Before the call is created, the dynamic property is set to an invalid
// QVariant, which Qt treats as removing it, so korvaneVersion() of this wrapper reads empty
// whatever version was set earlier.
bool WSKorvaneMgmt::getCompany(const QString &companyKey)
{
    if (companyKey.isEmpty())
        return false;
    // The company is always asked for on the platform's default path.
    setProperty("korvaneVersion", QVariant());
    connectToReceiver("2getCompanyDone(bool,WSTCompany)");
    nonBlockingCall(KorvaneMgmt, QStringLiteral("getCompany"), companyKey);
    return true;
}

void WSKorvaneMgmt::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    if (methodName() == QLatin1String("getCompany"))
        emit getCompanyDone(
            success, success ? recordFromCallResult<WSTCompany>(result) : WSTCompany());
}

// ---- WSLibraryMgmt ----

WSLibraryMgmt::WSLibraryMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Blocking; returns an empty list on an empty natureId, on failure or on a result that is not a
// list.
QList<WSTState> WSLibraryMgmt::getStates(const QString &natureId)
{
    if (natureId.isEmpty())
        return {};
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(LibraryMgmt, QStringLiteral("getStates"), natureId), &result))
        return {};
    return recordListFromCallResult<WSTState>(result);
}

// Both keys must be non-empty; the branches come back as records, or as an empty list on any
// failure.
QList<WSTLibraryBranch> WSLibraryMgmt::getLibraryBranchesByState(
    const QString &natureId, const QString &stateAbbreviation)
{
    if (natureId.isEmpty() || stateAbbreviation.isEmpty() || isCallPending())
        return {};
    KorvaneCallResult result;
    if (!waitForBlockingCall(blockingCall(LibraryMgmt, QStringLiteral("getLibraryBranchesByState"),
                                 natureId, stateAbbreviation),
            &result))
        return {};
    return recordListFromCallResult<WSTLibraryBranch>(result);
}

// An empty WSTLibrary means bad arguments, a pending call, a failure or a result that is not an
// object.
WSTLibrary WSLibraryMgmt::getLibraryByID(const QString &natureId, const QString &libraryId)
{
    if (natureId.isEmpty() || libraryId.isEmpty() || isCallPending())
        return WSTLibrary();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(LibraryMgmt, QStringLiteral("getLibraryByID"), natureId, libraryId),
            &result))
        return WSTLibrary();
    return recordFromCallResult<WSTLibrary>(result);
}

// Unlike getLibraryByID, the two list branches build their lists without checking success; a
// result that is not a list still gives an empty list.
void WSLibraryMgmt::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("getLibraryByID")) {
        emit getLibraryByIDDone(
            success, success ? recordFromCallResult<WSTLibrary>(result) : WSTLibrary());
    } else if (method == QLatin1String("getLibraryBranchesByState")) {
        emit getLibraryBranchesByStateDone(
            success, recordListFromCallResult<WSTLibraryBranch>(result));
    } else if (method == QLatin1String("getStates")) {
        emit getStatesDone(success, recordListFromCallResult<WSTState>(result));
    }
}

// ---- WSAuthNimbo ----

WSAuthNimbo::WSAuthNimbo(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// An empty password is sent as a null value rather than an empty string. Since natureId and sticky
// follow it, packArguments() does not drop it as a trailing null. On failure a default-built
// WSTPatronAuthResult is returned.
WSTPatronAuthResult WSAuthNimbo::authenticatePatron(const QString &libraryId,
    const QString &userName, const QString &password, const QString &natureId, bool sticky)
{
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(AuthNimbo, QStringLiteral("authenticatePatron"), libraryId, userName,
                password.isEmpty() ? QVariant() : QVariant(password), natureId, sticky),
            &result))
        return WSTPatronAuthResult();
    return patronAuthResultFromValue(result.result);
}

// Reads each field by key path, so a missing key gives an empty string or zero rather than an
// error.
WSTPatronAuthResult WSAuthNimbo::patronAuthResultFromValue(const QVariant &value)
{
    WSTPatronAuthResult r;
    r.authenticatedUserName
        = valueAtKeyPath(QStringLiteral("authenticatedUserName"), value).toString();
    r.locale = valueAtKeyPath(QStringLiteral("locale"), value).toString();
    // success comes from resultCode, separately from patronAuthResultCode below, so the two are
    // not forced to agree.
    r.success = valueAtKeyPath(QStringLiteral("resultCode.name"), value).toString()
        == QLatin1String("SUCCESS");
    const QString code
        = valueAtKeyPath(QStringLiteral("patronAuthResultCode.name"), value).toString();
    // Any name other than the three listed, including an empty one from a missing key, maps to
    // AUTHENTICATION_FAILURE; "LOCKED", for example, gives AUTHENTICATION_FAILURE.
    if (code == QLatin1String("ILS_SERVICE_DOWN"))
        r.patronAuthResultCode = WSTPatronAuthResult::ILS_SERVICE_DOWN;
    else if (code == QLatin1String("SUCCESS"))
        r.patronAuthResultCode = WSTPatronAuthResult::SUCCESS;
    else if (code == QLatin1String("UNEXPECTED_ERROR"))
        r.patronAuthResultCode = WSTPatronAuthResult::UNEXPECTED_ERROR;
    else
        r.patronAuthResultCode = WSTPatronAuthResult::AUTHENTICATION_FAILURE;
    // Read as milliseconds since the epoch; a missing timestamp gives 0, which is the epoch
    // itself.
    r.timestamp = QDateTime::fromMSecsSinceEpoch(
        valueAtKeyPath(QStringLiteral("timestamp"), value).toLongLong());
    r.token = valueAtKeyPath(QStringLiteral("token"), value).toString();
    return r;
}

// No method-name check, because authenticatePatron is this wrapper's only method.
void WSAuthNimbo::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    emit authenticatePatronResult(
        success, success ? patronAuthResultFromValue(result.result) : WSTPatronAuthResult());
}

// ---- WSAuth ----

WSAuth::WSAuth(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Blocking; returns whether the sign-out call succeeded.
bool WSAuth::deAuthenticate(const QString &token)
{
    if (token.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(Auth, QStringLiteral("deAuthenticate"), token));
}

void WSAuth::dispatchResult(const KorvaneCallResult &, bool success, const QString &)
{
    if (methodName() == QLatin1String("deAuthenticate"))
        emit deAuthenticateDone(success);
}
