/*
 * Tests the device-provider registry, the platform window that turns mounted volumes into
 * partitions, and the start-up that registers providers. Providers are registered in order, and
 * mounts and unmounts are offered to them from the last registered backwards. Listeners get
 * device, partition and error events. Fake providers log every offer and take only URLs with their
 * claim string. A fake volume source lets tests add and eject volumes by hand, while the system
 * source is run against a real mount point and, slowed down, shows that its scans keep off the
 * main thread. Each test gets a fresh temporary directory that holds the primary provider's
 * documents folder.
 */
#include "deviceproviderregistry.h"
#include "devicestartup.h"
#include "filepartition.h"
#include "kitregistry.h"
#include "localdevice.h"
#include "platformwindow.h"
#include "testclients.h"
#include "urlpaths.h"
#include "volumesource.h"

#include <QElapsedTimer>
#include <QStorageInfo>
#include <QThread>
#include <QtTest>

using namespace devices;

namespace {

// The mounted volumes as the system tells them, each status asked taking its time (a volume busy
// with a long write answers only once it is done).
class SlowSystemVolumes : public SystemVolumeSource
{
public:
    using SystemVolumeSource::SystemVolumeSource;
    // Written here on the test thread and read on whichever thread asks for the volumes, hence
    // atomic.
    std::atomic<int> delayMs { 0 };
    // Mutable so the const override can set it; it stays false only while every status query runs
    // off the application's thread.
    mutable std::atomic<bool> askedOnThisThread { false };

protected:
    QList<QStorageInfo> mountedVolumes() const override
    {
        // qApp's thread is the one QTEST_GUILESS_MAIN runs the tests on.
        if (QThread::currentThread() == qApp->thread())
            askedOnThisThread = true;
        // Sleeps before each answer, as a busy volume would.
        QThread::msleep(ulong(delayMs.load()));
        return SystemVolumeSource::mountedVolumes();
    }
};

// A file system mounted below some folder, standing in for a medium below "/media"; empty when
// there is none.
QString anyMountPoint()
{
    // Takes the first valid, ready volume whose root has at least two slashes and no trailing one:
    // "/" and "/boot" are passed over, "/run/user" is taken. Cutting that root at its last slash
    // then gives a folder that holds it.
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        const QString root = info.rootPath();
        if (info.isValid() && info.isReady() && root.count(QLatin1Char('/')) >= 2
            && !root.endsWith('/'))
            return root;
    }
    // Callers skip their test on an empty result.
    return QString();
}

// Volumes change only when a test calls insert or eject, each emitting its signal at once on the
// caller's thread.
class FakeVolumeSource : public VolumeSource
{
public:
    // Returns the list as it stands; seeding present directly sends no signal.
    QList<Volume> volumes() const override { return present; }
    void insert(const QString &root, const QString &label)
    {
        present.append(Volume { root, label });
        emit volumeAdded(root, label);
    }
    void eject(const QString &root)
    {
        // Removes every entry with that root; the i-- keeps the entry shifted into slot i from
        // being skipped.
        for (int i = 0; i < present.size(); ++i) {
            if (present[i].rootPath == root)
                present.removeAt(i--);
        }
        // Emitted even when nothing matched, so tests can check that an unknown root changes
        // nothing.
        emit volumeRemoved(root);
    }
    QList<Volume> present;
};

// A device with one removable partition named READER, rooted at the given URL, with its document
// folder below that root.
class FakeDevice : public dpdev::Device
{
public:
    FakeDevice(dpdev::DeviceProvider *provider, const QString &root)
        : m_provider(provider)
    {
        // The partition is created with this device as its owner and held by a dp::ref.
        m_partition
            = new FilePartition(this, 0, "READER", "Removable", root, root + "/Digital Editions");
    }
    // Cuts the partition from this device in the body, before the m_partition reference is
    // released.
    ~FakeDevice() override { m_partition->detachDevice(); }
    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return 0; }
    dp::String getDeviceName() override { return "Reader"; }
    dp::String getDeviceType() override { return "reader"; }
    // Only index 0 exists; any other index gives null.
    dpio::Partition *getPartition(int i) override { return i == 0 ? m_partition.get() : nullptr; }
    dp::String getVersionInfo(const dp::String &) override { return ""; }

private:
    dpdev::DeviceProvider *m_provider;
    dp::ref<FilePartition> m_partition;
};

