/*
 * Gives a page a reusable call object: it holds the service, method and arguments, obtains a call
 * from the access point, and copies that call's outcome into its own fields before re-emitting it
 * as callDone or callError. m_pendingCall blocks a second call and any property change while it is
 * set. It is cleared only when the call it points to reports a result or a time-out, so a call
 * started from a handler stays pending.
 */
#include "korvanecallitem.h"

#include "korvaneaccess.h"

KorvaneCallItem::KorvaneCallItem(QObject *parent)
    : QObject(parent)
{ }

KorvaneCallItem::~KorvaneCallItem() = default;

void KorvaneCallItem::setServiceName(const QString &name)
{
    if (!m_pendingCall)
        m_serviceName = name;
}

void KorvaneCallItem::setMethodName(const QString &name)
{
    if (!m_pendingCall)
        m_methodName = name;
}

void KorvaneCallItem::setArguments(const QVariantList &arguments)
{
    if (!m_pendingCall)
        m_arguments = arguments;
}

KorvaneCall *KorvaneCallItem::prepareCall()
{
    // Returns null without doing anything while a call is pending or while either name is empty.
    // call() and blockingCall() then return false.
    if (m_pendingCall || m_serviceName.isEmpty() || m_methodName.isEmpty())
        return nullptr;
    KorvaneCall *call
        = KorvaneAccess::instance()->createCall(m_serviceName, m_methodName, m_arguments);
    if (!call)
        return nullptr;
    connect(call, &KorvaneCall::callTimeout, this, &KorvaneCallItem::slotCallTimeout);
    connect(call, &KorvaneCall::callResult, this, &KorvaneCallItem::slotCallResult);
    m_pendingCall = call;
    // Only isDone is reset here. The success flag, result and error message of the last call stay
    // readable until the new call reports.
    m_isDone = false;
    return call;
}

bool KorvaneCallItem::call()
{
    KorvaneCall *pending = prepareCall();
    if (!pending)
        return false;
    // A page may destroy the item from its callError handler, which a failed issue runs now.
    QPointer<KorvaneCallItem> self(this);
    const bool issued = pending->call();
    if (!self)
        return false;
    m_isIssued = issued;
    if (m_isIssued)
        emit callIssued();
    return issued;
}

bool KorvaneCallItem::blockingCall()
{
    KorvaneCall *pending = prepareCall();
    if (!pending)
        return false;
    QPointer<KorvaneCallItem> self(this);
    const bool success = pending->blockingCall();
    if (!self)
        return false;
    // No callIssued is emitted on this path, and isIssued reflects whether the blocking call
    // succeeded.
    m_isIssued = success;
    return success;
}

void KorvaneCallItem::slotCallResult(
    const KorvaneCallResult &result, bool success, const QString &errorMessage)
{
    m_lastResult = result;
    m_isSuccess = success;
    m_lastErrorMessage = errorMessage;
    m_isDone = true;
    // After a time-out the call is no longer pending, so a handler may already have started the
    // next one; that one stays pending.
    QPointer<QObject> finished(sender());
    QPointer<KorvaneCallItem> self(this);
    if (success)
        emit callDone();
    else
        emit callError();
    if (self && m_pendingCall == finished)
        m_pendingCall.clear();
}

void KorvaneCallItem::slotCallTimeout()
{
    // The time-out leaves m_isDone and the last outcome as they were. The failure is recorded when
    // callResult follows.
    QPointer<QObject> timedOut(sender());
    QPointer<KorvaneCallItem> self(this);
    emit callTimeout();
    if (self && m_pendingCall == timedOut)
        m_pendingCall.clear();
}
