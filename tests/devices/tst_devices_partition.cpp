#include "fileaccess.h"
#include "filepartition.h"
#include "filestreams.h"
#include "testclients.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace devices;

namespace {

// Local files, read through the handle only.
class UnmappedAccess : public LocalFileAccess
{
public:
    // Refusing to map makes readFile fall back to reading through the handle, which isMapped()
    // then confirms.
    bool canMap() const override { return false; }
};

// Local files read through openRead(), as an access without a whole-file read of its own reads
// them.
class OpenReadAccess : public LocalFileAccess
{
public:
    bool readWhole(const QString &path, QByteArray *bytes) override
    {
        return FileAccess::readWhole(path, bytes);
    }
};

// Remove answers from a script; records every attempt.
class ScriptedRemoveAccess : public LocalFileAccess
{
public:
    // Each call takes the next scripted errno; 0, or an empty script, means removed. The path is
    // recorded whether or not the removal succeeds.
    int removeFile(const QString &path) override
    {
        attempts << path;
        return script.isEmpty() ? 0 : script.takeFirst();
    }
    QList<int> script;
    QStringList attempts;
};

// A device that serves its files through a session, or not.
class SessionDevice : public dpdev::Device
{
public:
    // With a null session, the device offers no IRAPISession interface.
    explicit SessionDevice(FileAccess *session)
        : m_session(session)
    { }
    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *name) override
    {
        // Only the exact name IRAPISession yields the session.
        return m_session && qstrcmp(name, "IRAPISession") == 0 ? m_session : nullptr;
    }
    dpdev::DeviceProvider *getProvider() override { return nullptr; }
    int getIndex() override { return 1; }
    dp::String getDeviceName() override { return "Pocket"; }
    dp::String getDeviceType() override { return "mobile"; }
    dpio::Partition *getPartition(int) override { return nullptr; }
    dp::String getVersionInfo(const dp::String &) override { return ""; }

private:
    FileAccess *m_session;
};

// Hands out a few chunks and then fails, or finishes.
class ScriptedStream : public dpio::Stream
{
public:
    int getInterfaceID() override { return dp::IID_Stream; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override { delete this; }
    void setStreamClient(dpio::StreamClient *c) override { client = c; }
    unsigned int getCapabilities() override { return 0; }
    // Reports total as the whole length, then that the properties are done, without any property.
    void requestInfo() override
    {
        client->totalLengthReady(total);
        client->propertiesReady();
    }
    // Sends the pieces in order, each at the offset after the previous one, and then reports
    // failWith if it is set; length is only recorded. For example, pieces "new " and "content"
    // asked for from 0 arrive at 0 and 4, and the second is marked last.
    void requestBytes(std::size_t offset, std::size_t length) override
    {
        requested = length;
        std::size_t at = offset;
        for (const QByteArray &piece : pieces) {
            // The client is checked before every piece because it may detach in bytesReady, as the
            // writer does when it finishes.
            if (!client)
                return;
            // The end is flagged on the last piece only when no error follows and the stream is
            // not endless.
            const bool last = !failWith && !endless && &piece == &pieces.last();
            client->bytesReady(at, qByteArrayToDpData(piece), last);
            at += std::size_t(piece.size());
        }
        if (failWith && client)
            client->reportError(failWith);
    }
    void reportWriteError(const dp::String &e) override { writeErrors << dpStringToQString(e); }

    dpio::StreamClient *client = nullptr;
    QList<QByteArray> pieces;
    std::size_t total = 0;
    std::size_t requested = 0;
    // A raw pointer: the string it points at must outlive the stream's last requestBytes.
    const char *failWith = nullptr;
    bool endless = false; // the last piece is not the end: more is to come
    QStringList writeErrors;
};

// Returns size bytes in which byte i is the low 8 bits of i * 7 + i / 251. The i / 251 term shifts
// the pattern every 251 bytes, so a slice taken 256 bytes off does not match. For example, byte 1
// is 7, and byte 251 is 1758 mod 256, which is 222.
QByteArray patterned(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

class TestFilePartition : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identity();
    void folderListing();
    void readInfo();
    void mappedReads_data();
    void mappedReads();
    void handleReads_data();
    void handleReads();
    void emptyFileIsNotMapped();
    void piecesAreReadFromTheFile();
    void releaseFromInsideTheClient();
    void readFailures();
    void createUnique();
    void createUniqueFailure();
    void writeFile();
    void writeFileKeepsOldContentOnFailure_data();
    void writeFileKeepsOldContentOnFailure();
    void killedWriteLeavesNothing_data();
    void killedWriteLeavesNothing();
    void removeFile();
    void removeRetries_data();
    void removeRetries();
    void unsupportedUrls_data();
    void unsupportedUrls();
    void sessionUrls();
    void volumeOperations();
    void linksAndOutsideUrls_data();
    void linksAndOutsideUrls();
    void smallFiles_data();
    void smallFiles();

private:
    QString url(const QString &relative) const;
    void writeBytes(const QString &relative, const QByteArray &bytes);

    // Owned raw; cleanup() deletes it after the partition is released.
    QTemporaryDir *m_dir = nullptr;
    dp::ref<FilePartition> m_partition;
};

void TestFilePartition::init()
{
    // The space in the folder's name puts a %20 into every file URL, so the tests cover decoding.
    m_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/part test XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_partition = new FilePartition(
        nullptr, 0, QString(), QStringLiteral("Fixed"), QStringLiteral("file://"), url(QString()));
    // Static: keeps the removal retries in removeRetries a millisecond apart.
    FilePartition::setRemoveRetryIntervalMs(1);
}

void TestFilePartition::cleanup()
{
    // An access set by a test is a local object that is gone once the test returns; clearing the
    // setting returns later tests to the default.
    FilePartition::setLocalFileAccess(nullptr);
    // The partition is released before its folder is deleted.
    m_partition.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Percent-encodes every character of the absolute path except '/', so a b.pdf becomes a%20b.pdf.
// The path's own leading slash supplies the third slash after file:.
QString TestFilePartition::url(const QString &relative) const
{
    QString path = m_dir->path();
    if (!relative.isEmpty())
        path += QLatin1Char('/') + relative;
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

void TestFilePartition::writeBytes(const QString &relative, const QByteArray &bytes)
{
    QFile f(m_dir->filePath(relative));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestFilePartition::identity()
{
    QCOMPARE(m_partition->getInterfaceID(), 18);
    // The static casts reproduce the conversion to dpio::Partition, whose address can differ from
    // the object's own when the class has more than one base.
    QCOMPARE(m_partition->getOptionalInterface("dpio::Partition"),
        static_cast<void *>(static_cast<dpio::Partition *>(m_partition.get())));
    QVERIFY(!m_partition->getOptionalInterface("dpdev::Device"));
    // No device: not this PC's first partition.
    QVERIFY(m_partition->getTemporaryFolder().isNull());
}

// Names with one leading dot are listed, while ..odd is left out of the expected lines, so entries
// whose names start with two dots are not shown.
void TestFilePartition::folderListing()
{
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral(".thumbs")));
    QVERIFY(dir.mkdir(QStringLiteral("Sub Folder")));
    writeBytes(QStringLiteral("..odd"), "x");
    writeBytes(QStringLiteral("book.epub"), "PK");
    writeBytes(QStringLiteral("notes"), "n");

    RecordingStreamClient client;
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url(QString())), &client, 0);
    QVERIFY(stream);
    stream->requestInfo();
    // events.at(1) follows the length event, which is checked at the end.
    QCOMPARE(client.events.at(1), QStringLiteral("property Content-Type=application/x-folder"));
    stream->requestBytes(0, dpio::Stream::ALL);
    stream->release();
    QVERIFY(client.errors.isEmpty());
    // A listing arrives as a single chunk marked as the end.
    QCOMPARE(client.chunks.size(), 1);
    QVERIFY(client.chunks.first().eof);

