/*
 * Exercises the loading of device provider modules from shared libraries: the list matching that
 * turns a module's reported devices into add and remove events, the conversion of module paths to
 * root URLs, the refusal of modules whose file or folders others could change, and the mounting
 * and device events of a loaded module. Every test starts from a fresh temporary folder made by
 * init(). installModule() copies the test module built at TEST_DEVICE_MODULE into that folder with
 * chosen permissions. Tests steer the module through its exported TestModule* functions, resolved
 * through a QLibrary handle of their own. The assertions rely on the provider reaching that same
 * loaded library, so device lists set through the handle show up in the provider.
 */
#include "deviceproviderregistry.h"
#include "devicestartup.h"
#include "kitregistry.h"
#include "loadabledevice.h"
#include "platformwindow.h"
#include "testclients.h"

#include <QLibrary>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace devices;

// QTest runs the private slots in declaration order, calling init() before each one; each _data
// slot feeds its rows to the slot of the same name.
class TestDeviceModules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void matching_data();
    void matching();
    void paths_data();
    void paths();
    void moduleDevicesAndStorage();
    void mountThroughTheModule();
    void refusedModules();
    void untrustedPlaces_data();
    void untrustedPlaces();
    void moduleSwappedAfterTheCheck();
    void plainPathModuleGetsTheVolumePath_data();
    void plainPathModuleGetsTheVolumePath();

private:
    QString installModule(const QString &name, QFile::Permissions permissions);
    KitRegistryFiles files(const QString &systemPath, const QString &userPath);

    // Replaced in init() before each test; destroying the previous folder removes it with
    // everything installed in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDeviceModules::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns the path of a fresh copy of the test module under the given name, or an empty string
// when the copy fails, which callers check with QVERIFY. The permissions are set exactly as given,
// so each test decides which owner, group and other bits the module file carries.
QString TestDeviceModules::installModule(const QString &name, QFile::Permissions permissions)
{
    const QString path = m_dir->filePath(name);
    // QFile::copy does not overwrite an existing file, so a copy left under the same name by an
    // earlier call is removed first.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(TEST_DEVICE_MODULE), path))
        return QString();
    QFile::setPermissions(path, permissions);
    return path;
}

// Writes two INI registry files in the test folder and returns their paths: systemPath goes into
// the system file and userPath into the user file, under the key DeviceModules/test. A null path
// leaves that file without the entry, so a test can register a module in one file only. The key's
// last part, test, is the identifier the loaded provider reports in moduleDevicesAndStorage.
KitRegistryFiles TestDeviceModules::files(const QString &systemPath, const QString &userPath)
{
    KitRegistryFiles files { m_dir->filePath("user.ini"), m_dir->filePath("system.ini") };
    for (const auto &[file, path] :
        { std::pair { files.system, systemPath }, std::pair { files.user, userPath } }) {
        // Each QSettings writes its file when it is destroyed at the end of the iteration, so any
        // entry is on disk before the paths are returned.
        QSettings settings(file, QSettings::IniFormat);
        if (!path.isNull())
            settings.setValue("DeviceModules/test", path);
    }
    return files;
}

// Each walk letter is one step through the two lists: k keeps an entry both lists have, i inserts
// one from wanted, r removes one from current. For example, A,X,C to A,Y,C keeps A, removes X,
// inserts Y and keeps C, giving krik.
void TestDeviceModules::matching_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QByteArray>("walk");

    QTest::newRow("same") << QStringList { "A", "B" } << QStringList { "A", "B" }
                          << QByteArray("kk");
    QTest::newRow("insert in the middle")
        << QStringList { "A", "C" } << QStringList { "A", "B", "C" } << QByteArray("kik");
    QTest::newRow("remove first") << QStringList { "A", "B", "C" } << QStringList { "B", "C" }
                                  << QByteArray("rkk");
    QTest::newRow("from nothing") << QStringList {} << QStringList { "A", "B" } << QByteArray("ii");
    QTest::newRow("to nothing") << QStringList { "A" } << QStringList {} << QByteArray("r");
    QTest::newRow("replace") << QStringList { "A", "X", "C" } << QStringList { "A", "Y", "C" }
                             << QByteArray("krik");
    // Either side could be skipped first here. Removing X first keeps A and B in place, a tail of
    // two. Inserting A and B first would keep only X, followed by two removals. So the walk is
    // rkki.
    QTest::newRow("skip the side that keeps the longer tail")
        << QStringList { "X", "A", "B" } << QStringList { "A", "B", "X" } << QByteArray("rkki");
}

