// The file downloaders and the update check against HTTP and FTP stand-ins on 127.0.0.1.

#include "filedownloaders.h"
#include "options.h"
#include "updatechecker.h"
#include "updatertestsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vellox;

namespace {

// How many of the next downloads' files another run's clean-up takes the moment they are made.
int s_takenWhenMade = 0;

} // namespace

// Stands in for the system's open call. While armed, the folder has no unnamed files (as some file
// systems have none): a download's file has its name, and can be found, from the moment it is
// made.
extern "C" int open64(const char *path, int flags, ...)
{
    using Open = int (*)(const char *, int, ...);
    static const auto system = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open64"));
    mode_t mode = 0;
    // The mode argument is only passed when a file is created. O_TMPFILE is compared as a whole
    // because it contains the O_DIRECTORY bit, so testing flags & O_TMPFILE alone would also match
    // a plain directory open.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if (s_takenWhenMade > 0 && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // When nothing is being created, mode stays 0, and the system call ignores it.
    return system(path, flags, mode);
}

// Stands in for the system's lock call. While armed, a new download's file (the one this run
// opened for writing) is locked by another run's clean-up just before this run locks it: this
// run's lock fails, and the clean-up removes the file.
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    // RTLD_NEXT finds the next flock after this one in lookup order, which is the C library's. It
    // is looked up once and kept in a function-local static.
    static const auto system = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    // Only descriptors opened read-write are treated as a new download's file. The read-only
    // descriptor opened below, and every call while unarmed, go straight to the system call.
    if (s_takenWhenMade <= 0 || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR)
        return system(fd, operation);
    char path[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink on /proc/self/fd/N gives the path the descriptor refers to. It writes no
    // terminating null, so one byte is kept free for it. A failed read, or a path that does not
    // end in ".vellox-part", is passed through untouched.
    const ssize_t n = ::readlink(link.constData(), path, sizeof(path) - 1);
    if (n <= 0 || !QByteArray(path, int(n)).endsWith(".vellox-part"))
        return system(fd, operation);
    path[n] = '\0';
    // Lowering the count before acting means each armed count takes exactly one file, however
    // often flock is called afterwards.
    --s_takenWhenMade;
    const int cleanUp = ::open(path, O_RDONLY | O_CLOEXEC);
    // A second, separate open of the same path takes an exclusive lock first. flock locks belong
    // to the open file description, so this lock conflicts with the caller's descriptor even
    // within one process, and the caller's request then meets a lock that is already held.
    system(cleanUp, LOCK_EX | LOCK_NB);
    const int result = system(fd, operation);
    const int error = errno;
    ::unlink(path);
    ::close(cleanUp);
    errno = error;
    return result;
}

