#pragma once

#include <QBasicTimer>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The outcome value of a call: filled for a successful reply, empty for every failure.
struct KorvaneCallResult
{
    QString resultType;
    QVariant result;
    // The result as compact JSON text; empty for a failure. Written when asked for: only a few
    // pages read it, and writing it for every reply would cost about as much as reading it.
    QString resultJSON() const;
};
Q_DECLARE_METATYPE(KorvaneCallResult)

// One JSON-RPC call: builds the request from service, method and arguments, posts it through the
// shared network access manager, classifies the reply and reports the outcome once through
// callResult. Single use; it deletes itself after its outcome unless a blocking wait holds it.
class KorvaneCall : public QObject
{
    Q_OBJECT
public:
    // A call fails when it has had no outcome for this long. Tests shorten it.
    static constexpr int DefaultTimeoutMs = 30000;
    static void setTimeout(int ms);
    static int timeout();
    // A reply body longer than this is cut off and the call fails: the largest genuine answer is
    // a small fraction of it, and the body is held whole in memory while it is parsed.
    static constexpr qint64 MaxReplyBytes = 16 * 1024 * 1024;

    KorvaneCall(const QString &service, const QString &method, const QVariantList &arguments,
        QObject *parent = nullptr);
    ~KorvaneCall() override;

    bool checkTimeout(const QDateTime &now);
    KorvaneCallResult lastResult() const;

    Q_INVOKABLE QString serviceName() const;
    Q_INVOKABLE QString methodName() const;
    Q_INVOKABLE QVariantList arguments() const;
    Q_INVOKABLE bool isDone() const;
    Q_INVOKABLE bool isIssued() const;
    Q_INVOKABLE bool isSuccess() const;
    Q_INVOKABLE QString lastErrorMessage() const;
    Q_INVOKABLE QString resultType() const;
    Q_INVOKABLE QString resultJSON() const;
    Q_INVOKABLE QString requestJSON() const;
    Q_INVOKABLE QVariant result(const QString &key) const;
    // The outcome is an answer replayed from the offline reply cache: what the service said at
    // some earlier time, not what it holds now. False for a request the cache had no answer to.
    Q_INVOKABLE bool isReplayed() const;

signals:
    void callIssued();
    void callResult(const KorvaneCallResult &result, bool success, const QString &errorMessage);
    void callTimeout();

public slots:
    bool call();
    bool blockingCall();
    bool abort();

private slots:
    void networkCallError(QNetworkReply::NetworkError error);
    void networkCallFinished();
    void processCallResponse(const QByteArray &responseData);

private:
    bool issue();
    void finish(const KorvaneCallResult &result, bool success, const QString &message);
    // Fails the call as timed out, telling callTimeout first.
    void timeOut();
    // Keeps a successful answer of a read method for offline use.
    void storeInCache(const QByteArray &body);
    void checkReplySize(qint64 received, qint64 total);

    QString m_serviceName;
    QString m_methodName;
    QVariantList m_arguments;
    QString m_requestJSON;
    bool m_isDone = false;
    bool m_isIssued = false;
    bool m_isSuccess = false;
    KorvaneCallResult m_lastResult;
    QString m_lastErrorMessage;
    bool m_blocking = false;
    QDateTime m_issueTime;
    QByteArray m_requestBody;
    bool m_bodyFromNetwork = false;
    bool m_replayPending = false;
    bool m_replayed = false;
};

// Fails every call that has waited too long for its outcome. One timer serves all calls and runs
// only while at least one call is under watch.
class KorvaneCallTimeoutTimer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTickInterval = 10000;
    static KorvaneCallTimeoutTimer *instance();
    static void setTickInterval(int ms);
    static int tickInterval();

    void addCall(KorvaneCall *call);
    void removeCall(KorvaneCall *call);
    bool isWatching(KorvaneCall *call) const;
    bool isRunning() const;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    KorvaneCallTimeoutTimer() = default;
    void checkCalls();

    QList<KorvaneCall *> m_calls;
    QBasicTimer m_timer;
    bool m_checkPending = false;
};
