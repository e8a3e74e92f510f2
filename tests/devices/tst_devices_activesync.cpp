/*
 * Tests the ActiveSync device provider against a simulated backend whose devices keep their files
 * in folders under a temporary directory. SimulatedBackend gives the provider a list of devices
 * that are already present. It also keeps the sink the provider advises, so a test can report
 * connects and disconnects itself, even from another thread. Each SimulatedDevice opens a
 * FolderSession that maps device paths onto its folder through ConfinedFileAccess. The tests check
 * the partitions and URLs a device gets from its root entries, that news from other threads
 * reaches listeners only after events are processed on the GUI thread, which devices are refused,
 * and that a device's library indexes are dropped and made anew when it is replugged.
 */
#include "activesyncdevice.h"
#include "deviceproviderregistry.h"
#include "dplib.h"
#include "dpstreams.h"
#include "libraryindex.h"
#include "testclients.h"

#include <QDir>
#include <QIODevice>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

using namespace devices;

namespace {

// A device's files in a folder of this PC; session paths are "/"-rooted below it.
class FolderSession : public ActiveSyncSession
{
public:
    FolderSession(const QString &root, const QList<RootEntry> &entries, const QString &type)
        : m_files(root)
        , m_root(root)
        , m_entries(entries)
        , m_type(type)
    { }
    // Device-style path with backslashes; makeDevice creates the matching "My Documents" folder in
    // the PC folder.
    QString personalFolder() override { return QStringLiteral("\\My Documents"); }
    QList<RootEntry> rootEntries() override { return m_entries; }
    // A null m_type reports the setting as absent; refusedDevices clears it and expects the device
    // to be kept with an empty type.
    bool deviceTypeSetting(QString *value) override
    {
        *value = m_type;
        return !m_type.isNull();
    }
    bool isFolder(const QString &p) override { return m_files.isFolder(m(p)); }
    bool listFolder(const QString &p, QList<Entry> *e) override
    {
        return m_files.listFolder(m(p), e);
    }
    std::unique_ptr<QIODevice> openRead(const QString &p) override
    {
        return m_files.openRead(m(p));
    }
    bool canMap() const override { return false; }
    CreateResult createNew(const QString &p) override { return m_files.createNew(m(p)); }
    std::unique_ptr<QIODevice> openReplace(const QString &p) override
    {
        return m_files.openReplace(m(p));
    }
    bool finishWrite(QIODevice *d, bool keep) override { return m_files.finishWrite(d, keep); }
    int removeFile(const QString &p) override { return m_files.removeFile(m(p)); }
    // Every removal failure is reported as final here.
    bool isTransientRemoveError(int) const override { return false; }
    bool makeParentFolders(const QString &p) override { return m_files.makeParentFolders(m(p)); }

private:
    // Session paths start with "/", so plain concatenation stays inside the root: "/SD2/a" under
    // root R becomes "R/SD2/a".
    QString m(const QString &p) const { return m_root + p; }
    ConfinedFileAccess m_files;
    QString m_root;
    QList<RootEntry> m_entries;
    QString m_type;
};

class SimulatedDevice : public ActiveSyncRemoteDevice
{
public:
    // id(16, id) fills all 16 bytes of the device id with the given character, so 'p' gives
    // sixteen 'p' bytes; each test picks a distinct character per device.
    SimulatedDevice(const QString &name, char id, const QString &root, bool session = true)
        : name(name)
        , id(16, id)
        , root(root)
        , session(session)
    { }
    bool deviceInfo(QByteArray *outId, QString *outName) override
    {
        *outId = id;
        *outName = name;
        return true;
    }
    std::unique_ptr<ActiveSyncSession> createSession() override
    {
        // With session false no session is made; refusedDevices uses this to have a device turned
        // away.
        if (!session)
            return nullptr;
        // Each new session copies the device's current entries and type, so changes made after
        // makeDevice are seen by sessions created later.
        return std::make_unique<FolderSession>(root, entries, type);
    }
    QString name;
    QByteArray id;
    QString root;
    bool session;
    QList<ActiveSyncSession::RootEntry> entries;
    QString type;
};

class SimulatedBackend : public ActiveSyncBackend
{
public:
    // Tests fill present before building the provider; devicesAndStorage and refusedDevices find
    // those devices right after construction.
    QList<ActiveSyncRemoteDevicePtr> connectedDevices() override { return present; }
    // The provider hands its sink over here; tests call that sink directly to report connections,
    // and unadvise clears it.
    void advise(ActiveSyncSink *s) override { sink = s; }
    void unadvise() override { sink = nullptr; }
    QList<ActiveSyncRemoteDevicePtr> present;
    ActiveSyncSink *sink = nullptr;
};

class ThreadListener : public RecordingListener
{
public:
    void deviceAdded(int p, int d, dpdev::Device *device) override
    {
        // Latches to false once any deviceAdded call runs off the application's main thread.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        RecordingListener::deviceAdded(p, d, device);
    }
    bool onGuiThread = true;
};

// Reads a partition file whole and releases the stream whether or not reading worked; a failed
// read yields a marker text, so a QCOMPARE shows it instead of empty bytes.
QByteArray readAll(dpio::Partition *partition, const char *url)
{
    dpio::Stream *stream = partition->readFile(url, nullptr, 1);
    dp::Data bytes;
    const bool ok = dpio::readWholeStream(stream, &bytes);
    if (stream)
        stream->release();
    return ok ? dpDataToQByteArray(bytes) : QByteArray("(unreadable)");
}

} // namespace

