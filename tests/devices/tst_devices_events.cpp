/*
 * Tests the channel that programs sharing a library use to tell each other of library changes. A
 * frame is a fixed four-byte tag, a UTF-8 name, a zero byte and a UTF-8 payload, sent with a
 * length prefix over local sockets in a private folder. Each test gets a fresh runtime folder and
 * a LibraryEventChannel opened on it. One handler, registered once for the run, records dispatched
 * events in m_heard, while the channel's eventRefused signal records reasons in m_refused;
 * m_afterEvent lets a test act right after either. The cases cover frame parsing, which payloads
 * count as files of an open library, dropped connections, stale sockets, folder permissions, slow
 * peers, oversized events and deleting the channel from a handler.
 */
#include "dpqt.h"
#include "eventloopkit.h"
#include "libraryeventchannel.h"
#include "libraryevents.h"
#include "libraryindex.h"

#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace devices;

namespace {

// Library listener that only records the content URL of each added record; every other
// notification is ignored.
class AddedListener : public dplib::LibraryListener
{
public:
    int getInterfaceID() override { return dp::IID_LibraryListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void libraryLoaded(dplib::Library *) override { }
    void contentRecordAdded(dplib::Library *, dplib::ContentRecord *r) override
    {
        added << dpStringToQString(r->getContentURL());
    }
    void contentRecordRemoved(dplib::Library *, dplib::ContentRecord *) override { }
    void contentRecordChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void contentAnnotationChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void contentThumbnailChanged(dplib::Library *, dplib::ContentRecord *) override { }
    void tagAdded(dplib::Library *, dplib::ContentTag *) override { }
    void tagRemoved(dplib::Library *, dplib::ContentTag *) override { }
    void tagChanged(dplib::Library *, dplib::ContentTag *) override { }
    void libraryRemoved(dplib::Library *) override { }
    QStringList added;
};

// Prefixes the frame with its length as a 4-byte little-endian count, so a 5-byte frame goes out
// as 05 00 00 00 followed by the frame.
QByteArray onTheWire(const QByteArray &frame)
{
    QByteArray message(4, '\0');
    qToLittleEndian<quint32>(quint32(frame.size()), message.data());
    return message + frame;
}

} // namespace

class TestDevicesEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frames_data();
    void frames();
    void anotherProgramsRecordIsTakenIn();
    void payloads_data();
    void payloads();
    void badFramesDropTheConnection_data();
    void badFramesDropTheConnection();
    void noProgramHearsItself();
    void leftOverSocketsAreCleared();
    void folderMustBePrivate();
    void closedSenderSendsNoMore();
    void stalledPeerNeverHoldsUpSending();
    void longFolderPathsStillWork();
    void oversizedEventGoesToNobody_data();
    void oversizedEventGoesToNobody();
    void handlerMayDeleteTheChannel_data();
    void handlerMayDeleteTheChannel();

private:
    // Needs the library to be open under m_libraryKey, which initTestCase checks.
    QString recordFolder() const { return openLibrary(m_libraryKey)->recordFolder(); }
    // Sends raw bytes to the channel; waits until it has either dispatched or refused.
    void send(const QByteArray &bytes);

    QTemporaryDir m_documents;
    // Recreated for each test in init, so every test starts with an events folder of its own.
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_folder;
    QString m_libraryKey;
    dplib::Library *m_library = nullptr;
    // Opened in init on m_folder and reset in cleanup before m_runtime, so its sockets close
    // before their folder is removed.
    std::unique_ptr<LibraryEventChannel> m_channel;
    QStringList m_heard;
    QStringList m_refused;
    // Run by the test's handlers after they noted what they heard.
    std::function<void()> m_afterEvent;
};

void TestDevicesEvents::initTestCase()
{
    QVERIFY(m_documents.isValid());
    m_library = eventloopkit::openPcLibrary(m_documents.path());
    QVERIFY(m_library);
    // Waits until the library has loaded before taking its key.
    QTRY_VERIFY(m_library->isLoaded());
    m_libraryKey = eventloopkit::pcFolderUrl();
    QVERIFY(openLibrary(m_libraryKey));
    // Registered once for the whole run, so it hears events dispatched by any channel in this
    // process. closedSenderSendsNoMore relies on this: one broadcast heard by two channels counts
    // twice.
    registerLibraryEventHandler([this](const QString &name, const QString &payload) {
        m_heard << name + " " + payload;
        if (m_afterEvent)
            m_afterEvent();
    });
}