namespace {

// Builds deterministic test bytes. Multiplying by 7 alone would repeat every 256 bytes; the i /
// 251 term shifts the sequence every 251 bytes, so a chunk written at the wrong offset shows up in
// the comparison. Example: i = 300 gives 2100 + 1 = 2101, and 2101 & 0xff = 53.
QByteArray patternData(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Records each of the five downloader signals from the moment it is constructed, so it must be
// built before start() or early emissions are lost.
struct Spies
{
    explicit Spies(AbstractFileDownloader *d)
        : progress(d, &AbstractFileDownloader::downloadProgress)
        , started(d, &AbstractFileDownloader::downloadStarted)
        , completed(d, &AbstractFileDownloader::downloadCompleted)
        , cancelled(d, &AbstractFileDownloader::downloadCancelled)
        , aborted(d, &AbstractFileDownloader::downloadAborted)
    { }
    // Collects the first argument of every downloadProgress emission, in order; for a 100000-byte
    // local file this is {0, 32, 65, 98, 100}.
    QList<int> percents() const
    {
        QList<int> list;
        for (const auto &arguments : progress)
            list << arguments.at(0).toInt();
        return list;
    }
    QSignalSpy progress;
    QSignalSpy started;
    QSignalSpy completed;
    QSignalSpy cancelled;
    QSignalSpy aborted;
};

// Does something at the first log line of the updater that holds a text, while the run waits
// for the handler: what another run may do at that moment.
class AtLogLine
{
public:
    // The handler and the action live in static members, so only one AtLogLine can be active at a
    // time. The previous handler is kept so it can be restored and chained.
    AtLogLine(const QString &text, std::function<void()> act)
    {
        s_text = text;
        s_act = std::move(act);
        s_previous = qInstallMessageHandler(handle);
    }
    // Restoring the earlier handler and dropping the action keeps a later log line from firing it
    // after the scope ends.
    ~AtLogLine()
    {
        qInstallMessageHandler(s_previous);
        s_act = nullptr;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &line)
    {
        // std::exchange clears the action before calling it. It therefore runs at most once, and a
        // log line emitted by the action itself does not start it again. The handler runs inside
        // the logging call, so the updater waits until the action returns.
        if (s_act && line.contains(s_text))
            std::exchange(s_act, nullptr)();
        // Each line is still passed on, so a capture installed before this object still sees it.
        if (s_previous)
            s_previous(type, context, line);
    }
    static inline QString s_text;
    static inline std::function<void()> s_act;
    static inline QtMessageHandler s_previous = nullptr;
};

// Platform settings given to every Updater in this file.
PlatformProfile linuxProfile()
{
    PlatformProfile platform;
    platform.os = "Linux";
    platform.architecture = "64-bit";
    platform.binaryType = "Release";
    return platform;
}

// One data row per scheme; each row's name is the scheme itself.
void addSchemeRows()
{
    QTest::addColumn<QString>("scheme");
    for (const char *scheme : { "file", "http", "ftp" })
        QTest::newRow(scheme) << scheme;
}

// An update published in root/"srv" over the scheme given, and an updater of version 1.0 that
// prepares it in root/"updates".
struct PublishedUpdate
{
    PublishedUpdate(const QString &scheme, const QDir &root)
    {
        writeFile(root.filePath("srv/pc/nimbo"), data);
        publish(root.filePath("srv/pc"),
            descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }) }), key);
        QString url = root.filePath("srv/pc");
        if (scheme == "http") {
            http = std::make_unique<HttpStandIn>(root.filePath("srv"));
            url = http->baseUrl() + "/pc";
        } else if (scheme == "ftp") {
            ftp = std::make_unique<FtpStandIn>(root.filePath("srv"));
            url = ftp->baseUrl() + "/pc";
        }
        QDir().mkpath(root.filePath("updates"));
        updater = std::make_unique<Updater>("NimboSkyshelf", "1.0", url, root.filePath("updates"));
        updater->setPlatform(linuxProfile());
        updater->setPublicKey(key.publicKey());
    }
    bool isServed() const { return !ftp || ftp->isReady(); }

    const SigningKey key;
    const QByteArray data = patternData(300000);
    std::unique_ptr<HttpStandIn> http;
    std::unique_ptr<FtpStandIn> ftp;
    std::unique_ptr<Updater> updater;
};

} // namespace

class TestUpdaterDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void localSteps_data();
    void localSteps();
    void localMissing();
    void httpSuccess();
    void httpFaults_data();
    void httpFaults();
    void httpRedirectToOtherSchemeRefused();
    void httpGzipEncoded();
    void checkOverHttp();
    void ftpSuccess();
    void ftpMissingFile();
    void ftpServerKilledMidTransfer();
    void checkOverFtp();
    void sizeLimit_data();
    void sizeLimit();
    void unfinishedDownloadsGo();
    void finishedDownloadKeptUntilMoved_data();
    void finishedDownloadKeptUntilMoved();
    void fileTakenWhenMade_data();
    void fileTakenWhenMade();

private:
    // A fresh temporary root for each test function: created in init, deleted in cleanup.
    QScopedPointer<QTemporaryDir> m_root;
};

