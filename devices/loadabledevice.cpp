#include "loadabledevice.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "filepartition.h"
#include "kitregistry.h"

#include <QFileInfo>
#include <QSettings>

#include <unistd.h>

namespace devices {

namespace {

QString fromModule(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString typeForClass(int deviceClass)
{
    switch (deviceClass) {
    case 3:
        return QStringLiteral("mobile");
    case 4:
        return QStringLiteral("tethered");
    case 5:
        return QStringLiteral("storage");
    case 7:
        return QStringLiteral("token");
    default:
        return QString(); // no type for a class we do not know
    }
}

template <typename F> F resolveEither(QLibrary &library, const char *first, const char *second)
{
    if (QFunctionPointer f = library.resolve(first))
        return reinterpret_cast<F>(f);
    return reinterpret_cast<F>(library.resolve(second));
}

} // namespace

QByteArray matchLists(const QStringList &current, const QStringList &wanted)
{
    const int n = int(current.size());
    const int m = int(wanted.size());
    // tail[i][j]: length of the common subsequence of current[i..] and wanted[j..].
    std::vector<std::vector<int>> tail(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1)));
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j) {
            auto &cell = tail[std::size_t(i)][std::size_t(j)];
            if (current[i] == wanted[j])
                cell = tail[std::size_t(i + 1)][std::size_t(j + 1)] + 1;
            else
                cell = std::max(tail[std::size_t(i + 1)][std::size_t(j)],
                    tail[std::size_t(i)][std::size_t(j + 1)]);
        }
    }
    QByteArray walk;
    int i = 0;
    int j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && current[i] == wanted[j]) {
            walk += 'k';
            ++i;
            ++j;
        } else if (j >= m
            || (i < n
                && tail[std::size_t(i + 1)][std::size_t(j)]
                    >= tail[std::size_t(i)][std::size_t(j + 1)])) {
            walk += 'r';
            ++i;
        } else {
            walk += 'i';
            ++j;
        }
    }
    return walk;
}

LoadableDeviceProvider::LoadableDeviceProvider(
    DeviceProviderRegistry *registry, const QString &name, const QString &path)
    : m_registry(registry)
    , m_name(name)
    , m_callback { this,
        [](void *) {
            // The provider's life is ours to end, not the module's.
        },
        [](void *context) { static_cast<LoadableDeviceProvider *>(context)->refreshDevices(); } }
{
    m_plainPath = name == QLatin1String("sony") && path.endsWith(QLatin1String("/PIM.so"));
    const QString refusal = moduleRefusal(path);
    if (!refusal.isEmpty()) {
        qCWarning(lcDevices) << "device module" << name << "refused:" << refusal;
        return;
    }
    m_library.setFileName(path);
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_library.load()) {
        qCWarning(lcDevices) << "device module" << name
                             << "does not load:" << m_library.errorString();
        return;
    }
    auto getIterator = resolveEither<DPGetDeviceIteratorFunction>(
        m_library, "DPGetDeviceIterator", "PIM_GetDeviceIterator");
    if (!getIterator) {
        qCWarning(lcDevices) << "device module" << name << "has no device iterator";
        return;
    }
    m_update
        = resolveEither<DPUpdateDevicesFunction>(m_library, "DPUpdateDevices", "PIM_UpdateDevices");
    m_shutdown = resolveEither<DPShutdownFunction>(m_library, "DPShutdown", "PIM_Shutdown");
    m_iterator = getIterator();
    if (m_iterator && m_iterator->ops && m_iterator->ops->setCallback)
        m_iterator->ops->setCallback(m_iterator, &m_callback);
}

LoadableDeviceProvider::~LoadableDeviceProvider()
{
    for (auto &device : m_devices)
        device->detachProvider();
    m_devices.clear();
    // The module must not call back into a provider that is gone.
    if (m_iterator && m_iterator->ops->setCallback)
        m_iterator->ops->setCallback(m_iterator, nullptr);
    if (m_iterator && m_shutdown) {
        try {
            m_shutdown();
        } catch (...) {
            qCWarning(lcDevices) << "device module" << m_name << "failed to shut down";
        }
    }
    // Devices still held elsewhere have released their module objects above only when their
    // last reference went; the library stays mapped for them.
}