// Takes the volumes whose URL contains `claim`; logs every offer.
class FakeProvider : public dpdev::DeviceProvider
{
public:
    // log may be null; an empty claim means every mount is refused.
    FakeProvider(const QString &id, QStringList *log, const QString &claim = QString())
        : m_id(id)
        , m_log(log)
        , m_claim(claim)
    { }
    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getIdentifier() override { return qStringToDpString(m_id); }
    // Stays -1 until a test stores the registry's index here.
    int getIndex() override { return index; }
    dpdev::Device *getDevice(int i) override
    {
        // Out-of-range indices give null, which ends a caller's loop over the devices.
        return i >= 0 && i < int(devices.size()) ? devices[std::size_t(i)].get() : nullptr;
    }
    bool mount(const dp::String &url, const dp::String &, const dp::String &) override
    {
        // Logged before the decision, so refused offers show up too; mountOrder depends on that to
        // see who was asked.
        if (m_log)
            *m_log << "mount " + m_id;
        const QString u = dpStringToQString(url);
        if (m_claim.isEmpty() || !u.contains(m_claim))
            return false;
        mounted << u;
        return true;
    }
    bool unmount(const dp::String &url) override
    {
        if (m_log)
            *m_log << "unmount " + m_id;
        // True only if this provider held the URL; removeAll also drops any duplicates.
        return mounted.removeAll(dpStringToQString(url)) > 0;
    }
    // Adds a device without any mount and without telling the registry.
    void addDevice(const QString &root) { devices.emplace_back(new FakeDevice(this, root)); }

    int index = -1;
    QStringList mounted;
    std::vector<dp::ref<FakeDevice>> devices;

private:
    QString m_id;
    QStringList *m_log;
    QString m_claim;
};

// Captures the ids by value; each call builds fresh providers in the order of ids, with no log and
// no claim.
ProviderFactory factoryOf(const QStringList &ids)
{
    return [ids] {
        std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
        for (const QString &id : ids)
            providers.push_back(std::make_unique<FakeProvider>(id, nullptr));
        return providers;
    };
}

QStringList identifiers(DeviceProviderRegistry &registry)
{
    QStringList ids;
    // Stops at the first null, which the registry gives past its last provider.
    for (int i = 0; dpdev::DeviceProvider *p = registry.provider(i); ++i)
        ids << dpStringToQString(p->getIdentifier());
    return ids;
}

QString rootOf(dpio::Partition *p)
{
    // "(none)" stands for no partition found, and findPartition_data uses it as an expected value.
    return p ? dpStringToQString(p->getRootURL()) : QStringLiteral("(none)");
}

} // namespace

class TestDeviceRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mountOrder();
    void listeners();
    void findPartition_data();
    void findPartition();
    void initializeTwice();
    void startupFlags_data();
    void startupFlags();
    void thisPc();
    void volumesComeAndGo();
    void volumeTakenByAnotherProvider();
    void partitionZeroStays_data();
    void partitionZeroStays();
    void deviceType_data();
    void deviceType();
    void deviceTypeFromStandardFiles();
    void processWideStartup();
    void systemVolumeSource();
    void volumeScanLeavesTheLoopFree();

private:
    // The documents folder lies in the per-test temporary directory. The second field sets the
    // device type; deviceTypeFromStandardFiles passes an empty one and gets the type from the kit
    // files instead.
    PrimaryDeviceProvider::Options options() const
    {
        return PrimaryDeviceProvider::Options { m_dir->filePath("Documents"), "standalone" };
    }

    // Recreated by init and deleted by cleanup around every test function and data row.
    QTemporaryDir *m_dir = nullptr;
};

void TestDeviceRegistry::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestDeviceRegistry::cleanup()
{
    // Deleting the QTemporaryDir removes the directory and everything written into it.
    delete m_dir;
    m_dir = nullptr;
}