void TestUpdaterDownload::initTestCase()
{
    // Called without folders, once before any test, so that leftovers from earlier runs of this
    // test cannot fail the first cleanup check.
    removePartialDownloads();
}

void TestUpdaterDownload::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
}

void TestUpdaterDownload::cleanup()
{
    // The leftovers are listed before they are removed, and compared only after the root is gone.
    // A test that leaves a partial download still fails, but it does not leave files behind.
    const QStringList folders = { m_root->filePath("updates") };
    const QStringList left = partialDownloads(folders);
    removePartialDownloads(folders);
    m_root.reset();
    QCOMPARE(left, QStringList());
}

void TestUpdaterDownload::localSteps_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("percents");
    // Percents are truncated progress after each 32768-byte chunk: 32768/100000 gives 32, 65536
    // gives 65, 98304 gives 98, and the final partial chunk gives 100. An empty file and a file of
    // exactly one chunk each report only 0 and then 100.
    QTest::newRow("100000 bytes") << 100000 << QList<int> { 0, 32, 65, 98, 100 };
    QTest::newRow("empty") << 0 << QList<int> { 0, 100 };
    QTest::newRow("one chunk exactly") << 32768 << QList<int> { 0, 100 };
}

void TestUpdaterDownload::localSteps()
{
    QFETCH(int, size);
    const QByteArray data = patternData(size);
    const QString path = writeFile(m_root->filePath("source file"), data);
    LocalFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl::fromLocalFile(path));
    QVERIFY(downloader.isSourceAvailable());
    downloader.start();
    // Still running right after start() shows that the copy proceeds through the event loop rather
    // than inside start(). QTRY_VERIFY then spins the loop until it ends.
    QVERIFY(downloader.isRunning());
    QTRY_VERIFY(!downloader.isRunning());
    QVERIFY(downloader.isFinished());
    QTEST(spies.percents(), "percents");
    QCOMPARE(spies.completed.count(), 1);
    QCOMPARE(spies.aborted.count(), 0);
    const QString downloaded = downloader.downloadedFileName();
    QCOMPARE(readFile(downloaded), data);
    // The downloaded file is removed so it does not outlive the test.
    QFile::remove(downloaded);
}

void TestUpdaterDownload::localMissing()
{
    LocalFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl::fromLocalFile(m_root->filePath("absent")));
    QVERIFY(!downloader.isSourceAvailable());
    downloader.start();
    // A missing source is refused inside start() itself: the downloader is not running, aborted
    // has already fired once with that message, and no file name is reported.
    QVERIFY(!downloader.isRunning());
    QCOMPARE(spies.aborted.count(), 1);
    QCOMPARE(spies.aborted.at(0).at(0).toString(),
        QStringLiteral("Cannot open source file for reading."));
    QCOMPARE(downloader.downloadedFileName(), QString());
}

void TestUpdaterDownload::httpSuccess()
{
    const QByteArray data = patternData(300000);
    writeFile(m_root->filePath("pc/nimbo"), data);
    HttpStandIn server(m_root->path());
    HttpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(server.baseUrl() + "/pc/nimbo"));
    downloader.start();
    QVERIFY(downloader.isRunning());
    QTRY_VERIFY(!downloader.isRunning());
    QVERIFY(downloader.isFinished());
    QCOMPARE(spies.completed.count(), 1);
    QCOMPARE(spies.aborted.count(), 0);
    // Only the last percent is checked, because the steps depend on how the network delivers the
    // data.
    QCOMPARE(spies.percents().last(), 100);
    const QString downloaded = downloader.downloadedFileName();
    QCOMPARE(readFile(downloaded), data);
    QFile::remove(downloaded);
}

void TestUpdaterDownload::httpFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("404") << int(HttpStandIn::NotFound) << true;
    QTest::newRow("dropped connection") << int(HttpStandIn::Drop) << true;
    QTest::newRow("stall") << int(HttpStandIn::Stall) << true;
}