    const QByteArray listing = client.allBytes();
    QVERIFY(listing.endsWith('\n'));
    // Each line is a name, a space and a type: folders get application/x-folder and unknown files
    // application/octet-stream. The order of lines is not fixed, hence the sort.
    QStringList lines = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines,
        QStringList({ QStringLiteral(".thumbs application/x-folder"),
            QStringLiteral("Sub Folder application/x-folder"),
            QStringLiteral("book.epub application/epub+zip"),
            QStringLiteral("notes application/octet-stream") }));
    QCOMPARE(client.events.first(), QStringLiteral("length %1").arg(listing.size()));
}

void TestFilePartition::readInfo()
{
    writeBytes(QStringLiteral("a b.pdf"), patterned(10000));
    RecordingStreamClient client;
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url("a b.pdf")), &client, 0);
    QVERIFY(stream);
    QCOMPARE(stream->getInterfaceID(), 16);
    // requestInfo alone gives the length, a Content-Type taken from the .pdf extension, and then
    // end, with no bytes.
    stream->requestInfo();
    stream->release();
    QCOMPARE(client.events,
        QStringList({ "length 10000", "property Content-Type=application/pdf", "end" }));
    QVERIFY(client.errors.isEmpty());
}

// A mapped read gives one chunk, and the end flag is set only when the request runs past the file.
// Offset 0 with length 10000 covers the file exactly and is not flagged, while 9990 + 100 gives 10
// bytes with the flag. A start past the end gives an empty chunk at the file's size, 10000.
void TestFilePartition::mappedReads_data()
{
    QTest::addColumn<qulonglong>("offset");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<qulonglong>("chunkOffset");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("eof");
    QTest::newRow("inside") << 0ull << 100ull << 0ull << 100 << false;
    QTest::newRow("exactly to the end") << 0ull << 10000ull << 0ull << 10000 << false;
    QTest::newRow("runs past the end") << 9990ull << 100ull << 9990ull << 10 << true;
    QTest::newRow("everything") << 0ull << qulonglong(dpio::Stream::ALL) << 0ull << 10000 << true;
    QTest::newRow("past the end") << 20000ull << 5ull << 10000ull << 0 << true;
}

void TestFilePartition::mappedReads()
{
    QFETCH(qulonglong, offset);
    QFETCH(qulonglong, length);
    QFETCH(qulonglong, chunkOffset);
    QFETCH(int, chunkSize);
    QFETCH(bool, eof);
    const QByteArray content = patterned(10000);
    writeBytes(QStringLiteral("m.epub"), content);
    RecordingStreamClient client;
    auto *stream = static_cast<FileStream *>(
        m_partition->readFile(qStringToDpString(url("m.epub")), &client, 0));
    QVERIFY(stream);
    // Through the default access, a non-empty local file is mapped.
    QVERIFY(stream->isMapped());
    stream->requestBytes(offset, length);
    stream->release();
    QVERIFY(client.errors.isEmpty());
    QCOMPARE(client.chunks.size(), 1);
    QCOMPARE(client.chunks[0].offset, std::size_t(chunkOffset));
    QCOMPARE(client.chunks[0].bytes, content.mid(int(chunkOffset), chunkSize));
    QCOMPARE(client.chunks[0].eof, eof);
}

