#include "bookcoveraccess.h"
#include "coverreceiver.h"
#include "demolibrary.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "networksettled.h"
#include "standincovers.h"
#include "standinserver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// Answers every request with a body of its own and no announced length: the body ends when the
// connection closes, so only what arrives tells its size.
class UnannouncedBodyServer : public QObject
{
    Q_OBJECT
public:
    // Keeps its own copy of the body, so the caller may clear its buffer once the server exists.
    explicit UnannouncedBodyServer(const QByteArray &body)
        : m_body(body)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every connection queued since the last signal, not just one.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // Request bytes are collected until the blank line that ends the headers;
                    // until then nothing is answered.
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    // No Content-Length header is sent, so the client learns the body's size only
                    // when the connection closes.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                  "Connection: close\r\n\r\n");
                    socket->write(m_body);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the peer is gone, so no socket outlives its
                // connection.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Port 0 asks the system for any free local port.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const
    {
        // serverPort gives the port actually chosen by listen.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/cover").arg(m_server.serverPort()));
    }

private:
    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_request;
};

namespace {

// How a cover reply comes in the bound tests.
enum ReplyShape {
    // With its length announced.
    Announced,
    // With a length announced twice its own.
    AnnouncedTwice,
    // Through a redirect, from a server that announces no length.
    Redirected,
    // The same, behind a redirect whose own body is announced as three times the bound.
    BehindLargeRedirect,
};

} // namespace

class TestLibraryCovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void coverUrl_data();
    void coverUrl();
    void sizeClasses();
    void dayRule_data();
    void dayRule();
    void onePixelRule_data();
    void onePixelRule();
    void cachedCoverByAge_data();
    void cachedCoverByAge();
    void undecodableFileStays();
    void twoReceiversShareOneRequest();
    void coverServedWhileItsFileIsWritten();
    void receiverGoneOthersStillAnswered();
    void lastReceiverGoneAbortsTransfer();
    void manyReceiversGoneWhileWaiting();
    void cachedAnswerComesFromEventLoop();
    void badAnswerWritesNoFile_data();
    void badAnswerWritesNoFile();
    void scaledToClass_data();
    void scaledToClass();
    void onePixelStaysOnePixel();
    void replyBound_data();
    void replyBound();
    void demoLibraryCovers();
    void hostileIdStaysInCache_data();
    void hostileIdStaysInCache();
    void linkInCacheIsNotFollowed();

private:
    QSet<QString> filesBelowRoot() const;
    int coverRequests() const;
    void serveImage(const QByteArray &body, const QByteArray &type, int status = 200);
    static QByteArray encoded(const QImage &image, const char *format);
    static void setAge(const QString &path, const QDateTime &time);
    static void writeImage(const QString &path, const QSize &size);

    QTemporaryDir m_root;
    StandinServer m_server;
};

void TestLibraryCovers::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
    // The cache is expected to end up below this APPDATA folder, under the CacheDirectoryName set
    // next; sizeClasses checks the "/Shelf/PC/cache" suffix.
    qputenv("APPDATA", QDir(m_root.path()).filePath(QStringLiteral("appdata")).toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));

    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    // A cache folder must exist, unlike in the folder-blocked test.
    QVERIFY(BookCoverImageAccess::instance()->hasCacheDirectory());
}

void TestLibraryCovers::init()
{
    // Ids starting with "nocover" have no cover; onePixelStaysOnePixel shows these come back as a
    // 1x1 image.
    standincovers::serveCovers(
        m_server, [](const QString &id) { return !id.startsWith(QLatin1String("nocover")); });
    m_server.clearRequests();
    // Every case starts from an empty cache, with no cover of the case before still coming.
    BookCoverImageAccess::instance()->waitForCoversWritten();
    QDir cache = BookCoverImageAccess::instance()->cacheDirectory();
    for (const QString &name : cache.entryList(QDir::Files | QDir::Hidden))
        QVERIFY(cache.remove(name));
}