void TestUpdaterDownload::httpFaults()
{
    QFETCH(int, fault);
    writeFile(m_root->filePath("nimbo"), patternData(200000));
    HttpStandIn server(m_root->path());
    // The fault applies only to "/nimbo"; the downloader sees it as the server's answer to that
    // request.
    server.setFault("/nimbo", HttpStandIn::Fault(fault));
    HttpFileDownloader downloader;
    // Only the stall is about the time-out.
    if (fault == HttpStandIn::Stall)
        downloader.setTimeout(500);
    Spies spies(&downloader);
    downloader.setUrl(QUrl(server.baseUrl() + "/nimbo"));
    downloader.start();
    QTRY_VERIFY(!downloader.isRunning());
    // Every fault must end with no file name, no completion, exactly one abort with a non-empty
    // reason, and a cancelled count that matches the row.
    QVERIFY(!downloader.isFinished());
    QCOMPARE(downloader.downloadedFileName(), QString());
    QCOMPARE(spies.completed.count(), 0);
    QTEST(spies.cancelled.count() == 1, "cancelled");
    QCOMPARE(spies.aborted.count(), 1);
    QVERIFY(!spies.aborted.at(0).at(0).toString().isEmpty());
    // Printed only so the test log shows the reason; nothing checks it.
    qInfo() << "refused with" << spies.aborted.at(0).at(0).toString();
}

void TestUpdaterDownload::httpRedirectToOtherSchemeRefused()
{
    // A redirect from http to a file URL must not be followed.
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is read back through serverPort() when the
    // URL is built.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The request is discarded, and the redirect is sent on the first readyRead, whether
            // or not the whole request has arrived.
            socket->readAll();
            socket->write("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1:1/x\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        // Each accepted socket deletes itself once the downloader closes the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    HttpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())));
    downloader.start();
    QTRY_VERIFY(!downloader.isRunning());
    QCOMPARE(spies.completed.count(), 0);
    QCOMPARE(spies.aborted.count(), 1);
}

// A server may send the file gzip-encoded; its Content-Length then counts the encoded bytes,
// while the file written is the decoded one.
void TestUpdaterDownload::httpGzipEncoded()
{
    // The run of 100000 'z' bytes makes the data compress well, so the encoded size is surely
    // below the decoded size. -c writes to standard output and -n leaves out the name and time
    // stamp.
    const QByteArray data = patternData(200000) + QByteArray(100000, 'z');
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { "-c", "-n" });
    QVERIFY(gzip.waitForStarted(EventWaitMs));
    gzip.write(data);
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished(EventWaitMs));
    const QByteArray encoded = gzip.readAllStandardOutput();
    QVERIFY(encoded.startsWith("\x1f\x8b"));
    // These checks confirm that gzip produced gzip data smaller than the input, so the
    // Content-Length sent differs from the size of the file expected.
    QVERIFY(encoded.size() < data.size());

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray acceptEncoding;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        // The request is kept in shared storage so that it can build up across several readyRead
        // calls; the reply waits for the blank line that ends the headers.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            for (const QByteArray &line : request->split('\n')) {
                // Header names are matched case-insensitively; mid(16) skips the 16 characters of
                // "accept-encoding:" so only the value is kept.
                if (line.toLower().startsWith("accept-encoding:"))
                    acceptEncoding = line.mid(16).trimmed();
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Encoding: gzip\r\nContent-Length: "
                + QByteArray::number(encoded.size()) + "\r\nConnection: close\r\n\r\n" + encoded);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    HttpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/nimbo").arg(server.serverPort())));
    downloader.start();
    QTRY_VERIFY(!downloader.isRunning());
    // The downloader must have offered gzip itself; otherwise the encoded reply would not be
    // expected.
    QVERIFY(acceptEncoding.contains("gzip"));
    QCOMPARE(spies.aborted.count(), 0);
    QVERIFY(downloader.isFinished());
    QCOMPARE(spies.completed.count(), 1);
    const QString downloaded = downloader.downloadedFileName();
    QCOMPARE(readFile(downloaded), data);
    QFile::remove(downloaded);
}