void TestDeviceModules::matching()
{
    QFETCH(QStringList, current);
    QFETCH(QStringList, wanted);
    QTEST(matchLists(current, wanted), "walk");
}

// A trailing separator is dropped and backslashes become slashes. Characters such as spaces are
// kept as they are rather than percent-encoded.
void TestDeviceModules::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("native") << "/media/reader/"
                            << "file:///media/reader";
    QTest::newRow("backslashes") << "E:\\books\\"
                                 << "file:///E:/books";
    QTest::newRow("no escaping") << "/m/a b"
                                 << "file:///m/a b";
}

void TestDeviceModules::paths()
{
    QFETCH(QString, path);
    QTEST(LoadableDeviceProvider::rootUrlForModulePath(path), "url");
}

// Registers the module through the registry files and starts it through DeviceStartup. It then
// follows the device and partition events as the module's device list changes. After the start-up
// object is destroyed, it checks that the module's handles were released and that the module shut
// down once.
void TestDeviceModules::moduleDevicesAndStorage()
{
    const QString path = installModule("libmaker.so",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther);
    QVERIFY(!path.isEmpty());
    QLibrary control(path);
    QVERIFY(control.load());
    auto setDevices
        = reinterpret_cast<void (*)(const char *)>(control.resolve("TestModuleSetDevices"));
    auto liveHandles = reinterpret_cast<int (*)()>(control.resolve("TestModuleLiveHandles"));
    auto shutdowns = reinterpret_cast<int (*)()>(control.resolve("TestModuleShutdowns"));
    QVERIFY(setDevices && liveHandles && shutdowns);
    // Devices are separated by ';'. Device A has a volume at /m/a named Main of type Internal, as
    // the checks below read back; C has none.
    setDevices("A=/m/a|Main|Internal;C");
    // The library stays loaded between tests, so the shutdown count is compared with its value
    // here rather than with zero.
    const int shutdownsBefore = shutdowns();

    DeviceProviderRegistry registry;
    PlatformWindow window(&registry);
    RecordingListener listener;
    registry.addListener(&listener);
    {
        DeviceStartup startup(&registry, &window);
        startup.setPrimaryOptions({ m_dir->filePath("Documents"), "desktop" });
        // The user's entry replaces the system's of the same name.
        const KitRegistryFiles kitFiles = files("/nowhere/libgone.so", path);
        startup.setProviderFactory(
            0x20, [&registry, kitFiles] { return loadDeviceModules(&registry, kitFiles); });
        startup.startPrimaryDeviceProvider();
        startup.startDeviceProviders(-1);

        // The module's provider is looked up at index 1, the primary provider having been started
        // first.
        dpdev::DeviceProvider *provider = registry.provider(1);
        QVERIFY(provider);
        QCOMPARE(dpStringToQString(provider->getIdentifier()), QStringLiteral("test"));
        // Each event reads kind, provider index and device index; partition events add the
        // partition index and root URL.
        QCOMPARE(listener.events,
            QStringList({ "device+ 1 0", "partition+ 1 0 0 file:///m/a", "device+ 1 1" }));

        dpdev::Device *a = provider->getDevice(0);
        QCOMPARE(dpStringToQString(a->getDeviceName()), QStringLiteral("A"));
        QCOMPARE(dpStringToQString(a->getDeviceType()), QStringLiteral("storage"));
        QCOMPARE(
            dpStringToQString(a->getVersionInfo("clientVersion")), QStringLiteral("module-1.0"));
        dpio::Partition *storage = a->getPartition(0);
        QVERIFY(storage);
        QCOMPARE(dpStringToQString(storage->getPartitionName()), QStringLiteral("Main"));
        QCOMPARE(dpStringToQString(storage->getPartitionType()), QStringLiteral("Internal"));
        QCOMPARE(dpStringToQString(storage->getDocumentFolder()),
            QStringLiteral("file:///m/a/Digital Editions"));
        // A URL below a partition's root resolves to that partition.
        QCOMPARE(registry.findPartition("file:///m/a/book.epub"), storage);

        // The module tells of a new device and a new partition.
        listener.events.clear();
        setDevices("A=/m/a,C:\\card\\;B;C");
        QCOMPARE(
            listener.events, QStringList({ "partition+ 1 0 1 file:///C:/card", "device+ 1 1" }));
        QCOMPARE(provider->getDevice(2)->getIndex(), 2);
        QCOMPARE(dpStringToQString(provider->getDevice(2)->getDeviceName()), QStringLiteral("C"));

        listener.events.clear();
        // None of A, B and C is in the new list. Each is removed at index 0 as the following ones
        // shift down, and then Phone is added.
        setDevices("Phone");
        QCOMPARE(listener.events,
            QStringList({ "device- 1 0", "device- 1 0", "device- 1 0", "device+ 1 0" }));
        QCOMPARE(
            dpStringToQString(provider->getDevice(0)->getDeviceType()), QStringLiteral("mobile"));
        QVERIFY(!provider->getDevice(1));
    }
    // Gone with the start-up: every module object released, the module shut down.
    QCOMPARE(liveHandles(), 0);
    QCOMPARE(shutdowns(), shutdownsBefore + 1);
    // Empties the module's list so that later tests, which share the loaded library, start without
    // devices.
    setDevices("");
}