dp::String LoadableDeviceProvider::getIdentifier()
{
    return qStringToDpString(m_name);
}

dpdev::Device *LoadableDeviceProvider::getDevice(int index)
{
    if (index < 0 || index >= int(m_devices.size()))
        return nullptr;
    return m_devices[std::size_t(index)].get();
}

void LoadableDeviceProvider::refreshDevices()
{
    if (!m_iterator)
        return;
    const DPModuleIteratorOps *ops = m_iterator->ops;
    QStringList current;
    for (const auto &device : m_devices)
        current << device->name();
    QStringList wanted;
    const int count = ops->deviceCount(m_iterator);
    for (int i = 0; i < count; ++i) {
        DPModuleDevice *object = ops->device(m_iterator, i);
        wanted << (object ? fromModule(object->ops->name(object)) : QString());
        if (object)
            object->ops->release(object);
    }

    const QByteArray walk = matchLists(current, wanted);
    std::size_t k = 0;
    int j = 0;
    for (char step : walk) {
        if (step == 'k') {
            m_devices[k++]->synchronizePartitions();
            ++j;
        } else if (step == 'r') {
            dp::ref<LoadableDevice> device = m_devices[k];
            m_devices.erase(m_devices.begin() + std::ptrdiff_t(k));
            for (std::size_t n = k; n < m_devices.size(); ++n)
                m_devices[n]->setIndex(int(n));
            if (m_registry)
                m_registry->deviceRemoved(m_index, int(k), device.get());
            device->detachProvider();
        } else {
            DPModuleDevice *object = ops->device(m_iterator, j++);
            if (!object)
                continue;
            dp::ref<LoadableDevice> device(new LoadableDevice(this, object, int(k)));
            m_devices.insert(m_devices.begin() + std::ptrdiff_t(k), device);
            for (std::size_t n = k + 1; n < m_devices.size(); ++n)
                m_devices[n]->setIndex(int(n));
            if (m_registry)
                m_registry->deviceAdded(m_index, int(k), device.get());
            device->synchronizePartitions();
            ++k;
        }
    }
}

bool LoadableDeviceProvider::hasPartition(const QString &rootUrl) const
{
    for (const auto &device : m_devices) {
        for (int i = 0; dpio::Partition *p = device->getPartition(i); ++i) {
            if (dpStringToQString(p->getRootURL()) == rootUrl)
                return true;
        }
    }
    return false;
}

QString LoadableDeviceProvider::volumeFor(const QString &rootUrl) const
{
    if (m_plainPath && rootUrl.startsWith(QLatin1String("file:///")))
        return rootUrl.mid(8);
    return rootUrl;
}

bool LoadableDeviceProvider::mount(
    const dp::String &rootURL, const dp::String &, const dp::String &)
{
    const QString root = dpStringToQString(rootURL);
    if (m_iterator && m_update) {
        m_update(volumeFor(root).toUtf8().constData(), 1);
        refreshDevices();
    }
    return hasPartition(root);
}

bool LoadableDeviceProvider::unmount(const dp::String &rootURL)
{
    const QString root = dpStringToQString(rootURL);
    if (!hasPartition(root))
        return false;
    if (m_update) {
        m_update(volumeFor(root).toUtf8().constData(), 0);
        refreshDevices();
    }
    return true;
}

QString LoadableDeviceProvider::rootUrlForModulePath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return QStringLiteral("file://") + p;
}

LoadableDevice::LoadableDevice(LoadableDeviceProvider *provider, DPModuleDevice *object, int index)
    : m_index(index)
    , m_provider(provider)
    , m_object(object)
{
    m_type = typeForClass(object->ops->deviceClass(object));
    m_name = fromModule(object->ops->name(object));
}

LoadableDevice::~LoadableDevice()
{
    for (auto &partition : m_partitions)
        partition->detachDevice();
    m_object->ops->release(m_object);
}

