// Device manager, devices and their partitions, over a registry of the test's own; and an
// e-reader unplugged and plugged in again, over the process-wide one.

#include "devicelibrary.h"
#include "devicemanager.h"
#include "deviceproviderregistry.h"
#include "dpqt.h"
#include "libraryindex.h"
#include "platformwindow.h"
#include "readertestenv.h"
#include "urlpaths.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A partition whose root URL comes from the constructor while its name, type and document folder
// are fixed strings and its temporary folder is empty. Every file operation does nothing or
// returns null, so a test sees only what the device manager derives from these getters. The
// document folder does not follow the root: partitions() expects the fixed "/media/READER" value
// back.
class FakePartition : public dpio::Partition
{
public:
    explicit FakePartition(const char *root)
        : m_root(root)
    { }
    int getInterfaceID() override { return dp::IID_Partition; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::Device *getDevice() override { return nullptr; }
    int getIndex() override { return 0; }
    dp::String getPartitionName() override { return dp::String("Reader Storage"); }
    dp::String getPartitionType() override { return dp::String("Removable"); }
    dp::String getRootURL() override { return m_root; }
    dp::String getDocumentFolder() override
    {
        return dp::String("file:///media/READER/Digital Editions");
    }
    dp::String getTemporaryFolder() override { return dp::String(); }
    dpio::Stream *readFile(const dp::String &, dpio::StreamClient *, unsigned int) override
    {
        return nullptr;
    }
    void createUniqueFile(const dp::String &, const dp::String &, dpio::PartitionClient *) override
    { }
    void writeFile(const dp::String &, dpio::Stream *, dpio::PartitionClient *) override { }
    void removeFile(const dp::String &, dpio::PartitionClient *) override { }

private:
    dp::String m_root;
};

// Owns one FakePartition through a dp::ref. Only index 0 yields it; any other index yields null,
// which partitions() expects the wrapper to turn into an invalid DevicePartition.
class FakeDevice : public dpdev::Device
{
public:
    FakeDevice(dpdev::DeviceProvider *provider, const char *name, const char *root)
        : m_provider(provider)
        , m_name(name)
        , m_partition(new FakePartition(root))
    { }
    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return 0; }
    dp::String getDeviceName() override { return m_name; }
    dp::String getDeviceType() override { return dp::String("reader"); }
    // Index 0 is the device's only partition; -1, 1 or 50 all return null here.
    dpio::Partition *getPartition(int index) override
    {
        return index == 0 ? m_partition.get() : nullptr;
    }
    dp::String getVersionInfo(const dp::String &) override { return dp::String(""); }

private:
    dpdev::DeviceProvider *m_provider;
    dp::String m_name;
    dp::ref<FakePartition> m_partition;
};

// Serves its devices by position from the vector. Tests that add a second provider store
// addProvider's result in index, so getIndex() and the indexes passed to the registry's
// deviceAdded/deviceRemoved/reportError name the same provider.
class FakeProvider : public dpdev::DeviceProvider
{
public:
    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getIdentifier() override { return dp::String("fake"); }
    int getIndex() override { return index; }
    dpdev::Device *getDevice(int i) override
    {
        // Negative or past-the-end positions return null instead of indexing the vector.
        return i >= 0 && i < int(devices.size()) ? devices[std::size_t(i)].get() : nullptr;
    }
    bool mount(const dp::String &, const dp::String &, const dp::String &) override
    {
        return false;
    }
    bool unmount(const dp::String &) override { return false; }

    int index = 0;
    std::vector<dp::ref<FakeDevice>> devices;
};

} // namespace

// Together with qRegisterMetaType in initTestCase, this lets QSignalSpy record Device * arguments
// and lets value<Device *>() read them back from the spy.
Q_DECLARE_METATYPE(Device *)

class TestReaderDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void processWideManager();
    void onlyThisPc();
    void deviceComesAndGoes();
    void listenerError();
    void devicesGoBeforeListener();
    void busyFlag();
    void partitions();
    void containsPathIsCaseSensitive();
    void conversions_data();
    void conversions();
    void replugOpensAFreshIndex();
};

void TestReaderDevices::initTestCase()
{
    qRegisterMetaType<Device *>();
    // Started once, before any test reaches the process-wide DeviceManager::instance().
    startReaderTestEnvironment();
}

