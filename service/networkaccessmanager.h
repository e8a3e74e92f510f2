#pragma once

#include "transferwatchdog.h"

#include <QBasicTimer>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QUrl>

#include <memory>

class QTcpSocket;
class SslWarnings;

// Watches one reply made by NetworkAccessManager: aborts it when the manager loses the server or
// is asked to cancel everything. Child of the reply, so it dies with it.
class NetworkReplyManager : public QObject
{
    Q_OBJECT
public:
    explicit NetworkReplyManager(QNetworkReply *reply);

public slots:
    void networkNotAvailable();
    void cancelOperation();

private:
    void abortReply();

    QPointer<QNetworkReply> m_reply;
};

// The reply handed out while the server is unreachable: fails from the event loop with
// TemporaryNetworkFailureError, never touches the network.
class InvalidNetworkReply : public QNetworkReply
{
public:
    explicit InvalidNetworkReply(QObject *parent);
    ~InvalidNetworkReply() override;

    void abort() override;

protected:
    void timerEvent(QTimerEvent *event) override;
    qint64 readData(char *data, qint64 maxSize) override;

private:
    int m_timerId = 0;
};

// The program's one network access manager. Knows whether the service's server is reachable (a
// bare TCP connection to the probe port of the server's host, tried every interval), fails every
// request at once while it is not, counts live replies and cancels them on request.
// Every real reply is watched for a transfer that makes no progress (TransferWatchdog).
// The probe port is the server URL's own port when the URL names one (a service on another port
// than 80 would otherwise always look offline), else 80.
class NetworkAccessManager : public WatchedNetworkAccessManager
{
    Q_OBJECT
    Q_PROPERTY(bool networkAvailable READ isNetworkAvailable NOTIFY networkAvailableChanged)
    Q_PROPERTY(bool isNetworkInUse READ isNetworkInUse NOTIFY isNetworkInUseChanged)

public:
    // Defaults of the probe; tests shorten the intervals and point the probe at a local listener.
    static constexpr quint16 DefaultProbePort = 80;
    static constexpr int DefaultProbeInterval = 10000;
    static constexpr int DefaultProbeTimeout = 10000;

    static NetworkAccessManager *instance();

    // The probe port for a server URL: its explicit port, else DefaultProbePort.
    static quint16 probePortFor(const QUrl &serverUrl);

    // Probe settings. They apply to the next probe; the intervals also restart a running timer.
    // A port set here outranks the server URL's; 0 goes back to the server URL's rule.
    static void setProbePort(quint16 port);
    // The port the next probe goes to.
    static quint16 probePort();
    static void setProbeIntervals(int reachableMs, int unreachableMs);
    static void setBlockingProbeTimeout(int ms);

    ~NetworkAccessManager() override;

    bool isNetworkAvailable() const;
    bool isNetworkInUse() const;

    Q_INVOKABLE void cancelAllNetworkOperations();
    Q_INVOKABLE QString recentErrorString();

    QString errorString(QNetworkReply::NetworkError code);

    // Number of live connections to networkSslErrors.
    int sslReceiverCount() const;

    // Decides about certificate errors while no receiver is connected to networkSslErrors.
    SslWarnings *sslWarnings() const;

signals:
    void networkAvailable();
    void networkNotAvailable();
    void networkAvailableChanged();
    void isNetworkInUseChanged();
    void cancelRequest();
    void networkSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData = nullptr) override;
    void timerEvent(QTimerEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private slots:
    void onPort80Connected();
    void onNetworkReplyDestroyed();
    void reportSslErrors(const QList<QSslError> &errors);

private:
    NetworkAccessManager();

    static QString probeHost();
    bool probeServerBlocking();
    void startProbe();
    void reportNetworkAvailable();
    void reportNetworkNotAvailable();
    void setLiveReplies(int count);

    struct Private;
    std::unique_ptr<Private> d;
};