void TestDevicesEvents::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    m_folder = m_runtime->filePath("events");
    m_channel = std::make_unique<LibraryEventChannel>();
    // Refusals count like heard events for send's wait, and they also run m_afterEvent.
    connect(
        m_channel.get(), &LibraryEventChannel::eventRefused, this, [this](const QString &reason) {
            m_refused << reason;
            if (m_afterEvent)
                m_afterEvent();
        });
    QVERIFY(m_channel->open(m_folder));
    m_heard.clear();
    m_refused.clear();
}

void TestDevicesEvents::cleanup()
{
    // Cleared first so no later event runs a finished test's action.
    m_afterEvent = nullptr;
    m_channel.reset();
    m_runtime.reset();
}

void TestDevicesEvents::send(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(m_channel->socketPath());
    QVERIFY(socket.waitForConnected(EventWaitMs));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(EventWaitMs));
    // Exactly one of the two lists must grow; this assumes both are empty on entry, as init leaves
    // them.
    QTRY_COMPARE(m_heard.size() + m_refused.size(), 1);
}

void TestDevicesEvents::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    // Every valid frame starts with this tag.
    const QByteArray tag("\xAD\x0B\xED\xE0", 4);
    QTest::newRow("event") << tag + "a/b" + '\0' + "file:///x" << true << "a/b"
                           << "file:///x";
    // The tag followed by a lone zero byte is a frame with an empty name and an empty payload.
    QTest::newRow("tag and zero only") << tag + '\0' << true << ""
                                       << "";
    QTest::newRow("empty payload") << tag + "n" + '\0' << true << "n"
                                   << "";
    QTest::newRow("UTF-8") << tag + "\xC3\xA9" + '\0' + "\xE2\x82\xAC" << true
                           << QString(QChar(0xE9)) << QString(QChar(0x20AC));
    // Without the zero byte that separates name from payload, the frame is refused.
    QTest::newRow("no zero byte") << tag + "name" << false << ""
                                  << "";
    QTest::newRow("tag only") << tag << false << ""
                              << "";
    // The same four bytes in reverse order are not accepted as the tag.
    QTest::newRow("wrong tag") << QByteArray("\xE0\xED\x0B\xAD", 4) + '\0' << false << ""
                               << "";
}

void TestDevicesEvents::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QString gotName;
    QString gotPayload;
    QCOMPARE(parseLibraryEventFrame(frame, &gotName, &gotPayload), valid);
    if (!valid)
        return;
    QCOMPARE(gotName, name);
    QCOMPARE(gotPayload, payload);
    // Valid rows also check the round trip: building a frame from the parsed parts gives back
    // exactly the input bytes.
    QCOMPARE(libraryEventFrame(name, payload), frame);
}

void TestDevicesEvents::anotherProgramsRecordIsTakenIn()
{
    AddedListener listener;
    m_library->addListener(&listener);
    QProcess peer;
    // The peer gets the events folder, the shared documents folder and a file name; the test
    // expects it to add that file and announce the new record.
    peer.start(QCoreApplication::applicationDirPath() + "/libraryeventpeer",
        { m_folder, m_documents.path(), "shared.epub" });
    QVERIFY2(peer.waitForStarted(EventWaitMs), qPrintable(peer.errorString()));
    const QString url = m_libraryKey + "shared.epub";
    // Waiting in the event loop lets this program's channel take in the peer's event, after which
    // the record shows up in the library here.
    QTRY_VERIFY(listener.added.contains(url));
    m_library->removeListener(&listener);
    // Waits in the event loop, so this program keeps serving its own channel meanwhile.
    QTRY_VERIFY(peer.state() == QProcess::NotRunning);
    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.exitCode(), 0);
    // The peer prints how many receivers its broadcast reached; the one receiver is this program.
    QCOMPARE(peer.readAllStandardOutput().trimmed(), QByteArray("reached 1"));
    // The event carries the record-created name, and its payload is the record file under the
    // record folder: the book's name plus .xml.
    QCOMPARE(m_heard,
        QStringList(
            { QString(dplib::kEventRecordCreated) + " " + recordFolder() + "shared.epub.xml" }));
    QVERIFY(m_library->getContentRecordByURL(qStringToDpString(url)));
}