QSet<QString> TestLibraryCovers::filesBelowRoot() const
{
    QSet<QString> files;
    QDirIterator it(
        m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

int TestLibraryCovers::coverRequests() const
{
    int count = 0;
    // Only cover fetches on this path are counted; the comparison adds 1 for each match and 0
    // otherwise.
    for (const StandinRequest &request : m_server.requests())
        count += request.path == QLatin1String("/delivery/img");
    return count;
}

void TestLibraryCovers::serveImage(const QByteArray &body, const QByteArray &type, int status)
{
    // The body, type and status are captured by value, so the handler stays valid after the
    // caller's data is gone.
    m_server.setPathHandler(QStringLiteral("/delivery/img"),
        [=](const StandinRequest &) { return StandinReply::raw(body, type, status); });
}

QByteArray TestLibraryCovers::encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // If saving fails the buffer stays empty, which the bad-answer rows treat as a reply that
    // cannot be decoded.
    image.save(&buffer, format);
    return bytes;
}

void TestLibraryCovers::setAge(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // setFileTime works only on an open file, so the file is opened read-write first.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

void TestLibraryCovers::writeImage(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path, "PNG"));
}

void TestLibraryCovers::coverUrl_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("sizeItem");

    // Columns: id, size argument, and the expected size query value. Sizes 0, 1 and 2 map to
    // LARGE, NORMAL and SMALL; any other value, negative included, sends no size item.
    QTest::newRow("large") << "42" << 0 << "LARGE";
    QTest::newRow("normal") << "42" << 1 << "NORMAL";
    QTest::newRow("small") << "42" << 2 << "SMALL";
    QTest::newRow("other size") << "42" << 5 << QString();
    QTest::newRow("negative size") << "42" << -1 << QString();
    // The id's "&", "=" and "#" must be encoded so they stay inside documentID and add no second
    // size item.
    QTest::newRow("id with delimiters") << "a&size=LARGE#x" << 2 << "SMALL";
}

void TestLibraryCovers::coverUrl()
{
    QFETCH(QString, id);
    QFETCH(int, size);
    QFETCH(QString, sizeItem);

    const QUrl url(BookCoverAccess::instance()->coverUrl(id, size));
    QCOMPARE(url.scheme(), m_server.url().scheme());
    QCOMPARE(url.host(), m_server.url().host());
    QCOMPARE(url.port(), m_server.url().port());
    QCOMPARE(url.path(), QStringLiteral("/delivery/img"));

    // Decoded items are compared as an ordered list: documentID first, then type, then size when
    // present.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QList<QPair<QString, QString>> expected = {
        { QStringLiteral("documentID"), id },
        { QStringLiteral("type"), QStringLiteral("DOCUMENTIMAGE") },
    };
    if (!sizeItem.isEmpty())
        expected.append({ QStringLiteral("size"), sizeItem });
    QCOMPARE(items, expected);

    BookCoverAccess *access = BookCoverAccess::instance();
    // The named helpers give the same URL as the numbered sizes 0, 1 and 2.
    if (size == 0)
        QCOMPARE(access->bigCover(id), url.toString());
    if (size == 1)
        QCOMPARE(access->mediumCover(id), url.toString());
    if (size == 2)
        QCOMPARE(access->smallCover(id), url.toString());
}

void TestLibraryCovers::sizeClasses()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    // The cache numbers classes from small to big: 0 is 50x69, 1 is 86x131, 2 is 160x224, and any
    // other class falls back to the medium size.
    QCOMPARE(cache->coverSize(0), QSize(50, 69));
    QCOMPARE(cache->coverSize(1), QSize(86, 131));
    QCOMPARE(cache->coverSize(2), QSize(160, 224));
    QCOMPARE(cache->coverSize(7), QSize(86, 131));

    const QString dir = cache->cacheDirectory().absolutePath();
    QVERIFY(dir.endsWith(QLatin1String("/Shelf/PC/cache")));
    // Files are named "<id>_<class>.png". Class 7 falls back to the small file name, even though
    // it gets the medium size and URL.
    QCOMPARE(cache->cacheFilePath("123", 1), dir + "/123_medium.png");
    QCOMPARE(cache->cacheFilePath("123", 2), dir + "/123_big.png");
    QCOMPARE(cache->cacheFilePath("123", 0), dir + "/123_small.png");
    QCOMPARE(cache->cacheFilePath("123", 7), dir + "/123_small.png");
    // An empty id still yields a path inside the cache folder.
    QCOMPARE(QFileInfo(cache->cacheFilePath(QString(), 1)).absolutePath(), dir);

    BookCoverAccess *urls = BookCoverAccess::instance();
    // The cache's class 0 asks for the small URL, the reverse of BookCoverAccess, where size 0
    // means LARGE.
    QCOMPARE(cache->coverUrl("9", 0), urls->smallCover("9"));
    QCOMPARE(cache->coverUrl("9", 1), urls->mediumCover("9"));
    QCOMPARE(cache->coverUrl("9", 2), urls->bigCover("9"));
    QCOMPARE(cache->coverUrl("9", 7), urls->mediumCover("9"));
}

