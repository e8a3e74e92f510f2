/*
 * Checks that a removable volume holding a device description becomes a device of the generic
 * provider, and that a volume without one falls to this PC's primary provider. Each test gets a
 * fresh temporary folder, registry, primary provider, generic provider and window from init, and
 * cleanup tears them down in reverse after detaching the listener. Volumes are plain folders in
 * the temporary directory, and the hand-driven source inserts and ejects them. Descriptions may be
 * read away from the window's thread, so some checks poll with QTRY. A file access that sleeps on
 * every request checks that such reads never run on the main thread.
 */
#include "deviceproviderregistry.h"
#include "devicestartup.h"
#include "fileaccess.h"
#include "genericdevice.h"
#include "localdevice.h"
#include "platformwindow.h"
#include "testclients.h"
#include "volumesource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace devices;

namespace {

// Volume source driven by hand: insert and eject update the list that volumes() reports before
// emitting the signal, so a receiver that queries volumes() on the signal already sees the new
// state.
class DrivenVolumeSource : public VolumeSource
{
public:
    QList<Volume> volumes() const override { return present; }
    void insert(const QString &root, const QString &label)
    {
        present.append(Volume { root, label });
        emit volumeAdded(root, label);
    }
    void eject(const QString &root)
    {
        // removeAt(i--) steps back so the entry shifted into slot i is checked too, and every
        // entry with that root goes; the removal signal is emitted even when none matched.
        for (int i = 0; i < present.size(); ++i) {
            if (present[i].rootPath == root)
                present.removeAt(i--);
        }
        emit volumeRemoved(root);
    }
    QList<Volume> present;
};

// Two versions share the name "hobbes", and the "full" row expects "2.5", so the later one is what
// is read. The deviceName inside extra is nested, and the expected name is still "Pocket 300", so
// only direct children of the root count.
const char description[] = "<?xml version=\"1.0\"?>\n"
                           "<device xmlns=\"http://ns.example.org/device\">\n"
                           "  <version name=\"hobbes\" value=\"1.0\"/>\n"
                           "  <version name=\"hobbes\" value=\"2.5\"/>\n"
                           "  <deviceClass>PocketReader</deviceClass>\n"
                           "  <deviceName>Pocket 300</deviceName>\n"
                           "  <deviceType>pocket</deviceType>\n"
                           "  <extra><deviceName>not this</deviceName></extra>\n"
                           "</device>\n";

// Attributes of distinct names, as an element may hold them.
QByteArray manyAttributes(int count)
{
    QByteArray out;
    // Each attribute has its own number and an empty value, so the element stays well-formed and
    // only its attribute count goes out of bounds.
    for (int i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"\"";
    return out;
}

// A volume whose every request takes its time, noting those made on the thread of the window.
class SlowVolume : public ConfinedFileAccess
{
public:
    // The counter is held by reference, so it must outlive every SlowVolume the access maker
    // creates.
    SlowVolume(const QString &root, int delayMs, std::atomic<int> *onWindowThread)
        : ConfinedFileAccess(root)
        , m_delayMs(delayMs)
        , m_onWindowThread(*onWindowThread)
    { }
    bool isFolder(const QString &path) override
    {
        wait();
        return ConfinedFileAccess::isFolder(path);
    }
    std::unique_ptr<QIODevice> openRead(const QString &path) override
    {
        wait();
        return ConfinedFileAccess::openRead(path);
    }
    bool readWhole(const QString &path, QByteArray *bytes) override
    {
        wait();
        return ConfinedFileAccess::readWhole(path, bytes);
    }
    bool statEntry(const QString &path, struct stat *status) override
    {
        wait();
        return ConfinedFileAccess::statEntry(path, status);
    }

private:
    void wait()
    {
        // Counts only requests made on the application's main thread; descriptionReadOffTheLoop
        // expects the count to stay zero.
        if (QThread::currentThread() == qApp->thread())
            ++m_onWindowThread;
        // Sleeps on whichever thread made the request, so a read on the main thread would stall
        // the event loop for the whole delay.
        QThread::msleep(ulong(m_delayMs));
    }
    int m_delayMs;
    std::atomic<int> &m_onWindowThread;
};

} // namespace

class TestGenericDevices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void describedVolumeAppearsAndGoes();
    void descriptions_data();
    void descriptions();
    void unmountRenumbers();
    void startupMakesTheProvider();
    void descriptionReadOffTheLoop();

private:
    QString makeVolume(const QString &name, const QByteArray &xml);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DeviceProviderRegistry> m_registry;
    std::unique_ptr<PrimaryDeviceProvider> m_primary;
    std::unique_ptr<GenericDeviceProvider> m_generic;
    std::unique_ptr<PlatformWindow> m_window;
    // Handed to the window in init and never deleted by the test.
    DrivenVolumeSource *m_source = nullptr;
    // A member reused by every test, so init clears its events before attaching it.
    RecordingListener m_listener;
};