void TestDeviceRegistry::mountOrder()
{
    DeviceProviderRegistry registry;
    QStringList log;
    FakeProvider a("a", &log), b("b", &log, "READER"), c("c", &log);
    // Indices are handed out from 0 in the order of registration.
    QCOMPARE(registry.addProvider(&a), 0);
    QCOMPARE(registry.addProvider(&b), 1);
    QCOMPARE(registry.addProvider(&c), 2);
    QCOMPARE(registry.provider(1), &b);
    QVERIFY(!registry.provider(3));
    QVERIFY(!registry.provider(-1));
    RecordingListener listener;
    registry.addListener(&listener);

    // Nobody takes it: every provider asked, last registered first.
    QVERIFY(!registry.mount("file:///media/STICK", "STICK", "Removable"));
    // Nobody takes the URL, so every provider is asked, from the last registered to the first.
    QCOMPARE(log, QStringList({ "mount c", "mount b", "mount a" }));
    // A failed mount sends no listener event.
    QVERIFY(listener.events.isEmpty());

    log.clear();
    QVERIFY(registry.mount("file:///media/READER", "READER", "Removable"));
    // b takes it, so a is never asked: the offer stops at the first provider that accepts.
    QCOMPARE(log, QStringList({ "mount c", "mount b" }));

    log.clear();
    QVERIFY(registry.unmount("file:///media/READER"));
    // Unmount runs in the same reverse order and stops at b, which held the URL.
    QCOMPARE(log, QStringList({ "unmount c", "unmount b" }));
    log.clear();
    QVERIFY(!registry.unmount("file:///media/READER"));
    // Nobody holds it any more, so all three are asked and the call fails.
    QCOMPARE(log, QStringList({ "unmount c", "unmount b", "unmount a" }));
}

void TestDeviceRegistry::listeners()
{
    DeviceProviderRegistry registry;
    RecordingListener first, second;
    registry.addListener(&first);
    // Only first is registered at this point.
    registry.deviceAdded(1, 0, nullptr);
    registry.addListener(&second);
    registry.reportError(1, 0, "E_IO_READ");
    registry.deviceChanged(2, 3);
    registry.removeListener(&first);
    registry.deviceRemoved(1, 0, nullptr);
    // A removed listener keeps the events from before its removal; one added later sees only what
    // came after.
    QCOMPARE(first.events, QStringList({ "device+ 1 0", "error 1 0 E_IO_READ", "changed 2 3" }));
    QCOMPARE(second.events, QStringList({ "error 1 0 E_IO_READ", "changed 2 3", "device- 1 0" }));

    // A listener that removes another during a call: the removed one is not called.
    struct Remover : RecordingListener
    {
        DeviceProviderRegistry *registry = nullptr;
        dpdev::DeviceListener *victim = nullptr;
        // Removes the victim while the registry is still dispatching this same event.
        void deviceChanged(int p, int d) override
        {
            RecordingListener::deviceChanged(p, d);
            registry->removeListener(victim);
        }
    } remover;
    remover.registry = &registry;
    remover.victim = &second;
    // Removed and added again so that second comes after remover in the listener list.
    registry.removeListener(&second);
    registry.addListener(&remover);
    registry.addListener(&second);
    second.events.clear();
    // remover runs first and takes second out before second's turn.
    registry.deviceChanged(0, 0);
    QCOMPARE(remover.events, QStringList { "changed 0 0" });
    QVERIFY(second.events.isEmpty());
}

void TestDeviceRegistry::findPartition_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("root");
    QTest::newRow("on the e-reader") << "file:///media/READER/Digital%20Editions/a.epub"
                                     << "file:///media/READER";
    QTest::newRow("the e-reader's root") << "file:///media/READER"
                                         << "file:///media/READER";
    // The URL starts with the READER root's text but names a different folder, so it falls through
    // to the primary provider's partition.
    QTest::newRow("name longer than the root") << "file:///media/READER2/a.epub"
                                               << "file://";
    QTest::newRow("this PC's stick") << "file:///media/STICK/a.pdf"
                                     << "file:///media/STICK";
    QTest::newRow("a local file") << "file:///home/ann/a.pdf"
                                  << "file://";
    // No provider has a partition for a non-file URL.
    QTest::newRow("web") << "http://example.com/a.epub"
                         << "(none)";
}

void TestDeviceRegistry::findPartition()
{
    QFETCH(QString, url);
    QFETCH(QString, root);
    DeviceProviderRegistry registry;
    PrimaryDeviceProvider primary(&registry, options());
    // The primary provider learns the index the registry gave it.
    primary.setIndex(registry.addProvider(&primary));
    FakeProvider reader("generic", nullptr);
    reader.index = registry.addProvider(&reader);
    // Added directly, so the READER partition exists without any mount call.
    reader.addDevice("file:///media/READER");
    // The generic provider, asked first, has no claim and refuses; the primary provider then takes
    // STICK as a new partition.
    QVERIFY(registry.mount("file:///media/STICK", "STICK", "Removable"));
    QCOMPARE(rootOf(registry.findPartition(qStringToDpString(url))), root);
}

