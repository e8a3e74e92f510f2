#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A stand-in of the Twitter REST API on 127.0.0.1, for tests and local runs. It answers every
// request by its path from a table of canned answers and records what it received.
class TwitterStandin : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path;
        QByteArray query; // without "?", as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray &name) const;
    };

    enum Mode {
        Answer, // send the status and body
        Drop, // close the connection without a word
        Stall, // keep the connection open and never answer
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        Mode mode = Answer;
    };

    explicit TwitterStandin(QObject *parent = nullptr);
    ~TwitterStandin() override;

    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const;

    void setResponse(const QByteArray &path, const Response &response);
    void setResponse(const QByteArray &path, int status, const QByteArray &body);
    // Back to the built-in answers.
    void resetResponses();
    // With a count above 0, every account's timeline is a demo timeline of its own with that
    // many statuses, in place of the one answer for the timeline's path.
    void setDemoTimelines(int count) { m_demoTimelineCount = count; }

    QList<Request> requests() const;
    void clearRequests();

    // A deterministic timeline of `count` statuses of one account, newest first.
    static QByteArray demoTimeline(const QString &screenName, int count);

Q_SIGNALS:
    void requestReceived(const TwitterStandin::Request &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer *m_server;
    QHash<QByteArray, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    int m_demoTimelineCount = 0;
};
