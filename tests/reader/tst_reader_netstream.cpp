// Network streams lent to the kit, against the stand-in on the loopback address.

#include "dpqt.h"
#include "dpstreams.h"
#include "ebooksupport.h"
#include "netstream.h"
#include "readertestenv.h"
#include "standinserver.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// Tests the kit's network streams against a local test server on the loopback address, using Qt
// Test. RecordingClient logs each stream callback as a short event token and collects headers,
// body bytes and error texts. initTestCase starts the server once and registers one reply per
// path. cleanup runs after every test and undoes faults, stalls, timeout and stream-size changes.
// Each test opens a stream through the open helper, waits with QTRY until the client sees the end
// flag or an error, checks what was recorded, and then releases the stream.
class RecordingClient : public dpio::StreamClient
{
public:
    int getInterfaceID() override { return dp::IID_StreamClient; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void propertyReady(const dp::String &name, const dp::String &value) override
    {
        // Header names are lower-cased so that tests can look up "content-type" whatever casing
        // the server sends.
        properties.insert(dpStringToQString(name).toLower(), dpStringToQString(value));
        events << "property";
    }
    void totalLengthReady(std::size_t length) override
    {
        total = length;
        events << "length";
    }
    void propertiesReady() override { events << "end"; }
    void bytesReady(std::size_t offset, const dp::Data &bytes, bool eof) override
    {
        // A chunk is appended only when its offset equals the current body length. In
        // bytesOnRequest, a 10-byte chunk at offset 1000 reaches an empty body and is skipped,
        // while the following chunk at offset 0 is kept, so the body ends up as exactly 1234
        // bytes.
        if (body.size() == qsizetype(offset))
            body += dpDataToQByteArray(bytes);
        events << (eof ? "last" : "bytes");
        // Latches once any chunk carries the end flag; later chunks cannot clear it.
        done = done || eof;
    }
    void reportError(const dp::String &error) override { errors << dpStringToQString(error); }

    QMap<QString, QString> properties;
    std::size_t total = 0;
    QByteArray body;
    // Ordered log of tokens: "property", "length", "end" for headers and "bytes" or "last" for
    // chunks. Tests compare against this order.
    QStringList events;
    QStringList errors;
    bool done = false;
};

} // namespace

class TestReaderNetStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bodyArrives();
    void emptyBody();
    void onlyWebSchemes_data();
    void onlyWebSchemes();
    void errorTexts_data();
    void errorTexts();
    void idleTimeout();
    void postAndPut_data();
    void postAndPut();
    void bytesOnRequest();
    void redirectPage();
    void abortAll();

private:
    // Builds a URL from the server's address and the given path, then asks the net provider to
    // open it with the method and optional request body. The result is null when the provider
    // refuses.
    dpio::Stream *open(const QString &path, RecordingClient *client, const char *method = "GET",
        dpio::Stream *body = nullptr);
    StandinServer m_server;
};

void TestReaderNetStream::initTestCase()
{
    startReaderTestEnvironment();
    QVERIFY(m_server.start() != 0);
    // /book serves 1234 'b' bytes. redirectPage and bytesOnRequest depend on that exact size.
    m_server.setPathHandler("/book", [](const StandinRequest &) {
        return StandinReply::raw(QByteArray(1234, 'b'), "application/epub+zip");
    });
    m_server.setPathHandler(
        "/echo", [](const StandinRequest &r) { return StandinReply::raw(r.body, "text/plain"); });
    m_server.setPathHandler("/missing",
        [](const StandinRequest &) { return StandinReply::raw("gone", "text/plain", 404); });
    // /page returns an HTML page whose only link points at /book. redirectPage expects the stream
    // to deliver /book's bytes instead of the page.
    m_server.setPathHandler("/page", [this](const StandinRequest &) {
        QByteArray page = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">"
                          "<html><body><p><a href=\"/book\">moved</a></p></body></html>";
        return StandinReply::raw(page, "text/html");
    });
    QVERIFY(dpnet::getNetProvider());
}

void TestReaderNetStream::cleanup()
{
    // Assigning a default StandinFault to every path clears whatever fault the previous test set.
    for (const char *path : { "/book", "/echo", "/missing", "/page" })
        m_server.setPathFault(path, StandinFault());
    m_server.releaseStalled();
    // Restores the idle timeout after idleTimeout lowers it, and the shared stream size after any
    // test changes it.
    NetStream::setIdleTimeout(10000);
    EBookSupport::instance()->setCurrentNetStreamSize(0);
}

