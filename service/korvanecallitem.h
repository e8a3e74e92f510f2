#pragma once

#include "korvanecall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Lets a QML page make a service call by itself ("KorvaneCall" in "com.vellox.korvane" 1.0):
// set the service, the method and the arguments, call(), and react to the result signals. It
// mirrors one call at a time and can be used again. It draws nothing, so it is a plain object
// that a page places wherever it likes.
class KorvaneCallItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serviceName READ serviceName WRITE setServiceName)
    Q_PROPERTY(QString methodName READ methodName WRITE setMethodName)
    Q_PROPERTY(QVariantList arguments READ arguments WRITE setArguments)

public:
    explicit KorvaneCallItem(QObject *parent = nullptr);
    ~KorvaneCallItem() override;

    QString serviceName() const { return m_serviceName; }
    QString methodName() const { return m_methodName; }
    QVariantList arguments() const { return m_arguments; }
    // Ignored while a call is pending.
    void setServiceName(const QString &name);
    void setMethodName(const QString &name);
    void setArguments(const QVariantList &arguments);

signals:
    void callIssued();
    void callDone();
    void callTimeout();
    void callError();

private slots:
    void slotCallResult(const KorvaneCallResult &result, bool success, const QString &errorMessage);
    void slotCallTimeout();

public:
    Q_INVOKABLE bool call();
    Q_INVOKABLE bool blockingCall();
    Q_INVOKABLE bool isDone() const { return m_isDone; }
    Q_INVOKABLE bool isIssued() const { return m_isIssued; }
    Q_INVOKABLE bool isSuccess() const { return m_isSuccess; }
    Q_INVOKABLE QString lastErrorMessage() const { return m_lastErrorMessage; }
    Q_INVOKABLE QVariant result() const { return m_lastResult.result; }
    Q_INVOKABLE QString resultType() const { return m_lastResult.resultType; }
    Q_INVOKABLE QString resultJSON() const { return m_lastResult.resultJSON(); }

    bool isPending() const { return !m_pendingCall.isNull(); }

private:
    KorvaneCall *prepareCall();

    QString m_serviceName;
    QString m_methodName;
    QVariantList m_arguments;
    // Not owned: calls belong to the access point and delete themselves when finished.
    QPointer<KorvaneCall> m_pendingCall;
    bool m_isDone = false;
    bool m_isIssued = false;
    bool m_isSuccess = false;
    KorvaneCallResult m_lastResult;
    QString m_lastErrorMessage;
};