class TestActiveSync : public QObject
{
    Q_OBJECT

private slots:
    void productionFindsNothing();
    void devicesAndStorage();
    void connectsFromAnotherThread();
    void refusedDevices();
    void reconnectedDeviceGetsFreshIndexes();

private:
    std::shared_ptr<SimulatedDevice> makeDevice(const QString &name, char id);
    QTemporaryDir m_dir;
};

std::shared_ptr<SimulatedDevice> TestActiveSync::makeDevice(const QString &name, char id)
{
    // Builds the device's tree: a document folder holding one book whose text names the device, a
    // second document folder on Storage Card, and plain Windows and SD2 folders. devicesAndStorage
    // still expects a document folder URL for SD2, though none is made on disk.
    const QString root = m_dir.filePath(name);
    QDir().mkpath(root + "/My Documents/Digital Editions");
    QDir().mkpath(root + "/Storage Card/Digital Editions");
    QDir().mkpath(root + "/Windows");
    QDir().mkpath(root + "/SD2");
    QFile book(root + "/My Documents/Digital Editions/a.epub");
    if (book.open(QIODevice::WriteOnly))
        book.write("book of " + name.toUtf8());
    auto device = std::make_shared<SimulatedDevice>(name, id, root);
    // Of these, devicesAndStorage expects only Storage Card and SD2, both 0x110, to become
    // partitions; Windows and Temp do not appear, and Temp has no folder at all.
    device->entries
        = { { "Storage Card", 0x110 }, { "Windows", 0x10 }, { "Temp", 0x100 }, { "SD2", 0x110 } };
    device->type = "handheld";
    return device;
}

void TestActiveSync::productionFindsNothing()
{
    // With the backend that finds nothing, the provider has no devices and turns down mount and
    // unmount of a plain media URL.
    DeviceProviderRegistry registry;
    ActiveSyncDeviceProvider provider(&registry, std::make_unique<NoActiveSyncBackend>());
    QCOMPARE(dpStringToQString(provider.getIdentifier()), QStringLiteral("activesync"));
    QVERIFY(!provider.getDevice(0));
    QVERIFY(!provider.mount("file:///media/x", "X", "Removable"));
    QVERIFY(!provider.unmount("file:///media/x"));
}