void TestLibraryCovers::dayRule_data()
{
    QTest::addColumn<QDateTime>("fileTime");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("usable");

    // Columns: file time, current time, and whether the file is still usable. The rule goes by
    // calendar date, not by hours. Yesterday 00:01 against today 23:59 is almost 48 hours apart
    // and still usable. The day before yesterday 23:59 against today 00:01 is barely a day apart
    // but two dates back, so it is not.
    const QDate today(2026, 12, 14);
    const auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    QTest::newRow("yesterday 00:01, today 23:59")
        << at(today.addDays(-1), 0, 1) << at(today, 23, 59) << true;
    QTest::newRow("day before yesterday 23:59, today 00:01")
        << at(today.addDays(-2), 23, 59) << at(today, 0, 1) << false;
    QTest::newRow("today") << at(today, 8, 0) << at(today, 9, 0) << true;
    // A file dated one day ahead, as after the clock is set back, is still accepted; two days
    // ahead is not.
    QTest::newRow("tomorrow (clock set back)")
        << at(today.addDays(1), 23, 0) << at(today, 0, 30) << true;
    QTest::newRow("two days ahead") << at(today.addDays(2), 0, 0) << at(today, 23, 59) << false;
    QTest::newRow("last year") << at(today.addYears(-1), 12, 0) << at(today, 12, 0) << false;
}

void TestLibraryCovers::dayRule()
{
    QFETCH(QDateTime, fileTime);
    QFETCH(QDateTime, now);
    QFETCH(bool, usable);
    QCOMPARE(BookCoverImageAccess::isWithinDays(fileTime, now), usable);
}

void TestLibraryCovers::onePixelRule_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("usable");
    // A 1x1 file stays usable for 900 s either side of now, with the 900 s boundary included; 1000
    // s on either side is too far.
    QTest::newRow("800 s ago") << 800 << true;
    QTest::newRow("900 s ago") << 900 << true;
    QTest::newRow("1000 s ago") << 1000 << false;
    QTest::newRow("800 s ahead") << -800 << true;
    QTest::newRow("1000 s ahead") << -1000 << false;
}

void TestLibraryCovers::onePixelRule()
{
    QFETCH(int, age);
    QFETCH(bool, usable);
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
    QCOMPARE(BookCoverImageAccess::isOnePixelFresh(now.addSecs(-age), now), usable);
}

void TestLibraryCovers::cachedCoverByAge_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("served");

    QTest::newRow("fresh cover") << QSize(86, 131) << 60 << true;
    // Two days and a minute back is always two or more dates back, so the file is not usable
    // whatever the time of day.
    QTest::newRow("cover of two days ago") << QSize(86, 131) << 2 * 86400 + 60 << false;
    QTest::newRow("1x1 of 800 s ago") << QSize(1, 1) << 800 << true;
    QTest::newRow("1x1 of 1000 s ago") << QSize(1, 1) << 1000 << false;
}

