#include "localdevice.h"

#include "deviceslog.h"
#include "documentsfolder.h"
#include "dpqt.h"
#include "filepartition.h"
#include "kitregistry.h"
#include "urlpaths.h"

#include <QDir>
#include <QSysInfo>

namespace devices {

PrimaryDeviceProvider::PrimaryDeviceProvider(
    dpdev::DeviceListener *listener, const Options &options)
    : m_listener(listener)
{
    m_device = new LocalDevice(this, options);
}

PrimaryDeviceProvider::~PrimaryDeviceProvider() = default;

LocalDevice *PrimaryDeviceProvider::localDevice() const
{
    return m_device.get();
}

dpdev::Device *PrimaryDeviceProvider::getDevice(int index)
{
    // Only index 0 names a device; any other index, negative ones included, gives null.
    return index == 0 ? m_device.get() : nullptr;
}

bool PrimaryDeviceProvider::mount(
    const dp::String &rootURL, const dp::String &name, const dp::String &type)
{
    if (!rootURL.startsWith("file://"))
        return false;
    // A volume reported twice stays one partition.
    for (int i = 1; dpio::Partition *p = m_device->getPartition(i); ++i) {
        if (p->getRootURL() == rootURL)
            return true;
    }
    m_device->addPartition(
        dpStringToQString(rootURL), dpStringToQString(name), dpStringToQString(type));
    return true;
}

bool PrimaryDeviceProvider::unmount(const dp::String &rootURL)
{
    return m_device->removePartition(dpStringToQString(rootURL));
}

LocalDevice::LocalDevice(
    PrimaryDeviceProvider *provider, const PrimaryDeviceProvider::Options &options)
    : m_provider(provider)
{
    // An empty deviceType in the options means the type comes from the kit's standard registry
    // files.
    m_type = options.deviceType.isEmpty() ? readDeviceType(KitRegistryFiles::standard())
                                          : options.deviceType;

    QString documents = options.documentsFolder;
    if (documents.isEmpty())
        documents = userDocumentsFolder();
    // Trailing slashes are trimmed so the folder joins with a single "/": "/home/u/Documents//"
    // gives "/home/u/Documents/My Digital Editions/". A lone "/" is kept as it is.
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/')))
        documents.chop(1);
    m_documentFolder = documents + QStringLiteral("/My Digital Editions/");
    // A folder that cannot be created only logs a warning; the device is still built with that
    // path.
    if (!QDir().mkpath(m_documentFolder))
        qCWarning(lcDevices) << "cannot create the reading-library folder" << m_documentFolder;

    // Partition 0: nobody is told, the device does not exist for listeners yet.
    m_partitions.emplace_back(new FilePartition(this, 0, QString(), QStringLiteral("Fixed"),
        QStringLiteral("file://"), fileUrlForPath(m_documentFolder)));
}

LocalDevice::~LocalDevice()
{
    // Partitions still held elsewhere must not reach a device that is gone.
    for (auto &partition : m_partitions)
        partition->detachDevice();
}

void LocalDevice::addPartition(const QString &rootUrl, const QString &name, const QString &type)
{
    // The index is the list size before the push, so the new partition is always last; its
    // document folder is the root URL plus "/Digital Editions".
    const int index = int(m_partitions.size());
    dp::ref<FilePartition> partition(new FilePartition(
        this, index, name, type, rootUrl, rootUrl + QStringLiteral("/Digital Editions")));
    m_partitions.push_back(partition);
    if (dpdev::DeviceListener *listener = m_provider->listener())
        listener->partitionAdded(m_provider->getIndex(), 0, index, partition.get());
}

bool LocalDevice::removePartition(const QString &rootUrl)
{
    // The search starts at 1, so partition 0 can never be removed; only the first partition whose
    // root matches is removed.
    for (std::size_t i = 1; i < m_partitions.size(); ++i) {
        if (dpStringToQString(m_partitions[i]->getRootURL()) != rootUrl)
            continue;
        // Held here until the listeners have heard of it.
        dp::ref<FilePartition> partition = m_partitions[i];
        m_partitions.erase(m_partitions.begin() + std::ptrdiff_t(i));
        // The partitions after the gap move down: removing index 2 of [0,1,2,3] makes the old 3
        // become 2. Listeners are still told the removed partition's old index i.
        for (std::size_t j = i; j < m_partitions.size(); ++j)
            m_partitions[j]->setIndex(int(j));
        if (dpdev::DeviceListener *listener = m_provider->listener())
            listener->partitionRemoved(m_provider->getIndex(), 0, int(i), partition.get());
        return true;
    }
    return false;
}

dpdev::DeviceProvider *LocalDevice::getProvider()
{
    return m_provider;
}

dp::String LocalDevice::getDeviceName()
{
    // The name is worked out on the first call only; later calls reuse it, even when it came out
    // empty.
    if (!m_nameRead) {
        m_nameRead = true;
        // The short computer name, as long as a network name may be.
        QString host = QSysInfo::machineHostName();
        // "pc7.lan.local" becomes "pc7", and is then cut to at most 15 characters.
        host = host.section(QLatin1Char('.'), 0, 0);
        m_name = host.left(15);
    }
    return qStringToDpString(m_name);
}

dp::String LocalDevice::getDeviceType()
{
    return qStringToDpString(m_type);
}

dpio::Partition *LocalDevice::getPartition(int index)
{
    if (index < 0 || index >= int(m_partitions.size()))
        return nullptr;
    return m_partitions[std::size_t(index)].get();
}

dp::String LocalDevice::getVersionInfo(const dp::String &name)
{
    const dp::String value = dp::getVersionInfo(name);
    // A null version value is turned into an empty string, so callers never receive a null.
    return value.isNull() ? dp::String("") : value;
}

} // namespace devices