void TestReaderDevices::processWideManager()
{
    // The process-wide manager: a second call must return the same object, and device 0 is this
    // PC.
    DeviceManager *m = DeviceManager::instance();
    QCOMPARE(DeviceManager::instance(), m);
    QVERIFY(m->deviceCount() >= 1);
    Device *pc = m->device(0);
    QVERIFY(pc);
    const DevicePartition p0 = pc->partition(0);
    QVERIFY(p0.valid);
    QCOMPARE(p0.rootUrl, QString("file://"));
    QVERIFY(!p0.tempFolderUrl.isEmpty());
    QVERIFY(pc->containsPath("file:///any/where/book.epub"));
    // deviceForProxy maps a kit device back to the wrapper that holds it; a null proxy has no
    // wrapper.
    QCOMPARE(m->deviceForProxy(nullptr), nullptr);
    QCOMPARE(m->deviceForProxy(pc->proxy()), pc);
}

void TestReaderDevices::onlyThisPc()
{
    // A registry of the test's own, so the providers and devices the manager sees are exactly
    // those added here, apart from the process-wide manager.
    devices::DeviceProviderRegistry registry;
    FakeProvider pc;
    pc.devices.emplace_back(new FakeDevice(&pc, "This PC", "file://"));
    registry.addProvider(&pc);
    // The manager wraps the devices already in the registry when constructed: one provider with
    // one device gives a count of 1.
    DeviceManager m(&registry);
    QCOMPARE(m.deviceCount(), 1);
    QVERIFY(m.device(0));
    // Out-of-range positions on either side give null rather than a wrapper.
    QCOMPARE(m.device(1), nullptr);
    QCOMPARE(m.device(-1), nullptr);
    QCOMPARE(m.device(0)->name(), QString("This PC"));
}

void TestReaderDevices::deviceComesAndGoes()
{
    devices::DeviceProviderRegistry registry;
    FakeProvider pc, readers;
    pc.devices.emplace_back(new FakeDevice(&pc, "This PC", "file://"));
    registry.addProvider(&pc);
    // The second provider's index is kept so the registry calls below and FakeProvider::getIndex()
    // agree.
    readers.index = registry.addProvider(&readers);
    DeviceManager m(&registry);
    // Spy attached after construction, so only devices reported later are counted.
    QSignalSpy added(&m, &DeviceManager::deviceAdded);

    // Held in a local ref as well as in the provider's vector, so the kit device outlives its
    // removal from the manager.
    dp::ref<FakeDevice> reader(new FakeDevice(&readers, "READER", "file:///media/READER"));
    readers.devices.push_back(reader);
    // A plug-in event: the new wrapper goes after This PC at position 1, and deviceAdded carries
    // that same pointer.
    registry.deviceAdded(readers.index, 0, reader.get());
    QCOMPARE(added.count(), 1);
    QCOMPARE(m.deviceCount(), 2);
    Device *wrapped = m.device(1);
    QCOMPARE(added.at(0).at(0).value<Device *>(), wrapped);
    // A second report of the same device is ignored.
    registry.deviceAdded(readers.index, 0, reader.get());
    QCOMPARE(added.count(), 1);

    // QPointers on the wrapper and on a child of it: both going null proves the wrapper was
    // deleted with its children, while the lambda records that during deviceRemoved it was still
    // alive and still named READER.
    QPointer<Device> watch(wrapped);
    QPointer<QObject> childWatch(new QObject(wrapped));
    bool validDuringSignal = false;
    connect(&m, &DeviceManager::deviceRemoved, this,
        [&](Device *d) { validDuringSignal = watch && d == wrapped && d->name() == "READER"; });
    // The wrapper is announced as removed first and deleted only afterwards.
    registry.deviceRemoved(readers.index, 0, reader.get());
    QVERIFY(validDuringSignal);
    QVERIFY(!watch);
    QVERIFY(!childWatch);
    QCOMPARE(m.deviceCount(), 1);
    // Unknown device: nothing happens.
    registry.deviceRemoved(readers.index, 0, reader.get());
    QCOMPARE(m.deviceCount(), 1);
    // Leaves the readers provider empty, matching the removal the registry was just told about.
    readers.devices.clear();
}

void TestReaderDevices::listenerError()
{
    devices::DeviceProviderRegistry registry;
    FakeProvider pc;
    pc.devices.emplace_back(new FakeDevice(&pc, "This PC", "file://"));
    registry.addProvider(&pc);
    DeviceManager m(&registry);
    QSignalSpy errors(&m, &DeviceManager::error);
    // Provider 0, device 0 is This PC. Only the leading error code reaches the message text; the
    // URL after it does not, and the second signal argument is the wrapper of the device that
    // reported it.
    registry.reportError(0, 0, dp::String("E_IO_READ file:///x"));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("RSMSDK reported a E_IO_READ error code!"));
    QCOMPARE(errors.at(0).at(1).value<Device *>(), m.device(0));
    // An unknown provider (5) or an unknown device (7) emits nothing, so the count stays at 1.
    registry.reportError(5, 0, dp::String("E_IO_READ"));
    registry.reportError(0, 7, dp::String("E_IO_READ"));
    QCOMPARE(errors.count(), 1);
}