void TestDevicesEvents::payloads_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("taken");
    // Filled in the test: the record folder of the open library.
    QTest::newRow("record file") << "%1x.epub.xml" << true;
    QTest::newRow("record file below") << "%1books/x.epub.xml" << true;
    QTest::newRow("outside every library") << "file:///etc/passwd" << false;
    QTest::newRow("a library not open here") << "file:///tmp/elsewhere/Manifest/x.xml" << false;
    QTest::newRow("climbing out") << "%1../../x.xml" << false;
    // Percent-escaped dots, in upper or lower case, also count as climbing out.
    QTest::newRow("climbing out, escaped") << "%1%2E%2E/%2e%2e/x.xml" << false;
    // The record folder itself is not a record file.
    QTest::newRow("the folder itself") << "%1" << false;
    QTest::newRow("empty step") << "%1a//x.xml" << false;
    QTest::newRow("query") << "%1x.xml?y" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDevicesEvents::payloads()
{
    QFETCH(QString, payload);
    QFETCH(bool, taken);
    if (payload.contains("%1"))
        payload = payload.arg(recordFolder());
    // A name no library knows: only the handler of this test reacts.
    const QString name = "http://ns.example/none";
    send(onTheWire(libraryEventFrame(name, payload)));
    // isOpenLibraryFile gives the same verdict the channel applied before dispatching.
    QCOMPARE(isOpenLibraryFile(payload), taken);
    if (taken) {
        QCOMPARE(m_heard, QStringList({ name + " " + payload }));
    } else {
        QVERIFY(m_heard.isEmpty());
        // Refused payloads are reported with the reason "payload".
        QCOMPARE(m_refused, QStringList({ "payload" }));
    }
}

void TestDevicesEvents::badFramesDropTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QByteArray huge(4, '\0');
    // A length one over the limit is refused from the 4-byte header alone, before any frame bytes
    // follow, with the reason "size".
    qToLittleEndian<quint32>(quint32(LibraryEventChannel::kMaxFrameSize + 1), huge.data());
    QTest::newRow("too long") << huge << "size";
    // Frames of an allowed size but wrong content are refused with the reason "frame".
    QTest::newRow("no zero byte") << onTheWire(QByteArray("\xAD\x0B\xED\xE0name", 8)) << "frame";
    QTest::newRow("wrong tag") << onTheWire(QByteArray("abcd\0x", 6)) << "frame";
}

void TestDevicesEvents::badFramesDropTheConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QLocalSocket socket;
    socket.connectToServer(m_channel->socketPath());
    QVERIFY(socket.waitForConnected(EventWaitMs));
    // A valid event after the bad one is not read any more.
    socket.write(bytes + onTheWire(libraryEventFrame("n", recordFolder() + "x.xml")));
    QVERIFY(socket.waitForBytesWritten(EventWaitMs));
    // The channel closes the connection after the bad frame.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(m_refused, QStringList({ reason }));
    QVERIFY(m_heard.isEmpty());
}

void TestDevicesEvents::noProgramHearsItself()
{
    // With only its own socket in the folder, a broadcast reaches nobody.
    QCOMPARE(m_channel->broadcast("n", recordFolder() + "x.xml"), 0);
    LibraryEventChannel other;
    QVERIFY(other.open(m_folder));
    // The last channel opened is the process's sender.
    broadcastLibraryEvent("n", recordFolder() + "y.xml");
    // m_channel hears it and other does not hear itself, so exactly one entry arrives.
    QTRY_COMPARE(m_heard, QStringList({ "n " + recordFolder() + "y.xml" }));
    // A given channel can still broadcast directly, and m_channel reaches only other.
    QCOMPARE(m_channel->broadcast("m", recordFolder() + "z.xml"), 1);
    QTRY_COMPARE(m_heard.size(), 2);
    QCOMPARE(m_heard.last(), "m " + recordFolder() + "z.xml");
    other.close();
    // After other closes, only m_channel's socket file is left in the folder.
    QVERIFY(QDir(m_folder).entryList(QDir::System).size() == 1);
    QCOMPARE(m_channel->broadcast("n", recordFolder() + "x.xml"), 0);
    // Closing a channel that no longer sends leaves the sender alone.
    LibraryEventChannel receiver;
    QVERIFY(receiver.open(m_folder));
    QVERIFY(other.open(m_folder));
    // Reopening m_channel makes it the sender again; closing other afterwards must not unset it.
    QVERIFY(m_channel->open(m_folder));
    other.close();
    broadcastLibraryEvent("n", recordFolder() + "w.xml");
    // Only receiver hears it, so the count grows by one.
    QTRY_COMPARE(m_heard.size(), 3);
    QCOMPARE(m_heard.last(), "n " + recordFolder() + "w.xml");
}

