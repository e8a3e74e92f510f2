// The libraries open in this process, one per document folder: opened on first use, closed
// when their partition goes, and told of the events other programs send about them.

#include "libraryindex.h"

#include "deviceproviderregistry.h"
#include "dpdev.h"
#include "dpqt.h"
#include "libraryevents.h"

#include <QCoreApplication>
#include <QUrl>

namespace devices {

namespace {

QMap<QString, dp::ref<LibraryImpl>> &libraries()
{
    // There is one map for the whole process, keyed by libraryKey. It holds a reference to each
    // library, so a library stays alive for as long as it is in the map.
    static QMap<QString, dp::ref<LibraryImpl>> map;
    return map;
}

QString libraryKey(dpio::Partition *partition)
{
    // The key is the document folder with one "/" appended when it is missing: ".../Digital
    // Editions" becomes ".../Digital Editions/". An empty folder gives an empty key, which
    // getPartitionLibrary refuses.
    QString key = dpStringToQString(partition->getDocumentFolder());
    if (!key.isEmpty() && !key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    return key;
}

bool isLibraryEvent(const QString &name)
{
    return name.startsWith(QLatin1String(dplib::kEventPrefix));
}

void onLibraryEvent(const QString &name, const QString &payload)
{
    // Events without the library prefix are ignored. The payload is looked up as a partition, and
    // an event whose partition is unknown, or whose library is not open, is dropped.
    if (!isLibraryEvent(name))
        return;
    dpio::Partition *partition = dpio::findPartition(qStringToDpString(payload));
    if (!partition)
        return;
    if (LibraryImpl *library = openLibrary(libraryKey(partition)))
        library->handleEvent(name, payload);
}

// Hears partitions go, for the libraries on them.
class RemovalListener : public dpdev::DeviceListener
{
public:
    int getInterfaceID() override { return dp::IID_DeviceListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportError(int, int, const dp::String &) override { }
    void deviceChanged(int, int) override { }
    void deviceAdded(int, int, dpdev::Device *) override { }
    // A device that goes takes its partitions along, whether or not its provider tells of
    // each: their libraries close, and a device plugged in again gets a fresh index.
    void deviceRemoved(int, int, dpdev::Device *device) override
    {
        if (!device)
            return;
        // Each partition is passed on in turn until getPartition returns null past the end.
        for (int i = 0; dpio::Partition *partition = device->getPartition(i); ++i)
            partitionRemoved(0, 0, i, partition);
    }
    void partitionAdded(int, int, int, dpio::Partition *) override { }
    void partitionRemoved(int, int, int, dpio::Partition *partition) override
    {
        if (!partition)
            return;
        const QString key = libraryKey(partition);
        // value() gives a null reference for an absent key, so a partition with no open library is
        // ignored.
        dp::ref<LibraryImpl> library = libraries().value(key);
        if (!library)
            return;
        // The removal is announced while the library is still in the map. The local reference then
        // keeps the library alive through detachAll after the map has dropped it.
        library->announceRemoved();
        libraries().remove(key);
        library->detachAll();
    }
};

} // namespace

LibraryImpl *openLibrary(const QString &key)
{
    // This only looks a library up and never opens one; it gives null when that folder's library
    // is not open.
    return libraries().value(key).get();
}

bool isOpenLibraryFile(const QString &url)
{
    // The rest must be non-empty and have no "?" or "#"; after decoding it must hold no backslash
    // or NUL and no empty, "." or ".." step. So "a/b.xml" passes, while "a//b" and "%2E%2E/x"
    // fail.
    const auto plainRelative = [](const QString &rest) {
        if (rest.isEmpty() || rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
            return false;
        const QString decoded = QUrl::fromPercentEncoding(rest.toUtf8());
        if (decoded.contains(QLatin1Char('\\')) || decoded.contains(QChar(0)))
            return false;
        const QStringList steps = decoded.split(QLatin1Char('/'));
        for (const QString &step : steps) {
            if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
                return false;
        }
        return true;
    };
    // A URL counts only when it starts with the record or tags folder of a library that is open
    // now and the remainder passes plainRelative.
    for (const dp::ref<LibraryImpl> &library : std::as_const(libraries())) {
        for (const QString &folder : { library->recordFolder(), library->tagsFolder() }) {
            if (!folder.isEmpty() && url.startsWith(folder)
                && plainRelative(url.mid(folder.size())))
                return true;
        }
    }
    return false;
}

namespace {

QString &proofFile()
{
    static QString path;
    return path;
}

ChangesWaitHandler &changesWaitHandler()
{
    static ChangesWaitHandler handler;
    return handler;
}

} // namespace

void setChangesWaitHandler(ChangesWaitHandler handler)
{
    changesWaitHandler() = std::move(handler);
}

void tellChangesWait(const QString &recordUrl, const QString &title, UnsavedChanges why)
{
    // A copy: the handler may set another while it runs.
    const ChangesWaitHandler handler = changesWaitHandler();
    if (handler)
        handler(recordUrl, title, why);
}

void setRecordProofFile(const QString &path)
{
    proofFile() = path;
}

QString recordProofFile()
{
    return proofFile();
}

void closeAllLibraries()
{
    QMap<QString, dp::ref<LibraryImpl>> all;
    // The swap empties the shared map first, so libraries() is already empty while each detachAll
    // runs.
    all.swap(libraries());
    for (const dp::ref<LibraryImpl> &library : std::as_const(all))
        library->detachAll();
}

} // namespace devices

dplib::Library *dplib::getPartitionLibrary(dpio::Partition *partition)
{
    using namespace devices;
    // The first call, even one with a null partition, registers the event handler, the removal
    // listener and the exit routine, and does so just once.
    static bool registered = false;
    if (!registered) {
        registered = true;
        registerLibraryEventHandler(onLibraryEvent);
        static RemovalListener listener;
        DeviceProviderRegistry::instance()->addListener(&listener);
        // Unwritten records of this PC's folder reach the disk while the application lives.
        if (QCoreApplication::instance())
            qAddPostRoutine(closeAllLibraries);
    }
    if (!partition)
        return nullptr;
    const QString key = libraryKey(partition);
    if (key.isEmpty())
        return nullptr;
    dp::ref<LibraryImpl> library = libraries().value(key);
    // A library is created on first use; later calls for the same key return that same object.
    if (!library) {
        library = new LibraryImpl(partition, key);
        libraries().insert(key, library);
    }
    return library.get();
}