void TestLibraryCovers::cachedCoverByAge()
{
    QFETCH(QSize, size);
    QFETCH(int, ageSecs);
    QFETCH(bool, served);

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const QString path = cache->cacheFilePath("aged", 1);
    writeImage(path, size);
    // Backdates the file's modification time, which is what the age rules read.
    setAge(path, QDateTime::currentDateTime().addSecs(-ageSecs));

    const QImage image = cache->cachedCover("aged", 1);
    QCOMPARE(!image.isNull(), served);
    if (served)
        QCOMPARE(image.size(), size);
    // A file too old goes.
    QCOMPARE(QFileInfo::exists(path), served);

    if (!served) {
        // The next request goes to the service again.
        CoverReceiver receiver;
        cache->requestCover("aged", 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
        QTRY_COMPARE(receiver.answers, 1);
        // With the stale file gone, exactly one fetch reaches the service.
        QCOMPARE(coverRequests(), 1);
        QCOMPARE(receiver.image.size(), QSize(86, 131));
    }
}

void TestLibraryCovers::undecodableFileStays()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const QString path = cache->cacheFilePath("broken", 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();

    // A file that cannot be decoded yields no cover but is kept, unlike a file that is too old.
    QVERIFY(cache->cachedCover("broken", 0).isNull());
    QVERIFY(QFileInfo::exists(path));

    // The next download overwrites it.
    CoverReceiver receiver;
    cache->requestCover("broken", 0, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    cache->waitForCoversWritten();
    // The class 0 download replaced the junk with a 50x69 PNG.
    QCOMPARE(QImage(path).size(), QSize(50, 69));
}

void TestLibraryCovers::twoReceiversShareOneRequest()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver first;
    CoverReceiver second;
    cache->requestCover("shared", 2, &first, SLOT(onCoverDownloaded(QString, int, QImage)));
    cache->requestCover("shared", 2, &second, SLOT(onCoverDownloaded(QString, int, QImage)));
    // The second request for the same id and class joins the first download instead of starting
    // another.
    QCOMPARE(cache->pendingDownloads(), 1);
    // Nothing is answered during the call.
    QCOMPARE(first.answers, 0);

    QTRY_COMPARE(second.answers, 1);
    QCOMPARE(first.answers, 1);
    QCOMPARE(coverRequests(), 1);
    QCOMPARE(first.bookId, QStringLiteral("shared"));
    QCOMPARE(first.size, 2);
    QCOMPARE(first.image.size(), QSize(160, 224));
    QCOMPARE(second.image, first.image);
    QCOMPARE(cache->pendingDownloads(), 0);
    cache->waitForCoversWritten();
    // The file holds the class 2 size, the same image both receivers got.
    QCOMPARE(QImage(cache->cacheFilePath("shared", 2)).size(), QSize(160, 224));

    // A different class is a different download.
    cache->requestCover("shared", 0, &first, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(first.answers, 2);
    QCOMPARE(first.image.size(), QSize(50, 69));
    QCOMPARE(coverRequests(), 2);
}

void TestLibraryCovers::coverServedWhileItsFileIsWritten()
{
    // The file of a cover just fetched is written beside the window: asked for again at once,
    // the cover is served whole (from memory while its file is written) and not fetched again.
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver first;
    cache->requestCover("again", 1, &first, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(first.answers, 1);
    const auto same = [&](const QImage &image) {
        // The PNG decoded from disk may come in a different pixel format from the delivered image,
        // so both are converted before comparing.
        return image.convertToFormat(first.image.format()) == first.image;
    };
    // Served at once, even though the file write may not have finished.
    QVERIFY(same(cache->cachedCover("again", 1)));
    CoverReceiver second;
    cache->requestCover("again", 1, &second, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(second.answers, 1);
    QVERIFY(same(second.image));
    // The second request was served from the cache, so the service saw one fetch.
    QCOMPARE(coverRequests(), 1);
    // Once written, the file holds the same cover.
    cache->waitForCoversWritten();
    QVERIFY(same(QImage(cache->cacheFilePath("again", 1))));
    QVERIFY(same(cache->cachedCover("again", 1)));
}

void TestLibraryCovers::receiverGoneOthersStillAnswered()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    auto *first = new CoverReceiver;
    CoverReceiver second;
    cache->requestCover("joined", 1, first, SLOT(onCoverDownloaded(QString, int, QImage)));
    cache->requestCover("joined", 1, &second, SLOT(onCoverDownloaded(QString, int, QImage)));
    // Deleting one of two receivers leaves the shared download running for the other.
    delete first;

    QTRY_COMPARE(second.answers, 1);
    QCOMPARE(second.image.size(), QSize(86, 131));
    QCOMPARE(coverRequests(), 1);
    cache->waitForCoversWritten();
    // The cover is still written, because a receiver remained.
    QVERIFY(QFileInfo::exists(cache->cacheFilePath("joined", 1)));
}

void TestLibraryCovers::lastReceiverGoneAbortsTransfer()
{
    // Hold the answer back, so the transfer is surely running when the receiver goes.
    QList<int> served;
    m_server.setPathHandler(QStringLiteral("/delivery/img"), [&](const StandinRequest &) {
        served.append(1);
        return StandinReply::raw(encoded(QImage(20, 20, QImage::Format_RGB32), "PNG"), "image/png");
    });
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    auto *receiver = new CoverReceiver;
    cache->requestCover("dropped", 2, receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    // One download is open for the one receiver.
    QCOMPARE(cache->pendingDownloads(), 1);
    delete receiver;
    // Deleting the last receiver drops the download at once.
    QCOMPARE(cache->pendingDownloads(), 0);

    // Let any late reply arrive: nothing is written.
    QVERIFY(waitForSettledNetwork());
    cache->waitForCoversWritten();
    // The dropped transfer leaves no file, even if its reply arrives later.
    QVERIFY(!QFileInfo::exists(cache->cacheFilePath("dropped", 2)));
}

void TestLibraryCovers::manyReceiversGoneWhileWaiting()
{
    // A page of covers closed while their transfers run: each receiver's destructor drops its
    // transfer. With this many objects some share a connection lock with their transfer, which
    // must not hang the destructor.
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    QList<CoverReceiver *> receivers;
    // Every request has a distinct id, so 400 separate downloads are started.
    for (int i = 0; i < 400; ++i) {
        auto *receiver = new CoverReceiver;
        cache->requestCover(QStringLiteral("page-%1").arg(i), 0, receiver,
            SLOT(onCoverDownloaded(QString, int, QImage)));
        receivers.append(receiver);
    }
    QCOMPARE(cache->pendingDownloads(), 400);
    // Each destructor removes its own download, so the count falls to 0 as soon as all are
    // deleted.
    qDeleteAll(receivers);
    QCOMPARE(cache->pendingDownloads(), 0);

    // Covers asked for afterwards still come, and none of the dropped ones was stored.
    CoverReceiver later;
    cache->requestCover("after-page", 0, &later, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(later.answers, 1);
    QCOMPARE(later.image.size(), QSize(50, 69));
    cache->waitForCoversWritten();
    for (int i = 0; i < 400; ++i)
        QVERIFY(!QFileInfo::exists(cache->cacheFilePath(QStringLiteral("page-%1").arg(i), 0)));
}

void TestLibraryCovers::cachedAnswerComesFromEventLoop()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    // A fresh 50x69 file on disk for class 0.
    writeImage(cache->cacheFilePath("ondisk", 0), QSize(50, 69));

    CoverReceiver receiver;
    cache->requestCover("ondisk", 0, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    // Even a cover found on disk is delivered later through the event loop, not during
    // requestCover.
    QCOMPARE(receiver.answers, 0);
    QTRY_COMPARE(receiver.answers, 1);
    QCOMPARE(receiver.image.size(), QSize(50, 69));
    // The cover came from disk, so no fetch was made.
    QCOMPARE(coverRequests(), 0);
}

void TestLibraryCovers::badAnswerWritesNoFile_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("status");

    // Columns: reply body, content type and HTTP status. Each row is a reply that must give no
    // cover and leave no file: an HTML page, an error status, an empty body, or only the first 30
    // bytes of a PNG.
    QTest::newRow("html page") << QByteArray("<html><body>Not here</body></html>")
                               << QByteArray("text/html") << 200;
    QTest::newRow("html error status")
        << QByteArray("<html><body>Error</body></html>") << QByteArray("text/html") << 500;
    QTest::newRow("empty body") << QByteArray() << QByteArray("image/png") << 200;
    QTest::newRow("truncated png") << encoded(QImage(40, 40, QImage::Format_RGB32), "PNG").left(30)
                                   << QByteArray("image/png") << 200;
}

void TestLibraryCovers::badAnswerWritesNoFile()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(int, status);
    serveImage(body, type, status);

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver receiver;
    cache->requestCover("bad", 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    // A failed download still answers the receiver once, with a null image.
    QVERIFY(receiver.image.isNull());
    cache->waitForCoversWritten();
    QVERIFY(!QFileInfo::exists(cache->cacheFilePath("bad", 1)));
    QCOMPARE(cache->pendingDownloads(), 0);
}

void TestLibraryCovers::scaledToClass_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("sizeClass");
    QTest::addColumn<QSize>("stored");

    // Columns: the encoding served, the class asked for, and the size expected. JPEG, PNG and BMP
    // must all decode, whatever content type is sent.
    QTest::newRow("jpeg big") << QByteArray("JPEG") << 2 << QSize(160, 224);
    QTest::newRow("jpeg medium") << QByteArray("JPEG") << 1 << QSize(86, 131);
    QTest::newRow("png small") << QByteArray("PNG") << 0 << QSize(50, 69);
    QTest::newRow("bmp big") << QByteArray("BMP") << 2 << QSize(160, 224);
}

void TestLibraryCovers::scaledToClass()
{
    QFETCH(QByteArray, format);
    QFETCH(int, sizeClass);
    QFETCH(QSize, stored);

    // The 300x400 source does not have the class's aspect ratio, and it is still stored at exactly
    // the class size, for example 160x224 for class 2.
    QImage source(300, 400, QImage::Format_RGB32);
    source.fill(Qt::darkBlue);
    // The service's content type is not trusted; the bytes decide.
    serveImage(encoded(source, format.constData()), "application/octet-stream");

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver receiver;
    cache->requestCover(
        "scaled", sizeClass, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    QCOMPARE(receiver.image.size(), stored);
    cache->waitForCoversWritten();
    const QString path = cache->cacheFilePath("scaled", sizeClass);
    QCOMPARE(QImage(path).size(), stored);
    // Stored as PNG whatever came in.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PNG file begins with byte 0x89 followed by "PNG", so a JPEG or BMP reply must have been
    // encoded again.
    QVERIFY(file.read(8).startsWith("\x89PNG"));
    // Served from disk afterwards.
    QCOMPARE(cache->cachedCover("scaled", sizeClass).size(), stored);
}

void TestLibraryCovers::onePixelStaysOnePixel()
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver receiver;
    // A "nocover" id gets the 1x1 image even for class 2; it is not scaled to the class size.
    cache->requestCover("nocover-7", 2, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    QCOMPARE(receiver.image.size(), QSize(1, 1));
    cache->waitForCoversWritten();
    const QString path = cache->cacheFilePath("nocover-7", 2);
    QCOMPARE(QImage(path).size(), QSize(1, 1));

    // Within 900 s it serves; after that the service is asked again.
    QCOMPARE(cache->cachedCover("nocover-7", 2).size(), QSize(1, 1));
    // 1000 s is beyond the 900 s a 1x1 file is kept, so the next lookup deletes it.
    setAge(path, QDateTime::currentDateTime().addSecs(-1000));
    QVERIFY(cache->cachedCover("nocover-7", 2).isNull());
    QVERIFY(!QFileInfo::exists(path));
}

void TestLibraryCovers::replyBound_data()
{
    // "size": the bytes served, a cover followed by padding that decoders skip; "shape": how they
    // come.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("taken");

    // Rows, written with B for MaxCoverBytes. Exactly B bytes with the length announced is taken;
    // B + 1 is not. In the twice row the length announced is 2 × (B/2 + 1), which exceeds B, so it
    // is rejected while the body itself is only about half of B. A redirect to an unannounced body
    // is taken at B and not at 3B. A cover of B/2 behind a redirect whose own body is 3B is still
    // rejected.
    const qint64 bound = BookCoverImageDownloader::MaxCoverBytes;
    QTest::newRow("at the bound") << bound << int(Announced) << true;
    QTest::newRow("one byte over") << bound + 1 << int(Announced) << false;
    QTest::newRow("announced length over the bound")
        << bound / 2 + 1 << int(AnnouncedTwice) << false;
    QTest::newRow("redirected, unannounced, at the bound") << bound << int(Redirected) << true;
    QTest::newRow("redirected, unannounced, growing past the bound")
        << 3 * bound << int(Redirected) << false;
    QTest::newRow("redirect announcing a body over the bound")
        << bound / 2 << int(BehindLargeRedirect) << false;
}

void TestLibraryCovers::replyBound()
{
    QFETCH(qint64, size);
    QFETCH(int, shape);
    QFETCH(bool, taken);

    QImage source(300, 400, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    QByteArray body = encoded(source, "PNG");
    // The encoded picture must be smaller than the row's size, so the zero padding fills the gap.
    QVERIFY(body.size() < size);
    body.append(QByteArray(size - body.size(), '\0'));

    UnannouncedBodyServer unannounced(body);
    if (shape == Redirected || shape == BehindLargeRedirect) {
        QVERIFY(unannounced.listen());
        // The redirect points at the unannounced server, so the cover arrives with no length.
        const QByteArray target = unannounced.url().toEncoded();
        // A redirect's own body is never the cover, but it is read before the redirect is taken.
        const QByteArray redirectBody(
            shape == BehindLargeRedirect ? 3 * BookCoverImageDownloader::MaxCoverBytes : 0, 'x');
        m_server.setPathHandler(QStringLiteral("/delivery/img"), [=](const StandinRequest &) {
            StandinReply moved = StandinReply::raw(redirectBody, "text/plain", 302);
            // The 302's Location header sends the client to the unannounced server.
            moved.headers.append({ "Location", target });
            return moved;
        });
    } else {
        serveImage(body, "image/png");
    }
    if (shape == AnnouncedTwice) {
        StandinFault wrongLength;
        wrongLength.kind = StandinFault::WrongLength;
        m_server.setPathFault(QStringLiteral("/delivery/img"), wrongLength);
    }
    // The guard removes the length fault when the case ends, even on an early return, so later
    // cases get true lengths.
    const auto clearFault = qScopeGuard(
        [this] { m_server.setPathFault(QStringLiteral("/delivery/img"), StandinFault()); });
    // Both the handlers and the unannounced server hold their own copies, so the local copy is
    // released.
    body.clear();
    if (!taken) {
        // Rejected rows must log this warning; QTest fails the case if the expected message never
        // appears.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Cover of bounded/big: the reply is larger than %1 bytes")
                    .arg(BookCoverImageDownloader::MaxCoverBytes)));
    }

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver receiver;
    cache->requestCover("bounded", 2, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    // The download counts as finished once the answer is given, whether taken or rejected.
    QCOMPARE(cache->pendingDownloads(), 0);
    cache->waitForCoversWritten();
    if (taken) {
        QCOMPARE(receiver.image.size(), QSize(160, 224));
        QVERIFY(QFileInfo::exists(cache->cacheFilePath("bounded", 2)));
    } else {
        QVERIFY(receiver.image.isNull());
        QVERIFY(!QFileInfo::exists(cache->cacheFilePath("bounded", 2)));
    }
    // Whatever the transfer did after the answer changes nothing.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(receiver.answers, 1);
    // A late reply, or the rest of an oversized one, neither answers again nor changes the file.
    QCOMPARE(QFileInfo::exists(cache->cacheFilePath("bounded", 2)), taken);
}

void TestLibraryCovers::demoLibraryCovers()
{
    DemoLibrary demo;
    standincovers::serveDemoCovers(m_server, demo);
    const QList<demo::Document> &documents = demo.data().documents;
    // Index 12 is used below, so the demo needs more than 13 documents.
    QVERIFY(documents.size() > 13);

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver withCover;
    CoverReceiver without;
    CoverReceiver unknown;
    const auto slot = SLOT(onCoverDownloaded(QString, int, QImage));
    cache->requestCover(documents.at(0).id, 2, &withCover, slot);
    cache->requestCover(documents.at(12).id, 2, &without, slot);
    cache->requestCover("no-such-book", 2, &unknown, slot);
    QTRY_COMPARE(withCover.answers + without.answers + unknown.answers, 3);
    // The demo's first document has a cover. Document 12 and an unknown id both get the 1x1
    // no-cover image.
    QCOMPARE(withCover.image.size(), QSize(160, 224));
    QCOMPARE(without.image.size(), QSize(1, 1));
    QCOMPARE(unknown.image.size(), QSize(1, 1));

    // Drawn the same way every time, and differently per book.
    const QImage again = standincovers::drawCover(documents.at(0).id, QSize(320, 448));
    QCOMPARE(again, standincovers::drawCover(documents.at(0).id, QSize(320, 448)));
    QVERIFY(again != standincovers::drawCover(documents.at(1).id, QSize(320, 448)));
}

void TestLibraryCovers::hostileIdStaysInCache_data()
{
    QTest::addColumn<QString>("id");
    // Each id is one that isSafeFileName rejects: path parts, separators, dots, non-Latin letters
    // or a NUL.
    QTest::newRow("parent path") << "../../outside";
    QTest::newRow("absolute path") << "/tmp/outside";
    QTest::newRow("sub folder") << "a/b";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dots inside") << "a..b";
    QTest::newRow("backslash") << "..\\..\\x";
    QTest::newRow("non-latin") << QString::fromUtf8("кни\xc5\xbe");
    QTest::newRow("nul") << QString(QChar(0)) + "x";
}

void TestLibraryCovers::hostileIdStaysInCache()
{
    QFETCH(QString, id);
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    // Unsafe ids are stored under a name derived from the id, which the next checks cover.
    QVERIFY(!BookCoverImageAccess::isSafeFileName(id));

    const QDir cacheDir = cache->cacheDirectory();
    const QString path = cache->cacheFilePath(id, 1);
    // The file lands directly in the cache folder, with no slash in its name.
    QCOMPARE(QFileInfo(path).absolutePath(), cacheDir.absolutePath());
    QVERIFY(!QFileInfo(path).fileName().contains(QLatin1Char('/')));
    // The hashed name is stable and differs per id.
    QCOMPARE(cache->cacheFilePath(id, 1), path);
    // Adding one character gives another path, so two ids do not share a file.
    QVERIFY(path != cache->cacheFilePath(id + "y", 1));

    const QSet<QString> before = filesBelowRoot();
    CoverReceiver receiver;
    cache->requestCover(id, 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    // The receiver gets the original id, not the file name.
    QCOMPARE(receiver.bookId, id);
    cache->waitForCoversWritten();
    QVERIFY(QFileInfo::exists(path));

    // Nothing new appeared anywhere below the test root except in the cache folder.
    const QSet<QString> added = filesBelowRoot() - before;
    // Exactly one file was added under the whole root, and it is in the cache folder.
    QCOMPARE(added.size(), 1);
    for (const QString &file : added)
        QCOMPARE(QFileInfo(file).absolutePath(), cacheDir.absolutePath());
    // An old file of a hostile id is removed inside the cache only.
    setAge(path, QDateTime::currentDateTime().addDays(-3));
    QVERIFY(cache->cachedCover(id, 1).isNull());
    QVERIFY(!QFileInfo::exists(path));
}

void TestLibraryCovers::linkInCacheIsNotFollowed()
{
    // A link planted in the cache under a cover's name must not carry the download elsewhere.
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const QString outside = QDir(m_root.path()).filePath(QStringLiteral("outside.png"));
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();
    const QString path = cache->cacheFilePath("linked", 1);
    // A link named as the cover's file points at the file outside the cache.
    QVERIFY(QFile::link(outside, path));

    CoverReceiver receiver;
    cache->requestCover("linked", 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    QCOMPARE(receiver.image.size(), QSize(86, 131));
    cache->waitForCoversWritten();

    QVERIFY(target.open(QIODevice::ReadOnly));
    // The outside file still holds its original bytes, so the cover was not written through the
    // link.
    QCOMPARE(target.readAll(), QByteArray("keep me"));
    target.close();
    // The cover is stored as a plain file in the cache instead.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(QImage(path).size(), QSize(86, 131));
    QVERIFY(QFile::remove(outside));
}

QTEST_MAIN(TestLibraryCovers)
#include "tst_library_covers.moc"