void TestReaderDevices::devicesGoBeforeListener()
{
    devices::DeviceProviderRegistry registry;
    FakeProvider pc;
    pc.devices.emplace_back(new FakeDevice(&pc, "This PC", "file://"));
    registry.addProvider(&pc);
    // Created on the heap so the moment of its deletion can be observed.
    auto *m = new DeviceManager(&registry);
    // The manager registers exactly one listener with the registry.
    QCOMPARE(registry.listenerCount(), 1);
    int listenersWhileDeviceGoes = -1;
    // A child of device 0's wrapper: its destroyed signal fires while the manager tears down its
    // devices, and the lambda samples the listener count at that moment.
    auto *child = new QObject(m->device(0));
    connect(child, &QObject::destroyed, this,
        [&] { listenersWhileDeviceGoes = registry.listenerCount(); });
    delete m;
    // Still 1 while the device went, 0 afterwards: devices are deleted before the listener is
    // removed.
    QCOMPARE(listenersWhileDeviceGoes, 1);
    QCOMPARE(registry.listenerCount(), 0);
}

void TestReaderDevices::busyFlag()
{
    // The busy flag of the process-wide PC: tryLock succeeds once, fails while held, and succeeds
    // again after unlock; the last unlock leaves it free as found.
    Device *pc = DeviceManager::instance()->device(0);
    QVERIFY(!pc->isBusy());
    QVERIFY(pc->tryLock());
    QVERIFY(!pc->tryLock());
    QVERIFY(pc->isBusy());
    pc->unlock();
    QVERIFY(pc->tryLock());
    pc->unlock();
}

void TestReaderDevices::partitions()
{
    devices::DeviceProviderRegistry registry;
    FakeProvider p;
    p.devices.emplace_back(new FakeDevice(&p, "READER", "file:///media/READER"));
    registry.addProvider(&p);
    DeviceManager m(&registry);
    // Each field is read from the FakePartition at index 0.
    const DevicePartition ok = m.device(0)->partition(0);
    QVERIFY(ok.valid);
    QCOMPARE(ok.name, QString("Reader Storage"));
    QCOMPARE(ok.type, QString("Removable"));
    QCOMPARE(ok.rootUrl, QString("file:///media/READER"));
    QCOMPARE(ok.docFolderUrl, QString("file:///media/READER/Digital Editions"));
    // The partition's empty temporary folder stays empty.
    QCOMPARE(ok.tempFolderUrl, QString());
    // -1, 1 and 50 are all out of range, and an invalid partition carries no strings at all.
    for (int index : { -1, 1, 50 }) {
        const DevicePartition bad = m.device(0)->partition(index);
        QVERIFY(!bad.valid);
        QVERIFY(bad.name.isEmpty() && bad.type.isEmpty() && bad.rootUrl.isEmpty()
            && bad.docFolderUrl.isEmpty() && bad.tempFolderUrl.isEmpty());
    }
}

void TestReaderDevices::containsPathIsCaseSensitive()
{
    devices::DeviceProviderRegistry registry;
    FakeProvider p;
    p.devices.emplace_back(new FakeDevice(&p, "READER", "file:///media/READER"));
    registry.addProvider(&p);
    DeviceManager m(&registry);
    QVERIFY(m.device(0)->containsPath("file:///media/READER/Digital%20Editions/a.epub"));
    QVERIFY(!m.device(0)->containsPath("file:///media/reader/Digital%20Editions/a.epub"));
    QVERIFY(!m.device(0)->containsPath("file:///home/a.epub"));
    // Another volume whose name begins alike is not inside this one.
    QVERIFY(!m.device(0)->containsPath("file:///media/READER2/Digital%20Editions/a.epub"));
    // The root URL itself counts as inside.
    QVERIFY(m.device(0)->containsPath("file:///media/READER"));
}

void TestReaderDevices::conversions_data()
{
    // Rows: plain ASCII, non-ASCII letters with typographic punctuation, and a null QString.
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "plain";
    QTest::newRow("accents") << QString::fromUtf8("Émile Zola – L’Œuvre, naïve café");
    QTest::newRow("empty") << QString();
}