void TestDeviceRegistry::initializeTwice()
{
    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    QCOMPARE(window.objectName(), QStringLiteral("dp::PlatformWindow"));
    auto *source = new FakeVolumeSource;
    window.setVolumeSource(source);
    // The first initialize returns 0 and keeps the flags; a second returns 1 and leaves them
    // unchanged.
    QCOMPARE(window.initialize(0x10), 0);
    QCOMPARE(window.initialize(-1), 1);
    QCOMPARE(window.flags(), 0x10);
    QCOMPARE(window.volumeSource(), source);
    // The window becomes the source's QObject parent, so the test never deletes the source itself.
    QCOMPARE(source->parent(), &window);

    // Without a source of its own, the window watches the system's volumes.
    PlatformWindow plain(&registry);
    // With no source set beforehand, initialize installs a SystemVolumeSource.
    QCOMPARE(plain.initialize(-1), 0);
    QVERIFY(qobject_cast<SystemVolumeSource *>(plain.volumeSource()));
}

void TestDeviceRegistry::startupFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("ids");
    // In startupFlags, 0x10 is the family made by the generic factory, 0x20 the one made by the
    // modules factory and 0x40 the one made by the activesync factory; -1 sets every bit.
    QTest::newRow("generic only") << 0x10 << QStringList { "primary", "generic" };
    QTest::newRow("modules only") << 0x20 << QStringList { "primary", "modA", "modB" };
    QTest::newRow("none") << 0 << QStringList { "primary" };
    QTest::newRow("all") << -1
                         << QStringList { "primary", "generic", "activesync", "modA", "modB" };
}

void TestDeviceRegistry::startupFlags()
{
    QFETCH(int, flags);
    QFETCH(QStringList, ids);
    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    window.setVolumeSource(new FakeVolumeSource);
    DeviceStartup startup(&registry, &window);
    startup.setPrimaryOptions(options());
    startup.setProviderFactory(0x10, factoryOf({ "generic" }));
    startup.setProviderFactory(0x40, factoryOf({ "activesync" }));
    startup.setProviderFactory(0x20, factoryOf({ "modA", "modB" }));

    PrimaryDeviceProvider *primary = startup.startPrimaryDeviceProvider();
    // A second start returns the same primary provider and registers nothing new.
    QCOMPARE(startup.startPrimaryDeviceProvider(), primary);
    // The primary provider always comes first, at index 0.
    QCOMPARE(primary->getIndex(), 0);
    startup.startDeviceProviders(flags);
    QCOMPARE(identifiers(registry), ids);

    // Each family at most once: asking for all afterwards adds only the missing ones.
    startup.startDeviceProviders(-1);
    QStringList all { "primary", "generic", "activesync", "modA", "modB" };
    QStringList expected = ids;
    // Missing families are appended after those already registered. With 0x10, for example, the
    // list becomes primary, generic, activesync, modA, modB.
    for (const QString &id : all) {
        if (!ids.contains(id))
            expected << id;
    }
    if (flags == 0x20) // the generic and ActiveSync families come after the modules here
        expected = QStringList { "primary", "modA", "modB", "generic", "activesync" };
    QCOMPARE(identifiers(registry), expected);
}

void TestDeviceRegistry::thisPc()
{
    DeviceProviderRegistry registry;
    PrimaryDeviceProvider primary(&registry, options());
    primary.setIndex(registry.addProvider(&primary));
    QCOMPARE(primary.getInterfaceID(), 19);
    QCOMPARE(dpStringToQString(primary.getIdentifier()), QStringLiteral("primary"));
    dpdev::Device *device = primary.getDevice(0);
    QVERIFY(device);
    QVERIFY(!primary.getDevice(1));
    QCOMPARE(device->getInterfaceID(), 20);
    QCOMPARE(device->getProvider(), &primary);
    QCOMPARE(device->getIndex(), 0);
    QCOMPARE(dpStringToQString(device->getDeviceType()), QStringLiteral("standalone"));
    // The device name is at most 15 characters long.
    QVERIFY(device->getDeviceName().length() <= 15);

    dpio::Partition *zero = device->getPartition(0);
    QVERIFY(zero);
    QVERIFY(!device->getPartition(1));
    QCOMPARE(zero->getDevice(), device);
    QCOMPARE(dpStringToQString(zero->getPartitionName()), QString());
    QCOMPARE(dpStringToQString(zero->getPartitionType()), QStringLiteral("Fixed"));
    QCOMPARE(rootOf(zero), QStringLiteral("file://"));
    // Starting the provider created this folder below the Documents path given in options().
    const QString docs = m_dir->filePath("Documents") + "/My Digital Editions/";
    QVERIFY(QFileInfo(docs).isDir());
    // Percent-encoded except for '/', so a space turns into %20, as the next check confirms.
    QCOMPARE(dpStringToQString(zero->getDocumentFolder()),
        "file://" + QString::fromLatin1(QUrl::toPercentEncoding(docs, "/")));
    QVERIFY(dpStringToQString(zero->getDocumentFolder()).contains("My%20Digital%20Editions/"));
    QCOMPARE(dpStringToQString(zero->getTemporaryFolder()),
        fileUrlForPath(QDir::tempPath() + "/Digital Editions"));

    // Set process-wide and read back through the device.
    dp::setVersionInfo("product", "Skyshelf");
    QCOMPARE(dpStringToQString(device->getVersionInfo("product")), QStringLiteral("Skyshelf"));
    const dp::String absent = device->getVersionInfo("no-such-entry");
    // An unknown key gives an empty string, not a null one.
    QVERIFY(!absent.isNull());
    QVERIFY(absent.isEmpty());
}