void TestDevicesEvents::leftOverSocketsAreCleared()
{
    // A socket file whose program died without removing it.
    const QByteArray path = QFile::encodeName(m_folder + "/1-dead.sock");
    // Binding creates the socket file; closing without unlinking leaves that file with nothing
    // listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    // A plain file is no one's socket and stays.
    QFile plain(m_folder + "/2-plain.sock");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The broadcast reaches nobody and removes the dead socket file on the way, while the plain
    // file stays.
    QCOMPARE(m_channel->broadcast("n", recordFolder() + "x.xml"), 0);
    QVERIFY(!QFile::exists(QFile::decodeName(path)));
    QVERIFY(plain.exists());
}

void TestDevicesEvents::folderMustBePrivate()
{
    const QString open = m_runtime->filePath("open");
    QVERIFY(QDir().mkdir(open));
    // Group may read and enter this folder, which is enough for the channel to refuse it.
    QVERIFY(QFile::setPermissions(open,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup));
    LibraryEventChannel channel;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No private folder"));
    QVERIFY(!channel.open(open));
    QVERIFY(!channel.isOpen());
    // A link to a private folder is not taken either.
    QVERIFY(QFile::link(m_folder, m_runtime->filePath("link")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No private folder"));
    QVERIFY(!channel.open(m_runtime->filePath("link")));
    // A folder it makes is the user's alone.
    QVERIFY(channel.open(m_runtime->filePath("new")));
    // 0x0077 covers the group and other bits of QFile::Permissions, so none of them may be set.
    QCOMPARE(QFileInfo(m_runtime->filePath("new")).permissions() & 0x0077, 0);
    // The channel opened last sends; give it back to the test's.
    channel.close();
    QVERIFY(m_channel->open(m_folder));
}

void TestDevicesEvents::closedSenderSendsNoMore()
{
    LibraryEventChannel receiver;
    QVERIFY(receiver.open(m_folder));
    {
        auto sender = std::make_unique<LibraryEventChannel>();
        QVERIFY(sender->open(m_folder));
        broadcastLibraryEvent("n", recordFolder() + "a.xml");
        QTRY_COMPARE(m_heard.size(), 2);
    }
    // The channel that sent is gone: events have no sender until another channel opens.
    broadcastLibraryEvent("n", recordFolder() + "b.xml");
    QVERIFY(receiver.open(m_folder));
    broadcastLibraryEvent("n", recordFolder() + "c.xml");
    QTRY_COMPARE(m_heard.size(), 3);
    QCOMPARE(m_heard.last(), "n " + recordFolder() + "c.xml");
    QVERIFY(!m_heard.join(' ').contains("b.xml"));
}

void TestDevicesEvents::stalledPeerNeverHoldsUpSending()
{
    // Were sending ever to wait for a peer, it would wait for good.
    LibraryEventChannel::setPeerTimeoutMs(24 * 3600 * 1000);
    // Puts the timeout back to 2000 ms however the test ends.
    const auto restore = qScopeGuard([] { LibraryEventChannel::setPeerTimeoutMs(2000); });

    // A program that stopped: its socket takes a connection but nothing is ever read from it.
    const QByteArray stalledPath = QFile::encodeName(m_folder + "/1-stalled.sock");
    const int stalled = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(stalled >= 0);
    const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, stalledPath.constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(stalled, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // listen without accept: connections are queued and data is buffered, but nothing is ever
    // read.
    QCOMPARE(::listen(stalled, 4), 0);
    // A program that reads.
    LibraryEventChannel reader;
    QVERIFY(reader.open(m_folder));
    QSignalSpy dropped(m_channel.get(), &LibraryEventChannel::peerDropped);
    // Giving up the stalled peer logs this warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not take library events"));

    // Large events, one per turn of the event loop, as changes come in a running program.
    const QString padding(30000, QLatin1Char('x'));
    constexpr int kEvents = 60;
    int sent = 0;
    int reachedLast = -1;
    QTimer sending;
    connect(&sending, &QTimer::timeout, this, [&] {
        if (sent == kEvents) {
            sending.stop();
            return;
        }
        reachedLast = m_channel->broadcast(
            "n", recordFolder() + padding + QString::number(sent++) + ".xml");
    });
    // An interval of 0 fires once per turn of the event loop, so this program's own sockets are
    // served between broadcasts.
    sending.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(sent, kEvents, 120000);
    // The reader has every event, in order; the stalled program was given up.
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.size(), kEvents, 120000);
    for (int i = 0; i < kEvents; ++i)
        QCOMPARE(m_heard.at(i), "n " + recordFolder() + padding + QString::number(i) + ".xml");
    QCOMPARE(dropped.count(), 1);
    // peerDropped fires once, naming the stalled peer's socket file.
    QCOMPARE(dropped.at(0).at(0).toString(), QString("1-stalled.sock"));
    // The last broadcast reached one peer, the reader, because the stalled one had been dropped by
    // then.
    QCOMPARE(reachedLast, 1);
}

void TestDevicesEvents::longFolderPathsStillWork()
{
    // A folder whose sockets' paths would not fit a socket address.
    QString deep = m_runtime->path();
    // Grows the path to at least 150 characters.
    while (deep.size() < 150)
        deep += "/a-rather-long-folder-name";
    LibraryEventChannel receiver;
    QVERIFY(receiver.open(deep));
    // More than 107 bytes plus the terminating zero do not fit sun_path's 108 bytes on Linux, so
    // sockets here cannot be addressed by their full path.
    QVERIFY(QFile::encodeName(deep + "/x").size() > 107);
    LibraryEventChannel sender;
    QVERIFY(sender.open(deep));
    QCOMPARE(sender.broadcast("n", recordFolder() + "long.xml"), 1);
    QTRY_COMPARE(m_heard, QStringList({ "n " + recordFolder() + "long.xml" }));
    // Its own socket file lies in that folder.
    QCOMPARE(QDir(deep).entryList(QDir::System).size(), 2);
}

void TestDevicesEvents::oversizedEventGoesToNobody_data()
{
    QTest::addColumn<int>("size");
    // Over what a receiver takes, and over what may wait for one peer.
    QTest::newRow("frame over the limit") << LibraryEventChannel::kMaxFrameSize + 1;
    QTest::newRow("over a peer's queue") << int(LibraryEventChannel::kMaxQueuedBytes) + 1;
}

void TestDevicesEvents::oversizedEventGoesToNobody()
{
    QFETCH(int, size);
    LibraryEventChannel reader;
    QVERIFY(reader.open(m_folder));
    // A first event shows that the reader is connected before the oversized one is sent.
    QCOMPARE(m_channel->broadcast("n", recordFolder() + "first.xml"), 1);
    QTRY_COMPARE(m_heard.size(), 1);
    QSignalSpy dropped(m_channel.get(), &LibraryEventChannel::peerDropped);
    QSignalSpy refused(&reader, &LibraryEventChannel::eventRefused);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Library event not sent"));
    // An event over either limit goes to no peer at all and only logs a warning.
    QCOMPARE(
        m_channel->broadcast("n", recordFolder() + QString(size, QLatin1Char('x')) + ".xml"), 0);
    // The peers keep their connections and take the next events.
    QCOMPARE(m_channel->broadcast("n", recordFolder() + "next.xml"), 1);
    QTRY_COMPARE(m_heard.size(), 2);
    QCOMPARE(m_heard.last(), "n " + recordFolder() + "next.xml");
    // The sender dropped no peer and the reader refused nothing.
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(refused.count(), 0);
}

void TestDevicesEvents::handlerMayDeleteTheChannel_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("heard"); // what the handlers got before the channel went
    const QString record = recordFolder() + "x.xml";
    QTest::newRow("event") << onTheWire(libraryEventFrame("n", record)) << "n " + record;
    QTest::newRow("payload refused")
        << onTheWire(libraryEventFrame("n", "file:///etc/passwd")) << QString("payload");
    // Three kinds of first input: one dispatched, one refused for its payload, one refused as a
    // malformed frame.
    QTest::newRow("bad frame") << onTheWire(QByteArray("abcd\0x", 6)) << QString("frame");
}

// A program may close its channel, or delete it, in answer to an event: the channel reads no
// further and touches nothing of itself after that.
void TestDevicesEvents::handlerMayDeleteTheChannel()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, heard);
    // Deletes the channel from inside the handler, for a heard event and a refusal alike.
    m_afterEvent = [this] { m_channel.reset(); };
    QLocalSocket socket;
    socket.connectToServer(m_channel->socketPath());
    QVERIFY(socket.waitForConnected(EventWaitMs));
    // The next events come in the same read.
    const QByteArray next = onTheWire(libraryEventFrame("n", recordFolder() + "y.xml"));
    // Two more valid events follow in the same write; none of them may be handled once the channel
    // is gone.
    socket.write(first + next + next);
    QVERIFY(socket.waitForBytesWritten(EventWaitMs));
    QTRY_VERIFY(!m_channel);
    QCOMPARE(m_heard + m_refused, QStringList({ heard }));
    // The connection went with the channel.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    // Runs any deferred deletions; still nothing more may be heard or refused afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_heard + m_refused, QStringList({ heard }));
}

QTEST_GUILESS_MAIN(TestDevicesEvents)
#include "tst_devices_events.moc"