void TestUpdaterDownload::checkOverHttp()
{
    const SigningKey key;
    const QByteArray data = patternData(150000);
    writeFile(m_root->filePath("server/pc/nimbo"), data);
    publish(m_root->filePath("server/pc"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }), key);
    HttpStandIn server(m_root->filePath("server"));
    QDir().mkpath(m_root->filePath("updates"));
    Updater updater("NimboSkyshelf", "1.0", server.baseUrl() + "/pc", m_root->filePath("updates"));
    updater.setPlatform(linuxProfile());
    updater.setPublicKey(key.publicKey());
    LogCapture log;
    QCOMPARE(updater.run(), Updater::UpdatePrepared);
    QVERIFY(log.contains("Using downloader vellox::HttpFileDownloader to download update-source"));
    QVERIFY(log.contains("100% downloaded.."));
    QVERIFY2(log.contains(QStringLiteral("Copying downloaded file to %1 as nimbo")
                              .arg(m_root->filePath("updates/available"))),
        qPrintable(log.lines().join('\n')));
    QCOMPARE(readFile(m_root->filePath("updates/available/nimbo")), data);
    // The third updateXml argument leads to a COPY file next to the update, holding the source's
    // name.
    QCOMPARE(readFile(m_root->filePath("updates/available/COPY")), QByteArray("nimbo"));
    QVERIFY(server.requests().contains("/pc/VelloxUpdates.xml.sig"));
}

void TestUpdaterDownload::ftpSuccess()
{
    const QByteArray data = patternData(250000);
    writeFile(m_root->filePath("ftp/pc/nimbo"), data);
    FtpStandIn server(m_root->filePath("ftp"));
    QVERIFY(server.isReady());
    FtpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(server.baseUrl() + "/pc/nimbo"));
    downloader.start();
    QVERIFY(downloader.isRunning());
    QTRY_VERIFY(!downloader.isRunning());
    QVERIFY2(spies.aborted.isEmpty(),
        spies.aborted.isEmpty() ? "" : qPrintable(spies.aborted.at(0).at(0).toString()));
    QVERIFY(downloader.isFinished());
    QCOMPARE(spies.completed.count(), 1);
    QCOMPARE(spies.percents().last(), 100);
    const QString downloaded = downloader.downloadedFileName();
    QCOMPARE(readFile(downloaded), data);
    QFile::remove(downloaded);
}

void TestUpdaterDownload::ftpMissingFile()
{
    // The served folder must exist even though the requested file does not.
    QDir().mkpath(m_root->filePath("ftp"));
    FtpStandIn server(m_root->filePath("ftp"));
    QVERIFY(server.isReady());
    FtpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(server.baseUrl() + "/absent"));
    downloader.start();
    QTRY_VERIFY(!downloader.isRunning());
    QVERIFY(!downloader.isFinished());
    QCOMPARE(spies.completed.count(), 0);
    QCOMPARE(spies.aborted.count(), 1);
    QVERIFY(!spies.aborted.at(0).at(0).toString().isEmpty());
    QCOMPARE(downloader.downloadedFileName(), QString());
    qInfo() << "refused with" << spies.aborted.at(0).at(0).toString();
}

void TestUpdaterDownload::ftpServerKilledMidTransfer()
{
    const QByteArray data = patternData(2000000);
    writeFile(m_root->filePath("ftp/nimbo"), data);
    FtpStandIn server(m_root->filePath("ftp"), 100000);
    QVERIFY(server.isReady());
    FtpFileDownloader downloader;
    Spies spies(&downloader);
    downloader.setUrl(QUrl(server.baseUrl() + "/nimbo"));
    downloader.start();
    // The kill is held back until at least 1% has arrived (20000 of the 2000000 bytes), so it
    // always hits a transfer already under way.
    QTRY_VERIFY(!spies.percents().isEmpty() && spies.percents().last() >= 1);
    server.kill();
    QTRY_VERIFY(!downloader.isRunning());
    QVERIFY(!downloader.isFinished());
    QCOMPARE(spies.completed.count(), 0);
    QCOMPARE(spies.aborted.count(), 1);
    // A transfer cut short reports no file name, and leaves no partial download for cleanup to
    // find.
    QCOMPARE(downloader.downloadedFileName(), QString());
    qInfo() << "refused with" << spies.aborted.at(0).at(0).toString();
}