// A null xml makes a bare folder with no description; an empty but non-null array still writes an
// empty description file, as the "empty file" row needs.
QString TestGenericDevices::makeVolume(const QString &name, const QByteArray &xml)
{
    const QString root = m_dir->filePath(name);
    QDir().mkpath(root);
    if (!xml.isNull()) {
        QDir().mkpath(root + "/.adobe-digital-editions");
        QFile file(root + "/.adobe-digital-editions/device.xml");
        if (file.open(QIODevice::WriteOnly))
            file.write(xml);
    }
    return root;
}

void TestGenericDevices::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_registry = std::make_unique<DeviceProviderRegistry>();
    m_primary = std::make_unique<PrimaryDeviceProvider>(m_registry.get(),
        PrimaryDeviceProvider::Options { m_dir->filePath("Documents"), "desktop" });
    // The primary provider is given the index the registry assigned it; the generic provider,
    // added second, is expected at index 1.
    m_primary->setIndex(m_registry->addProvider(m_primary.get()));
    m_generic = std::make_unique<GenericDeviceProvider>(m_registry.get());
    m_registry->addProvider(m_generic.get());
    m_window = std::make_unique<PlatformWindow>(m_registry.get());
    m_source = new DrivenVolumeSource;
    m_window->setVolumeSource(m_source);
    m_listener.events.clear();
    m_registry->addListener(&m_listener);
}

void TestGenericDevices::cleanup()
{
    // The listener is detached before the registry goes, and the window, built on the registry, is
    // destroyed before it.
    m_registry->removeListener(&m_listener);
    m_window.reset();
    m_generic.reset();
    m_primary.reset();
    m_registry.reset();
    m_dir.reset();
}

void TestGenericDevices::describedVolumeAppearsAndGoes()
{
    const QString reader = makeVolume("READER", description);
    const QString stick = makeVolume("STICK", QByteArray());
    const QString readerUrl = PlatformWindow::volumeUrl(reader);
    const QString stickUrl = PlatformWindow::volumeUrl(stick);

    // Each is offered to the providers once its description has been read.
    m_source->insert(reader, "READER");
    // QTRY because the description is read asynchronously; the described volume arrives as a
    // device event.
    QTRY_COMPARE(m_listener.events, QStringList({ "device+ 1 0" }));
    m_source->insert(stick, "STICK");
    // The stick has no description, so it arrives as a partition event carrying its URL rather
    // than as a device.
    QTRY_COMPARE(m_listener.events, QStringList({ "device+ 1 0", "partition+ 0 0 1 " + stickUrl }));
    QCOMPARE(m_generic->getIndex(), 1);

    dpdev::Device *device = m_generic->getDevice(0);
    QVERIFY(device);
    QVERIFY(!m_generic->getDevice(1));
    QCOMPARE(device->getProvider(), m_generic.get());
    QCOMPARE(dpStringToQString(device->getDeviceName()), QStringLiteral("Pocket 300"));
    QCOMPARE(dpStringToQString(device->getDeviceType()), QStringLiteral("pocket"));
    dpio::Partition *partition = device->getPartition(0);
    QVERIFY(partition);
    QVERIFY(!device->getPartition(1));
    QCOMPARE(dpStringToQString(partition->getRootURL()), readerUrl);
    QCOMPARE(dpStringToQString(partition->getDocumentFolder()), readerUrl + "/Digital Editions");
    QCOMPARE(dpStringToQString(partition->getPartitionName()), QStringLiteral("READER"));
    QCOMPARE(dpStringToQString(partition->getPartitionType()), QStringLiteral("Removable"));
    QCOMPARE(m_registry->findPartition(qStringToDpString(readerUrl + "/a.epub")), partition);

    // Reported twice, still one device.
    QVERIFY(m_registry->mount(qStringToDpString(readerUrl), "READER", "Removable"));
    QCOMPARE(m_generic->deviceCount(), 1);

    m_source->eject(reader);
    m_source->eject(stick);
    // Plain QCOMPARE: ejecting reports removals synchronously, in the order the volumes were
    // ejected.
    QCOMPARE(m_listener.events,
        QStringList({ "device+ 1 0", "partition+ 0 0 1 " + stickUrl, "device- 1 0",
            "partition- 0 0 1 " + stickUrl }));
    QCOMPARE(m_generic->deviceCount(), 0);
    // After the eject nothing is mounted at that URL, so unmount returns false.
    QVERIFY(!m_generic->unmount(qStringToDpString(readerUrl)));
}

