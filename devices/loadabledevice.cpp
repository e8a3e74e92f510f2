/*
 * Loads device modules, shared libraries named in the kit registry and in settings files, and
 * turns each into a device provider whose devices and partitions follow what the module reports.
 * ModuleFile::open first walks the module's path one name at a time, checking owner and mode, and
 * the library is then loaded through the descriptor that walk opened. matchLists compares the
 * names or root URLs held with those the module now lists, and the walk it returns drives
 * refreshDevices and synchronizePartitions: kept entries stay, others are removed or inserted in
 * place, with indexes renumbered and the registry told. Mounting and unmounting pass a volume to
 * the module's update function and then refresh.
 */
#include "loadabledevice.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "filepartition.h"
#include "kitregistry.h"
#include "providerdevices.h"
#include "urlpaths.h"

#include "runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace devices {

namespace {

// A null text from the module becomes a null QString rather than an empty one.
QString fromModule(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Any class other than these four gives a null type.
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

// Looks up the first symbol name, then the second; the result is null when the module exports
// neither.
template <typename F> F resolveEither(void *handle, const char *first, const char *second)
{
    if (void *f = ::dlsym(handle, first))
        return reinterpret_cast<F>(f);
    return reinterpret_cast<F>(::dlsym(handle, second));
}

// Accepts root or the user running the program as owner.
bool ownerIsTrusted(uid_t owner)
{
    return owner == 0 || owner == ::getuid();
}

} // namespace

// Returns an edit walk from current to wanted, one letter per step: 'k' keeps current[i] matched
// to wanted[j], 'r' removes current[i], 'i' inserts wanted[j]. The kept entries form a longest
// common subsequence, and on a tie removal comes first. Example: current A,B,C and wanted A,C,D
// give "krki".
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
    // At B against C in the example, tail[i+1][j] is 1 and tail[i][j+1] is 0, so B is removed
    // rather than C inserted. Once current is used up, only inserts remain.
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
    : LoadableDeviceProvider(registry, name, path, ModuleFile::open(path))
{ }

// The callback carries this provider as context; its second function refreshes the devices
// whenever the module signals a change.
LoadableDeviceProvider::LoadableDeviceProvider(
    DeviceProviderRegistry *registry, const QString &name, const QString &path, ModuleFile file)
    : m_registry(registry)
    , m_name(name)
    , m_callback { this,
        [](void *) {
            // The provider's life is ours to end, not the module's.
        },
        [](void *context) { static_cast<LoadableDeviceProvider *>(context)->refreshDevices(); } }
{
    // Only this module gets local paths instead of URLs in volumeFor.
    m_plainPath = name == QLatin1String("sony") && path.endsWith(QLatin1String("/PIM.so"));
    if (!file.isOpen()) {
        qCWarning(lcDevices) << "device module" << name << "refused:" << file.refusal();
        return;
    }
    // Loaded from the file that was checked, whatever its name leads to by now.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(file.descriptor());
    // RTLD_NOW resolves every symbol now, so a module missing one fails here rather than at a
    // later call; RTLD_LOCAL keeps its symbols from resolving later loads.
    m_handle = ::dlopen(opened.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *error = ::dlerror();
        qCWarning(lcDevices) << "device module" << name
                             << "does not load:" << (error ? error : "unknown error");
        return;
    }
    // The module stays mapped for good, and its descriptor stays open with it: the name it was
    // loaded under must never stand for another file while it is loaded.
    file.take();
    auto getIterator = resolveEither<DPGetDeviceIteratorFunction>(
        m_handle, "DPGetDeviceIterator", "PIM_GetDeviceIterator");
    if (!getIterator) {
        qCWarning(lcDevices) << "device module" << name << "has no device iterator";
        return;
    }
    m_update
        = resolveEither<DPUpdateDevicesFunction>(m_handle, "DPUpdateDevices", "PIM_UpdateDevices");
    m_shutdown = resolveEither<DPShutdownFunction>(m_handle, "DPShutdown", "PIM_Shutdown");
    // Each of the three functions may be absent; the provider works only when an iterator was
    // obtained, and loadDeviceModules keeps only providers that have one.
    m_iterator = getIterator();
    if (m_iterator && m_iterator->ops && m_iterator->ops->setCallback)
        m_iterator->ops->setCallback(m_iterator, &m_callback);
}

LoadableDeviceProvider::~LoadableDeviceProvider()
{
    // Runs before the list is cleared, so it still reaches every device held.
    detachAll(m_devices);
    m_devices.clear();
    // The module must not call back into a provider that is gone.
    if (m_iterator && m_iterator->ops->setCallback)
        m_iterator->ops->setCallback(m_iterator, nullptr);
    // Shutdown runs only for a module whose iterator was obtained. Anything it throws is caught
    // and logged, because an exception leaving a destructor would end the program.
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
    return deviceAt(m_devices, index);
}

// Devices are matched by name: a device the module renames is removed and added anew. In walk
// order, k indexes m_devices as it changes, and j indexes the module's list.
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
        // A missing module object still takes a slot, as a null name, so j stays aligned with the
        // module's indexes.
        wanted << (object ? fromModule(object->ops->name(object)) : QString());
        if (object)
            object->ops->release(object);
    }

    const QByteArray walk = matchLists(current, wanted);
    std::size_t k = 0;
    int j = 0;
    for (char step : walk) {
        if (step == 'k') {
            // A kept device only brings its partitions up to date.
            m_devices[k++]->synchronizePartitions();
            ++j;
        } else if (step == 'r') {
            // The reference keeps the device alive through the registry call and the detach after
            // it has left the list; k is not advanced because the next device has moved into its
            // place.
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
            // The new device takes over the module object and releases it when it is destroyed.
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
        // getPartition returns null past the last partition, which ends this loop.
        for (int i = 0; dpio::Partition *p = device->getPartition(i); ++i) {
            if (dpStringToQString(p->getRootURL()) == rootUrl)
                return true;
        }
    }
    return false;
}

