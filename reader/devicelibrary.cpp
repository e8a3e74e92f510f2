/*
 * Presents the library index of a device's first partition as Qt objects, one DeviceLibraryItem
 * per content record. The index reports to a DeviceLibraryListener, which turns each added or
 * removed record into an item and a signal on its DeviceLibrary. forDevice() keeps one library per
 * device through a process-wide list. While collecting is on, items added by the index are also
 * gathered, so a caller can take exactly the items that arrived after startCollectingNewItems().
 * Once removeItem() has run, an item's private part is gone and its accessors return empty values.
 */
#include "devicelibrary.h"

#include "devicemanager.h"
#include "dpio.h"
#include "dpqt.h"
#include "ebooksupport.h"
#include "readerlog.h"
#include "urlpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

struct DeviceLibraryItemPrivate
{
    DeviceLibrary *library = nullptr;
    // Holds the record for as long as the item keeps its private part; removeItem() drops both
    // together.
    dp::ref<dplib::ContentRecord> record;
};

struct DeviceLibraryPrivate
{
    // Held: the index may be closed (its partition gone, or the process ending) before this
    // object goes, and the listener must still be taken off it then.
    dp::ref<dplib::Library> kitLibrary;
    Device *device = nullptr;
    // Owned: the destructor deletes every item still here.
    QList<DeviceLibraryItem *> items;
    DeviceLibraryListener *listener = nullptr;
    bool collecting = false;
    // Not owning: always a subset of items, emptied by removeItem() as well.
    QList<DeviceLibraryItem *> collected;
};

namespace {

// Outlives every static that may hold a library (the device manager above all).
QList<DeviceLibrary *> &liveLibraries()
{
    static auto *list = new QList<DeviceLibrary *>;
    return *list;
}

} // namespace

DeviceLibraryItem::~DeviceLibraryItem()
{
    delete d;
}

QUrl DeviceLibraryItem::url() const
{
    if (!d || !d->record)
        return QUrl();
    return QUrl(dpStringToQString(d->record->getContentURL()));
}

QString DeviceLibraryItem::localFilePath() const
{
    // The record's URL is escaped once; a second decoding would turn a "%25" in a real file
    // name into something else.
    const devices::NativePath native = devices::nativePathForUrl(
        d && d->record ? dpStringToQString(d->record->getContentURL()) : QString());
    if (native.kind != devices::NativePath::Local)
        return QString();
    return QFileInfo(native.path).absoluteFilePath();
}

QString DeviceLibraryItem::privateData(const QString &ns, const QString &key) const
{
    if (!d || !d->record)
        return QString();
    return dpStringToQString(
        d->record->getPrivateData(qStringToDpString(ns), qStringToDpString(key)));
}

void DeviceLibraryItem::setPrivateData(const QString &ns, const QString &key, const QString &value)
{
    if (d && d->record)
        d->record->setPrivateData(
            qStringToDpString(ns), qStringToDpString(key), qStringToDpString(value));
}

DeviceLibrary *DeviceLibraryItem::library() const
{
    return d ? d->library : nullptr;
}

dplib::ContentRecord *DeviceLibraryItem::record() const
{
    return d ? d->record.get() : nullptr;
}

void DeviceLibraryListener::libraryLoaded(dplib::Library *library)
{
    const std::vector<dp::ref<dplib::ContentRecord>> records = library->getContentRecords(nullptr);
    // Signals are blocked so that a full scan emits no itemAdded() per record, only one loaded()
    // at the end; the earlier blocking state is restored rather than forced off.
    const bool wasBlocked = m_owner->blockSignals(true);
    for (const dp::ref<dplib::ContentRecord> &r : records)
        contentRecordAdded(library, r.get());
    m_owner->blockSignals(wasBlocked);
    emit m_owner->loaded();
}

void DeviceLibraryListener::contentRecordAdded(dplib::Library *, dplib::ContentRecord *record)
{
    auto *item = new DeviceLibraryItem;
    item->d = new DeviceLibraryItemPrivate;
    item->d->library = m_owner;
    item->d->record = record;
    m_owner->d->items.append(item);
    if (m_owner->d->collecting)
        m_owner->d->collected.append(item);
    emit m_owner->itemAdded(item);
}

void DeviceLibraryListener::contentRecordRemoved(dplib::Library *, dplib::ContentRecord *record)
{
    const QUrl url(dpStringToQString(record->getContentURL()));
    // Iterates over a copy, because removeItem() changes the list; only the first item with the
    // record's URL is removed.
    const QList<DeviceLibraryItem *> items = m_owner->d->items;
    for (DeviceLibraryItem *item : items) {
        if (item->url() == url) {
            m_owner->removeItem(item);
            delete item;
            return;
        }
    }
}

void DeviceLibraryListener::libraryRemoved(dplib::Library *library)
{
    if (library != m_owner->d->kitLibrary.get())
        return;
    m_owner->d->kitLibrary = nullptr;
    // The library has no index left, so it removes itself; deleteLater() keeps the object alive
    // until the index's callback has returned.
    m_owner->deleteLater();
}

DeviceLibrary *DeviceLibrary::forDevice(Device *device)
{
    if (!device)
        return nullptr;
    EBookSupport::instance();
    // Each device gets at most one library: an existing one is returned before a new one is made.
    for (DeviceLibrary *library : std::as_const(liveLibraries())) {
        if (library->d->device == device)
            return library;
    }
    // The device is the parent, so the library is deleted with the device's children.
    auto *library = new DeviceLibrary(device, device);
    // A device with no partition 0, or no index on it, gives no library at all.
    if (!library->d->kitLibrary) {
        delete library;
        return nullptr;
    }
    return library;
}