void TestDeviceRegistry::volumesComeAndGo()
{
    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    auto *source = new FakeVolumeSource;
    // Seeded before the window gets the source, so no volumeAdded is emitted for it.
    source->present.append(Volume { "/media/ann/STICK ONE", "STICK ONE" });
    window.setVolumeSource(source);
    QCOMPARE(window.initialize(-1), 0);
    DeviceStartup startup(&registry, &window);
    startup.setPrimaryOptions(options());
    PrimaryDeviceProvider *primary = startup.startPrimaryDeviceProvider();
    RecordingListener listener;
    registry.addListener(&listener);

    // Each is offered to the providers once what they read of it has been read.
    startup.scanRemovableDrives();
    LocalDevice *pc = primary->localDevice();
    // Partition 0 plus STICK ONE.
    QTRY_COMPARE(pc->partitionCount(), 2);
    source->insert("/media/ann/CARD", "");
    QTRY_COMPARE(pc->partitionCount(), 3);
    dpio::Partition *card = pc->getPartition(2);
    // An empty volume label gives an empty partition name.
    QCOMPARE(dpStringToQString(card->getPartitionName()), QString());
    QCOMPARE(dpStringToQString(card->getPartitionType()), QStringLiteral("Removable"));
    QCOMPARE(dpStringToQString(card->getDocumentFolder()),
        QStringLiteral("file:///media/ann/CARD/Digital Editions"));
    // A removable partition's document folder lies below its root, and its temporary folder is
    // null.
    QVERIFY(card->getTemporaryFolder().isNull());
    QCOMPARE(
        dpStringToQString(pc->getPartition(1)->getPartitionName()), QStringLiteral("STICK ONE"));

    source->eject("/media/ann/STICK ONE");
    source->eject("/media/ann/NEVER SEEN");
    // Event text is "partition+/- provider device index rootURL"; the unknown root ejected above
    // sends nothing.
    QCOMPARE(listener.events,
        QStringList({ "partition+ 0 0 1 file:///media/ann/STICK%20ONE",
            "partition+ 0 0 2 file:///media/ann/CARD",
            "partition- 0 0 1 file:///media/ann/STICK%20ONE" }));
    // The card moved up and was renumbered.
    QCOMPARE(pc->partitionCount(), 2);
    // Removing partition 1 moves CARD from index 2 to 1 while it stays the same object.
    QCOMPARE(card->getIndex(), 1);
    QCOMPARE(pc->getPartition(1), card);

    // A volume reported twice stays one partition.
    source->insert("/media/ann/CARD", "");
    // Wait until the second report of CARD has been handled.
    QTRY_COMPARE(window.volumesBeingRead(), 0);
    QCOMPARE(pc->partitionCount(), 2);
}