// Reads through the handle come in pieces of at most 4096 bytes, so 10000 bytes arrive as 4096,
// 4096 and 1808. As with mapping, only a request past the end flags the last piece. Unlike
// mapping, a start past the end gives its empty chunk at the offset asked for, 20000.
void TestFilePartition::handleReads_data()
{
    QTest::addColumn<qulonglong>("offset");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<bool>>("eofs");
    QTest::newRow("pieces, last one full") << 0ull << 10000ull << QList<int> { 4096, 4096, 1808 }
                                           << QList<bool> { false, false, false };
    QTest::newRow("last piece short") << 0ull << 10001ull << QList<int> { 4096, 4096, 1808 }
                                      << QList<bool> { false, false, true };
    QTest::newRow("small inside") << 9000ull << 100ull << QList<int> { 100 }
                                  << QList<bool> { false };
    QTest::newRow("everything from the middle")
        << 8000ull << qulonglong(dpio::Stream::ALL) << QList<int> { 2000 } << QList<bool> { true };
    QTest::newRow("past the end") << 20000ull << 5ull << QList<int> { 0 } << QList<bool> { true };
}

void TestFilePartition::handleReads()
{
    QFETCH(qulonglong, offset);
    QFETCH(qulonglong, length);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<bool>, eofs);
    UnmappedAccess access;
    FilePartition::setLocalFileAccess(&access);
    const QByteArray content = patterned(10000);
    writeBytes(QStringLiteral("h.pdf"), content);
    RecordingStreamClient client;
    auto *stream = static_cast<FileStream *>(
        m_partition->readFile(qStringToDpString(url("h.pdf")), &client, 0));
    QVERIFY(stream);
    QVERIFY(!stream->isMapped());
    stream->requestBytes(offset, length);
    stream->release();
    QVERIFY2(client.errors.isEmpty(), qPrintable(client.errors.join(',')));
    QCOMPARE(client.chunks.size(), sizes.size());
    // Each chunk must start where the previous one ended.
    std::size_t at = offset;
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(client.chunks[i].offset, at);
        QCOMPARE(client.chunks[i].bytes.size(), sizes[i]);
        QCOMPARE(client.chunks[i].bytes, content.mid(int(at), sizes[i]));
        QCOMPARE(client.chunks[i].eof, eofs[i]);
        at += std::size_t(sizes[i]);
    }
}

void TestFilePartition::piecesAreReadFromTheFile()
{
    // A reader that keeps a book open and reads it piece by piece is served from the file itself:
    // a file shortened by another program meanwhile ends early rather than faulting.
    const QByteArray content = patterned(10000);
    writeBytes(QStringLiteral("p.pdf"), content);
    RecordingStreamClient client;
    auto *stream = static_cast<FileStream *>(
        m_partition->readFile(qStringToDpString(url("p.pdf")), &client, dpio::READ_PIECES));
    QVERIFY(stream);
    QVERIFY(!stream->isMapped());
    // After shortening, the request at 5000 gives an empty chunk flagged as the end. The request
    // at 100 gives the original bytes, which the shortened file still holds.
    QVERIFY(QFile::resize(m_dir->filePath(QStringLiteral("p.pdf")), 1000));
    stream->requestBytes(5000, 100);
    stream->requestBytes(100, 50);
    stream->release();
    QVERIFY2(client.errors.isEmpty(), qPrintable(client.errors.join(',')));
    QCOMPARE(client.chunks.size(), 2);
    QCOMPARE(client.chunks[0].offset, std::size_t(5000));
    QVERIFY(client.chunks[0].bytes.isEmpty());
    QVERIFY(client.chunks[0].eof);
    QCOMPARE(client.chunks[1].bytes, content.mid(100, 50));
}

void TestFilePartition::emptyFileIsNotMapped()
{
    writeBytes(QStringLiteral("empty.epub"), QByteArray());
    RecordingStreamClient client;
    auto *stream = static_cast<FileStream *>(
        m_partition->readFile(qStringToDpString(url("empty.epub")), &client, 0));
    QVERIFY(stream);
    // Mapping a zero-length file fails; the open reports the warning but still returns a stream,
    // which reads as empty.
    QCOMPARE(client.errors, QStringList { "W_IO_CANNOT_MEMMAP" });
    stream->requestBytes(0, 100);
    stream->release();
    QCOMPARE(client.chunks.size(), 1);
    QVERIFY(client.chunks[0].bytes.isEmpty());
    QVERIFY(client.chunks[0].eof);
}

void TestFilePartition::releaseFromInsideTheClient()
{
    UnmappedAccess access;
    FilePartition::setLocalFileAccess(&access);
    writeBytes(QStringLiteral("r.epub"), patterned(10000));
    RecordingStreamClient client;
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url("r.epub")), &client, 0);
    QVERIFY(stream);
    // The client's callback releases the stream while requestBytes is still sending pieces.
    client.onBytes = [&] { stream->release(); };
    stream->requestBytes(0, dpio::Stream::ALL);
    // Released after the first piece: nothing more arrives, and the stream is gone (ASan).
    QCOMPARE(client.chunks.size(), 1);

    // Detaching the client closes the file; later requests reach nobody.
    RecordingStreamClient second;
    stream = m_partition->readFile(qStringToDpString(url("r.epub")), &second, 0);
    QVERIFY(stream);
    stream->setStreamClient(nullptr);
    stream->requestBytes(0, 10);
    stream->release();
    QVERIFY(second.chunks.isEmpty());
}