void TestGenericDevices::descriptions_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clientVersion");
    QTest::addColumn<QString>("hobbes");
    // Empty for rows where no refusal is logged.
    QTest::addColumn<QString>("warning"); // the reason logged for a description refused

    QTest::newRow("full") << QByteArray(description) << true << "Pocket 300"
                          << "PocketReader"
                          << "2.5" << QString();
    QTest::newRow("client version wins over class")
        << QByteArray("<d><version name='clientVersion' value='7'/><deviceClass>C</deviceClass>"
                      "<deviceName>N</deviceName><deviceType>T</deviceType></d>")
        << true << "N"
        << "7"
        << "" << QString();
    QTest::newRow("no type") << QByteArray("<d><deviceName>N</deviceName></d>") << false << ""
                             << ""
                             << "" << QString();
    QTest::newRow("no name") << QByteArray("<d><deviceType>T</deviceType></d>") << false << ""
                             << ""
                             << "" << QString();
    QTest::newRow("nested only") << QByteArray(
        "<d><x><deviceName>N</deviceName><deviceType>T</deviceType></x></d>")
                                 << false << ""
                                 << ""
                                 << "" << QString();
    QTest::newRow("broken xml") << QByteArray("<d><deviceName>N</deviceN") << false << ""
                                << ""
                                << "" << QString();
    QTest::newRow("empty file") << QByteArray("") << false << ""
                                << ""
                                << "" << QString();
    // Not read at all past the limit of small files, whatever it holds.
    QTest::newRow("over the size limit")
        << QByteArray(description).leftJustified(int(FileAccess::kSmallFileLimit) + 1, ' ') << false
        << ""
        << ""
        << "" << QString();
    // Read only within the bounds of small XML files from outside; refused whole, and logged.
    const QByteArray named = "<d><deviceName>N</deviceName><deviceType>T</deviceType>";
    // The required name and type come first, so the refusal can only come from the 100 nested
    // levels, which exceed the bound of 64 named in the warning.
    QTest::newRow("nested too deep")
        << named + QByteArray("<x>").repeated(100) + QByteArray("</x>").repeated(100) + "</d>"
        << false << ""
        << ""
        << ""
        << "line 1: elements nested deeper than 64";
    // named.mid(3) drops the leading "<d>", so the children follow the opening tag that carries
    // 20000 attributes.
    QTest::newRow("too many attributes")
        << "<d" + manyAttributes(20000) + ">" + named.mid(3) + "</d>" << false << ""
        << ""
        << ""
        << "line 1: an element with more than 256 attributes";
}

void TestGenericDevices::descriptions()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, taken);
    const QString root = makeVolume("VOL", xml);
    const QString url = PlatformWindow::volumeUrl(root);
    // ignoreMessage must be set before mount, because the description is read and any warning
    // logged during the mount call.
    if (xml.size() > FileAccess::kSmallFileLimit)
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^file over the size limit of small files, not read: .*/"
                               "\\.adobe-digital-editions/device\\.xml \\(\\d+ bytes\\)$"));
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^device description not read: .*/\\.adobe-digital-editions/"
                               "device\\.xml - "
                + QRegularExpression::escape(warning)));
    // Mounting through the registry bypasses the window, and the counts checked right after show
    // the description has been read by the time it returns.
    QVERIFY(m_registry->mount(qStringToDpString(url), "VOL", "Removable"));
    QCOMPARE(m_generic->deviceCount(), taken ? 1 : 0);
    // A volume the e-reader provider refuses becomes a removable partition of this PC.
    QCOMPARE(m_primary->localDevice()->partitionCount(), taken ? 1 : 2);
    if (!taken)
        return;
    dpdev::Device *device = m_generic->getDevice(0);
    QTEST(dpStringToQString(device->getDeviceName()), "name");
    QTEST(dpStringToQString(device->getVersionInfo("clientVersion")), "clientVersion");
    QTEST(dpStringToQString(device->getVersionInfo("hobbes")), "hobbes");
    QCOMPARE(dpStringToQString(device->getVersionInfo("absent")), QString());
}