void TestDeviceRegistry::volumeTakenByAnotherProvider()
{
    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    auto *source = new FakeVolumeSource;
    window.setVolumeSource(source);
    window.initialize(-1);
    DeviceStartup startup(&registry, &window);
    startup.setPrimaryOptions(options());
    // This generic provider takes only URLs containing READER.
    startup.setProviderFactory(0x10, [] {
        std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
        providers.push_back(std::make_unique<FakeProvider>("generic", nullptr, "READER"));
        return providers;
    });
    PrimaryDeviceProvider *primary = startup.startPrimaryDeviceProvider();
    startup.startDeviceProviders(0x10);
    // READER goes to the generic provider and never becomes a partition; STICK goes to the primary
    // provider.
    source->insert("/media/ann/READER", "READER");
    source->insert("/media/ann/STICK", "STICK");
    QTRY_COMPARE(window.volumesBeingRead(), 0);
    // Partition 0 plus STICK.
    QCOMPARE(primary->localDevice()->partitionCount(), 2);
    QCOMPARE(
        rootOf(primary->localDevice()->getPartition(1)), QStringLiteral("file:///media/ann/STICK"));
    // Index 1 holds the generic provider, since the primary provider is at 0; the cast holds
    // because the factory made a FakeProvider.
    auto *generic = static_cast<FakeProvider *>(registry.provider(1));
    QCOMPARE(generic->mounted, QStringList { "file:///media/ann/READER" });
    source->eject("/media/ann/READER");
    // The ejection unmounts READER from the generic provider right away, with no waiting.
    QVERIFY(generic->mounted.isEmpty());
    QCOMPARE(primary->localDevice()->partitionCount(), 2);
}

void TestDeviceRegistry::partitionZeroStays_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("its root") << "file://";
    // Empty marks the documents folder, which the test fills in at run time because it lies in the
    // temporary directory.
    QTest::newRow("the documents folder") << "";
    QTest::newRow("root slash") << "file:///";
}

void TestDeviceRegistry::partitionZeroStays()
{
    QFETCH(QString, url);
    DeviceProviderRegistry registry;
    PrimaryDeviceProvider primary(&registry, options());
    primary.setIndex(registry.addProvider(&primary));
    RecordingListener listener;
    registry.addListener(&listener);
    dpio::Partition *zero = primary.getDevice(0)->getPartition(0);
    if (url.isEmpty())
        url = dpStringToQString(zero->getDocumentFolder());
    // Partition 0 can't be unmounted, whether asked directly or through the registry.
    QVERIFY(!primary.unmount(qStringToDpString(url)));
    QVERIFY(!registry.unmount(qStringToDpString(url)));
    QCOMPARE(primary.getDevice(0)->getPartition(0), zero);
    QCOMPARE(primary.localDevice()->partitionCount(), 1);
    // The refused unmounts send no events.
    QVERIFY(listener.events.isEmpty());
    // The primary provider refuses a non-file URL.
    QVERIFY(!primary.mount("activesync://Pocket", "x", "Removable"));
}

void TestDeviceRegistry::deviceType_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("type");
    // 128 characters is refused and 127 is accepted, so the limit lies between them.
    const QString longValue(128, QLatin1Char('x'));
    const QString fits(127, QLatin1Char('y'));
    // Columns hold the user and system kit file texts; an empty text means that file is not
    // written at all.
    QTest::newRow("user's") << "[Device]\ntype=reader\n"
                            << "[Device]\ntype=kiosk\n"
                            << "reader";
    QTest::newRow("system's") << ""
                              << "[Device]\ntype=kiosk\n"
                              << "kiosk";
    // Too long in the user file, so the system file's value is used.
    QTest::newRow("too long, next file") << "[Device]\ntype=" + longValue + "\n"
                                         << "[Device]\ntype=kiosk\n"
                                         << "kiosk";
    QTest::newRow("127 bytes") << "[Device]\ntype=" + fits + "\n"
                               << "" << fits;
    // A value with a comma is not taken; with no system file the default "standalone" is used.
    QTest::newRow("a list, next file") << "[Device]\ntype=a, b\n"
                                       << ""
                                       << "standalone";
    // Only the type in the Device group counts.
    QTest::newRow("other group") << "[Other]\ntype=reader\n"
                                 << ""
                                 << "standalone";
    QTest::newRow("nothing") << ""
                             << ""
                             << "standalone";
}

void TestDeviceRegistry::deviceType()
{
    QFETCH(QString, user);
    QFETCH(QString, system);
    QFETCH(QString, type);
    KitRegistryFiles files { m_dir->filePath("user.ini"), m_dir->filePath("system.ini") };
    // Skips empty text so the file is absent, not empty.
    auto write = [](const QString &path, const QString &text) {
        if (text.isEmpty())
            return;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file closes when f leaves scope, before readDeviceType runs.
        f.write(text.toUtf8());
    };
    write(files.user, user);
    write(files.system, system);
    QCOMPARE(readDeviceType(files), type);
}

