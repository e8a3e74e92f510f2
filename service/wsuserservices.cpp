/*
 * Sends the signed-in user's requests to the user service and the messaging service and decodes
 * their answers. The user requests all block and return their result directly; the e-mail change
 * also hashes the password before sending and reads its result code from a place that depends on
 * the service version. Messages are fetched without blocking and come back through dispatchResult,
 * while marking messages blocks.
 */
#include "wsuserservices.h"

#include <QCryptographicHash>

#include <iterator>

namespace {

// Service names passed as the first argument of every call.
const QString UserMgmt = QStringLiteral("WSUserMgmt");
const QString MessagingMgmt = QStringLiteral("WSMessagingMgmt");

} // namespace

// ---- WSUserMgmt ----

WSUserMgmt::WSUserMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Returns the default result when the token or the new address is empty or the call fails; an
// empty password is still hashed and sent.
WSTEmailChangeResult WSUserMgmt::changeUserEmail(
    const QString &token, const QString &password, const QString &newEmail)
{
    if (token.isEmpty() || newEmail.isEmpty())
        return WSTEmailChangeResult();
    // Characters outside Latin-1 become '?', as the service computes it.
    const QByteArray digest
        = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1).toHex();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(UserMgmt, QStringLiteral("changeUserEmail"), token, digest, newEmail),
            &result))
        return WSTEmailChangeResult();
    return emailChangeResultFromCall(result);
}

// The key path is chosen by the service version: exactly "1.36.0" reads "resultCode", any other
// version reads "resultCode.name". The name's position in the table is the code, so
// "PASSWORD_MISMATCH" at index 4 gives WSTEmailChangeResult(4).
WSTEmailChangeResult WSUserMgmt::emailChangeResultFromCall(const KorvaneCallResult &result) const
{
    const QString path = korvaneVersion(this) == QLatin1String("1.36.0")
        ? QStringLiteral("resultCode")
        : QStringLiteral("resultCode.name");
    const QString name = valueAtKeyPath(path, result.result).toString();
    // Index 3 is null and matches no name, so code 3 never comes from here; an empty or unknown
    // name gives the default result.
    static const char *const names[] = {
        "EMAIL_CANNOT_BE_DELETED",
        "EMAIL_IN_USE",
        "LOCKEDOUT",
        nullptr,
        "PASSWORD_MISMATCH",
        "SUCCESS",
        "SUCCESS_PENDING_CONFIRMATION",
    };
    for (int code = 0; code < int(std::size(names)); ++code) {
        // The null check keeps the comparison away from the empty slot.
        if (names[code] && name == QLatin1String(names[code]))
            return WSTEmailChangeResult(code);
    }
    return WSTEmailChangeResult();
}

bool WSUserMgmt::requestEmailVerification(const QString &token)
{
    if (token.isEmpty())
        return false;
    return waitForBlockingCall(
        blockingCall(UserMgmt, QStringLiteral("requestEmailVerification"), token));
}

WSTUser WSUserMgmt::getUser(const QString &token)
{
    if (token.isEmpty())
        return WSTUser();
    KorvaneCallResult result;
    if (!waitForBlockingCall(blockingCall(UserMgmt, QStringLiteral("getUser"), token), &result))
        return WSTUser();
    return recordFromCallResult<WSTUser>(result);
}

// An empty settings map is refused before any call; the service's validation answer comes back as
// a record.
WSTUserSettingsChangeResult WSUserMgmt::changeUserSettingsWithValidation(
    const QString &token, const QVariantMap &settings)
{
    if (token.isEmpty() || settings.isEmpty())
        return WSTUserSettingsChangeResult();
    KorvaneCallResult result;
    if (!waitForBlockingCall(
            blockingCall(
                UserMgmt, QStringLiteral("changeUserSettingsWithValidation"), token, settings),
            &result))
        return WSTUserSettingsChangeResult();
    return recordFromCallResult<WSTUserSettingsChangeResult>(result);
}

void WSUserMgmt::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    // Every request of this class waits for its answer, so nothing arrives here in practice.
    const QString method = methodName();
    if (method == QLatin1String("getUser")) {
        emit getUserDone(success, success ? recordFromCallResult<WSTUser>(result) : WSTUser());
    } else if (method == QLatin1String("changeUserEmail")) {
        // Uses the same version-dependent reading as the blocking call, so both paths decode codes
        // alike.
        WSTEmailChangeResult code
            = success ? emailChangeResultFromCall(result) : WSTEmailChangeResult();
        emit changeUserEmailDone(success, code);
    } else if (method == QLatin1String("requestEmailVerification")) {
        emit requestEmailVerificationDone(success);
    } else if (method == QLatin1String("changeUserSettingsWithValidation")) {
        WSTUserSettingsChangeResult change = success
            ? recordFromCallResult<WSTUserSettingsChangeResult>(result)
            : WSTUserSettingsChangeResult();
        emit changeUserSettingsWithValidationDone(success, change);
    }
}

// ---- WSMessagingMgmt ----

WSMessagingMgmt::WSMessagingMgmt(QObject *receiver, const char *receiverSlot)
    : WSBase(receiver, receiverSlot)
{ }

// Refused on an empty token or a pending call; the two flags and two numbers are passed through
// unchanged in this order, and the list arrives with getMessagesDone.
bool WSMessagingMgmt::getMessages(
    const QString &token, bool firstFlag, bool secondFlag, int firstNumber, int secondNumber)
{
    if (token.isEmpty() || isCallPending())
        return false;
    connectToReceiver("2getMessagesDone(bool,QList<WSTMessage>)");
    nonBlockingCall(MessagingMgmt, QStringLiteral("getMessages"), token, firstFlag, secondFlag,
        firstNumber, secondNumber);
    return true;
}

// An empty id list is refused; the ids go wrapped as one QVariant.
bool WSMessagingMgmt::markMessageArchived(
    const QString &token, const QStringList &messageIds, bool flag)
{
    if (token.isEmpty() || messageIds.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(
        MessagingMgmt, QStringLiteral("markMessageArchived"), token, QVariant(messageIds), flag));
}

// Here an empty id list is not refused; the ids go through toVariantList.
bool WSMessagingMgmt::markMessageRead(
    const QString &token, const QStringList &messageIds, bool flag)
{
    if (token.isEmpty() || isCallPending())
        return false;
    return waitForBlockingCall(blockingCall(
        MessagingMgmt, QStringLiteral("markMessageRead"), token, toVariantList(messageIds), flag));
}

// The messages sit under the "messages" key of the answer, not at its top, so they are read from
// there and turned into records.
QList<WSTMessage> WSMessagingMgmt::messagesFromCallResult(const KorvaneCallResult &result)
{
    return recordListFromVariant<WSTMessage>(
        valueAtKeyPath(QStringLiteral("messages"), result.result));
}

// A failed fetch still emits getMessagesDone, with an empty list.
void WSMessagingMgmt::dispatchResult(const KorvaneCallResult &result, bool success, const QString &)
{
    const QString method = methodName();
    if (method == QLatin1String("markMessageRead"))
        emit markMessageReadDone(success);
    else if (method == QLatin1String("getMessages"))
        emit getMessagesDone(
            success, success ? messagesFromCallResult(result) : QList<WSTMessage>());
    else if (method == QLatin1String("markMessageArchived"))
        emit markMessageArchivedDone(success);
}