void TestReaderDevices::conversions()
{
    QFETCH(QString, text);
    // dp::String round trip in both directions keeps the text unchanged.
    QCOMPARE(dpStringToQString(qStringToDpString(text)), text);
    // Appends a zero byte and 0xff, with the length given so the zero is kept: dp::Data must carry
    // bytes that are not valid UTF-8 and embedded zeros.
    const QByteArray bytes = text.toUtf8() + QByteArray("\x00\xff", 2);
    QCOMPARE(dpDataToQByteArray(qByteArrayToDpData(bytes)), bytes);
    // Default-constructed kit values convert to null Qt values.
    QCOMPARE(dpStringToQString(dp::String()), QString());
    QCOMPARE(dpDataToQByteArray(dp::Data()), QByteArray());
}

void TestReaderDevices::replugOpensAFreshIndex()
{
    // The temporary directory plays the volume's root.
    QTemporaryDir volume;
    const QString root = volume.path();
    // Writes the description file a reader is recognised by, naming it READER.
    QVERIFY(QDir().mkpath(root + "/.adobe-digital-editions"));
    QFile description(root + "/.adobe-digital-editions/device.xml");
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write("<?xml version=\"1.0\"?>\n<device xmlns=\"http://ns.example.org/device\">"
                      "<deviceName>READER</deviceName><deviceType>pocket</deviceType></device>\n");
    description.close();
    DeviceManager *manager = DeviceManager::instance();
    // Announces the volume to the platform window, waits up to 30 s until no volume is still being
    // read, takes the manager's last device and requires it to be named READER, then waits up to
    // 30 s for its library to load. Any failure returns null, which the QVERIFY after each call
    // catches.
    const auto plugIn = [&]() -> DeviceLibrary * {
        // A reader is known once its description has been read.
        devices::PlatformWindow *window = devices::PlatformWindow::instance();
        window->handleVolumeAdded(root, "READER");
        if (!QTest::qWaitFor([window] { return window->volumesBeingRead() == 0; }, 30000))
            return nullptr;
        // The device just plugged in is taken to be the last one.
        Device *reader = manager->device(manager->deviceCount() - 1);
        if (!reader || reader->name() != "READER")
            return nullptr;
        DeviceLibrary *library = DeviceLibrary::forDevice(reader);
        return library && library->waitUntilLoaded(30000) ? library : nullptr;
    };
    // Books are named from the volume's root, the index by its document folder.
    const QString folderUrl = devices::fileUrlForPath(root) + "/Digital%20Editions/";
    // Filled once the first library is open.
    QString key;

    QPointer<DeviceLibrary> first = plugIn();
    QVERIFY(first);
    QCOMPARE(first->count(), 0);
    // The kit library's document folder plus "/", the key under which its index is open.
    key = dpStringToQString(first->kitLibrary()->getPartition()->getDocumentFolder()) + "/";
    // While the reader is plugged in, its index is open under that key.
    QVERIFY(devices::openLibrary(key));

    // Unplugged: the device and its index go.
    const int before = manager->deviceCount();
    // Unplugging removes one device, deletes its DeviceLibrary (the QPointer goes null) and closes
    // its index.
    devices::PlatformWindow::instance()->handleVolumeRemoved(root);
    QCOMPARE(manager->deviceCount(), before - 1);
    QVERIFY(!first);
    QVERIFY(!devices::openLibrary(key));

    // Elsewhere, a book was put on the reader meanwhile.
    QVERIFY(QDir().mkpath(root + "/Digital Editions/Manifest"));
    QFile record(root + "/Digital Editions/Manifest/Digital Editions/away.epub.xml");
    QVERIFY(QDir().mkpath(QFileInfo(record).path()));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write("<?xml version=\"1.0\"?>\n<contentRecord "
                 "xmlns=\"http://ns.vellox.com/digitalpublishing\"/>\n");
    record.close();

    // Plugged in again: a fresh index that reads the reader as it is now.
    QPointer<DeviceLibrary> second = plugIn();
    QVERIFY(second);
    QCOMPARE(second->count(), 1);
    QCOMPARE(
        dpStringToQString(second->item(0)->record()->getContentURL()), folderUrl + "away.epub");

    // And its next record is written and announced to the listener that is there now.
    QSignalSpy added(second.data(), &DeviceLibrary::itemAdded);
    // A new record for new.epub is announced within 30 s and written as new.epub.xml under
    // Manifest/Digital Editions.
    QVERIFY(second->kitLibrary()->createContentRecord(
        qStringToDpString(folderUrl + "new.epub"), nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 30000);
    QVERIFY(QFile::exists(root + "/Digital Editions/Manifest/Digital Editions/new.epub.xml"));

    // Unplugged once more, so the reader's library does not outlive the test.
    devices::PlatformWindow::instance()->handleVolumeRemoved(root);
    QVERIFY(!second);
}

// Runs under a QCoreApplication; these tests build no widgets.
QTEST_GUILESS_MAIN(TestReaderDevices)
#include "tst_reader_devices.moc"