void TestUpdaterDownload::checkOverFtp()
{
    const SigningKey key;
    const QByteArray data = patternData(120000);
    // The source sits in a subfolder on the server but is expected directly under
    // updates/available, with an EXEC file holding its name.
    writeFile(m_root->filePath("ftp/pc/linux/nimbo"), data);
    publish(m_root->filePath("ftp/pc"),
        descriptionXml({ updateXml("2.0", { sourceXml("linux/nimbo", data) }) }), key);
    FtpStandIn server(m_root->filePath("ftp"));
    QVERIFY(server.isReady());
    QDir().mkpath(m_root->filePath("updates"));
    Updater updater("NimboSkyshelf", "1.0", server.baseUrl() + "/pc", m_root->filePath("updates"));
    updater.setPlatform(linuxProfile());
    updater.setPublicKey(key.publicKey());
    LogCapture log;
    QCOMPARE(updater.run(), Updater::UpdatePrepared);
    QVERIFY(log.contains("Using downloader vellox::FtpFileDownloader to download update-source"));
    QCOMPARE(readFile(m_root->filePath("updates/available/nimbo")), data);
    QCOMPARE(readFile(m_root->filePath("updates/available/EXEC")), QByteArray("nimbo"));
}

void TestUpdaterDownload::sizeLimit_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("accepted");
    for (const char *scheme : { "file", "http", "ftp" }) {
        // The file is 100000 bytes, so a limit equal to its size is accepted and 40000 is refused,
        // giving six rows across the three schemes.
        QTest::addRow("%s within", scheme) << scheme << qint64(100000) << true;
        QTest::addRow("%s beyond", scheme) << scheme << qint64(40000) << false;
    }
}

// A file larger than the limit fails at once and leaves nothing behind.
void TestUpdaterDownload::sizeLimit()
{
    QFETCH(QString, scheme);
    QFETCH(qint64, limit);
    QFETCH(bool, accepted);
    const QByteArray data = patternData(100000);
    writeFile(m_root->filePath("srv/nimbo"), data);
    std::unique_ptr<HttpStandIn> http;
    std::unique_ptr<FtpStandIn> ftp;
    QUrl url;
    if (scheme == "http") {
        http = std::make_unique<HttpStandIn>(m_root->filePath("srv"));
        url = QUrl(http->baseUrl() + "/nimbo");
    } else if (scheme == "ftp") {
        ftp = std::make_unique<FtpStandIn>(m_root->filePath("srv"));
        QVERIFY(ftp->isReady());
        url = QUrl(ftp->baseUrl() + "/nimbo");
    } else {
        url = QUrl::fromLocalFile(m_root->filePath("srv/nimbo"));
    }
    // The downloader class is chosen from the scheme; the limit is set before start() so it
    // already applies to the first bytes.
    std::unique_ptr<AbstractFileDownloader> downloader(createDownloader(scheme));
    QVERIFY(downloader);
    Spies spies(downloader.get());
    downloader->setMaximumSize(limit);
    downloader->setUrl(url);
    downloader->start();
    QTRY_VERIFY(!downloader->isRunning());
    QCOMPARE(downloader->isFinished(), accepted);
    if (accepted) {
        QCOMPARE(readFile(downloader->downloadedFileName()), data);
        QFile::remove(downloader->downloadedFileName());
        return;
    }
    QCOMPARE(downloader->downloadedFileName(), QString());
    QCOMPARE(spies.completed.count(), 0);
    QCOMPARE(spies.aborted.count(), 1);
    // The refusal message names the limit that was set.
    QCOMPARE(spies.aborted.at(0).at(0).toString(),
        QStringLiteral("Download is larger than the 40000 bytes expected."));
}