void TestFilePartition::readFailures()
{
    RecordingStreamClient missing;
    // A missing file gives no stream and E_IO_CANNOT_OPEN.
    QVERIFY(!m_partition->readFile(qStringToDpString(url("nothing.epub")), &missing, 0));
    QCOMPARE(missing.errors, QStringList { "E_IO_CANNOT_OPEN" });

    // A pipe named like a book is refused at once. Should the open wait for a writer, one comes
    // after a long while, so that the test fails instead of hanging.
    const QByteArray pipe = QFile::encodeName(m_dir->filePath("pipe.epub"));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    std::mutex mutex;
    std::condition_variable answered;
    bool returned = false;
    // Waits up to 60 seconds for readFile to return. If it has not returned by then, opening the
    // pipe for writing lets a blocked open on the reading side finish.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both a wake-up before the flag is set and a flag set before the
        // wait begins.
        if (answered.wait_for(lock, std::chrono::seconds(60), [&] { return returned; }))
            return;
        const int fd = ::open(pipe.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    RecordingStreamClient piped;
    dpio::Stream *stream = m_partition->readFile(qStringToDpString(url("pipe.epub")), &piped, 0);
    {
        // The flag is set under the mutex so the writer cannot miss it between checking it and
        // waiting.
        const std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    answered.notify_one();
    // Joined before any check, because a failing QVERIFY returns at once and destroying a joinable
    // std::thread calls std::terminate.
    writer.join();
    if (stream)
        stream->release();
    QVERIFY(!stream);
    QCOMPARE(piped.errors, QStringList { "E_IO_CANNOT_OPEN" });
}

void TestFilePartition::createUnique()
{
    RecordingPartitionClient client;
    // Missing folders on the way are made, and the new file is empty.
    const QString base = url("new folder/deeper/rec");
    m_partition->createUniqueFile(qStringToDpString(base), ".xml", &client);
    QCOMPARE(client.finishedCount, 1);
    QVERIFY(client.errors.isEmpty());
    QCOMPARE(client.resultUrl, base + ".xml");
    QVERIFY(QFileInfo::exists(m_dir->filePath("new folder/deeper/rec.xml")));
    QCOMPARE(QFileInfo(m_dir->filePath("new folder/deeper/rec.xml")).size(), 0);

    // "rec" and "rec-1" taken: "rec-2".
    writeBytes(QStringLiteral("new folder/deeper/rec-1.xml"), "taken");
    m_partition->createUniqueFile(qStringToDpString(base), ".xml", &client);
    QCOMPARE(client.finishedCount, 2);
    QCOMPARE(client.resultUrl, base + "-2.xml");
    QVERIFY(QFileInfo::exists(m_dir->filePath("new folder/deeper/rec-2.xml")));
    // The taken file keeps its 5 bytes.
    QCOMPARE(QFile(m_dir->filePath("new folder/deeper/rec-1.xml")).size(), 5);
}

void TestFilePartition::createUniqueFailure()
{
    writeBytes(QStringLiteral("plainfile"), "x");
    RecordingPartitionClient client;
    // plainfile is a file, so the folders below it cannot be made.
    m_partition->createUniqueFile(qStringToDpString(url("plainfile/sub/rec")), ".xml", &client);
    QCOMPARE(client.errors, QStringList { "E_IO_CANNOT_OPEN" });
    QCOMPARE(client.finishedCount, 1);
    // Even on failure, the finishing call carries the partition itself, with no URL.
    QCOMPARE(client.lastResult, static_cast<dp::Unknown *>(m_partition.get()));
    QVERIFY(client.resultUrl.isEmpty());
}

void TestFilePartition::writeFile()
{
    const QByteArray content = patterned(50000);
    RecordingStreamClient none;
    auto *source = new MemoryStream(content, QStringLiteral("application/epub+zip"), nullptr);
    RecordingPartitionClient client;
    // Folders on the way are made, and progress is reported up to 1.0.
    m_partition->writeFile(qStringToDpString(url("made/here/book.epub")), source, &client);
    source->release();
    QCOMPARE(client.finishedCount, 1);
    QVERIFY(client.errors.isEmpty());
    QCOMPARE(client.lastResult, static_cast<dp::Unknown *>(m_partition.get()));
    QVERIFY(!client.progress.isEmpty());
    QCOMPARE(client.progress.last(), 1.0);
    QFile written(m_dir->filePath("made/here/book.epub"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), content);
    // Made as a saved file is made: for all to read and write, as the user's file mode lets
    // them; a file replaced keeps its own permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, so it was set to 0 and restored just above. With a
    // mask of 022, for example, a new file gets 0644.
    const QByteArray path = QFile::encodeName(written.fileName());
    struct stat st
    {
    };
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0666 & ~mask));
    // A mode the new file would not get, so the check after the replacing write shows that the old
    // mode was kept.
    QCOMPARE(::chmod(path.constData(), 0640), 0);

    // The bytes are asked for from 0 with the largest 32-bit length.
    auto *scripted = new ScriptedStream;
    scripted->pieces = { "new ", "content" };
    // The 4 + 7 bytes of the two pieces.
    scripted->total = 11;
    m_partition->writeFile(qStringToDpString(url("made/here/book.epub")), scripted, &client);
    QCOMPARE(scripted->requested, std::size_t(2147483647));
    QVERIFY(!scripted->client); // the writer let go of it
    scripted->release();
    QCOMPARE(client.finishedCount, 2);
    written.close();
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new content"));
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
}