dpio::Stream *TestReaderNetStream::open(
    const QString &path, RecordingClient *client, const char *method, dpio::Stream *body)
{
    QUrl url = m_server.url();
    url.setPath(path);
    return dpnet::getNetProvider()->open(
        method, qStringToDpString(url.toString()), client, 0, body);
}

void TestReaderNetStream::bodyArrives()
{
    RecordingClient client;
    dpio::Stream *stream = open("/book", &client);
    QVERIFY(stream);
    QCOMPARE(stream->getInterfaceID(), 16);
    QTRY_VERIFY(client.done);
    QCOMPARE(client.body, QByteArray(1234, 'b'));
    QCOMPARE(client.total, std::size_t(1234));
    QCOMPARE(client.properties.value("content-type"), QString("application/epub+zip"));
    // Headers first, then bytes; only the last chunk carries the end flag.
    const int end = client.events.indexOf("end");
    QVERIFY(end > 0);
    // Either every byte came in the final chunk, so no "bytes" token exists, or the first "bytes"
    // follows the end of the headers.
    QVERIFY(client.events.indexOf("bytes") < 0 || client.events.indexOf("bytes") > end);
    QCOMPARE(client.events.count("last"), 1);
    QCOMPARE(client.events.last(), QString("last"));
    QVERIFY(client.errors.isEmpty());
    stream->release();
}

void TestReaderNetStream::emptyBody()
{
    // An empty body: no headers, one empty chunk with the end flag.
    RecordingClient client;
    StandinFault empty;
    empty.kind = StandinFault::EmptyBody;
    m_server.setPathFault("/book", empty);
    dpio::Stream *stream = open("/book", &client);
    QTRY_VERIFY(client.done);
    // Not even a "length" or "property" token may appear before the single end chunk.
    QCOMPARE(client.events, QStringList({ "last" }));
    stream->release();
}

void TestReaderNetStream::onlyWebSchemes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("method");
    QTest::newRow("file") << "file:///etc/passwd"
                          << "GET";
    QTest::newRow("data") << "data:text/plain,x"
                          << "GET";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x"
                         << "GET";
    // The scheme is http but the method is DELETE. The test expects open to return null for this
    // combination as well.
    QTest::newRow("other method") << "http://127.0.0.1:1/x"
                                  << "DELETE";
}

void TestReaderNetStream::onlyWebSchemes()
{
    QFETCH(QString, url);
    QFETCH(QString, method);
    RecordingClient client;
    QVERIFY(!dpnet::getNetProvider()->open(
        qStringToDpString(method), qStringToDpString(url), &client, 0, nullptr));
}

void TestReaderNetStream::errorTexts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("not found") << "/missing" << 0 << "Network Error: Content not found.";
    QTest::newRow("dropped") << "/book" << int(StandinFault::DropConnection)
                             << "Network Error: Remote host unexpectedly closed.";
    // "refused" is not a server path. errorTexts sends this row to a separate branch that targets
    // a closed port.
    QTest::newRow("refused") << "refused" << 0 << "Network Error: Connection was refused.";
}

void TestReaderNetStream::errorTexts()
{
    QFETCH(QString, path);
    QFETCH(int, fault);
    QFETCH(QString, error);
    StandinFault f;
    f.kind = StandinFault::Kind(fault);
    m_server.setPathFault(path, f);
    RecordingClient client;
    dpio::Stream *stream = nullptr;
    if (path == "refused") {
        // A port that was free a moment ago.
        QTcpServer probe;
        // Listening on port 0 lets the system choose a free port. Closing the probe right away
        // leaves that port with no listener, so the connection should be refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        stream = dpnet::getNetProvider()->open("GET",
            qStringToDpString(QString("http://127.0.0.1:%1/x").arg(port)), &client, 0, nullptr);
    } else {
        stream = open(path, &client);
    }
    QVERIFY(stream);
    QTRY_COMPARE(client.errors.size(), 1);
    QCOMPARE(client.errors.first(), error);
    // A code with no known meaning falls back to the generic text.
    QCOMPARE(NetStream::errorMessage(12345), QString("Unspecified error"));
    stream->release();
}