void LoadableDevice::synchronizePartitions()
{
    QStringList current;
    for (const auto &partition : m_partitions)
        current << dpStringToQString(partition->getRootURL());
    QStringList wanted;
    for (int i = 0;; ++i) {
        const char *path = m_object->ops->partitionPath(m_object, i);
        if (!path)
            break;
        wanted << LoadableDeviceProvider::rootUrlForModulePath(QString::fromUtf8(path));
    }
    DeviceProviderRegistry *registry = m_provider ? m_provider->registry() : nullptr;
    const int providerIndex = m_provider ? m_provider->getIndex() : -1;

    const QByteArray walk = matchLists(current, wanted);
    std::size_t k = 0;
    int j = 0;
    for (char step : walk) {
        if (step == 'k') {
            ++k;
            ++j;
        } else if (step == 'r') {
            dp::ref<FilePartition> partition = m_partitions[k];
            m_partitions.erase(m_partitions.begin() + std::ptrdiff_t(k));
            for (std::size_t n = k; n < m_partitions.size(); ++n)
                m_partitions[n]->setIndex(int(n));
            if (registry)
                registry->partitionRemoved(providerIndex, m_index, int(k), partition.get());
            partition->detachDevice();
        } else {
            const QString root = wanted[j];
            dp::ref<FilePartition> partition(new FilePartition(this, int(k),
                fromModule(m_object->ops->partitionName(m_object, j)),
                fromModule(m_object->ops->partitionType(m_object, j)), root,
                root + QStringLiteral("/Digital Editions")));
            ++j;
            m_partitions.insert(m_partitions.begin() + std::ptrdiff_t(k), partition);
            for (std::size_t n = k + 1; n < m_partitions.size(); ++n)
                m_partitions[n]->setIndex(int(n));
            if (registry)
                registry->partitionAdded(providerIndex, m_index, int(k), partition.get());
            ++k;
        }
    }
}

void *LoadableDevice::getOptionalInterface(const char *name)
{
    return m_object->ops->queryInterface ? m_object->ops->queryInterface(m_object, name) : nullptr;
}

dp::String LoadableDevice::getDeviceName()
{
    return qStringToDpString(m_name);
}

dp::String LoadableDevice::getDeviceType()
{
    return qStringToDpString(m_type);
}

dpio::Partition *LoadableDevice::getPartition(int index)
{
    if (index < 0 || index >= int(m_partitions.size()))
        return nullptr;
    return m_partitions[std::size_t(index)].get();
}

dp::String LoadableDevice::getVersionInfo(const dp::String &name)
{
    return qStringToDpString(fromModule(m_object->ops->versionInfo(m_object, name.utf8())));
}

QString moduleRefusal(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return QStringLiteral("not an absolute path");
    // The file itself, wherever a link leads.
    const QFileInfo info(QFileInfo(path).canonicalFilePath());
    if (!info.exists() || !info.isFile())
        return QStringLiteral("no such file");
    if (info.ownerId() != 0 && info.ownerId() != uint(::getuid()))
        return QStringLiteral("owned by another user");
    if (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther))
        return QStringLiteral("writable by group or others");
    return QString();
}

QMap<QString, QString> configuredDeviceModules(const KitRegistryFiles &files)
{
    QMap<QString, QString> modules;
    // A device maker's module installed by its folder only.
    const QVariant pimPath
        = readKitRegistryValue(files.system, QStringLiteral("PRS"), QStringLiteral("PIM_Path"));
    if (pimPath.typeId() == QMetaType::QString && !pimPath.toString().isEmpty())
        modules.insert(QStringLiteral("sony"), pimPath.toString() + QStringLiteral("PIM.so"));
    for (const QString &file : { files.system, files.user }) {
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("DeviceModules"));
        const QStringList keys = settings.childKeys();
        for (const QString &key : keys) {
            const QVariant value = settings.value(key);
            if (value.typeId() == QMetaType::QString)
                modules.insert(key, value.toString());
        }
    }
    return modules;
}

std::vector<std::unique_ptr<dpdev::DeviceProvider>> loadDeviceModules(
    DeviceProviderRegistry *registry, const KitRegistryFiles &files)
{
    std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
    const QMap<QString, QString> modules = configuredDeviceModules(files);
    for (auto it = modules.cbegin(); it != modules.cend(); ++it) {
        auto provider = std::make_unique<LoadableDeviceProvider>(registry, it.key(), it.value());
        if (provider->hasIterator())
            providers.push_back(std::move(provider));
    }
    return providers;
}

} // namespace devices