void TestDeviceModules::mountThroughTheModule()
{
    const QString path = installModule("libmaker.so",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ReadOther);
    QLibrary control(path);
    QVERIFY(control.load());
    auto setDevices
        = reinterpret_cast<void (*)(const char *)>(control.resolve("TestModuleSetDevices"));
    QVERIFY(setDevices);
    // Starts with no devices, whatever an earlier test left in the shared library.
    setDevices("");

    DeviceProviderRegistry registry;
    RecordingListener listener;
    registry.addListener(&listener);
    // Built directly, without the registry files; hasIterator() tells whether the module was
    // accepted and loaded with its entry point.
    LoadableDeviceProvider provider(&registry, "test", path);
    QVERIFY(provider.hasIterator());
    // The registry's index for the provider is handed back to it and appears as provider 0 in the
    // events below.
    provider.setIndex(registry.addProvider(&provider));

    // The module accepts /media/reader1 but not /mnt/other; an accepted mount makes one device
    // with one partition at that URL.
    QVERIFY(!provider.mount("file:///mnt/other", "OTHER", "Removable"));
    QVERIFY(provider.mount("file:///media/reader1", "READER", "Removable"));
    QCOMPARE(
        listener.events, QStringList({ "device+ 0 0", "partition+ 0 0 0 file:///media/reader1" }));
    // Not one of the module's volumes: nothing is asked of the module.
    QVERIFY(!provider.unmount("file:///mnt/other"));
    QCOMPARE(provider.deviceCount(), 1);
    QVERIFY(provider.unmount("file:///media/reader1"));
    QCOMPARE(listener.events.last(), QStringLiteral("device- 0 0"));
    QCOMPARE(provider.deviceCount(), 0);
}

// moduleRefusal returns an empty string for a module it accepts and a reason otherwise.
void TestDeviceModules::refusedModules()
{
    const auto plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString groupWritable = installModule("libgroup.so", plain | QFile::WriteGroup);
    const QString otherWritable = installModule("libother.so", plain | QFile::WriteOther);
    // Group or other write bits get a module refused. libfine.so has no execute bit at all and is
    // still accepted.
    const QString fine = installModule("libfine.so", plain);
    QVERIFY(!moduleRefusal(groupWritable).isEmpty());
    QVERIFY(!moduleRefusal(otherWritable).isEmpty());
    // A bare file name is refused even though a file of that name exists in the test folder, as
    // are a missing file and a folder.
    QVERIFY(!moduleRefusal("libfine.so").isEmpty());
    QVERIFY(!moduleRefusal(m_dir->filePath("absent.so")).isEmpty());
    QVERIFY(!moduleRefusal(m_dir->path()).isEmpty());
    QCOMPARE(moduleRefusal(fine), QString());

    // A link to a writable file is as bad as the file.
    const QString link = m_dir->filePath("liblink.so");
    QVERIFY(QFile::link(groupWritable, link));
    QVERIFY(!moduleRefusal(link).isEmpty());

    DeviceProviderRegistry registry;
    // A group-writable file, a bare name and a missing file each give a provider without an
    // iterator.
    for (const QString &path : { groupWritable, QString("libfine.so"), m_dir->filePath("x.so") }) {
        LoadableDeviceProvider provider(&registry, "test", path);
        QVERIFY2(!provider.hasIterator(), qPrintable(path));
    }
    // The only entry, in the user file, names the group-writable module, so no provider is made.
    QVERIFY(loadDeviceModules(&registry, files(QString(), groupWritable)).empty());
    // A library without the iterator entry point yields no provider either.
    QFile notModule(m_dir->filePath("libplain.so"));
    QVERIFY(notModule.open(QIODevice::WriteOnly));
    notModule.write("not a library");
    notModule.close();
    QFile::setPermissions(notModule.fileName(), plain);
    QVERIFY(!LoadableDeviceProvider(&registry, "plain", notModule.fileName()).hasIterator());
}