void TestActiveSync::devicesAndStorage()
{
    auto backend = std::make_unique<SimulatedBackend>();
    backend->present << makeDevice("Pocket", 'p');
    DeviceProviderRegistry registry;
    ActiveSyncDeviceProvider provider(&registry, std::move(backend));
    registry.addProvider(&provider);

    dpdev::Device *device = provider.getDevice(0);
    QVERIFY(device);
    QCOMPARE(dpStringToQString(device->getDeviceName()), QStringLiteral("Pocket"));
    QCOMPARE(dpStringToQString(device->getDeviceType()), QStringLiteral("handheld"));
    QCOMPARE(dpStringToQString(device->getVersionInfo("clientVersion")), QString());
    QStringList partitions;
    // getPartition returns null past the last partition, which ends the loop.
    for (int i = 0; dpio::Partition *p = device->getPartition(i); ++i) {
        partitions << QStringList { dpStringToQString(p->getPartitionName()),
            dpStringToQString(p->getPartitionType()), dpStringToQString(p->getRootURL()),
            dpStringToQString(p->getDocumentFolder()) }
                          .join('|');
    }
    // Removable partitions add the root entry's name in brackets. Root URLs percent-encode spaces,
    // so "Storage Card" becomes Storage%20Card, and every document folder ends in Digital
    // Editions.
    QCOMPARE(partitions,
        QStringList({ "Pocket|Fixed|activesync://Pocket/|activesync://Pocket/My%20Documents/"
                      "Digital%20Editions/",
            "Pocket [Storage Card]|Removable|activesync://Pocket/Storage%20Card/|"
            "activesync://Pocket/Storage%20Card/Digital%20Editions/",
            "Pocket [SD2]|Removable|activesync://Pocket/SD2/|"
            "activesync://Pocket/SD2/Digital%20Editions/" }));

    // The storage is read through the device's session.
    dpio::Partition *main = device->getPartition(0);
    QCOMPARE(readAll(main, "activesync://Pocket/My%20Documents/Digital%20Editions/a.epub"),
        QByteArray("book of Pocket"));
}

void TestActiveSync::connectsFromAnotherThread()
{
    auto backendOwned = std::make_unique<SimulatedBackend>();
    SimulatedBackend *backend = backendOwned.get();
    DeviceProviderRegistry registry;
    ThreadListener listener;
    registry.addListener(&listener);
    ActiveSyncDeviceProvider provider(&registry, std::move(backendOwned));
    registry.addProvider(&provider);
    // By this point the provider has handed its sink to the backend.
    QVERIFY(backend->sink);

    auto first = makeDevice("First", 'a');
    auto second = makeDevice("Second", 'b');
    // The lambda captures by reference, so the thread is joined before those locals go out of
    // scope.
    std::thread connector([&] {
        backend->sink->deviceConnected(first);
        backend->sink->deviceConnected(second);
    });
    connector.join();
    // Nothing is done on the connecting thread.
    QCOMPARE(provider.deviceCount(), 0);
    // The queued connections run here, on the GUI thread.
    QCoreApplication::processEvents();
    // Devices are added in connection order, as indexes 0 and 1 of provider 0.
    QCOMPARE(listener.events, QStringList({ "device+ 0 0", "device+ 0 1" }));
    QVERIFY(listener.onGuiThread);

    QCOMPARE(readAll(provider.getDevice(1)->getPartition(0),
                 "activesync://Second/My%20Documents/Digital%20Editions/a.epub"),
        QByteArray("book of Second"));

    // Off and on again: removed, then added anew at the next free index.
    std::thread([&] {
        backend->sink->deviceDisconnected(first);
        backend->sink->deviceConnected(first);
    }).join();
    QCoreApplication::processEvents();
    // First, at index 0, is removed; Second moves down to 0; and First comes back at 1.
    QCOMPARE(listener.events.mid(2), QStringList({ "device- 0 0", "device+ 0 1" }));
    QCOMPARE(dpStringToQString(provider.getDevice(0)->getDeviceName()), QStringLiteral("Second"));
    QCOMPARE(provider.getDevice(1)->getIndex(), 1);
    // The listener is a local that is destroyed before the registry, so it is removed from the
    // registry first.
    registry.removeListener(&listener);
}