void TestFilePartition::writeFileKeepsOldContentOnFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("stream error after a chunk") << "E_IO_READ";
    QTest::newRow("network error") << "Network Error: Content not found.";
}

void TestFilePartition::writeFileKeepsOldContentOnFailure()
{
    // The failure text reaches the client's errors unchanged, whether it is an error code or a
    // network message.
    QFETCH(QString, failure);
    writeBytes(QStringLiteral("record.xml"), "old record");
    // Kept alive for the whole test, since failWith only points into it.
    const QByteArray failureUtf8 = failure.toUtf8();
    auto *scripted = new ScriptedStream;
    scripted->pieces = { "half of the new" };
    scripted->failWith = failureUtf8.constData();
    RecordingPartitionClient client;
    m_partition->writeFile(qStringToDpString(url("record.xml")), scripted, &client);
    scripted->release();
    QCOMPARE(client.errors, QStringList { failure });
    QCOMPARE(client.finishedCount, 1);
    QFile f(m_dir->filePath("record.xml"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old record"));
    // No temporary file is left behind.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "record.xml" });
}

void TestFilePartition::killedWriteLeavesNothing_data()
{
    QTest::addColumn<bool>("replacing"); // a file stands at the name
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a file") << true;
}

// The program killed in the middle of a write (a book downloading, a record) leaves what stood at
// the name as it was and nothing beside it: no hidden part of the new content that nobody would
// ever remove.
void TestFilePartition::killedWriteLeavesNothing()
{
    QFETCH(bool, replacing);
    if (replacing)
        writeBytes(QStringLiteral("book.epub"), "the book as it was");
    // The write runs in a child process so that it can be killed mid-write without ending the
    // test.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto *scripted = new ScriptedStream;
        scripted->pieces = { patterned(4096) };
        // The stream never ends, so writeFile returns while the file is still being written,
        // reporting neither an error nor a finish.
        scripted->endless = true;
        RecordingPartitionClient client;
        m_partition->writeFile(qStringToDpString(url("book.epub")), scripted, &client);
        // Exit code 2 marks a write that ended or failed, and 3 a kill that did not happen. _exit
        // skips the exit handlers copied from the test process.
        if (!client.errors.isEmpty() || client.finishedCount != 0)
            ::_exit(2);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    // Only death by SIGKILL shows that the write was still waiting for more when the child went.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
        qPrintable(QStringLiteral("the write did not wait for more (status %1)").arg(status)));
    // Hidden and system entries are counted too, so a leftover temporary file would show.
    const QStringList left
        = QDir(m_dir->path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(left.join(QLatin1String(", ")), QLatin1String(replacing ? "book.epub" : ""));
    if (replacing) {
        QFile f(m_dir->filePath(QStringLiteral("book.epub")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the book as it was"));
    }
}

void TestFilePartition::removeFile()
{
    writeBytes(QStringLiteral("gone.epub"), "x");
    RecordingPartitionClient client;
    m_partition->removeFile(qStringToDpString(url("gone.epub")), &client);
    QVERIFY(client.errors.isEmpty());
    QCOMPARE(client.finishedCount, 1);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("gone.epub")));

    // A second removal of the same file reports ENOENT's number after the code.
    m_partition->removeFile(qStringToDpString(url("gone.epub")), &client);
    QCOMPARE(client.errors, QStringList { QStringLiteral("E_IO_CANNOT_REMOVE %1").arg(ENOENT) });
    QCOMPARE(client.finishedCount, 2);
}

void TestFilePartition::removeRetries_data()
{
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("error");
    // EACCES and EBUSY are retried and EIO is not. Six denials end the attempts with the last
    // error, so the 0 at the end of the first script is never reached, while the second script
    // succeeds on its third attempt.
    QTest::newRow("denied each time") << QList<int> { EACCES, EACCES, EACCES, EACCES, EACCES,
        EACCES, 0 } << 6 << QStringLiteral("E_IO_CANNOT_REMOVE %1").arg(EACCES);
    QTest::newRow("denied twice, then gone") << QList<int> { EACCES, EBUSY, 0 } << 3 << QString();
    QTest::newRow("other error ends at once")
        << QList<int> { EIO, 0 } << 1 << QStringLiteral("E_IO_CANNOT_REMOVE %1").arg(EIO);
}

void TestFilePartition::removeRetries()
{
    QFETCH(QList<int>, script);
    QFETCH(int, attempts);
    QFETCH(QString, error);
    ScriptedRemoveAccess access;
    access.script = script;
    FilePartition::setLocalFileAccess(&access);
    RecordingPartitionClient client;
    m_partition->removeFile(qStringToDpString(url("locked.epub")), &client);
    QCOMPARE(access.attempts.size(), attempts);
    // The access receives the decoded local path, not the URL.
    QCOMPARE(access.attempts.first(), m_dir->filePath("locked.epub"));
    QCOMPARE(client.errors, error.isEmpty() ? QStringList() : QStringList { error });
    QCOMPARE(client.finishedCount, 1);
}

// Each URL is rejected before any file is touched: another scheme, a file URL with a host, and an
// activesync URL on a partition without a device session.
void TestFilePartition::unsupportedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("web") << "http://example.com/book.epub";
    QTest::newRow("host") << "file://server/share/book.epub";
    QTest::newRow("session without a session") << "activesync://Pocket/My Documents/a.epub";
}

void TestFilePartition::unsupportedUrls()
{
    QFETCH(QString, url);
    const dp::String u = qStringToDpString(url);
    RecordingStreamClient reader;
    QVERIFY(!m_partition->readFile(u, &reader, 0));
    QCOMPARE(reader.errors, QStringList { "E_IO_UNSUPPORTED_URL" });

    RecordingPartitionClient create, write, remove;
    m_partition->createUniqueFile(u, ".xml", &create);
    auto *data = new ScriptedStream;
    // The unsupported URL is reported to the source stream through reportWriteError as well as to
    // the client.
    m_partition->writeFile(u, data, &write);
    QCOMPARE(data->writeErrors, QStringList { "E_IO_UNSUPPORTED_URL" });
    data->release();
    m_partition->removeFile(u, &remove);
    // Each operation finishes once and carries the partition.
    for (RecordingPartitionClient *c : { &create, &write, &remove }) {
        QCOMPARE(c->errors, QStringList { "E_IO_UNSUPPORTED_URL" });
        QCOMPARE(c->finishedCount, 1);
        QCOMPARE(c->lastResult, static_cast<dp::Unknown *>(m_partition.get()));
    }
}

void TestFilePartition::sessionUrls()
{
    // The session here is the local file system seen from the temporary folder.
    ScriptedRemoveAccess session;
    SessionDevice device(&session);
    // Built on the session device with an activesync root, so file operations on its URLs go
    // through the device's session, which here reads local files.
    dp::ref<FilePartition> partition(new FilePartition(&device, 0, "Storage", "Fixed",
        "activesync://Pocket", "activesync://Pocket/Digital%20Editions/"));
    RecordingPartitionClient client;
    partition->removeFile("activesync://Pocket/Digital%20Editions/a.epub", &client);
    // The session receives the URL's path after the host, with %20 decoded.
    QCOMPARE(session.attempts, QStringList { "/Digital Editions/a.epub" });
    QVERIFY(client.errors.isEmpty());

    writeBytes(QStringLiteral("s.pdf"), "%PDF");
    RecordingStreamClient reader;
    // The local path follows the host as it is, space included, and is read through the session
    // from the real file.
    const QString sessionUrl = QStringLiteral("activesync://Pocket") + m_dir->filePath("s.pdf");
    dpio::Stream *stream = partition->readFile(qStringToDpString(sessionUrl), &reader, 0);
    QVERIFY(stream);
    stream->requestBytes(0, dpio::Stream::ALL);
    stream->release();
    QCOMPARE(reader.allBytes(), QByteArray("%PDF"));
    // Released while the device and session it points at still exist.
    partition.reset();
}

void TestFilePartition::volumeOperations()
{
    // A removable volume's partition serves its own files as this PC's does.
    QVERIFY(QDir().mkpath(m_dir->filePath("volume")));
    // A second partition, index 1, rooted at the volume folder; its document folder does not exist
    // yet and is made by the first write.
    dp::ref<FilePartition> volume = new FilePartition(nullptr, 1, QStringLiteral("USB"),
        QStringLiteral("Removable"), url("volume"), url("volume/Digital Editions"));
    RecordingPartitionClient client;
    auto *source = new MemoryStream("book", QStringLiteral("application/epub+zip"), nullptr);
    volume->writeFile(qStringToDpString(url("volume/Digital Editions/a.epub")), source, &client);
    source->release();
    QVERIFY(client.errors.isEmpty());
    QCOMPARE(client.finishedCount, 1);

    // Replacing keeps the old file's permissions.
    const QByteArray written = QFile::encodeName(m_dir->filePath("volume/Digital Editions/a.epub"));
    QCOMPARE(::chmod(written.constData(), 0640), 0);
    source = new MemoryStream("book two", QStringLiteral("application/epub+zip"), nullptr);
    volume->writeFile(qStringToDpString(url("volume/Digital Editions/a.epub")), source, &client);
    source->release();
    QVERIFY(client.errors.isEmpty());
    struct stat st
    {
    };
    QCOMPARE(::stat(written.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0640));

    RecordingStreamClient reader;
    dpio::Stream *stream
        = volume->readFile(qStringToDpString(url("volume/Digital Editions/a.epub")), &reader, 0);
    QVERIFY(stream);
    stream->requestBytes(0, dpio::Stream::ALL);
    stream->release();
    QCOMPARE(reader.allBytes(), QByteArray("book two"));

    RecordingStreamClient lister;
    stream = volume->readFile(qStringToDpString(url("volume/Digital Editions")), &lister, 0);
    QVERIFY(stream);
    stream->requestBytes(0, dpio::Stream::ALL);
    stream->release();
    QCOMPARE(lister.allBytes(), QByteArray("a.epub application/epub+zip\n"));

    // a.epub exists, so the unique name is a-1.epub.
    volume->createUniqueFile(qStringToDpString(url("volume/Digital Editions/a")), ".epub", &client);
    QCOMPARE(client.resultUrl, url("volume/Digital Editions/a-1.epub"));
    volume->removeFile(qStringToDpString(url("volume/Digital Editions/a-1.epub")), &client);
    QVERIFY(client.errors.isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("volume/Digital Editions/a-1.epub")));
    // Nothing was left behind by the replacing writes.
    QCOMPARE(QDir(m_dir->filePath("volume/Digital Editions"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "a.epub" }));
}

