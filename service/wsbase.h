#pragma once

#include "korvanecall.h"
#include "servicerecords.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The base of every remote service wrapper. A wrapper carries one call at a time, in one of two
// modes:
// - non-blocking: the wrapper is a Qt child of its receiver; when the call ends it schedules its
//   own deletion and then answers through the Done signal of the remote method;
// - blocking: the request method waits for the outcome and returns it; no Done signal. Blocking
//   wrappers usually live on the caller's stack and may carry several calls one after another.
// Subclasses build the requests and turn results into Done signals in dispatchResult().
class WSBase : public QObject
{
    Q_OBJECT

public:
    // The receiver becomes the Qt parent. receiverSlot is a slot signature as SLOT() gives it
    // ("1onDone(bool,QList<WSTState>)"); it is dropped without a receiver.
    explicit WSBase(QObject *receiver = nullptr, const char *receiverSlot = nullptr);
    ~WSBase() override;

    bool isCallPending() const;
    // False until a call has finished.
    bool lastCallSucceeded() const;
    QString lastErrorMessage() const;
    // The last call's answer came from the offline reply cache, not from the service.
    bool lastAnswerReplayed() const;

    static QVariant valueAtKeyPath(const QString &path, const QVariant &root);
    static QVariantList toVariantList(const QStringList &list);

    // Aborts the calls of the pending wrappers among the parent's children (or of every live
    // wrapper) and schedules the deletion of each non-blocking one. A call whose request is on
    // the network ends at once, with its Done signal carrying false; any other pending call ends
    // without a Done signal.
    static void abortPendingCalls(QObject *parent);
    static void abortAllPendingCalls();

    // The dynamic property "korvaneVersion" of any object; empty when unset.
    static QString korvaneVersion(const QObject *object);
    static void setKorvaneVersion(QObject *object, const QString &version);

    // The arguments as the request sends them: trailing null values dropped.
    static QVariantList packArguments(const QVariantList &values);

    // One record per element of a list result; an element that is not an object gives an empty
    // record, a result that is not a list an empty list.
    template <typename T> static QList<T> recordListFromCallResult(const KorvaneCallResult &result)
    {
        return recordListFromVariant<T>(result.result);
    }

    // The record of an object result; empty for any other result.
    template <typename T> static T recordFromCallResult(const KorvaneCallResult &result)
    {
        return T(WSTRecord::toVariantMap(result.result));
    }

protected:
    // Creates and issues a non-blocking call. Null when a call is pending, or when the call
    // already ended while it was being issued.
    KorvaneCall *nonBlockingCall(const QString &service, const QString &method,
        const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(),
        const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(),
        const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(),
        const QVariant &a7 = QVariant(), const QVariant &a8 = QVariant(),
        const QVariant &a9 = QVariant(), const QVariant &a10 = QVariant(),
        const QVariant &a11 = QVariant(), const QVariant &a12 = QVariant());
    // Creates a call for a blocking request; the request method issues it with
    // KorvaneCall::blockingCall(). Null when a call is pending.
    KorvaneCall *blockingCall(const QString &service, const QString &method,
        const QVariant &a1 = QVariant(), const QVariant &a2 = QVariant(),
        const QVariant &a3 = QVariant(), const QVariant &a4 = QVariant(),
        const QVariant &a5 = QVariant(), const QVariant &a6 = QVariant(),
        const QVariant &a7 = QVariant(), const QVariant &a8 = QVariant(),
        const QVariant &a9 = QVariant(), const QVariant &a10 = QVariant(),
        const QVariant &a11 = QVariant(), const QVariant &a12 = QVariant());
    KorvaneCall *createNonBlockingCall(
        const QString &service, const QString &method, const QVariantList &arguments);
    KorvaneCall *createBlockingCall(
        const QString &service, const QString &method, const QVariantList &arguments);

    // Issues a call made by blockingCall() and waits for its outcome; on success the result is
    // stored in *result. Safe when the call or this wrapper goes away during the wait.
    bool waitForBlockingCall(KorvaneCall *call, KorvaneCallResult *result = nullptr);

    // Connects a Done signal (as SIGNAL() gives it) to the stored receiver slot when their
    // argument texts fit.
    bool connectToReceiver(const char *signal);

    // Turns the outcome of the current call into the Done signal of its method.
    virtual void dispatchResult(
        const KorvaneCallResult &result, bool success, const QString &message)
        = 0;

    QString serviceName() const { return m_serviceName; }
    QString methodName() const { return m_methodName; }
    QVariantList arguments() const { return m_arguments; }
    KorvaneCallResult lastResult() const { return m_lastResult; }

private slots:
    void nonBlockingCallIssued();
    void nonBlockingCallDone(const KorvaneCallResult &result, bool success, const QString &message);
    void blockingCallIssued();
    void blockingCallDone(const KorvaneCallResult &result, bool success, const QString &message);

private:
    KorvaneCall *createCall(const QString &service, const QString &method,
        const QVariantList &arguments, bool blocking);
    void callIssued();
    // Whether the call that sent the outcome answered from the offline reply cache.
    bool answerReplayed() const;
    void forgetCall();
    void abortCall();

    QObject *m_receiver = nullptr;
    QByteArray m_receiverSlot;
    KorvaneCall *m_call = nullptr;
    QString m_serviceName;
    QString m_methodName;
    QVariantList m_arguments;
    bool m_lastSuccess = false;
    KorvaneCallResult m_lastResult;
    QString m_lastErrorMessage;
    bool m_lastReplayed = false;
    // The current call is a blocking one: its wrapper is owned by the caller, maybe on its stack.
    bool m_blocking = false;
    // Inside KorvaneCall::call() of a non-blocking call.
    bool m_issuing = false;
    // The failure of a call that could not be issued waits in the event queue for its Done
    // signal; an abort withdraws it.
    bool m_doneQueued = false;
};
