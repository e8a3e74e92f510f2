#include "genericdevice.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "fileaccess.h"
#include "filepartition.h"
#include "providerdevices.h"
#include "xmlbounds.h"

#include <QHash>
#include <QXmlStreamReader>

#include <optional>

namespace devices {

namespace {

// Appended to a root URL or a root path to reach the description of that volume.
const QString DescriptionFile = QStringLiteral("/.adobe-digital-editions/device.xml");

// Descriptions read ahead, by root URL; no value: the volume has none.
QHash<QString, std::optional<QByteArray>> &readAhead()
{
    // Function-local static, built on first use; lookups match the root URL string exactly.
    static QHash<QString, std::optional<QByteArray>> descriptions;
    return descriptions;
}

} // namespace

bool GenericDeviceProvider::readDescriptionFile(const QString &rootPath, QByteArray *bytes)
{
    // A description is small: one of any size beyond that is not read at all.
    return volumeAccess(rootPath)->readWhole(rootPath + DescriptionFile, bytes);
}

void GenericDeviceProvider::setDescriptionReadAhead(
    const QString &rootUrl, const QByteArray &bytes, bool found)
{
    // An empty optional differs from having no entry: readDescription() then reads nothing from
    // the volume and the device stays undescribed.
    readAhead().insert(rootUrl, found ? std::optional<QByteArray>(bytes) : std::nullopt);
}

void GenericDeviceProvider::forgetDescriptionReadAhead(const QString &rootUrl)
{
    readAhead().remove(rootUrl);
}

GenericDeviceProvider::GenericDeviceProvider(DeviceProviderRegistry *registry)
    : ListedDeviceProvider(registry)
{ }

GenericDeviceProvider::~GenericDeviceProvider() = default;

bool GenericDeviceProvider::mount(
    const dp::String &rootURL, const dp::String &name, const dp::String &type)
{
    // Other schemes are declined so that another provider can take the volume.
    if (!rootURL.startsWith("file://"))
        return false;
    const QString root = dpStringToQString(rootURL);
    // A volume reported twice stays one device.
    for (auto &device : m_devices) {
        if (device->rootUrl() == root)
            return true;
    }
    // The index is the current count, so it matches the device's position after push_back; with
    // two devices listed, the new one gets index 2.
    dp::ref<GenericDevice> device(new GenericDevice(
        this, int(m_devices.size()), root, dpStringToQString(name), dpStringToQString(type)));
    if (!device->isDescribed()) {
        // A declined device must not point at this provider once its reference is released.
        device->detachProvider();
        return false;
    }
    m_devices.push_back(device);
    qCDebug(lcDevices) << "e-reader" << device->getDeviceName().utf8() << "at" << root;
    // The registry is told only after the device is in m_devices.
    if (m_registry)
        m_registry->deviceAdded(getIndex(), device->getIndex(), device.get());
    return true;
}

bool GenericDeviceProvider::unmount(const dp::String &rootURL)
{
    const QString root = dpStringToQString(rootURL);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->rootUrl() != root)
            continue;
        removeDeviceAt(i);
        return true;
    }
    return false;
}

GenericDevice::GenericDevice(GenericDeviceProvider *provider, int index, const QString &rootUrl,
    const QString &name, const QString &type)
    : m_provider(provider)
    , m_index(index)
{
    // Partition 0, with a fixed subfolder of the root as its second folder.
    m_partition = new FilePartition(
        this, 0, name, type, rootUrl, rootUrl + QStringLiteral("/Digital Editions"));
    // Must follow the partition's creation, because rootUrl() reads the partition.
    readDescription();
}

GenericDevice::~GenericDevice()
{
    // The partition may be held elsewhere; it must not reach a device that is gone.
    m_partition->detachDevice();
}

void GenericDevice::detachProvider()
{
    m_provider = nullptr;
}

QString GenericDevice::rootUrl() const
{
    return dpStringToQString(m_partition->getRootURL());
}

dp::String GenericDevice::getDeviceName()
{
    return qStringToDpString(m_deviceName);
}

dp::String GenericDevice::getDeviceType()
{
    return qStringToDpString(m_deviceType);
}

dpio::Partition *GenericDevice::getPartition(int index)
{
    // Any index other than 0 gives null.
    return index == 0 ? m_partition.get() : nullptr;
}

dp::String GenericDevice::getVersionInfo(const dp::String &name)
{
    // A name that was never described gives an empty string.
    return qStringToDpString(m_versions.value(dpStringToQString(name)));
}

void GenericDevice::readDescription()
{
    const QString url = rootUrl() + DescriptionFile;
    QByteArray bytes;
    // A read-ahead entry takes precedence over the volume; an entry with no value means there is
    // no description, so nothing is read.
    const auto ahead = readAhead().constFind(rootUrl());
    if (ahead != readAhead().constEnd()) {
        if (!ahead->has_value())
            return;
        bytes = **ahead;
    } else if (!m_partition->readSmallFile(url, &bytes)) {
        // A description is small: one of any size beyond that is not read at all.
        return;
    }
    QString error;
    // Bytes outside the XML bounds are logged and never parsed, leaving the device undescribed.
    if (!withinXmlBounds(bytes, &error)) {
        qCWarning(lcDevices).noquote() << "device description not read:" << url << "-" << error;
        return;
    }
    parseDescription(bytes);
}

void GenericDevice::parseDescription(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // Steps into the root element, whatever its name; an empty or broken document leaves every
    // field empty.
    if (!reader.readNextStartElement())
        return;
    QString deviceClass;
    // Only the root's own children count; anything deeper is skipped whole.
    while (reader.readNextStartElement()) {
        const QStringView element = reader.name();
        if (element == QLatin1String("version")) {
            const QString key = reader.attributes().value(QLatin1String("name")).toString();
            const QString value = reader.attributes().value(QLatin1String("value")).toString();
            // A version without a name is ignored; a repeated name replaces the earlier value.
            if (!key.isEmpty())
                m_versions.insert(key, value);
            reader.skipCurrentElement();
        } else if (element == QLatin1String("deviceClass")) {
            // Takes the element's text and skips any children; a repeated element overwrites the
            // earlier one.
            deviceClass = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (element == QLatin1String("deviceName")) {
            m_deviceName = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (element == QLatin1String("deviceType")) {
            m_deviceType = reader.readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            reader.skipCurrentElement();
        }
    }
    // Fields read before the error are kept.
    if (reader.hasError())
        qCWarning(lcDevices) << "device description:" << reader.errorString();
    // deviceClass is only a fallback: for example, with <deviceClass>X</deviceClass> and no
    // version named clientVersion, getVersionInfo("clientVersion") gives "X".
    if (!m_versions.contains(QStringLiteral("clientVersion")) && !deviceClass.isEmpty())
        m_versions.insert(QStringLiteral("clientVersion"), deviceClass);
}

} // namespace devices