void TestFilePartition::linksAndOutsideUrls_data()
{
    QTest::addColumn<bool>("onVolume"); // else through this PC's partition 0
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("target"); // relative to the test folder
    QTest::addColumn<QString>("error"); // the first error, as a prefix; empty for success
    QTest::addColumn<QByteArray>("read"); // what a successful read gives

    // volume/book.epub and volume/pipe.epub are a link to outside/secret.epub and a named
    // pipe; volume/shelf is a link to the folder outside/dir, which holds inner.epub.
    const QString unsupported = "E_IO_UNSUPPORTED_URL";
    const QString cannotOpen = "E_IO_CANNOT_OPEN";
    QTest::newRow("read a link to a file") << true << "read"
                                           << "volume/book.epub" << cannotOpen << QByteArray();
    QTest::newRow("read through a linked folder")
        << true << "read"
        << "volume/shelf/inner.epub" << cannotOpen << QByteArray();
    QTest::newRow("list a linked folder") << true << "read"
                                          << "volume/shelf" << cannotOpen << QByteArray();
    QTest::newRow("read a pipe") << true << "read"
                                 << "volume/pipe.epub" << cannotOpen << QByteArray();
    QTest::newRow("read a URL outside the root")
        << true << "read"
        << "outside/secret.epub" << unsupported << QByteArray();
    // volume-2 begins with the same characters as the root volume, so the root has to end at a
    // path separator to match.
    QTest::newRow("read a URL beside the root")
        << true << "read"
        << "volume-2/other.epub" << unsupported << QByteArray();
    // The write succeeds by putting a file of the volume's own where the link stood, and the
    // target outside keeps its content.
    QTest::newRow("write over a link to a file") << true << "write"
                                                 << "volume/book.epub" << QString() << QByteArray();
    QTest::newRow("write through a linked folder")
        << true << "write"
        << "volume/shelf/inner.epub" << cannotOpen << QByteArray();
    QTest::newRow("write below a linked folder")
        << true << "write"
        << "volume/shelf/new/made.epub" << cannotOpen << QByteArray();
    QTest::newRow("write a URL outside the root")
        << true << "write"
        << "outside/secret.epub" << unsupported << QByteArray();
    QTest::newRow("create in a linked folder")
        << true << "create"
        << "volume/shelf/inner" << cannotOpen << QByteArray();
    QTest::newRow("remove a link to a file") << true << "remove"
                                             << "volume/book.epub" << QString() << QByteArray();
    // The errno after the space can vary, so only the prefix is given.
    QTest::newRow("remove through a linked folder") << true << "remove"
                                                    << "volume/shelf/inner.epub"
                                                    << "E_IO_CANNOT_REMOVE " << QByteArray();
    QTest::newRow("remove a URL outside the root")
        << true << "remove"
        << "outside/secret.epub" << unsupported << QByteArray();

    // This PC's own folders may hold links; they keep working.
    QTest::newRow("this PC: read a link to a file")
        << false << "read"
        << "volume/book.epub" << QString() << QByteArray("secret");
    QTest::newRow("this PC: read through a linked folder")
        << false << "read"
        << "volume/shelf/inner.epub" << QString() << QByteArray("inner");
    QTest::newRow("this PC: read any local file")
        << false << "read"
        << "outside/secret.epub" << QString() << QByteArray("secret");
}