void TestActiveSync::refusedDevices()
{
    auto backend = std::make_unique<SimulatedBackend>();
    auto noSession = makeDevice("Locked", 'l');
    noSession->session = false;
    auto noName = makeDevice("", 'n');
    auto noSettings = makeDevice("Plain", 'q');
    noSettings->type = QString();
    backend->present << noSession << noName << noSettings;
    SimulatedBackend *raw = backend.get();
    DeviceProviderRegistry registry;
    {
        ActiveSyncDeviceProvider provider(&registry, std::move(backend));
        // Only Plain is kept, because Locked yields no session and the unnamed device is turned
        // down. Plain has no type setting and gets an empty type.
        QCOMPARE(provider.deviceCount(), 1);
        QCOMPARE(dpStringToQString(provider.getDevice(0)->getDeviceType()), QString());
        // News still on its way when the provider goes is dropped with it.
        raw->sink->deviceConnected(makeDevice("Late", 'z'));
    }
    // Runs any work still queued after the provider was destroyed; the test passes if this does
    // not touch it.
    QCoreApplication::processEvents();
}

void TestActiveSync::reconnectedDeviceGetsFreshIndexes()
{
    // Over the process-wide registry, whose listeners the library indexes hear; providers stay
    // there for the process's life.
    auto backendOwned = std::make_unique<SimulatedBackend>();
    SimulatedBackend *backend = backendOwned.get();
    DeviceProviderRegistry *registry = DeviceProviderRegistry::instance();
    // Static so the provider outlives the test, as providers stay on the process-wide registry.
    static std::unique_ptr<ActiveSyncDeviceProvider> kept;
    kept = std::make_unique<ActiveSyncDeviceProvider>(registry, std::move(backendOwned));
    ActiveSyncDeviceProvider *provider = kept.get();
    registry->addProvider(provider);
    const auto pocket = makeDevice("Replugged", 'r');
    // Reports the connection, lets the queued add run, and returns the device only if it is the
    // provider's single one.
    const auto plugIn = [&] {
        backend->sink->deviceConnected(pocket);
        QCoreApplication::processEvents();
        return provider->deviceCount() == 1 ? provider->getDevice(0) : nullptr;
    };

    dpdev::Device *device = plugIn();
    QVERIFY(device);
    QStringList keys;
    std::vector<dp::ref<dplib::Library>> before;
    for (int i = 0; dpio::Partition *p = device->getPartition(i); ++i) {
        // Kept in before, to compare with the libraries made after replugging.
        before.emplace_back(dplib::getPartitionLibrary(p));
        keys << dpStringToQString(p->getDocumentFolder());
        QVERIFY(openLibrary(keys.last()));
    }
    // Three partitions: the main storage and the two removable cards.
    QCOMPARE(keys.size(), 3);

    // Its provider tells only that the device went: the indexes of all its storage close.
    backend->sink->deviceDisconnected(pocket);
    QCoreApplication::processEvents();
    QCOMPARE(provider->deviceCount(), 0);
    for (const QString &key : std::as_const(keys))
        QVERIFY2(!openLibrary(key), qPrintable(key));

    device = plugIn();
    QVERIFY(device);
    for (int i = 0; dpio::Partition *p = device->getPartition(i); ++i) {
        dplib::Library *fresh = dplib::getPartitionLibrary(p);
        QVERIFY(fresh);
        // Each partition of the replugged device gets a new library, not the earlier one, and that
        // library points back at the new partition.
        QVERIFY(fresh != before.at(std::size_t(i)).get());
        QCOMPARE(fresh->getPartition(), p);
    }
    // Unplugs again and closes all libraries, so the process-wide state keeps nothing open from
    // this test.
    backend->sink->deviceDisconnected(pocket);
    QCoreApplication::processEvents();
    closeAllLibraries();
}

QTEST_GUILESS_MAIN(TestActiveSync)
#include "tst_devices_activesync.moc"