void TestGenericDevices::unmountRenumbers()
{
    QStringList urls;
    // Mounted straight on the generic provider, so A, B and C take device indices 0, 1 and 2 in
    // that order.
    for (const char *name : { "A", "B", "C" }) {
        urls << PlatformWindow::volumeUrl(makeVolume(name, description));
        QVERIFY(m_generic->mount(qStringToDpString(urls.last()), name, "Removable"));
    }
    // A non-file URL is refused outright.
    QVERIFY(!m_generic->mount("http://host/x", "X", "Removable"));
    // The reference keeps device B alive after its unmount, so its provider link can still be
    // checked.
    dp::ref<dpdev::Device> held(m_generic->getDevice(1));
    m_listener.events.clear();
    QVERIFY(m_generic->unmount(qStringToDpString(urls[1])));
    QCOMPARE(m_listener.events, QStringList { "device- 1 1" });
    // Removing B shifts C down: the device now at index 1 reports index 1 and has C's root.
    QCOMPARE(m_generic->getDevice(1)->getIndex(), 1);
    QCOMPARE(dpStringToQString(m_generic->getDevice(1)->getPartition(0)->getRootURL()), urls[2]);
    // A device still held after it went no longer reaches its provider.
    QVERIFY(!held->getProvider());
}

void TestGenericDevices::startupMakesTheProvider()
{
    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    DeviceStartup startup(&registry, &window);
    startup.setPrimaryOptions({ m_dir->filePath("Documents"), "desktop" });
    // The registry is captured by reference and outlives startup, since both are locals of this
    // test.
    startup.setProviderFactory(0x10, [&registry] {
        std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
        providers.push_back(std::make_unique<GenericDeviceProvider>(&registry));
        return providers;
    });
    auto *source = new DrivenVolumeSource;
    // The volume is already present before the window gets the source, so no insert signal fires;
    // only scanRemovableDrives can find it.
    source->present.append(Volume { makeVolume("READER", description), "READER" });
    window.setVolumeSource(source);
    startup.startPrimaryDeviceProvider();
    startup.startDeviceProviders(-1);
    startup.scanRemovableDrives();
    // The primary provider starts first and takes index 0, so the generic one comes next at index
    // 1.
    dpdev::DeviceProvider *generic = registry.provider(1);
    QVERIFY(generic);
    QCOMPARE(dpStringToQString(generic->getIdentifier()), QStringLiteral("generic"));
    QTRY_VERIFY(generic->getDevice(0));
    QCOMPARE(generic->getIndex(), 1);
}

void TestGenericDevices::descriptionReadOffTheLoop()
{
    // Every request to the volume takes far longer than a stall anybody notices.
    static constexpr int kDelayMs = 1500;
    std::atomic<int> onWindowThread { 0 };
    // The maker is process-wide; the scope guard resets it even when a check fails and returns
    // early.
    setVolumeAccessMaker([&onWindowThread](const QString &root) {
        return std::make_unique<SlowVolume>(root, kDelayMs, &onWindowThread);
    });
    const auto restore = qScopeGuard([] { setVolumeAccessMaker(nullptr); });
    const QString reader = makeVolume("READER", description);

    // Its description is read elsewhere, and the window goes on meanwhile; then it is a device.
    QElapsedTimer clock;
    clock.start();
    m_source->insert(reader, "READER");
    // Insert must return within 500 ms, a third of the delay, which a single 1500 ms request on
    // this thread would exceed.
    QVERIFY2(clock.elapsed() < kDelayMs / 3, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_window->volumesBeingRead(), 1);
    QCOMPARE(m_generic->deviceCount(), 0);
    // 4 × 1500 + 10000 = 16000 ms leaves room for several slow requests on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(m_generic->deviceCount(), 1, 4 * kDelayMs + 10000);
    QCOMPARE(dpStringToQString(m_generic->getDevice(0)->getDeviceName()), QString("Pocket 300"));
    QCOMPARE(m_window->volumesBeingRead(), 0);
    m_source->eject(reader);
    QCOMPARE(m_generic->deviceCount(), 0);

    // Gone before its description was read: it never comes.
    m_listener.events.clear();
    // Ejected right after the insert, while its read is still under way on another thread.
    m_source->insert(reader, "READER");
    m_source->eject(reader);
    QCOMPARE(m_window->volumesBeingRead(), 0);
    // Waits for the background read to finish, then processEvents delivers any late result, so the
    // checks below would catch a device that arrived after the eject.
    QTRY_COMPARE_WITH_TIMEOUT(PlatformWindow::readsUnderWay(), 0, 4 * kDelayMs + 10000);
    QCoreApplication::processEvents();
    QCOMPARE(m_generic->deviceCount(), 0);
    // Only the documents partition: the ejected volume did not fall back to the primary provider
    // either.
    QCOMPARE(m_primary->localDevice()->partitionCount(), 1);
    QCOMPARE(m_listener.events, QStringList());
    // Across both phases, no request to the volume ran on the main thread.
    QCOMPARE(onWindowThread.load(), 0);
}

QTEST_GUILESS_MAIN(TestGenericDevices)
#include "tst_devices_generic.moc"
