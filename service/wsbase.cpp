#include "wsbase.h"

#include "jsoncodec.h"
#include "korvaneaccess.h"
#include "korvaneinterface.h"

#include <QDebug>
#include <QGlobalStatic>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

namespace {

// Every WSBase that exists; read only by abortAllPendingCalls.
Q_GLOBAL_STATIC(QList<WSBase *>, liveWrappers)

const char korvaneVersionProperty[] = "korvaneVersion";

} // namespace

WSBase::WSBase(QObject *receiver, const char *receiverSlot)
    : QObject(receiver)
{
    // The record types must be known to the meta-type system before the first call.
    KorvaneInterface::instance();
    liveWrappers->append(this);
    if (receiver) {
        m_receiver = receiver;
        if (receiverSlot)
            m_receiverSlot = QByteArray(receiverSlot);
    }
}

WSBase::~WSBase()
{
    // The call is our child and goes after us; nothing of it may reach a half-destroyed wrapper.
    if (m_call)
        disconnect(m_call, nullptr, this, nullptr);
    if (!liveWrappers.isDestroyed())
        liveWrappers->removeAll(this);
}

bool WSBase::isCallPending() const
{
    return m_call != nullptr;
}

bool WSBase::lastCallSucceeded() const
{
    return m_lastSuccess;
}

QString WSBase::lastErrorMessage() const
{
    return m_lastErrorMessage;
}

bool WSBase::lastAnswerReplayed() const
{
    return m_lastReplayed;
}

QVariant WSBase::valueAtKeyPath(const QString &path, const QVariant &root)
{
    return ::valueAtKeyPath(path, root);
}

QVariantList WSBase::toVariantList(const QStringList &list)
{
    return KorvaneInterface::instance()->toVariantList(list);
}

QString WSBase::korvaneVersion(const QObject *object)
{
    if (!object)
        return QString();
    return object->property(korvaneVersionProperty).toString();
}

void WSBase::setKorvaneVersion(QObject *object, const QString &version)
{
    if (object)
        object->setProperty(korvaneVersionProperty, version);
}

QVariantList WSBase::packArguments(const QVariantList &values)
{
    QVariantList arguments = values;
    // Null as the service layer has always seen it: a null text or date counts too.
    while (!arguments.isEmpty() && isNullValue(arguments.constLast()))
        arguments.removeLast();
    return arguments;
}

KorvaneCall *WSBase::nonBlockingCall(const QString &service, const QString &method,
    const QVariant &a1, const QVariant &a2, const QVariant &a3, const QVariant &a4,
    const QVariant &a5, const QVariant &a6, const QVariant &a7, const QVariant &a8,
    const QVariant &a9, const QVariant &a10, const QVariant &a11, const QVariant &a12)
{
    return createNonBlockingCall(
        service, method, packArguments({ a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12 }));
}

KorvaneCall *WSBase::blockingCall(const QString &service, const QString &method, const QVariant &a1,
    const QVariant &a2, const QVariant &a3, const QVariant &a4, const QVariant &a5,
    const QVariant &a6, const QVariant &a7, const QVariant &a8, const QVariant &a9,
    const QVariant &a10, const QVariant &a11, const QVariant &a12)
{
    return createBlockingCall(
        service, method, packArguments({ a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12 }));
}

KorvaneCall *WSBase::createNonBlockingCall(
    const QString &service, const QString &method, const QVariantList &arguments)
{
    return createCall(service, method, arguments, false);
}

KorvaneCall *WSBase::createBlockingCall(
    const QString &service, const QString &method, const QVariantList &arguments)
{
    return createCall(service, method, arguments, true);
}

KorvaneCall *WSBase::createCall(
    const QString &service, const QString &method, const QVariantList &arguments, bool blocking)
{
    if (m_call)
        return nullptr;

    KorvaneCall *call = KorvaneAccess::instance()->createCall(service, method, arguments);
    if (!call)
        return nullptr;
    m_call = call;
    m_blocking = blocking;
    call->setProperty(korvaneVersionProperty, korvaneVersion(this));
    call->setParent(this);

    if (blocking) {
        connect(call, &KorvaneCall::callResult, this, &WSBase::blockingCallDone);
        connect(call, &KorvaneCall::callIssued, this, &WSBase::blockingCallIssued);
        return call;
    }

    // Known before the issue, so that a call that fails while being issued can still be
    // answered through the Done signal of its method.
    m_serviceName = service;
    m_methodName = method;
    m_arguments = arguments;
    connect(call, &KorvaneCall::callResult, this, &WSBase::nonBlockingCallDone);
    connect(call, &KorvaneCall::callIssued, this, &WSBase::nonBlockingCallIssued);
    QPointer<WSBase> self(this);
    m_issuing = true;
    call->call();
    if (!self)
        return nullptr;
    m_issuing = false;
    return m_call;
}