void TestFilePartition::linksAndOutsideUrls()
{
    QFETCH(bool, onVolume);
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(QString, error);
    QFETCH(QByteArray, read);

    QVERIFY(QDir().mkpath(m_dir->filePath("volume")));
    QVERIFY(QDir().mkpath(m_dir->filePath("outside/dir")));
    writeBytes("outside/secret.epub", "secret");
    writeBytes("outside/dir/inner.epub", "inner");
    QVERIFY(
        QFile::link(m_dir->filePath("outside/secret.epub"), m_dir->filePath("volume/book.epub")));
    QVERIFY(QFile::link(m_dir->filePath("outside/dir"), m_dir->filePath("volume/shelf")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("volume/pipe.epub")).constData(), 0600), 0);

    // By default, this PC's partition is used; it follows links and reaches any local file.
    dp::ref<FilePartition> partition = m_partition;
    if (onVolume) {
        partition = new FilePartition(nullptr, 1, QStringLiteral("USB"),
            QStringLiteral("Removable"), url("volume"), url("volume/Digital Editions"));
    }
    const dp::String targetUrl = qStringToDpString(url(target));
    QStringList errors;
    QByteArray got;
    if (operation == "read") {
        RecordingStreamClient client;
        dpio::Stream *stream = partition->readFile(targetUrl, &client, 0);
        if (stream) {
            stream->requestBytes(0, dpio::Stream::ALL);
            stream->release();
        }
        // A stream comes back exactly when no error is expected.
        QCOMPARE(stream != nullptr, error.isEmpty());
        errors = client.errors;
        got = client.allBytes();
    } else {
        RecordingPartitionClient client;
        if (operation == "write") {
            auto *source = new MemoryStream("new", QStringLiteral("application/epub+zip"), nullptr);
            partition->writeFile(targetUrl, source, &client);
            source->release();
        } else if (operation == "create") {
            partition->createUniqueFile(targetUrl, ".epub", &client);
        } else {
            partition->removeFile(targetUrl, &client);
        }
        QCOMPARE(client.finishedCount, 1);
        errors = client.errors;
    }
    if (error.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(", ")));
    } else {
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
    }
    if (!read.isEmpty())
        QCOMPARE(got, read);

    // Whatever happened on the volume, the files outside it are as they were.
    QFile secret(m_dir->filePath("outside/secret.epub"));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), QByteArray("secret"));
    QFile inner(m_dir->filePath("outside/dir/inner.epub"));
    QVERIFY(inner.open(QIODevice::ReadOnly));
    QCOMPARE(inner.readAll(), QByteArray("inner"));
    QCOMPARE(QDir(m_dir->filePath("outside/dir"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "inner.epub" }));
    if (operation == "write" && error.isEmpty()) {
        // The link made way for a file of the volume's own.
        const QFileInfo made(m_dir->filePath(target));
        QVERIFY(!made.isSymLink());
        QFile file(made.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }
    // The removal takes away the link itself; the checks above show its target outside is
    // untouched.
    if (operation == "remove" && error.isEmpty())
        QVERIFY(!QFileInfo(m_dir->filePath(target)).isSymLink());
}