QString LoadableDeviceProvider::volumeFor(const QString &rootUrl) const
{
    // That module takes the volume's own path, not its URL.
    if (m_plainPath) {
        const NativePath native = nativePathForUrl(rootUrl);
        if (native.kind == NativePath::Local)
            return native.path;
    }
    return rootUrl;
}

// The other two arguments are ignored. Success means the partition appears after the module has
// been told the volume was added.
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

// An unknown root is refused without calling the module; without an update function, a known root
// still reports success.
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

// The type and name are read once here; the object's reference is released in the destructor.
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
    // Partitions are cut off from the device before the module object is released.
    for (auto &partition : m_partitions)
        partition->detachDevice();
    m_object->ops->release(m_object);
}

// Partitions are matched by root URL. The module lists partition paths by index until it returns a
// null path.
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
    // Without a provider, notices go nowhere and the provider index is -1.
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
            // The partition's name and type are read at index j of the module's list, and its
            // folder lies under the root.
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

ModuleFile::~ModuleFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The moved-from file is left with -1, so only one object ever closes the descriptor.
ModuleFile::ModuleFile(ModuleFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_refusal(std::move(other.m_refusal))
{ }

ModuleFile &ModuleFile::operator=(ModuleFile &&other) noexcept
{
    if (this != &other) {
        // The descriptor already held is closed before another is taken.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

// The caller owns the returned descriptor afterwards; the destructor no longer closes it.
int ModuleFile::take()
{
    return std::exchange(m_fd, -1);
}

ModuleFile ModuleFile::open(const QString &path)
{
    ModuleFile result;
    // Closes the folder descriptor being walked, when there is one, records why, and hands back
    // the file without a descriptor.
    const auto refuse = [&result](int folder, const QString &why) {
        if (folder >= 0)
            ::close(folder);
        result.m_refusal = why;
        return std::move(result);
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return refuse(-1, QStringLiteral("not an absolute path"));

    // The path is walked one name at a time from the root, each folder through the descriptor
    // of the one above it, so every folder checked is the folder used.
    QStringList pending = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    int links = 0;
    // O_PATH descriptors only name folders for the *at calls below; nothing is read through them.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info
    {
    };
    if (folder < 0 || ::fstat(folder, &info) != 0)
        return refuse(folder, QStringLiteral("the root folder cannot be looked at"));
    if (const QString why = folderTrustRefusal(info.st_mode, info.st_uid); !why.isEmpty())
        return refuse(folder, QStringLiteral("/ ") + why);
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        const QByteArray name = QFile::encodeName(part);
        const QString here = walked + QLatin1Char('/') + part;
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(folder, QStringLiteral("no such file: %1").arg(here));
        // Example: with "/opt/lib" a link to "../share", walking "/opt/lib/m.so" rebuilds the path
        // as "/opt/../share/m.so", cleans it to "/share/m.so", and starts again from the root.
        if (S_ISLNK(info.st_mode)) {
            // A link in a folder nobody else can change, made by root or the user, is theirs
            // to have made; its target is walked and checked the same way.
            if (++links > 40)
                return refuse(folder, QStringLiteral("too many links"));
            if (!ownerIsTrusted(info.st_uid))
                return refuse(folder, QStringLiteral("%1 is another user's link").arg(here));
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(folder, name.constData(), target, sizeof(target));
            // A result filling the whole buffer may be cut short, so it is refused as well as a
            // failed read.
            if (n <= 0 || n >= ssize_t(sizeof(target)))
                return refuse(folder, QStringLiteral("%1 cannot be followed").arg(here));
            const QString to = QFile::decodeName(QByteArray(target, int(n)));
            QString next = to.startsWith(QLatin1Char('/')) ? to : walked + QLatin1Char('/') + to;
            if (!pending.isEmpty())
                next += QLatin1Char('/') + pending.join(QLatin1Char('/'));
            pending = QDir::cleanPath(next).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            walked.clear();
            ::close(folder);
            folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
                return refuse(folder, QStringLiteral("the root folder cannot be looked at"));
            continue;
        }
        if (pending.isEmpty()) {
            // Opened without waiting: a pipe at the name would hold the opening up for good.
            if (!S_ISREG(info.st_mode))
                return refuse(folder, QStringLiteral("not a regular file: %1").arg(here));
            // O_NOFOLLOW makes the open fail if a link has taken the name since it was checked.
            const int fd = ::openat(
                folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return refuse(folder, QStringLiteral("cannot be opened: %1").arg(here));
            ::close(folder);
            // The owner and mode are checked on the descriptor opened, so they belong to the file
            // that will be loaded.
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                return refuse(-1, QStringLiteral("no such file"));
            }
            if (!ownerIsTrusted(info.st_uid)) {
                ::close(fd);
                return refuse(-1, QStringLiteral("owned by another user"));
            }
            if (info.st_mode & (S_IWGRP | S_IWOTH)) {
                ::close(fd);
                return refuse(-1, QStringLiteral("writable by group or others"));
            }
            result.m_fd = fd;
            return result;
        }
        // O_NOFOLLOW with O_DIRECTORY makes the open fail if the name has since become a link or
        // something other than a folder.
        const int next
            = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
        if (folder < 0 || ::fstat(folder, &info) != 0)
            return refuse(folder, QStringLiteral("%1 is not a folder").arg(here));
        if (const QString why = folderTrustRefusal(info.st_mode, info.st_uid); !why.isEmpty())
            return refuse(folder, here + QLatin1Char(' ') + why);
        walked = here;
    }
    // Reached only when the cleaned path has no names, as for "/".
    return refuse(folder, QStringLiteral("no such file"));
}

// The descriptor is closed as soon as the check is done; the result is empty when the file would
// be accepted.
QString moduleRefusal(const QString &path)
{
    return ModuleFile::open(path).refusal();
}

QMap<QString, QString> configuredDeviceModules(const KitRegistryFiles &files)
{
    QMap<QString, QString> modules;
    // A device maker's module installed by its folder only.
    const QVariant pimPath
        = readKitRegistryValue(files.system, QStringLiteral("PRS"), QStringLiteral("PIM_Path"));
    // The folder value is joined straight to the file name, so it needs its trailing separator.
    if (pimPath.typeId() == QMetaType::QString && !pimPath.toString().isEmpty())
        modules.insert(QStringLiteral("sony"), pimPath.toString() + QStringLiteral("PIM.so"));
    // The user file is read after the system file, so its keys replace the system's and either can
    // replace the entry taken from the registry value; values that are not strings are skipped.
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
    // QMap iterates in key order, so modules load in the order of their names.
    for (auto it = modules.cbegin(); it != modules.cend(); ++it) {
        auto provider = std::make_unique<LoadableDeviceProvider>(registry, it.key(), it.value());
        if (provider->hasIterator())
            providers.push_back(std::move(provider));
    }
    return providers;
}

} // namespace devices