void TestDeviceRegistry::deviceTypeFromStandardFiles()
{
    // Saved so that the process environment is restored for later tests.
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath("home")));
    // Two system config folders, separated by a colon; only sys2 gets a kit.ini.
    qputenv("XDG_CONFIG_DIRS",
        QFile::encodeName(m_dir->filePath("sys1") + ":" + m_dir->filePath("sys2")));
    QVERIFY(QDir().mkpath(m_dir->filePath("sys2/vellox")));
    {
        QFile f(m_dir->filePath("sys2/vellox/kit.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Device]\ntype=library-kiosk\n");
    }
    const KitRegistryFiles files = KitRegistryFiles::standard();
    // The user path is given even though no file exists there.
    QCOMPARE(files.user, m_dir->filePath("home/vellox/kit.ini"));
    // The system file is the one in sys2, the only config folder where it exists.
    QCOMPARE(files.system, m_dir->filePath("sys2/vellox/kit.ini"));

    DeviceProviderRegistry registry;
    // With an empty device type, the type is read from the kit files found above.
    PrimaryDeviceProvider primary(&registry, { m_dir->filePath("Documents"), QString() });
    QCOMPARE(
        dpStringToQString(primary.getDevice(0)->getDeviceType()), QStringLiteral("library-kiosk"));

    qputenv("XDG_CONFIG_HOME", oldHome);
    qputenv("XDG_CONFIG_DIRS", oldDirs);
    // qgetenv can't tell an unset variable from an empty one, so an empty old value is restored as
    // unset.
    if (oldHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    if (oldDirs.isEmpty())
        qunsetenv("XDG_CONFIG_DIRS");
}

void TestDeviceRegistry::processWideStartup()
{
    // The start-up as the kit host runs it, over the process-wide objects.
    auto *source = new FakeVolumeSource;
    source->present.append(Volume { "/media/ann/STICK", "STICK" });
    PlatformWindow *window = PlatformWindow::instance();
    window->setVolumeSource(source);
    DeviceStartup::instance()->setPrimaryOptions(options());
    DeviceStartup::instance()->setProviderFactory(0x10, [] {
        std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
        providers.push_back(std::make_unique<FakeProvider>("generic", nullptr, "READER"));
        return providers;
    });
    // Same initialize rules as in initializeTwice, this time on the shared window.
    QCOMPARE(window->initialize(0x10), 0);
    QCOMPARE(window->initialize(-1), 1);
    startPrimaryDeviceProvider();
    startDeviceProviders();
    scanRemovableDrives();
    // Calling it again after the scan registers nothing more: only two providers exist below.
    startPrimaryDeviceProvider();
    QTRY_COMPARE(window->volumesBeingRead(), 0);

    QCOMPARE(dpStringToQString(dpdev::getProvider(0)->getIdentifier()), QStringLiteral("primary"));
    QCOMPARE(dpStringToQString(dpdev::getProvider(1)->getIdentifier()), QStringLiteral("generic"));
    QVERIFY(!dpdev::getProvider(2));
    QCOMPARE(rootOf(dpio::findPartition("file:///media/ann/STICK/a.epub")),
        QStringLiteral("file:///media/ann/STICK"));
    // A local path falls to the primary provider's partition 0.
    QCOMPARE(rootOf(dpio::findPartition("file:///home/ann/a.epub")), QStringLiteral("file://"));

    RecordingListener listener;
    // The listener must be removed before this local object goes out of scope, since the shared
    // registry outlives the test.
    dpdev::addListener(&listener);
    source->eject("/media/ann/STICK");
    QVERIFY(!dpdev::mount("http://example.com/", "web", "Removable"));
    // The generic provider claims READER; its mount and unmount send no listener event.
    QVERIFY(dpdev::mount("file:///media/ann/READER", "READER", "Removable"));
    QVERIFY(dpdev::unmount("file:///media/ann/READER"));
    dpdev::removeListener(&listener);
    // Added after the listener was removed, so it is not recorded.
    source->insert("/media/ann/STICK", "STICK");
    QTRY_COMPARE(window->volumesBeingRead(), 0);
    // Only the STICK ejection reached the listener.
    QCOMPARE(listener.events, QStringList { "partition- 0 0 1 file:///media/ann/STICK" });
}

void TestDeviceRegistry::systemVolumeSource()
{
    // Any mounted file system below some folder stands in for a medium below "/media".
    const QString mountPoint = anyMountPoint();
    if (mountPoint.isEmpty())
        QSKIP("no mounted file system below a folder here");
    // From a mount at "/media/x/DISK" this gives "/media/x".
    const QString parentFolder = mountPoint.left(mountPoint.lastIndexOf(QLatin1Char('/')));

    SystemVolumeSource source;
    // A long poll interval, so only explicit scans and folder changes run during the test.
    source.setPollInterval(60000);
    QSignalSpy added(&source, &VolumeSource::volumeAdded);
    QSignalSpy removed(&source, &VolumeSource::volumeRemoved);
    // The temporary directory has no mounts below it, so nothing is found.
    source.setMediaFolders({ m_dir->path() });
    QTRY_VERIFY(!source.isScanning());
    QVERIFY(source.volumes().isEmpty());
    source.setMediaFolders({ parentFolder });
    const auto found = [&] {
        const QList<Volume> volumes = source.volumes();
        return std::any_of(volumes.cbegin(), volumes.cend(),
            [&](const Volume &v) { return v.rootPath == mountPoint; });
    };
    QTRY_VERIFY(found());
    QTRY_VERIFY(!source.isScanning());
    // Each volume found is announced once, which the later count check relies on.
    QVERIFY(!added.isEmpty());
    QVERIFY(removed.isEmpty());
    const int present = source.volumes().size();
    source.rescan(); // nothing changed: nothing reported
    QTRY_VERIFY(!source.isScanning());
    // The rescan found no change, so the count of additions is unchanged.
    QCOMPARE(added.size(), present);
    source.setMediaFolders({ m_dir->path() });
    // Switching away from the folder removes every volume that was found in it.
    QTRY_COMPARE(removed.size(), present);
    QVERIFY(source.volumes().isEmpty());
}

void TestDeviceRegistry::volumeScanLeavesTheLoopFree()
{
    const QString mountPoint = anyMountPoint();
    if (mountPoint.isEmpty())
        QSKIP("no mounted file system below a folder here");
    const QString parentFolder = mountPoint.left(mountPoint.lastIndexOf(QLatin1Char('/')));
    // Each volume's status takes far longer than a stall anybody notices: every scan asks for
    // it elsewhere and is back at once, and the loop goes on turning meanwhile. So does the
    // scan of the volumes there are at a start, or in new media folders.
    constexpr int kDelayMs = 1500;
    SlowSystemVolumes source;
    source.setPollInterval(60000);
    // Set before the first scan, so every status query is delayed.
    source.delayMs = kDelayMs;
    QSignalSpy added(&source, &VolumeSource::volumeAdded);
    QSignalSpy removed(&source, &VolumeSource::volumeRemoved);
    QElapsedTimer clock;
    clock.start();
    source.setMediaFolders({ parentFolder });
    // setMediaFolders returns within a third of the delay, under 500 ms here.
    QVERIFY2(clock.elapsed() < kDelayMs / 3, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!source.askedOnThisThread);
    QVERIFY(source.volumes().isEmpty());
    // The wait is 4 × 1500 + 10000 = 16000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty() && !source.isScanning(), 4 * kDelayMs + 10000);
    const QList<Volume> present = source.volumes();
    QVERIFY(!present.isEmpty());
    QCOMPARE(added.size(), present.size());
    added.clear();

    clock.restart();
    source.rescan();
    // A rescan asked while one is running queues one more scan.
    source.rescan(); // asked again meanwhile: one more scan follows
    QVERIFY2(clock.elapsed() < kDelayMs / 3, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(source.isScanning());
    bool turned = false;
    // Fires only if the event loop turns while the scan is still running.
    QTimer::singleShot(0, &source, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    // The loop turned and the scan is still running, so the scan is not blocking the loop.
    QVERIFY(source.isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!source.isScanning(), 4 * kDelayMs + 10000);
    QVERIFY(!source.askedOnThisThread);
    // Nothing changed: nothing told.
    QCOMPARE(source.volumes(), present);
    QVERIFY(added.isEmpty());
    QVERIFY(removed.isEmpty());

    // A scan of folders given up meanwhile tells nothing of them.
    source.rescan();
    source.setMediaFolders({ m_dir->path() });
    QTRY_VERIFY_WITH_TIMEOUT(!source.isScanning(), 4 * kDelayMs + 10000);
    // Only removals are reported: each volume that was there once, and none are added.
    QCOMPARE(removed.size(), present.size());
    QVERIFY(source.volumes().isEmpty());
    QVERIFY(added.isEmpty());
    QVERIFY(!source.askedOnThisThread);
}

// Creates a QCoreApplication and runs each private slot as a test.
QTEST_GUILESS_MAIN(TestDeviceRegistry)
#include "tst_devices_registry.moc"