void TestDeviceModules::untrustedPlaces_data()
{
    // Each place is set up in untrustedPlaces(); loads tells whether a module there should pass
    // the checks.
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("loads");
    QTest::newRow("private folder") << "private" << true;
    QTest::newRow("folder writable by the group") << "group folder" << false;
    QTest::newRow("folder writable by others") << "open folder" << false;
    QTest::newRow("folder above writable by others") << "open folder above" << false;
    QTest::newRow("folder of another user") << "foreign folder" << false;
    QTest::newRow("module of another user") << "foreign module" << false;
    QTest::newRow("link of this user in a private folder") << "own link" << true;
    QTest::newRow("link of another user") << "foreign link" << false;
    QTest::newRow("link in a folder writable by others") << "link in open folder" << false;
    QTest::newRow("link to a module in a folder writable by others")
        << "link to open folder" << false;
    QTest::newRow("a pipe in the module's place") << "pipe" << false;
}

void TestDeviceModules::untrustedPlaces()
{
    QFETCH(QString, place);
    QFETCH(bool, loads);
    constexpr uid_t otherUser = 65534;
    // Changing a file's owner needs root, so the rows that hand the module, its folder or a link
    // to another user are skipped otherwise.
    if (place.startsWith("foreign") && ::getuid() != 0)
        QSKIP("giving a file to another user needs root");
    const auto plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ReadOther;
    // Owner-only folder permissions; with them, the private row puts the module two folders below
    // the test folder.
    const auto folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString installed = installModule("libmaker.so", plain);
    QVERIFY(!installed.isEmpty());
    // Returns the made folder's path, or an empty string when it cannot be made or given the
    // permissions, so a failed setup ends at the empty-path check below.
    const auto makeFolder = [&](const QString &relative, QFile::Permissions permissions) {
        const QString path = m_dir->filePath(relative);
        return QDir().mkpath(path) && QFile::setPermissions(path, permissions) ? path : QString();
    };
    const auto moveInto = [&](const QString &dir) {
        const QString path = dir + "/libmaker.so";
        return QFile::rename(installed, path) ? path : QString();
    };
    // Sets every read, write and execute flag in Qt's owner, user, group and other digits, so
    // anyone can change the folder.
    const auto otherWritable = QFile::Permissions(0x7777);
    QString path;
    if (place == "private") {
        path = moveInto(makeFolder("a/b", folder));
    } else if (place == "group folder") {
        path = moveInto(
            makeFolder("a", folder | QFile::WriteGroup | QFile::ReadGroup | QFile::ExeGroup));
    } else if (place == "open folder") {
        path = moveInto(makeFolder("a", otherWritable));
    } else if (place == "open folder above") {
        // The module's own folder stays private and only the folder above is opened, so the check
        // has to look past the immediate parent.
        QVERIFY(!makeFolder("a/b", folder).isEmpty());
        QVERIFY(QFile::setPermissions(m_dir->filePath("a"), otherWritable));
        path = moveInto(m_dir->filePath("a/b"));
    } else if (place == "foreign folder") {
        const QString dir = makeFolder("a", folder);
        path = moveInto(dir);
        // The module stays the test's own; only its folder changes owner.
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), otherUser, otherUser), 0);
    } else if (place == "foreign module") {
        path = installed;
        QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
    } else if (place == "own link" || place == "foreign link") {
        path = m_dir->filePath("liblink.so");
        QVERIFY(QFile::link(installed, path));
        // lchown changes the owner of the link itself, and the module it points at stays the
        // test's own.
        if (place == "foreign link")
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
    } else if (place == "link in open folder") {
        path = makeFolder("a", otherWritable) + "/liblink.so";
        QVERIFY(QFile::link(installed, path));
    } else if (place == "pipe") {
        // Nobody ever writes to it: opening it to read would wait for good.
        path = m_dir->filePath("libpipe.so");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (place == "link to open folder") {
        // The link is the test's own and lies in the private test folder; only its target sits in
        // an open folder.
        const QString target = moveInto(makeFolder("a", otherWritable));
        QVERIFY(!target.isEmpty());
        path = m_dir->filePath("liblink.so");
        QVERIFY(QFile::link(target, path));
    }
    QVERIFY(!path.isEmpty());
    // The check and the provider must agree: a refused path gives no iterator.
    const QString refusal = moduleRefusal(path);
    QCOMPARE(refusal.isEmpty(), loads);
    DeviceProviderRegistry registry;
    // A refused load logs a warning containing refused; ignoreMessage also fails the test when
    // that warning does not come.
    if (!loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    LoadableDeviceProvider provider(&registry, "test", path);
    QCOMPARE(provider.hasIterator(), loads);
}

void TestDeviceModules::moduleSwappedAfterTheCheck()
{
    const auto plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ReadOther;
    const QString path = installModule("libmaker.so", plain);
    // Another copy of the module: loaded, it would be a module of its own, with no devices.
    const QString other = installModule("libother.so", plain);
    QVERIFY(!path.isEmpty() && !other.isEmpty());
    QLibrary control(path);
    QVERIFY(control.load());
    auto setDevices
        = reinterpret_cast<void (*)(const char *)>(control.resolve("TestModuleSetDevices"));
    QVERIFY(setDevices);
    // The device list is set in the checked copy; the copy from libother.so would report none.
    setDevices("Checked");

    // ModuleFile::open checks the file and keeps it open, and the provider is then built from that
    // open file rather than from the path.
    ModuleFile file = ModuleFile::open(path);
    QVERIFY2(file.isOpen(), qPrintable(file.refusal()));
    // Between the check and the load, another file takes the module's name.
    QVERIFY(
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    DeviceProviderRegistry registry;
    // With the open file passed on, the provider loads what was checked, although the path now
    // names the former libother.so.
    LoadableDeviceProvider provider(&registry, "test", path, std::move(file));
    QVERIFY(provider.hasIterator());
    provider.refreshDevices();
    // A single device named Checked shows that the loaded module is the first copy, whose state
    // the control handle set.
    QCOMPARE(provider.deviceCount(), 1);
    QCOMPARE(dpStringToQString(provider.getDevice(0)->getDeviceName()), QString("Checked"));
    setDevices("");
}

// A module is given the volume as a plain decoded path only when both the provider name and the
// file name match the first row. A different name or a different file gives the percent-encoded
// URL unchanged.
void TestDeviceModules::plainPathModuleGetsTheVolumePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("volume");
    QTest::newRow("maker's module") << "sony"
                                    << "PIM.so"
                                    << "/media/reader1/My Books";
    QTest::newRow("same file, other name") << "other"
                                           << "PIM.so"
                                           << "file:///media/reader1/My%20Books";
    QTest::newRow("same name, other file") << "sony"
                                           << "libpim.so"
                                           << "file:///media/reader1/My%20Books";
}

void TestDeviceModules::plainPathModuleGetsTheVolumePath()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, volume);
    const QString path = installModule(file,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ReadOther);
    QVERIFY(!path.isEmpty());
    QLibrary control(path);
    QVERIFY(control.load());
    // Returns the volume string the module received in its last mount.
    auto lastVolume = reinterpret_cast<const char *(*)()>(control.resolve("TestModuleLastVolume"));
    QVERIFY(lastVolume);
    DeviceProviderRegistry registry;
    LoadableDeviceProvider provider(&registry, name, path);
    QVERIFY(provider.hasIterator());
    // The mount's result is not checked; only what the module received is compared.
    provider.mount("file:///media/reader1/My%20Books", "READER", "Removable");
    QCOMPARE(QString::fromUtf8(lastVolume()), volume);
}

QTEST_GUILESS_MAIN(TestDeviceModules)
#include "tst_devices_modules.moc"