void TestFilePartition::smallFiles_data()
{
    QTest::addColumn<QString>("root"); // below the temporary folder; empty: this PC's files
    QTest::addColumn<bool>("throughOpenRead");
    QTest::newRow("this PC") << QString() << false;
    QTest::newRow("this PC, through openRead") << QString() << true;
    QTest::newRow("a volume") << QStringLiteral("volume") << false;
}

void TestFilePartition::smallFiles()
{
    QFETCH(QString, root);
    QFETCH(bool, throughOpenRead);
    // Installed only for the openRead row, so that whole-file reads go through openRead().
    OpenReadAccess openRead;
    if (throughOpenRead)
        FilePartition::setLocalFileAccess(&openRead);
    dp::ref<FilePartition> partition = m_partition;
    if (!root.isEmpty())
        partition = new FilePartition(
            nullptr, 1, QStringLiteral("USB"), QStringLiteral("Removable"), url(root), url(root));
    const QString folder = root.isEmpty() ? QStringLiteral("records") : root + "/records";
    QVERIFY(QDir().mkpath(m_dir->filePath(folder + "/sub")));
    writeBytes(folder + "/r.xml", patterned(5000));
    writeBytes(folder + "/empty.xml", QByteArray());
    // A name starting with two dots, which the listing below leaves out.
    writeBytes(folder + "/..hidden.xml", "h");
    QCOMPARE(
        ::mkfifo(QFile::encodeName(m_dir->filePath(folder + "/pipe.xml")).constData(), 0600), 0);

    QByteArray bytes;
    QVERIFY(partition->readSmallFile(url(folder + "/r.xml"), &bytes));
    QCOMPARE(bytes, patterned(5000));
    QVERIFY(partition->readSmallFile(url(folder + "/empty.xml"), &bytes));
    QVERIFY(bytes.isEmpty());
    // A failed read must leave the buffer as it was, which the value kept shows.
    bytes = "kept";
    QVERIFY(!partition->readSmallFile(url(folder + "/missing.xml"), &bytes));
    QVERIFY(!partition->readSmallFile(url(folder + "/sub"), &bytes));
    // A pipe is neither waited on nor read.
    QVERIFY(!partition->readSmallFile(url(folder + "/pipe.xml"), &bytes));
    QCOMPARE(bytes, QByteArray("kept"));
    // Up to the limit a file is read; past it, it is refused before any of it is read (a sparse
    // file would otherwise take its whole size in memory).
    const qint64 limit = FileAccess::kSmallFileLimit;
    writeBytes(folder + "/limit.xml", patterned(int(limit)));
    QVERIFY(partition->readSmallFile(url(folder + "/limit.xml"), &bytes));
    QCOMPARE(bytes, patterned(int(limit)));
    // One byte over the limit, and a sparse file of 2 << 40 bytes (2 TiB) that takes next to no
    // disk space.
    for (const qint64 size : { limit + 1, qint64(2) << 40 }) {
        QFile big(m_dir->filePath(folder + "/big.xml"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY2(big.resize(size), qPrintable(big.errorString()));
        big.close();
        // The warning names the path and the size; ignoreMessage also fails the test if the
        // warning is missing.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                "^file over the size limit of small files, not read: .*/big\\.xml \\("
                + QString::number(size) + " bytes\\)$"));
        bytes = "kept";
        QVERIFY(!partition->readSmallFile(url(folder + "/big.xml"), &bytes));
        QCOMPARE(bytes, QByteArray("kept"));
    }

    // The entries its listing shows, without types.
    QList<FileAccess::Entry> entries;
    // The listing shows pipe.xml and the oversized big.xml but not ..hidden.xml; folders are
    // marked here with a trailing slash.
    QVERIFY(partition->listFolder(url(folder), &entries));
    QStringList shown;
    for (const FileAccess::Entry &entry : std::as_const(entries))
        shown << entry.name + (entry.isFolder ? "/" : "");
    shown.sort();
    QCOMPARE(
        shown, QStringList({ "big.xml", "empty.xml", "limit.xml", "pipe.xml", "r.xml", "sub/" }));
    // Neither a file nor a missing path can be listed as a folder.
    QVERIFY(!partition->listFolder(url(folder + "/r.xml"), &entries));
    QVERIFY(!partition->listFolder(url(folder + "/missing"), &entries));
    if (!root.isEmpty()) {
        // Nothing outside the volume.
        writeBytes(QStringLiteral("outside.xml"), "o");
        QVERIFY(!partition->readSmallFile(url("outside.xml"), &bytes));
        QVERIFY(!partition->listFolder(url(QString()), &entries));
    }
}

QTEST_GUILESS_MAIN(TestFilePartition)
#include "tst_devices_partition.moc"