DeviceLibrary::DeviceLibrary(Device *device, QObject *parent)
    : QObject(parent)
    , d(new DeviceLibraryPrivate)
{
    d->device = device;
    d->listener = new DeviceLibraryListener(this);
    dpio::Partition *partition = device->proxy() ? device->proxy()->getPartition(0) : nullptr;
    if (partition)
        d->kitLibrary = dplib::getPartitionLibrary(partition);
    if (d->kitLibrary) {
        d->kitLibrary->addListener(d->listener);
        // An index already loaded is scanned at once; the loaded() emitted here reaches no
        // receiver, since none can be connected yet, but isLoaded() is already true.
        if (d->kitLibrary->isLoaded())
            d->listener->libraryLoaded(d->kitLibrary.get());
    }
    liveLibraries().append(this);
}

DeviceLibrary::~DeviceLibrary()
{
    liveLibraries().removeOne(this);
    // Always: the index outlives the device when the device goes first, and would call a
    // listener that is gone at its next change.
    if (d->kitLibrary)
        d->kitLibrary->removeListener(d->listener);
    // A copy, since removeItem() takes each item out of d->items; itemRemoved() is emitted for
    // every item before it is deleted.
    const QList<DeviceLibraryItem *> items = d->items;
    for (DeviceLibraryItem *item : items) {
        removeItem(item);
        delete item;
    }
    delete d->listener;
    delete d;
}

bool DeviceLibrary::isLoaded() const
{
    return d->kitLibrary && d->kitLibrary->isLoaded();
}

bool DeviceLibrary::waitUntilLoaded(int ms)
{
    // A timeout of zero or less never waits.
    if (isLoaded() || ms <= 0)
        return isLoaded();
    QPointer<DeviceLibrary> self(this);
    QEventLoop loop;
    const QDeadlineTimer deadline(ms);
    while (self && !isLoaded() && !deadline.hasExpired())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return self && isLoaded();
}

int DeviceLibrary::count() const
{
    return int(d->items.size());
}

DeviceLibraryItem *DeviceLibrary::item(int index) const
{
    return index >= 0 && index < d->items.size() ? d->items.at(index) : nullptr;
}

void DeviceLibrary::removeItemsForFile(const QString &localPath)
{
    if (!d->kitLibrary)
        return;
    // The URL is built in its encoded form, the form the records' URLs are compared in below.
    const QString urlText = QString::fromUtf8(QUrl::fromLocalFile(localPath).toEncoded());
    d->kitLibrary->getContentRecordByURL(qStringToDpString(urlText));
    const QUrl url(urlText);
    const QList<DeviceLibraryItem *> items = d->items;
    // Records are gathered first and held by reference: removing one from the index may call back
    // into contentRecordRemoved(), which deletes its item and changes d->items.
    QList<dp::ref<dplib::ContentRecord>> doomed;
    for (DeviceLibraryItem *item : items) {
        if (item->url() == url)
            doomed.append(item->d->record);
    }
    for (const dp::ref<dplib::ContentRecord> &r : doomed) {
        // Checked again each round, as a removal may have led to libraryRemoved(), which empties
        // kitLibrary.
        if (d->kitLibrary)
            d->kitLibrary->removeContentRecord(r.get());
    }
}

void DeviceLibrary::startCollectingNewItems()
{
    // A second start keeps what was collected so far.
    if (d->collecting)
        return;
    d->collected.clear();
    d->collecting = true;
}

QList<DeviceLibraryItem *> DeviceLibrary::takeNewItems()
{
    QPointer<DeviceLibrary> self(this);
    // Pending timers of the support library are run first, so records it was about to add are
    // collected; that may delete this library, hence the QPointer.
    EBookSupport::instance()->fireTimers(true);
    // Without a matching start, nothing is returned.
    if (!self || !d->collecting)
        return {};
    d->collecting = false;
    QList<DeviceLibraryItem *> items;
    items.swap(d->collected);
    return items;
}

void DeviceLibrary::discardNewItems()
{
    d->collecting = false;
    d->collected.clear();
}

void DeviceLibrary::removeItem(DeviceLibraryItem *item)
{
    // An item already removed has no private part, so a second call emits nothing.
    if (!item || !item->d)
        return;
    d->items.removeOne(item);
    d->collected.removeOne(item);
    // Emitted while the item still has its private part, so receivers can still read its URL and
    // data; the caller deletes the item itself.
    emit itemRemoved(item);
    delete item->d;
    item->d = nullptr;
}

Device *DeviceLibrary::device() const
{
    return d->device;
}

dplib::Library *DeviceLibrary::kitLibrary() const
{
    return d->kitLibrary.get();
}

QString DeviceLibrary::folderPath() const
{
    if (!d->kitLibrary || !d->kitLibrary->getPartition())
        return QString();
    const devices::NativePath native = devices::nativePathForUrl(
        dpStringToQString(d->kitLibrary->getPartition()->getDocumentFolder()));
    if (native.kind != devices::NativePath::Local)
        return QString();
    QString path = native.path;
    // For example, a document folder of "/media/READER/Books" becomes "/media/READER/Books/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool DeviceLibrary::deleteBookFile(DeviceLibraryItem *item) const
{
    if (!item)
        return false;
    // Canonical paths resolve links and "..", and are empty for a file that does not exist, which
    // refuses the delete.
    const QString folder = QFileInfo(folderPath()).canonicalFilePath();
    const QString file = QFileInfo(item->localFilePath()).canonicalFilePath();
    // The "/" stops "/media/R/Books2/a.epub" from counting as inside "/media/R/Books";
    // canonicalFilePath() has dropped folderPath()'s trailing "/".
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + QLatin1Char('/'))) {
        qCWarning(lcReader) << "not deleting a book outside the library folder";
        return false;
    }
    return QFile::remove(file);
}
