#pragma once

// Network streams lent to the document kit: NetProvider turns a kit request into a Qt request
// on the kit's network access manager; NetStream pushes the reply's headers, length and body
// into the kit's stream client as they arrive, with an inactivity time-out, and follows a
// redirect that a server sends as an HTML page.

#include "dpio.h"
#include "dpnet.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>

class QNetworkRequest;

class NetProvider : public dpnet::NetProvider
{
public:
    // The process-wide provider, installed on first use and uninstalled at exit.
    static NetProvider *instance();

    int getInterfaceID() override { return dp::IID_NetProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpio::Stream *open(const dp::String &method, const dp::String &url, dpio::StreamClient *client,
        unsigned int flags, dpio::Stream *body) override;

private:
    NetProvider();
    ~NetProvider() override;
};

// Collects a request body that the kit hands over as a stream.
class PostDataStreamClient : public dpio::StreamClient
{
public:
    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &name, const dp::String &value) override;
    void totalLengthReady(std::size_t) override { }
    void propertiesReady() override { }
    void bytesReady(std::size_t offset, const dp::Data &bytes, bool eof) override;
    void reportError(const dp::String &) override { }

    QByteArray body;
    QMap<QByteArray, QByteArray> properties;
};

struct NetStreamPrivate;

class NetStream : public QObject, public dpio::Stream
{
    Q_OBJECT

public:
    NetStream(QNetworkReply *reply, dpio::StreamClient *client);
    ~NetStream() override;

    int getInterfaceID() override { return dp::IID_Stream; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override;
    void setStreamClient(dpio::StreamClient *client) override;
    unsigned int getCapabilities() override { return 0; }
    void requestInfo() override;
    void requestBytes(std::size_t offset, std::size_t length) override;
    void reportWriteError(const dp::String &) override { }

    // Stops this stream's request; the client hears the cancellation as an error.
    void cancel();

    // Stops every open stream; their clients are not told.
    static void abortAll();
    static int openStreamCount();

    // The inactivity time-out (10000 ms); tests shorten it.
    static int idleTimeout();
    static void setIdleTimeout(int ms);
    // The largest body a stream takes (512 MiB).
    static qint64 maxBodySize();
    static void setMaxBodySize(qint64 bytes);
    // Redirect pages and HTTP redirects followed for one request at most.
    static constexpr int kMaxRedirects = 5;

    // "Network Error: " is not part of these.
    static QString errorMessage(int code);

    // Makes the request follow HTTP redirects only as allowed (http or https, never from https
    // to http, at most kMaxRedirects); the reply must be watched with guardRedirects().
    static void prepareRequest(QNetworkRequest *request);
    static void guardRedirects(QNetworkReply *reply);
    // True when a redirect from `from` to `to` may be followed.
    static bool redirectAllowed(const QUrl &from, const QUrl &to);

public slots:
    void slotFinished();
    void slotReadyRead();
    void slotSslErrors(const QList<QSslError> &errors);
    void slotError(QNetworkReply::NetworkError code);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void attach(QNetworkReply *reply);
    void detachReply(bool abort);
    bool followRedirectPage();
    void fail(const QString &text);

    NetStreamPrivate *d;
};