void TestUpdaterDownload::unfinishedDownloadsGo()
{
    const SigningKey key;
    const QString updater = m_root->filePath("app/VelloxUpdater");
    QVERIFY(QDir().mkpath(m_root->filePath("app")));
    // A copy of the updater binary is run from its own folder, with an ini file beside it giving
    // the public key and a 600-second timeout.
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), updater));
    writeFile(m_root->filePath("app/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + key.publicKey() + "\nTimeoutSeconds=600\n");
    const QByteArray data = patternData(400000);
    writeFile(m_root->filePath("server/pc/nimbo"), data);
    publish(m_root->filePath("server/pc"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }), key);
    HttpStandIn server(m_root->filePath("server"));
    server.setFault("/pc/nimbo", HttpStandIn::Stall);
    const QString updates = m_root->filePath("updates");
    QVERIFY(QDir().mkpath(updates));

    // What an updater of an earlier version left in the temporary folder: a whole download that
    // a run killed before it moved it into the update folder left behind, untouched for two
    // hours; one that may still be written; and files that only look like them.
    const QDir temp = QDir::temp();
    const QString earlier = temp.filePath("VelloxUpdater-Ab12Cd.part");
    const QStringList kept = { temp.filePath("VelloxUpdater-Ab-2Cd.part"),
        temp.filePath("VelloxUpdater-Ab12Cd.part.x"), temp.filePath("VelloxUpdater-Cd34Ef.part") };
    // The planted files sit in the shared temporary folder, outside the test's root, so this guard
    // removes them even if the test stops early.
    const auto removePlanted = qScopeGuard([&] {
        for (const QString &file : kept + QStringList { earlier })
            QFile::remove(file);
    });
    for (const QString &file : kept + QStringList { earlier }) {
        writeFile(file, file == earlier ? data : QByteArray("not an old download"));
        // Every planted file except the Cd34Ef one is backdated by 7200 seconds, two hours; Cd34Ef
        // keeps a current time.
        if (!file.contains("Cd34Ef")) {
            QFile planted(file);
            QVERIFY(planted.open(QIODevice::ReadWrite));
            QVERIFY(planted.setFileTime(
                QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
        }
    }
    // What runs of this version left in the update folder: a whole download of a run killed
    // before it moved it, and one that another run still writes (it holds the file locked).
    const QString killed = updates + "/VelloxUpdater-Xy12Zq.vellox-part";
    const QString busy = updates + "/VelloxUpdater-Lk34Ed.vellox-part";
    writeFile(killed, data);
    writeFile(busy, data.left(1000));
    QFile held(busy);
    QVERIFY(held.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    // The order of the listing is not fixed, so both sides are sorted before comparing.
    const auto sorted = [](QStringList files) {
        files.sort();
        return files;
    };
    const auto unfinished = [&] { return sorted(partialDownloads({ updates })); };

    const QStringList arguments = { "--appName", "NimboSkyshelf", "--updateUrl",
        server.baseUrl() + "/pc", "--appVersion", "1.0", "--updateDir", updates };
    QProcess first;
    first.start(updater, arguments);
    // Kills the first run if the test stops before the explicit kill below.
    const auto stopFirst = qScopeGuard([&] {
        first.kill();
        first.waitForFinished(EventWaitMs);
    });
    // The stalled download is requested only after the run's clean-up has finished, so this is the
    // moment to inspect what it removed.
    QVERIFY(eventwait::until([&] { return server.requests().contains("/pc/nimbo"); }));
    // Before it downloads, the run removes what earlier runs left and leaves a download at work
    // alone.
    QCOMPARE(unfinished(), sorted({ busy, kept.at(0), kept.at(2) }));
    QVERIFY(QFileInfo::exists(kept.at(1)));
    const QString log
        = QString::fromUtf8(readFile(m_root->filePath("updates/VelloxUpdaterLog.txt")));
    for (const QString &file : { killed, earlier }) {
        QVERIFY2(log.contains(QStringLiteral("Removed %1, a download that an earlier run did not "
                                             "finish")
                                  .arg(file)),
            qPrintable(log));
    }

    // Killed while the file comes; once the other run has let go of its download, the next run
    // removes that too and prepares the update. Nothing of either is left.
    first.kill();
    QVERIFY(first.waitForFinished(EventWaitMs));
    // Closing the file releases its lock, so the next run may treat it as left behind. Clearing
    // the stall lets the next download complete.
    held.close();
    server.setFault("/pc/nimbo", HttpStandIn::None);
    QProcess next;
    next.start(updater, arguments);
    // The stand-in serves from this process's event loop.
    QVERIFY(eventwait::until([&] { return next.state() == QProcess::NotRunning; }));
    // The second run succeeds, and after it only the two planted names are still reported: both
    // the busy file and the first run's killed download are gone.
    QCOMPARE(next.exitCode(), int(ExitSuccess));
    QCOMPARE(readFile(m_root->filePath("updates/available/nimbo")), data);
    QCOMPARE(unfinished(), sorted({ kept.at(0), kept.at(2) }));
    QVERIFY(QFileInfo::exists(kept.at(1)));
}

void TestUpdaterDownload::finishedDownloadKeptUntilMoved_data()
{
    addSchemeRows();
}

void TestUpdaterDownload::finishedDownloadKeptUntilMoved()
{
    // Between the end of the transfer and the move into "available" (the whole file is checked
    // meanwhile), another run clears away the downloads that no run writes: this one is not among
    // them.
    QFETCH(QString, scheme);
    // The update comes from the PublishedUpdate helper, so one body covers all three schemes.
    const PublishedUpdate published(scheme, QDir(m_root->path()));
    QVERIFY(published.isServed());
    const QString updates = m_root->filePath("updates");

    QStringList whole;
    LogCapture log;
    // LogCapture is installed first, so this handler forwards to it. Destruction restores the
    // handlers in reverse order.
    AtLogLine other(QStringLiteral("Size of downloaded file ("), [&] {
        whole = partialDownloads({ updates });
        // Runs at the log line that reports the downloaded file's size: it lists the partial
        // downloads, then clears the unfinished ones.
        AbstractFileDownloader::removeUnfinishedDownloads(updates);
    });
    const Updater::Outcome outcome = published.updater->run();
    QVERIFY2(outcome == Updater::UpdatePrepared, qPrintable(log.lines().join('\n')));
    // Exactly one partial download exists at that moment; the prepared update then shows it
    // survived the clean-up.
    QCOMPARE(whole.size(), 1);
    QCOMPARE(readFile(m_root->filePath("updates/available/nimbo")), published.data);
}

void TestUpdaterDownload::fileTakenWhenMade_data()
{
    addSchemeRows();
}

void TestUpdaterDownload::fileTakenWhenMade()
{
    // Another run's clean-up may lock a download's file the moment it is made, before this run
    // does, and then removes it: the download goes into a file of its own.
    QFETCH(QString, scheme);
    const PublishedUpdate published(scheme, QDir(m_root->path()));
    QVERIFY(published.isServed());

    LogCapture log;
    // Arming takes exactly one download's file: open64 refuses unnamed files, and flock has that
    // file locked and removed. The guard disarms it even if the test stops early.
    s_takenWhenMade = 1;
    const auto disarm = qScopeGuard([] { s_takenWhenMade = 0; });
    const Updater::Outcome outcome = published.updater->run();
    QCOMPARE(s_takenWhenMade, 0);
    QVERIFY2(outcome == Updater::UpdatePrepared, qPrintable(log.lines().join('\n')));
    QCOMPARE(readFile(m_root->filePath("updates/available/nimbo")), published.data);
}

// Runs the tests with a QCoreApplication event loop and no GUI.
QTEST_GUILESS_MAIN(TestUpdaterDownload)
#include "tst_updater_download.moc"
