#pragma once

#include <QBasicTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

// Ends a transfer that makes no progress: once a reply's request is under way (connecting, sent
// or bytes coming), every sign of progress (headers, bytes either way) restarts the timer; when
// it runs out, the reply is aborted and ends as failed, with a log line and the reply's property
// "transferTimedOut" set. A slow transfer that keeps moving is never cut, nor one that waits for
// its reader to take the bytes of a full read buffer, and a request still waiting for a free
// connection is not timed. Child of the reply, so it dies with it.
class TransferWatchdog : public QObject
{
    Q_OBJECT
public:
    // How long a transfer may go without progress (30 s); tests shorten it. It applies to
    // replies watched from then on.
    static constexpr int DefaultTimeout = 30000;
    static int timeout();
    static void setTimeout(int ms);

    // Watches a reply, unless its request has a transfer time-out of its own.
    static void watch(QNetworkReply *reply);
    // True when the reply was ended for making no progress.
    static bool timedOut(const QNetworkReply *reply);
    // The reply's error, where one ended for making no progress counts as timed out (its abort
    // alone would read as cancelled).
    static QNetworkReply::NetworkError errorOf(const QNetworkReply *reply);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    TransferWatchdog(QNetworkReply *reply, int ms);
    void underWay();
    void progressed();
    bool heldByReader() const;

    // How often a transfer held by its reader is looked at.
    static constexpr int HeldCheckInterval = 1000;

    QPointer<QNetworkReply> m_reply;
    QBasicTimer m_timer;
    int m_timeout;
    bool m_underWay = false;
    bool m_heldByReader = false;
};

// A network access manager whose every reply is watched by a TransferWatchdog.
class WatchedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit WatchedNetworkAccessManager(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData = nullptr) override;
};
