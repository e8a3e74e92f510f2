/*
 * Implements a minimal HTTP/1.1 server on the loopback address that serves canned answers. Each
 * accepted socket gets a byte buffer in m_buffers. onReadyRead gathers bytes until the header and
 * a Content-Length body are complete, parses them into a Request, records it, emits
 * requestReceived and passes it to answer. answer chooses a response by path, or a generated demo
 * timeline. It then replies and closes, drops the connection, or stalls. Buffers live from
 * connection to disconnection.
 */
#include "twitterstandin.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

// A header that grows past 64 KiB without its blank line aborts the connection, as does a declared
// body over 1 MiB.
constexpr qsizetype maxHeaderSize = 64 * 1024;
constexpr qsizetype maxBodySize = 1024 * 1024;

// Codes outside the table still get a non-empty word, so the status line stays well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 406:
        return "Not Acceptable";
    case 420:
        return "Enhance Your Calm";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray TwitterStandin::Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

TwitterStandin::TwitterStandin(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TwitterStandin::onNewConnection);
    resetResponses();
}

TwitterStandin::~TwitterStandin() = default;

bool TwitterStandin::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 TwitterStandin::port() const
{
    return m_server->serverPort();
}

QUrl TwitterStandin::baseUrl() const
{
    // Meaningful only after listen succeeds; before that the port reads 0.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void TwitterStandin::setResponse(const QByteArray &path, const Response &response)
{
    m_responses.insert(path, response);
}

void TwitterStandin::setResponse(const QByteArray &path, int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.body = body;
    setResponse(path, response);
}

void TwitterStandin::resetResponses()
{
    // Clearing first also removes every path that setResponse added. The built-in access-token
    // body keeps %2B and %3D, so clients receive encoded token values.
    m_responses.clear();
    setResponse(
        "/1.1/statuses/user_timeline.json", 200, demoTimeline(QStringLiteral("cityreads"), 3));
    Response tokens;
    tokens.contentType = "text/plain; charset=utf-8";
    tokens.body = "oauth_token=rq7Token&oauth_token_secret=rq7Secret&oauth_callback_confirmed=true";
    setResponse("/oauth/request_token", tokens);
    // The text/plain content type set above is reused; only the body changes.
    tokens.body = "oauth_token=4242-acc%2BToken&oauth_token_secret=accSecret%3D&user_id=4242"
                  "&screen_name=cityreads";
    setResponse("/oauth/access_token", tokens);
}

QList<TwitterStandin::Request> TwitterStandin::requests() const
{
    return m_requests;
}

void TwitterStandin::clearRequests()
{
    m_requests.clear();
}

void TwitterStandin::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The buffer is removed first, so a late readyRead for this socket finds nothing and
        // returns.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TwitterStandin::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();

    // Nothing is parsed until the blank line that ends the header has arrived.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > maxHeaderSize)
            socket->abort();
        return;
    }

    Request request;
    // Lines are split on '\n', and trimming removes each line's '\r'.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // For "GET /1.1/x.json?a=1 HTTP/1.1", method is "GET" and target "/1.1/x.json?a=1", so path
    // becomes "/1.1/x.json" and query "a=1".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A colon at index 0 means an empty name, so such lines are skipped like lines without a
        // colon.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append(qMakePair(name, value));
        // With repeated Content-Length headers the last one wins, and a non-numeric value reads as
        // 0.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    if (contentLength < 0 || contentLength > maxBodySize) {
        socket->abort();
        return;
    }
    const qsizetype bodyStart = headerEnd + 4;
    // When the body is incomplete, the buffer stays and the whole request is parsed again on the
    // next readyRead.
    if (buffer.size() - bodyStart < contentLength)
        return; // wait for the rest of the body
    request.body = buffer.mid(bodyStart, contentLength);
    buffer.clear();

    // Recorded before answering, so requests() also lists requests that are then dropped or
    // stalled.
    m_requests.append(request);
    emit requestReceived(request);
    answer(socket, request);
}

void TwitterStandin::answer(QTcpSocket *socket, const Request &request)
{
    Response response;
    const auto it = m_responses.constFind(request.path);
    const QString screenName
        = QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(QStringLiteral("screen_name"));
    // The demo timeline takes precedence only on the timeline path with a non-empty screen_name.
    // For example, "?screen_name=reader" gives reader's own timeline with status 200 from
    // Response's defaults.
    if (m_demoTimelineCount > 0 && request.path == "/1.1/statuses/user_timeline.json"
        && !screenName.isEmpty()) {
        response.body = demoTimeline(screenName, m_demoTimelineCount);
    } else if (it != m_responses.constEnd()) {
        response = it.value();
    } else {
        response.status = 404;
        response.body = R"({"errors":[{"message":"Sorry, that page does not exist","code":34}]})";
    }

    switch (response.mode) {
    // Nothing is written and the socket stays open until the client disconnects.
    case Stall:
        return;
    case Drop:
        socket->abort();
        return;
    case Answer:
        break;
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // disconnectFromHost waits until the written bytes are sent before it closes the connection.
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

// Depends only on screenName and count. Statuses are seven hours apart, newest first, and ids
// count down by one. The texts cycle (i % 4), so a count of 5 repeats the first text.
QByteArray TwitterStandin::demoTimeline(const QString &screenName, int count)
{
    const QDateTime newest(QDate(2026, 3, 2), QTime(9, 30, 0), Qt::UTC);
    const qint64 userId = 700000001;
    QJsonObject user {
        { QStringLiteral("id"), userId },
        { QStringLiteral("name"), QStringLiteral("City Reads") },
        { QStringLiteral("screen_name"), screenName },
        { QStringLiteral("location"), QStringLiteral("Main Street") },
        { QStringLiteral("followers_count"), 1200 },
        { QStringLiteral("created_at"), QStringLiteral("Mon Jan 05 10:00:00 +0000 2015") },
    };
    // The texts carry HTML entities literally, so a client must decode them itself to show '&' and
    // '<'.
    const QStringList texts {
        QStringLiteral("New e-books this week: mysteries &amp; thrillers"),
        QStringLiteral("Story time is back on Saturday at 10"),
        QStringLiteral("Holds now ready faster &lt;3"),
        QStringLiteral("The reading room closes early today"),
    };
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        // For example, i = 2 gives a time 14 hours before the newest.
        const QDateTime at = newest.addSecs(-3600LL * 7 * i);
        // "Wed Aug 27 13:08:45 +0000 2008"
        const QString created = QLocale::c().toString(at, QStringLiteral("ddd MMM dd HH:mm:ss"))
            + QStringLiteral(" +0000 ") + QString::number(at.date().year());
        array.append(QJsonObject {
            { QStringLiteral("id"), 1500000000000000000LL - i },
            { QStringLiteral("id_str"), QString::number(1500000000000000000LL - i) },
            { QStringLiteral("created_at"), created },
            { QStringLiteral("text"), texts.at(i % texts.size()) },
            { QStringLiteral("source"), QStringLiteral("web") },
            { QStringLiteral("favorited"), false },
            { QStringLiteral("in_reply_to_status_id"), QJsonValue() },
            { QStringLiteral("place"), QJsonValue() },
            { QStringLiteral("user"), user },
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