bool WSBase::waitForBlockingCall(KorvaneCall *call, KorvaneCallResult *result)
{
    if (!call)
        return false;
    QPointer<KorvaneCall> guard(call);
    const bool success = call->blockingCall();
    // Read before the event loop runs again: the call deletes itself then.
    if (success && guard && result)
        *result = guard->lastResult();
    return success && guard;
}

void WSBase::callIssued()
{
    if (!m_call)
        return;
    m_serviceName = m_call->serviceName();
    m_methodName = m_call->methodName();
    m_arguments = m_call->arguments();
    m_lastSuccess = false;
    m_lastErrorMessage.clear();
    m_lastResult = KorvaneCallResult();
    m_lastReplayed = false;
}

void WSBase::nonBlockingCallIssued()
{
    callIssued();
}

void WSBase::blockingCallIssued()
{
    callIssued();
}

bool WSBase::answerReplayed() const
{
    const auto *call = qobject_cast<const KorvaneCall *>(sender());
    return call && call->isReplayed();
}

void WSBase::forgetCall()
{
    if (auto *call = qobject_cast<KorvaneCall *>(sender()))
        disconnect(call, nullptr, this, nullptr);
    if (m_call)
        disconnect(m_call, nullptr, this, nullptr);
    m_call = nullptr;
}

void WSBase::nonBlockingCallDone(
    const KorvaneCallResult &result, bool success, const QString &message)
{
    m_lastSuccess = success;
    m_lastErrorMessage = message;
    m_lastResult = result;
    m_lastReplayed = answerReplayed();
    forgetCall();

    if (m_issuing) {
        // The call failed inside the request method; answer once control is back in the event
        // loop, as for any other outcome, so the caller is not called back before it returns.
        // The wrapper goes only with that answer: a deletion asked for now could be carried out
        // first (a Qt Quick window carries out deferred deletions as it renders), taking the
        // queued answer along.
        m_issuing = false;
        m_doneQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this, result, success, message] {
                if (!m_doneQueued)
                    return;
                m_doneQueued = false;
                deleteLater();
                dispatchResult(result, success, message);
            },
            Qt::QueuedConnection);
        return;
    }

    deleteLater();
    dispatchResult(result, success, message);
}

void WSBase::blockingCallDone(const KorvaneCallResult &result, bool success, const QString &message)
{
    m_lastSuccess = success;
    m_lastErrorMessage = message;
    m_lastResult = result;
    m_lastReplayed = answerReplayed();
    forgetCall();
}

bool WSBase::connectToReceiver(const char *signal)
{
    if (!m_receiver)
        return false;
    if (m_receiverSlot.isEmpty() && signal)
        return false;

    const char *slot = m_receiverSlot.isEmpty() ? nullptr : m_receiverSlot.constData();
    if (signal && slot && !QMetaObject::checkConnectArgs(signal, slot))
        return false;

    if (signal && slot && connect(this, signal, m_receiver, slot, Qt::AutoConnection))
        return true;

    if (signal && !m_receiverSlot.isEmpty()) {
        qDebug().nospace().noquote()
            << "Could not connect " << metaObject()->className() << "::" << signal << " to "
            << m_receiver->metaObject()->className() << "::" << m_receiverSlot;
    } else {
        qDebug() << "WSBase::connectToReceiver() failed";
    }
    return false;
}

void WSBase::abortCall()
{
    if (m_doneQueued) {
        // Its request never went out; the answer it still owes its receiver is withdrawn.
        m_doneQueued = false;
        deleteLater();
        return;
    }
    QPointer<KorvaneCall> call = m_call;
    if (!call)
        return;
    const bool blocking = m_blocking;
    QPointer<WSBase> self(this);

    // A request on the network reports its cancellation at once, through the completion slot.
    call->abort();
    if (!self)
        return;

    if (!blocking) {
        // Nothing was reported (no request on the network): nothing may be reported later.
        if (call && m_call == call)
            forgetCall();
        deleteLater();
    }
    // A blocking wrapper belongs to its caller, often on the caller's stack: it is never
    // deleted here. Its call ends through the blocking wait.
}

void WSBase::abortPendingCalls(QObject *parent)
{
    if (!parent)
        return;
    QList<QPointer<WSBase>> wrappers;
    for (QObject *child : parent->children()) {
        if (auto *wrapper = qobject_cast<WSBase *>(child))
            wrappers.append(wrapper);
    }
    // A Done slot run by one abort may delete other wrappers.
    for (const QPointer<WSBase> &wrapper : std::as_const(wrappers)) {
        if (wrapper && (wrapper->isCallPending() || wrapper->m_doneQueued))
            wrapper->abortCall();
    }
}

void WSBase::abortAllPendingCalls()
{
    if (liveWrappers.isDestroyed())
        return;
    QList<QPointer<WSBase>> wrappers;
    for (WSBase *wrapper : std::as_const(*liveWrappers))
        wrappers.append(wrapper);
    for (const QPointer<WSBase> &wrapper : std::as_const(wrappers)) {
        if (wrapper && (wrapper->isCallPending() || wrapper->m_doneQueued))
            wrapper->abortCall();
    }
}