void TestReaderNetStream::idleTimeout()
{
    // Lowered so that the stalled reply triggers the timeout well inside QTRY's wait.
    NetStream::setIdleTimeout(200);
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setPathFault("/book", stall);
    RecordingClient client;
    dpio::Stream *stream = open("/book", &client);
    QTRY_COMPARE(client.errors.size(), 1);
    QCOMPARE(client.errors.first(),
        QString("Network timeout error. Please try again when network is available"));
    QVERIFY(client.body.isEmpty());
    stream->release();
}

void TestReaderNetStream::postAndPut_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("post") << "POST";
    QTest::newRow("put") << "PUT";
}

void TestReaderNetStream::postAndPut()
{
    QFETCH(QString, method);
    // Cleared so that requests() holds only this row's request; the server keeps requests from
    // earlier tests otherwise.
    m_server.clearRequests();
    const QByteArray payload = "{\"token\":\"t\"}";
    // The memory stream's content type must reach the server as the Content-Type header, which is
    // checked below.
    dpio::Stream *body = dpio::createMemoryStream(
        dp::Data(payload.constData(), std::size_t(payload.size())), "application/json");
    RecordingClient client;
    dpio::Stream *stream = open("/echo", &client, method.toLatin1().constData(), body);
    QVERIFY(stream);
    QTRY_VERIFY(client.done);
    QCOMPARE(client.body, payload);
    const QList<StandinRequest> requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().httpMethod, method.toLatin1());
    QCOMPARE(requests.first().header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(requests.first().body, payload);
    stream->release();
}

void TestReaderNetStream::bytesOnRequest()
{
    RecordingClient client;
    dpio::Stream *stream = open("/book", &client);
    QTRY_VERIFY(client.done);
    // The stream has forgotten its first client; a new one asks again.
    RecordingClient again;
    // The stream keeps its downloaded bytes after finishing. The plain QCOMPARE calls that follow,
    // without QTRY, expect requestBytes to answer before it returns.
    stream->setStreamClient(&again);
    stream->requestBytes(1000, 10);
    QCOMPARE(again.events, QStringList({ "bytes" })); // 10 bytes from offset 1000
    stream->requestBytes(0, dpio::Stream::ALL);
    QCOMPARE(again.body, QByteArray(1234, 'b'));
    // Offset 5000 lies past the 1234 bytes held, so the client receives an error instead of bytes.
    stream->requestBytes(5000, 10);
    QCOMPARE(again.errors, QStringList({ "Out-of-bounds bytes request" }));
    stream->release();
}

void TestReaderNetStream::redirectPage()
{
    RecordingClient client;
    dpio::Stream *stream = open("/page", &client);
    QTRY_VERIFY(client.done);
    QCOMPARE(client.body, QByteArray(1234, 'b'));
    QCOMPARE(client.total, std::size_t(1234));
    stream->release();
}

void TestReaderNetStream::abortAll()
{
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setPathFault("/book", stall);
    RecordingClient a, b;
    // QPointer becomes null when the stream object is deleted, which lets the test observe that
    // the abort destroyed it.
    QPointer<NetStream> first = dynamic_cast<NetStream *>(open("/book", &a));
    QPointer<NetStream> second = dynamic_cast<NetStream *>(open("/book", &b));
    QVERIFY(first && second);
    QCOMPARE(NetStream::openStreamCount(), 2);
    // Waits until the server holds both stalled connections, so the abort hits requests that are
    // still in flight.
    QTRY_COMPARE(m_server.openStalledConnections(), 2);
    EBookSupport::instance()->abortNetworkStreams();
    // The count drops as soon as the abort call returns, not later on the network thread.
    QCOMPARE(NetStream::openStreamCount(), 0);
    // Gone with their replies: nothing later can reach the clients.
    QTRY_VERIFY(first.isNull() && second.isNull());
    // The network thread lets both requests go and closes their connections; a test that ends
    // before it has would leave its request objects behind at exit.
    QTRY_COMPARE(m_server.openStalledConnections(), 0);
    m_server.releaseStalled();
    QVERIFY(a.errors.isEmpty() && b.errors.isEmpty());
    // The abort is silent: neither client sees an error or an end flag.
    QVERIFY(!a.done && !b.done);
}

QTEST_MAIN(TestReaderNetStream)
#include "tst_reader_netstream.moc"
