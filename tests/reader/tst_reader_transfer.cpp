// Copying a book to an e-reader: its name there, its folder and the copy, on a volume in a
// temporary folder, with a full device, a write-protected one and one unplugged during the copy;
// the copy on a thread of its own; what copies cut short leave behind.

#include "bookcopy.h"
#include "bookfacts.h"
#include "booktransfer.h"
#include "devicemanager.h"
#include "deviceproviderregistry.h"
#include "dpqt.h"
#include "eventwait.h"
#include "fileaccess.h"
#include "fixturebooks.h"
#include "folderentries.h"
#include "readcounting.h"
#include "urlpaths.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

class VolumePartition : public dpio::Partition
{
public:
    VolumePartition(const QString &root, const QString &folder)
        : m_root(qStringToDpString(root))
        , m_folder(qStringToDpString(folder))
    { }
    int getInterfaceID() override { return dp::IID_Partition; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::Device *getDevice() override { return nullptr; }
    int getIndex() override { return 0; }
    dp::String getPartitionName() override { return dp::String("Reader Storage"); }
    dp::String getPartitionType() override { return dp::String("Removable"); }
    dp::String getRootURL() override { return m_root; }
    dp::String getDocumentFolder() override { return m_folder; }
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
    dp::String m_folder;
};

class VolumeDevice : public dpdev::Device
{
public:
    VolumeDevice(dpdev::DeviceProvider *provider, const QString &root, const QString &folder)
        : m_provider(provider)
        , m_partition(new VolumePartition(root, folder))
    { }
    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return 0; }
    dp::String getDeviceName() override { return dp::String("READER"); }
    dp::String getDeviceType() override { return dp::String("reader"); }
    dpio::Partition *getPartition(int index) override
    {
        return index == 0 ? m_partition.get() : nullptr;
    }
    dp::String getVersionInfo(const dp::String &) override { return dp::String(""); }

private:
    dpdev::DeviceProvider *m_provider;
    dp::ref<VolumePartition> m_partition;
};

class VolumeProvider : public dpdev::DeviceProvider
{
public:
    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getIdentifier() override { return dp::String("volumes"); }
    int getIndex() override { return 0; }
    dpdev::Device *getDevice(int i) override { return i == 0 ? device.get() : nullptr; }
    bool mount(const dp::String &, const dp::String &, const dp::String &) override
    {
        return false;
    }
    bool unmount(const dp::String &) override { return false; }
    dp::ref<VolumeDevice> device;
};

// A device whose writes stop after a budget of bytes: full, unplugged then, its driver ended (its
// volume still mounted), failing while it stays, or failing and turning read-only then (as a FAT
// file system does on an error). Each write may first wait for the test (`beforeWrite`).
class FaultyAccess : public devices::FileAccess
{
public:
    enum Fault { Full, Unplugged, NotConnected, Failing, TurnsReadOnly };

    // `unplugged`, when given, outlives the access: it tells the test what happened.
    FaultyAccess(const QString &root, Fault fault, qint64 budget, bool *unplugged,
        std::function<void()> beforeWrite = {})
        : m_inner(root)
        , m_root(root)
        , m_fault(fault)
        , m_budget(budget)
        , m_unplugged(unplugged ? *unplugged : m_ownUnplugged)
        , m_beforeWrite(std::move(beforeWrite))
    { }

    bool isFolder(const QString &path) override { return m_inner.isFolder(path); }
    bool listFolder(const QString &path, QList<Entry> *entries) override
    {
        return m_inner.listFolder(path, entries);
    }
    std::unique_ptr<QIODevice> openRead(const QString &path) override
    {
        return m_inner.openRead(path);
    }
    bool canMap() const override { return false; }
    CreateResult createNew(const QString &path) override { return m_inner.createNew(path); }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        std::unique_ptr<QIODevice> inner = m_inner.openReplace(path);
        if (!inner)
            return nullptr;
        auto device = std::make_unique<Device>(this, std::move(inner));
        device->open(QIODevice::WriteOnly);
        return device;
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        auto *d = static_cast<Device *>(device);
        if (m_unplugged)
            keep = false;
        return m_inner.finishWrite(d->inner.get(), keep) && keep;
    }
    int removeFile(const QString &path) override { return m_inner.removeFile(path); }
    bool isTransientRemoveError(int code) const override
    {
        return m_inner.isTransientRemoveError(code);
    }
    bool makeParentFolders(const QString &path) override { return m_inner.makeParentFolders(path); }
    bool isWriteProtected(const QString &path) override
    {
        return m_readOnly || m_inner.isWriteProtected(path);
    }

private:
    class Device : public QIODevice
    {
    public:
        Device(FaultyAccess *access, std::unique_ptr<QIODevice> inner)
            : inner(std::move(inner))
            , m_access(access)
        { }
        std::unique_ptr<QIODevice> inner;

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 size) override
        {
            if (m_access->m_beforeWrite)
                m_access->m_beforeWrite();
            if (m_access->m_unplugged || m_access->m_budget < size) {
                m_access->fail();
                setErrorString(QString::fromLocal8Bit(std::strerror(m_access->systemError())));
                return -1;
            }
            m_access->m_budget -= size;
            return inner->write(data, size);
        }

    private:
        FaultyAccess *m_access;
    };

    int systemError() const
    {
        return m_fault == Full ? ENOSPC : m_fault == NotConnected ? ENOTCONN : EIO;
    }

    void fail()
    {
        if (m_fault == TurnsReadOnly)
            m_readOnly = true;
        if (m_fault != Unplugged || m_unplugged)
            return;
        // The volume leaves its mount point.
        m_unplugged = true;
        QVERIFY(QDir().rename(m_root, m_root + "-gone"));
    }

    devices::ConfinedFileAccess m_inner;
    QString m_root;
    Fault m_fault;
    qint64 m_budget;
    bool m_ownUnplugged = false;
    std::atomic<bool> m_readOnly { false };
    bool &m_unplugged;
    std::function<void()> m_beforeWrite;
};

// A volume with no room left: every write is refused by the system for want of space.
class FullAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    std::unique_ptr<QIODevice> openReplace(const QString &) override
    {
        auto file = std::make_unique<QFile>(QStringLiteral("/dev/full"));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return nullptr;
        return file;
    }
    bool finishWrite(QIODevice *device, bool) override
    {
        device->close();
        return false;
    }
};

// A device that refuses one of the steps a copy takes on it besides its writes: making the
// document folder, making the file (its hidden name beside the book's) or renaming it over the
// book's name. Its root still answers, as a reader pulled out does for a moment. With `room`,
// it tells that many bytes free, as a full reader that has no room for a new entry does.
class RefusingAccess : public devices::ConfinedFileAccess
{
public:
    RefusingAccess(const QString &root, const QString &step, qint64 room = -1)
        : ConfinedFileAccess(root)
        , m_step(step)
        , m_room(room)
    { }
    qint64 freeSpace(const QString &path) override
    {
        return m_room >= 0 ? m_room : ConfinedFileAccess::freeSpace(path);
    }
    bool makeParentFolders(const QString &path) override
    {
        return m_step != "folder" && ConfinedFileAccess::makeParentFolders(path);
    }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        return m_step == "file" ? nullptr : ConfinedFileAccess::openReplace(path);
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        return ConfinedFileAccess::finishWrite(device, keep && m_step != "rename")
            && m_step != "rename";
    }

private:
    const QString m_step;
    const qint64 m_room;
};

// A device whose volume leaves its place just before a step of the copy that makes something:
// the book's folder, its file (the hidden name beside the book's) or the rename to the book's
// name. What then stands at the root's path is a plain folder of this PC.
class LeavingAccess : public devices::ConfinedFileAccess
{
public:
    LeavingAccess(const QString &root, const QString &step, std::function<void()> leave)
        : ConfinedFileAccess(root)
        , m_step(step)
        , m_leave(std::move(leave))
    { }
    bool makeParentFolders(const QString &path) override
    {
        leaveAt("folder");
        return ConfinedFileAccess::makeParentFolders(path);
    }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        leaveAt("file");
        return ConfinedFileAccess::openReplace(path);
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        if (keep)
            leaveAt("rename");
        return ConfinedFileAccess::finishWrite(device, keep);
    }

private:
    void leaveAt(const char *step)
    {
        if (m_step == QLatin1String(step) && m_leave) {
            m_leave();
            m_leave = nullptr;
        }
    }

    const QString m_step;
    std::function<void()> m_leave;
};

QByteArray bookBytes(char fill, int size)
{
    QByteArray bytes(size, fill);
    bytes.replace(0, 4, "PK\x03\x04");
    return bytes;
}

// Writes the file, making its folder when missing (the transfer makes it only when it copies).
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An EPUB of the title whose package names itself `identifier`. `download` stands for what sets
// two downloads of one book apart: their bytes differ, the book does not. `filler` bytes of
// pictures that do not compress make the book large.
QByteArray epubBook(
    const QString &title, const QString &identifier, const QByteArray &download, int filler = 0)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    QMap<QString, QByteArray> extra { { "META-INF/download.txt", download } };
    if (filler > 0) {
        QByteArray noise(filler, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char &c : noise)
            c = char(generator.generate());
        extra.insert("OEBPS/picture.bin", noise);
    }
    if (!fixtures::writeEpub(
            path, title, fixtures::sampleChapters(2, 3), nullptr, extra, identifier))
        return QByteArray();
    return readFile(path);
}

// A PDF whose trailer names the document `id` (no /ID at all when empty), in a cross-reference
// stream's dictionary or a plain trailer; `body` stands for what differs between downloads.
QByteArray pdfBook(const QByteArray &id, const QByteArray &body, bool xrefStream)
{
    QByteArray pdf = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                     "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                     "3 0 obj\n<< /Length "
        + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream\nendobj\n";
    const QByteArray ids = id.isEmpty() ? QByteArray() : " /ID [" + id + " <00ff>]";
    const qsizetype xref = pdf.size();
    if (xrefStream) {
        const QByteArray entries(16, '\0');
        pdf += "4 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R" + ids + " /Length "
            + QByteArray::number(entries.size()) + " >>\nstream\n" + entries
            + "\nendstream\nendobj\n";
    } else {
        pdf += "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
               "0000000115 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R"
            + ids + " >>\n";
    }
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A small archive written by hand, so that its fields can say what they like.
struct ZipFile
{
    QByteArray name;
    QByteArray data; // as stored
    quint16 method = 0;
    quint16 flags = 0;
    qint64 size = -1; // as the directory tells it; the data's size when negative
};

void putLe16(QByteArray *out, quint32 value)
{
    out->append(char(value & 0xFF));
    out->append(char((value >> 8) & 0xFF));
}

void putLe32(QByteArray *out, quint32 value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

QByteArray zipOf(const QList<ZipFile> &files, const QByteArray &comment = QByteArray(),
    quint32 claimedDirectorySize = 0)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipFile &file : files) {
        const quint32 offset = quint32(out.size());
        const quint32 size = quint32(file.size < 0 ? file.data.size() : file.size);
        out += "PK\x03\x04";
        putLe16(&out, 20);
        putLe16(&out, file.flags);
        putLe16(&out, file.method);
        putLe32(&out, 0); // time and date
        putLe32(&out, 0); // checksum, not looked at
        putLe32(&out, quint32(file.data.size()));
        putLe32(&out, size);
        putLe16(&out, quint32(file.name.size()));
        putLe16(&out, 0);
        out += file.name + file.data;
        directory += "PK\x01\x02";
        putLe16(&directory, 20);
        putLe16(&directory, 20);
        putLe16(&directory, file.flags);
        putLe16(&directory, file.method);
        putLe32(&directory, 0);
        putLe32(&directory, 0);
        putLe32(&directory, quint32(file.data.size()));
        putLe32(&directory, size);
        putLe16(&directory, quint32(file.name.size()));
        putLe32(&directory, 0); // extra and comment lengths
        putLe32(&directory, 0); // disk, internal attributes
        putLe32(&directory, 0); // external attributes
        putLe32(&directory, offset);
        directory += file.name;
    }
    const quint32 start = quint32(out.size());
    out += directory;
    out += "PK\x05\x06";
    putLe32(&out, 0);
    putLe16(&out, quint32(files.size()));
    putLe16(&out, quint32(files.size()));
    putLe32(&out, claimedDirectorySize ? claimedDirectorySize : quint32(directory.size()));
    putLe32(&out, start);
    putLe16(&out, quint32(comment.size()));
    return out + comment;
}

// The data deflated as an archive stores it (no header, no checksum).
QByteArray deflated(const QByteArray &data)
{
    const QByteArray packed = qCompress(data);
    return packed.mid(6, packed.size() - 10);
}

const QByteArray container
    = "<?xml version=\"1.0\"?><container version=\"1.0\" "
      "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
      "<rootfile full-path=\"OPS/book.opf\" "
      "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";

QByteArray package(const QByteArray &uniqueIdentifier, const QByteArray &identifierId)
{
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\""
        + (uniqueIdentifier.isNull() ? QByteArray()
                                     : " unique-identifier=\"" + uniqueIdentifier + "\"")
        + "><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Emma</dc:title>"
          "<dc:identifier id=\"isbn\">urn:isbn:9780141439587</dc:identifier><dc:identifier id=\""
        + identifierId + "\"> urn:uuid:emma </dc:identifier></metadata><manifest/></package>";
}

} // namespace

Q_DECLARE_METATYPE(FaultyAccess::Fault)

class TestReaderTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sanitizer_data();
    void sanitizer();
    void targetNames_data();
    void targetNames();
    void copiesIntoTheDocumentFolder();
    void noPlaceForTheBook_data();
    void noPlaceForTheBook();
    void failedCopyKeepsTheOldOne_data();
    void failedCopyKeepsTheOldOne();
    void unreadableBook();
    void targetNamesFallBack_data();
    void targetNamesFallBack();
    void namesFitTheVolume_data();
    void namesFitTheVolume();
    void fullVolume_data();
    void fullVolume();
    void lookAlikeBooksKeepTheirFiles_data();
    void lookAlikeBooksKeepTheirFiles();
    void longNamesOfEarlierCopies_data();
    void longNamesOfEarlierCopies();
    void copyIsReadAgainOnlyAfterAChange();
    void booksSayWhatTheyAre_data();
    void booksSayWhatTheyAre();
    void copiesAreNotReadBack();
    void oddBooksSayNothing_data();
    void oddBooksSayNothing();
    void protectedLoansByTheirCopy();
    void anotherLoanOfTheTitle_data();
    void anotherLoanOfTheTitle();
    void lookingWritesNothing_data();
    void lookingWritesNothing();
    void formerNamesAreStillTheBooks();
    void leftoversAreRemoved();
    void writeProtectedDevice_data();
    void writeProtectedDevice();
    void copyTellsItsProgressAndStops();
    void copyOnAThreadOfItsOwn_data();
    void copyOnAThreadOfItsOwn();
    void stepsBesideTheWritesRefused_data();
    void stepsBesideTheWritesRefused();
    void readerGoesAsTheCopyBegins_data();
    void readerGoesAsTheCopyBegins();

private:
    // A small volume of its own at the volume's place; false (with a reason) where the machine
    // does not let the test mount one.
    bool mountSmallVolume(qint64 bytes, QString *why);
    bool m_mounted = false;
    // The manager's device over the volume, with this document folder URL.
    Device *plugIn(const QString &folderUrl);
    QString volumeUrl() const { return devices::fileUrlForPath(m_volume->path()); }

    std::unique_ptr<QTemporaryDir> m_volume;
    std::unique_ptr<QTemporaryDir> m_pc;
    std::unique_ptr<devices::DeviceProviderRegistry> m_registry;
    std::unique_ptr<VolumeProvider> m_provider;
    std::unique_ptr<DeviceManager> m_manager;
};

void TestReaderTransfer::init()
{
    m_volume = std::make_unique<QTemporaryDir>();
    m_pc = std::make_unique<QTemporaryDir>();
    m_registry = std::make_unique<devices::DeviceProviderRegistry>();
    m_provider = std::make_unique<VolumeProvider>();
}

void TestReaderTransfer::cleanup()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_volume->path()).constData(), MNT_DETACH);
    m_mounted = false;
    BookTransfer::setAccessFactory(nullptr);
    BookCopy::setGoneWaitMs(BookCopy::kGoneWaitMs);
    // The notes of copies made are each case's own.
    BookTransfer::setCopyNotes(QStringList());
    m_manager.reset();
    m_provider.reset();
    m_registry.reset();
    m_volume.reset();
    m_pc.reset();
}

Device *TestReaderTransfer::plugIn(const QString &folderUrl)
{
    m_provider->device = new VolumeDevice(m_provider.get(), volumeUrl(), folderUrl);
    m_registry->addProvider(m_provider.get());
    m_manager = std::make_unique<DeviceManager>(m_registry.get());
    return m_manager->device(0);
}

void TestReaderTransfer::sanitizer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sanitized");
    QTest::newRow("title") << "What? Why: Now!"
                           << "What Why Now";
    QTest::newRow("all forbidden") << "/\\?%*:|\"<>#,~`!$@;'"
                                   << "";
    QTest::newRow("kept") << "Été (2nd ed.) - [vol. 1] {x} + = _ & ^"
                          << "Été (2nd ed.) - [vol. 1] {x} + = _ & ^";
    QTest::newRow("path") << "../../etc/passwd"
                          << "....etcpasswd";
    QTest::newRow("empty") << ""
                           << "";
}

void TestReaderTransfer::sanitizer()
{
    QFETCH(QString, name);
    QFETCH(QString, sanitized);
    QCOMPARE(BookTransfer::sanitizeFileName(name), sanitized);
    QCOMPARE(BookTransfer::forbiddenCharacters().size(), 19);
}

void TestReaderTransfer::targetNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("name");
    QTest::newRow("title and suffix") << "What? Why: Now!"
                                      << "/home/p/My Digital Editions/1234.epub"
                                      << "What Why Now.epub";
    QTest::newRow("empty title") << ""
                                 << "/home/p/My Digital Editions/Some, book.pdf"
                                 << "Some book.pdf";
    QTest::newRow("slashes in the title") << "A/B\\C"
                                          << "/x/b.epub"
                                          << "ABC.epub";
}

void TestReaderTransfer::targetNames()
{
    QFETCH(QString, title);
    QFETCH(QString, local);
    QFETCH(QString, name);
    QCOMPARE(BookTransfer::targetFileName(title, local), name);
}

void TestReaderTransfer::copiesIntoTheDocumentFolder()
{
    Device *device = plugIn(volumeUrl() + "/Digital%20Editions");
    const QString target = BookTransfer::targetPath(device, "What Why Now.epub");
    QCOMPARE(target, m_volume->path() + "/Digital Editions/What Why Now.epub");
    // The copy makes the folder.
    QVERIFY(!QFileInfo::exists(m_volume->path() + "/Digital Editions"));

    const QString local = m_pc->filePath("1234.epub");
    const QByteArray first = bookBytes('a', 600 * 1024);
    QVERIFY(writeFile(local, first));
    QString error;
    QVERIFY2(BookTransfer::copyToDevice(device, local, target, &error), qPrintable(error));
    QCOMPARE(readFile(target), first);

    // A second transfer replaces the copy; nothing else is left on the device.
    const QByteArray second = bookBytes('b', 1000);
    QVERIFY(writeFile(local, second));
    QVERIFY2(BookTransfer::copyToDevice(device, local, target, &error), qPrintable(error));
    QCOMPARE(readFile(target), second);
    QCOMPARE(QDir(m_volume->path() + "/Digital Editions")
                 .entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({ "What Why Now.epub" }));
}

void TestReaderTransfer::noPlaceForTheBook_data()
{
    QTest::addColumn<QString>("folderUrl");
    QTest::addColumn<bool>("fileInTheWay");
    // "%1" is the volume's URL.
    QTest::newRow("outside the volume") << "%1/../elsewhere" << false;
    QTest::newRow("another scheme") << "activesync://READER/Documents" << false;
    QTest::newRow("no folder") << "" << false;
    QTest::newRow("a file in the way") << "%1/Digital%20Editions" << true;
    QTest::newRow("a file in the way of a parent") << "%1/Digital%20Editions/Books" << true;
}

void TestReaderTransfer::noPlaceForTheBook()
{
    QFETCH(QString, folderUrl);
    QFETCH(bool, fileInTheWay);
    if (fileInTheWay)
        QVERIFY(writeFile(m_volume->path() + "/Digital Editions", "x"));
    Device *device = plugIn(folderUrl.replace("%1", volumeUrl()));
    if (fileInTheWay)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No document folder"));
    QVERIFY(BookTransfer::targetPath(device, "b.epub").isEmpty());
    QVERIFY(BookTransfer::targetPath(nullptr, "b.epub").isEmpty());
    QVERIFY(!QFileInfo::exists(m_volume->path() + "/../elsewhere"));
}

void TestReaderTransfer::failedCopyKeepsTheOldOne_data()
{
    QTest::addColumn<FaultyAccess::Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("device full") << FaultyAccess::Full
                                 << "The copy on the device could not be written: No space left "
                                    "on device";
    // The system's words for a volume that went tell the patron nothing.
    QTest::newRow("device unplugged")
        << FaultyAccess::Unplugged << "The device was removed during the transfer.";
    // Its volume is still mounted, but its file system says it is no longer connected.
    QTest::newRow("driver ended") << FaultyAccess::NotConnected
                                  << "The device was removed during the transfer.";
    // A device that stays is told the system's reason.
    QTest::newRow("write failed") << FaultyAccess::Failing
                                  << "The copy on the device could not be written: "
            + QString::fromLocal8Bit(std::strerror(EIO));
}

void TestReaderTransfer::failedCopyKeepsTheOldOne()
{
    QFETCH(FaultyAccess::Fault, fault);
    QFETCH(QString, reason);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString target = BookTransfer::targetPath(device, "b.epub");
    QVERIFY(!target.isEmpty());
    const QByteArray old = bookBytes('o', 5000);
    QVERIFY(writeFile(target, old));
    const QString local = m_pc->filePath("b.epub");
    QVERIFY(writeFile(local, bookBytes('n', 700 * 1024)));

    bool unplugged = false;
    BookTransfer::setAccessFactory([&](const QString &root) {
        return std::make_unique<FaultyAccess>(root, fault, 300 * 1024, &unplugged);
    });
    QString error;
    QVERIFY(!BookTransfer::copyToDevice(device, local, target, &error));
    QCOMPARE(error, reason);
    QCOMPARE(unplugged, fault == FaultyAccess::Unplugged);
    // Plugged in again, the device has its old copy and nothing half-written.
    if (fault == FaultyAccess::Unplugged)
        QVERIFY(QDir().rename(m_volume->path() + "-gone", m_volume->path()));
    QCOMPARE(readFile(target), old);
    QCOMPARE(QDir(m_volume->path() + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({ "b.epub" }));
}

void TestReaderTransfer::unreadableBook()
{
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString target = BookTransfer::targetPath(device, "b.epub");
    QString error;
    QVERIFY(!BookTransfer::copyToDevice(device, m_pc->filePath("gone.epub"), target, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!BookTransfer::copyToDevice(nullptr, m_pc->filePath("gone.epub"), target, &error));
}

bool TestReaderTransfer::mountSmallVolume(qint64 bytes, QString *why)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_volume->path()).constData(), "tmpfs", 0,
            options.constData())
        != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_mounted = true;
    return true;
}

void TestReaderTransfer::targetNamesFallBack_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("forbidden characters only") << "?!*:"
                                               << "/x/1234.epub"
                                               << "doc-1234"
                                               << "doc-1234.epub";
    QTest::newRow("dots and blanks only") << ". . ."
                                          << "/x/1234.epub"
                                          << "doc-1234"
                                          << "doc-1234.epub";
    QTest::newRow("control characters") << QString("Tab\tand\nlines\x7F") << "/x/b.pdf"
                                        << "doc-1"
                                        << "Tabandlines.pdf";
    QTest::newRow("control characters only") << QString("\x01\x1F") << "/x/b.pdf"
                                             << "doc-1"
                                             << "doc-1.pdf";
    QTest::newRow("no id either") << "?"
                                  << "/x/1234.epub"
                                  << ""
                                  << "1234.epub";
    QTest::newRow("an id with forbidden characters") << "?"
                                                     << "/x/.epub"
                                                     << "a/b"
                                                     << "ab.epub";
    // A name that starts with a dot is hidden on the volume.
    QTest::newRow("leading dots") << "...And Then There Were None"
                                  << "/x/1.epub"
                                  << "doc-1"
                                  << "And Then There Were None.epub";
    QTest::newRow("leading dots and blanks") << ". .. Why"
                                             << "/x/1.epub"
                                             << "doc-1"
                                             << "Why.epub";
    QTest::newRow("hidden local file, no title") << ""
                                                 << "/x/.hidden.epub"
                                                 << "doc-1"
                                                 << "hidden.epub";
    // Marks that turn the direction of text make a name read otherwise than it is.
    const QString marked = QStringLiteral(
        "\u202EAbc\u200E \u200Fdef\u202A\u202B\u202C\u202D\u2066g\u2067\u2068\u2069");
    const QString reversed = QStringLiteral("Invoice\u202Ebupe.exe");
    const QString marksOnly = QStringLiteral("\u200F\u2066");
    QTest::newRow("direction marks") << marked << "/x/1.epub"
                                     << "doc-1"
                                     << "Abc defg.epub";
    QTest::newRow("a suffix turned around") << reversed << "/x/1.pdf"
                                            << "doc-1"
                                            << "Invoicebupe.exe.pdf";
    QTest::newRow("direction marks only") << marksOnly << "/x/1.pdf"
                                          << "doc-1"
                                          << "doc-1.pdf";
}

void TestReaderTransfer::targetNamesFallBack()
{
    QFETCH(QString, title);
    QFETCH(QString, local);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QCOMPARE(BookTransfer::targetFileName(title, local, id), name);
}

void TestReaderTransfer::namesFitTheVolume_data()
{
    QTest::addColumn<bool>("smallVolume");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("local");
    const QString cjk = QString(100, QChar(0x66F8)); // three bytes each
    const QString ascii = QString(300, QLatin1Char('a'));
    QString emoji;
    for (int i = 0; i < 80; ++i)
        emoji += QString::fromUcs4(U"\U0001F4D6"); // four bytes, two UTF-16 units each
    QTest::newRow("CJK title") << false << cjk << "/x/1.epub";
    QTest::newRow("long ASCII title") << false << ascii << "/x/1.epub";
    QTest::newRow("characters beyond the BMP") << false << emoji << "/x/1.epub";
    QTest::newRow("CJK title, small volume") << true << cjk << "/x/1.epub";
    // Nothing tells the title's full stop from a suffix.
    QTest::newRow("long title with a full stop, local file without suffix")
        << false << "Part one. " + ascii << "/x/1234";
}

void TestReaderTransfer::namesFitTheVolume()
{
    QFETCH(bool, smallVolume);
    QFETCH(QString, title);
    QFETCH(QString, local);
    if (smallVolume) {
        QString why;
        if (!mountSmallVolume(4 * 1024 * 1024, &why))
            QSKIP(qPrintable("No volume of its own can be mounted here (" + why
                + "); the other rows use the temporary folder's volume"));
    }
    Device *device = plugIn(volumeUrl() + "/Digital%20Editions");
    const QString extension = QFileInfo(local).suffix().isEmpty() ? "" : ".epub";
    const QString target
        = BookTransfer::targetPath(device, BookTransfer::targetFileName(title, local, "doc-1"));
    QVERIFY(!target.isEmpty());
    const QString name = QFileInfo(target).fileName();
    QVERIFY2(name.toUtf8().size() + devices::ConfinedFileAccess::kTemporaryNameOverhead <= 255,
        qPrintable(QString::number(name.toUtf8().size())));
    QVERIFY(name.endsWith(extension));
    QVERIFY2(title.startsWith(name.chopped(extension.size())), qPrintable(name));
    QVERIFY(!name.contains(QChar::ReplacementCharacter));
    const QString book = m_pc->filePath("1" + extension);
    QVERIFY(writeFile(book, bookBytes('c', 2000)));
    QString error;
    QVERIFY2(BookTransfer::copyToDevice(device, book, target, &error), qPrintable(error));
    QCOMPARE(readFile(target), bookBytes('c', 2000));
}

void TestReaderTransfer::fullVolume_data()
{
    QTest::addColumn<bool>("real");
    QTest::newRow("small volume") << true;
    QTest::newRow("simulated volume") << false;
}

void TestReaderTransfer::fullVolume()
{
    QFETCH(bool, real);
    if (real) {
        QString why;
        if (!mountSmallVolume(64 * 1024, &why))
            QSKIP(qPrintable("No volume of its own can be mounted here (" + why
                + "); the simulated volume stands in for it"));
    } else {
        BookTransfer::setAccessFactory(
            [](const QString &root) { return std::make_unique<FullAccess>(root); });
    }
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString target = BookTransfer::targetPath(device, "b.epub");
    QVERIFY(!target.isEmpty());
    const QByteArray old = bookBytes('o', 5000);
    QVERIFY(writeFile(target, old));
    const QString local = m_pc->filePath("b.epub");
    QVERIFY(writeFile(local, bookBytes('n', 700 * 1024)));
    QString error;
    QVERIFY(!BookTransfer::copyToDevice(device, local, target, &error));
    QVERIFY2(error.contains("The device is full"), qPrintable(error));
    // The old copy stays, and nothing half-written is left beside it.
    QCOMPARE(readFile(target), old);
    QCOMPARE(QDir(m_volume->path() + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({ "b.epub" }));
}

void TestReaderTransfer::lookAlikeBooksKeepTheirFiles_data()
{
    QTest::addColumn<QString>("titleA");
    QTest::addColumn<QString>("titleB");
    QTest::addColumn<int>("sizeB");
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<QString>("nameB");
    // A's book has 3000 bytes.
    QTest::newRow("other marks") << "Why?"
                                 << "Why!" << 4000 << "Why.epub"
                                 << "Why (2).epub";
    QTest::newRow("one title, two authors") << "Emma"
                                            << "Emma" << 5000 << "Emma.epub"
                                            << "Emma (2).epub";
    QTest::newRow("same size, other contents") << "Emma"
                                               << "Emma" << 3000 << "Emma.epub"
                                               << "Emma (2).epub";
    QTest::newRow("a colon less") << "Fahrenheit 451: A Novel"
                                  << "Fahrenheit 451 A Novel" << 4000
                                  << "Fahrenheit 451 A Novel.epub"
                                  << "Fahrenheit 451 A Novel (2).epub";
    // Most e-readers' volumes do not tell case apart.
    QTest::newRow("other case") << "WHY?"
                                << "why!" << 4000 << "WHY.epub"
                                << "why (2).epub";
    // The names have room for 255 bytes less what the temporary name of a copy adds.
    const QString alike(300, QLatin1Char('x'));
    const int room = 255 - devices::ConfinedFileAccess::kTemporaryNameOverhead;
    QTest::newRow("alike for the first bytes that fit")
        << alike + "A" << alike + "B" << 4000 << QString(room - 5, QLatin1Char('x')) + ".epub"
        << QString(room - 9, QLatin1Char('x')) + " (2).epub";
}

void TestReaderTransfer::lookAlikeBooksKeepTheirFiles()
{
    QFETCH(QString, titleA);
    QFETCH(QString, titleB);
    QFETCH(int, sizeB);
    QFETCH(QString, nameA);
    QFETCH(QString, nameB);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString folder = m_volume->path() + "/Books/";
    const QString localA = m_pc->filePath("a.epub");
    const QString localB = m_pc->filePath("b.epub");
    const QByteArray bytesA = bookBytes('a', 3000);
    const QByteArray bytesB = bookBytes('b', sizeB);
    QVERIFY(writeFile(localA, bytesA));
    QVERIFY(writeFile(localB, bytesB));
    const auto place = [&](const QString &title, const QString &local, bool *present) {
        *present = true;
        return BookTransfer::bookPath(device, title, local, "doc-" + title.right(1), present);
    };
    const auto copy = [&](const QString &local, const QString &target) {
        QString error;
        QVERIFY2(BookTransfer::copyToDevice(device, local, target, &error), qPrintable(error));
    };
    const auto files = [&] {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    };
    QStringList both { nameA, nameB };
    both.sort();

    bool present = true;
    const QString pathA = place(titleA, localA, &present);
    QCOMPARE(pathA, folder + nameA);
    QVERIFY(!present);
    copy(localA, pathA);
    QCOMPARE(place(titleA, localA, &present), pathA);
    QVERIFY(present);

    // B's name is taken by A: B is not on the device, and its copy goes beside A's.
    const QString pathB = place(titleB, localB, &present);
    QCOMPARE(pathB, folder + nameB);
    QVERIFY(!present);
    copy(localB, pathB);
    QCOMPARE(readFile(pathA), bytesA);
    QCOMPARE(readFile(pathB), bytesB);
    QCOMPARE(files(), both);

    // Each finds its own again, and a second copy replaces only its own.
    QCOMPARE(place(titleA, localA, &present), pathA);
    QVERIFY(present);
    QCOMPARE(place(titleB, localB, &present), pathB);
    QVERIFY(present);
    copy(localB, place(titleB, localB, &present));
    copy(localA, place(titleA, localA, &present));
    QCOMPARE(files(), both);
    QCOMPARE(readFile(pathA), bytesA);
    QCOMPARE(readFile(pathB), bytesB);

    // With A gone from the device, B is still found under its own name, and A is not there.
    QVERIFY(QFile::remove(pathA));
    QCOMPARE(place(titleB, localB, &present), pathB);
    QVERIFY(present);
    QCOMPARE(place(titleA, localA, &present), pathA);
    QVERIFY(!present);
}

void TestReaderTransfer::longNamesOfEarlierCopies_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("formerTitle");
    // Files of other books, then the name of the book's copy.
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QString>("copy");
    // Copies made before the temporary name carried its mark had 255 bytes less 10 for a name.
    const int earlierRoom = 255 - 10;
    const QString x(300, QLatin1Char('x'));
    QTest::newRow("whole in the earlier room")
        << x.left(earlierRoom - 5) << QString() << QStringList()
        << x.left(earlierRoom - 5) + ".epub";
    const QString accents(300, QChar(0xE9)); // two bytes each
    QTest::newRow("cut to the earlier room")
        << accents << QString() << QStringList() << accents.left((earlierRoom - 5) / 2) + ".epub";
    QTest::newRow("numbered in the earlier room")
        << x << QString() << QStringList({ x.left(earlierRoom - 5) + ".epub" })
        << x.left(earlierRoom - 9) + " (2).epub";
    const QString stem = "Tom &amp Jerry ";
    QTest::newRow("former title in the earlier room")
        << "Tom & Jerry " + x << "Tom &amp; Jerry " + x << QStringList()
        << stem + x.left(earlierRoom - 5 - stem.size()) + ".epub";
}

void TestReaderTransfer::longNamesOfEarlierCopies()
{
    QFETCH(QString, title);
    QFETCH(QString, formerTitle);
    QFETCH(QStringList, others);
    QFETCH(QString, copy);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString folder = m_volume->path() + "/Books/";
    const QString local = m_pc->filePath("1.epub");
    QVERIFY(writeFile(local, bookBytes('a', 3000)));
    for (const QString &other : std::as_const(others))
        QVERIFY(writeFile(folder + other, bookBytes('o', 3000)));
    QVERIFY(writeFile(folder + copy, bookBytes('a', 3000)));

    // The copy is the book's own, and a new copy replaces it.
    bool present = false;
    QCOMPARE(BookTransfer::bookPath(device, title, local, "doc-1", &present, formerTitle),
        folder + copy);
    QVERIFY(present);

    // Without it, a new copy goes under a name that fits today's room.
    QVERIFY(QFile::remove(folder + copy));
    const QString place
        = BookTransfer::bookPath(device, title, local, "doc-1", &present, formerTitle);
    QVERIFY(!present);
    QVERIFY2(QFileInfo(place).fileName().toUtf8().size()
            <= 255 - devices::ConfinedFileAccess::kTemporaryNameOverhead,
        qPrintable(place));
}

void TestReaderTransfer::copyIsReadAgainOnlyAfterAChange()
{
    ReadCount reads;
    BookTransfer::setAccessFactory([&reads](const QString &root) {
        return std::make_unique<ReadCountingAccess>(root, &reads);
    });
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("emma.epub");
    QVERIFY(writeFile(local, bookBytes('a', 3000)));
    bool present = false;
    const auto isThere = [&] {
        const QString path = BookTransfer::bookPath(device, "Emma", local, "doc-1", &present);
        return path.isEmpty() ? QString("<none>") : present ? path : QString("<free>");
    };
    const QString target = m_volume->path() + "/Books/Emma.epub";
    QCOMPARE(isThere(), QString("<free>"));
    QString error;
    QVERIFY2(BookTransfer::copyToDevice(device, local, target, &error), qPrintable(error));

    // The pages ask again and again: the copy is read once, while neither file changes.
    QCOMPARE(isThere(), target);
    const int once = reads.files;
    QVERIFY(once > 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(isThere(), target);
    QCOMPARE(reads.files.load(), once);

    // Whatever changes either file is seen: a write, or a file put in its place with the old
    // time stamp.
    const auto rewrite = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.setFileTime(modified.addSecs(10), QFileDevice::FileModificationTime));
    };
    const auto replace = [](const QString &path, const QByteArray &bytes) {
        const QDateTime modified = QFileInfo(path).lastModified();
        QVERIFY(writeFile(path + ".new", bytes));
        QFile file(path + ".new");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0);
    };
    rewrite(target, bookBytes('b', 3000));
    QCOMPARE(isThere(), QString("<free>"));
    rewrite(target, bookBytes('a', 3000));
    QCOMPARE(isThere(), target);
    replace(target, bookBytes('c', 3000));
    QCOMPARE(isThere(), QString("<free>"));
    replace(target, bookBytes('a', 3000));
    QCOMPARE(isThere(), target);
    rewrite(local, bookBytes('d', 3000));
    QCOMPARE(isThere(), QString("<free>"));
    replace(local, bookBytes('a', 3000));
    QCOMPARE(isThere(), target);
}

void TestReaderTransfer::booksSayWhatTheyAre_data()
{
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<bool>("same");
    const QByteArray epub = epubBook("Emma", "urn:isbn:9780141439587", "first download");
    QTest::newRow("an EPUB downloaded again")
        << epub << epubBook("Emma", "urn:isbn:9780141439587", "next download") << true;
    QTest::newRow("another EPUB of the title")
        << epub << epubBook("Emma", "urn:isbn:9780199535521", "first download") << false;
    QTest::newRow("an EPUB copied") << epub << epub << true;
    QTest::newRow("a PDF downloaded again")
        << pdfBook("<0A1B2C>", "one", false) << pdfBook("<0a1b2c>", "two", false) << true;
    QTest::newRow("a PDF downloaded again, its id in a cross-reference stream")
        << pdfBook("(Emma\\051)", "one", true) << pdfBook("<456d6d6129>", "two", true) << true;
    QTest::newRow("another PDF of the title")
        << pdfBook("<01>", "one", false) << pdfBook("<02>", "one", false) << false;
    QTest::newRow("a PDF that says nothing, downloaded again")
        << pdfBook("", "one", false) << pdfBook("", "two", false) << false;
    QTest::newRow("a PDF that says nothing, copied")
        << pdfBook("", "one", false) << pdfBook("", "one", false) << true;
    QTest::newRow("a PDF and an EPUB") << pdfBook("<01>", "one", false) << epub << false;
}

void TestReaderTransfer::booksSayWhatTheyAre()
{
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, copy);
    QFETCH(bool, same);
    QVERIFY(!local.isEmpty() && !copy.isEmpty());
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString folder = m_volume->path() + "/Books/";
    const QString suffix = local.startsWith("%PDF") ? ".pdf" : ".epub";
    const QString localFile = m_pc->filePath("book" + suffix);
    QVERIFY(writeFile(localFile, local));
    QVERIFY(writeFile(folder + "Emma" + suffix, copy));
    bool present = !same;
    const QString path = BookTransfer::bookPath(device, "Emma", localFile, "doc-1", &present);
    QCOMPARE(present, same);
    // Another book of the title gets a name of its own.
    QCOMPARE(path, folder + (same ? "Emma" : "Emma (2)") + suffix);
}

void TestReaderTransfer::copiesAreNotReadBack()
{
    ReadCount reads;
    BookTransfer::setAccessFactory([&reads](const QString &root) {
        return std::make_unique<ReadCountingAccess>(root, &reads);
    });
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("emma.epub");
    const QByteArray book = epubBook("Emma", "urn:uuid:emma", "first download", 3 << 20);
    QVERIFY(book.size() > 3 << 20);
    QVERIFY(writeFile(local, book));

    // A copy made elsewhere is told by what it says it is: a few of its bytes are read, once.
    const QString other = m_volume->path() + "/Books/Emma.epub";
    QVERIFY(writeFile(other, epubBook("Emma", "urn:uuid:emma", "next download", 3 << 20)));
    bool present = false;
    QCOMPARE(BookTransfer::bookPath(device, "Emma", local, "doc-1", &present), other);
    QVERIFY(present);
    QVERIFY2(reads.bytes < 64 * 1024, qPrintable(QString::number(reads.bytes)));
    reads.forget();
    QCOMPARE(BookTransfer::bookPath(device, "Emma", local, "doc-1", &present), other);
    QVERIFY(present);
    QCOMPARE(reads.bytes.load(), 0);
    QVERIFY(QFile::remove(other));

    // The copy that the transfer makes is not read back, neither when it ends nor after it.
    BookCopy copy;
    QSignalSpy finished(&copy, &BookCopy::finished);
    QString error;
    reads.forget();
    QVERIFY2(copy.startBook(device, local, "Emma", "doc-1", QString(), &error), qPrintable(error));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QCOMPARE(readFile(other), book);
    QCOMPARE(BookTransfer::bookPath(device, "Emma", local, "doc-1", &present), other);
    QVERIFY(present);
    QCOMPARE(reads.bytes.load(), 0);
}

void TestReaderTransfer::oddBooksSayNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("identity");
    const ZipFile mimetype { "mimetype", "application/epub+zip" };
    const ZipFile packed { "META-INF/container.xml", deflated(container), 8, 0,
        qint64(container.size()) };
    const QByteArray opf = package("uid", "uid");
    const ZipFile book { "OPS/book.opf", deflated(opf), 8, 0, qint64(opf.size()) };
    const QString emma = "epub:urn:uuid:emma";
    QTest::newRow("package identifier") << zipOf({ mimetype, packed, book }) << emma;
    QTest::newRow("stored, not deflated")
        << zipOf({ mimetype, { "META-INF/container.xml", container }, { "OPS/book.opf", opf } })
        << emma;
    QTest::newRow("comment after the directory")
        << zipOf({ mimetype, packed, book }, QByteArray(6000, 'c')) << emma;
    QTest::newRow("identifier the package does not name")
        << zipOf({ mimetype, packed, { "OPS/book.opf", package("uid", "other") } }) << QString();
    QTest::newRow("package that names none")
        << zipOf({ mimetype, packed, { "OPS/book.opf", package(QByteArray(), "uid") } })
        << QString();
    QTest::newRow("container naming a missing package") << zipOf({ mimetype, packed }) << QString();
    QTest::newRow("directory larger than the file")
        << zipOf({ mimetype, packed, book }, QByteArray(), 1 << 20) << QString();
    const QByteArray bomb = deflated(QByteArray(8 << 20, ' ') + opf);
    QTest::newRow("entry larger than it says")
        << zipOf({ mimetype, packed, { "OPS/book.opf", bomb, 8, 0, qint64(opf.size()) } })
        << QString();
    QTest::newRow("entry larger than packages are")
        << zipOf({ mimetype, packed, { "OPS/book.opf", bomb, 8, 0, (8 << 20) + opf.size() } })
        << QString();
    QTest::newRow("encrypted entry")
        << zipOf({ mimetype, packed, { "OPS/book.opf", opf, 0, 1 } }) << QString();
    QTest::newRow("cut short") << zipOf({ mimetype, packed, book }).left(150) << QString();
    QTest::newRow("PDF id as a literal string") << pdfBook("(a\\(b\\)c\\\\\\101\\n)", "one",
        false) << QString("pdf:" + QByteArray("a(b)c\\A\n").toHex());
    QTest::newRow("PDF name that is not the id")
        << pdfBook("", "one", false).replace("/Root", "/IDTree [<01>] /Root") << QString();
    QTest::newRow("PDF without its end") << pdfBook("<01>", "one", false).left(120) << QString();
    QTest::newRow("not a book") << QByteArray(20000, 'x') << QString();
}

void TestReaderTransfer::oddBooksSayNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, identity);
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BookFacts facts = BookFacts::of(&file);
    QVERIFY(facts.read);
    QCOMPARE(facts.size, bytes.size());
    QVERIFY(facts.fingerprint.startsWith(QByteArray::number(bytes.size()) + ':'));
    QCOMPARE(facts.identity, identity);
}

void TestReaderTransfer::protectedLoansByTheirCopy()
{
    // A protected loan's downloads have nothing in common that can be read: the transfer keeps
    // a note of what it copied for which loan.
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("locked.epub");
    QByteArray first(5000, Qt::Uninitialized);
    for (char &c : first)
        c = char(QRandomGenerator::global()->generate());
    QVERIFY(writeFile(local, first));
    BookCopy copy;
    QSignalSpy finished(&copy, &BookCopy::finished);
    QString error;
    QVERIFY2(
        copy.startBook(device, local, "Locked", "doc-1", QString(), &error), qPrintable(error));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(finished.first().at(0).toBool());
    const QString target = m_volume->path() + "/Books/Locked.epub";
    QCOMPARE(readFile(target), first);

    // Downloaded again: every byte differs, and it is still the loan's book on the device.
    QByteArray next = first;
    for (char &c : next)
        c = char(~c);
    QVERIFY(writeFile(local, next));
    bool present = false;
    QCOMPARE(BookTransfer::bookPath(device, "Locked", local, "doc-1", &present), target);
    QVERIFY(present);
    // Another loan of that title is not.
    QCOMPARE(BookTransfer::bookPath(device, "Locked", local, "doc-2", &present),
        m_volume->path() + "/Books/Locked (2).epub");
    QVERIFY(!present);
    // Changed on the device elsewhere, the copy is no longer the one made.
    QByteArray changed = first;
    changed[0] = char(~changed[0]);
    QVERIFY(writeFile(target, changed));
    QCOMPARE(BookTransfer::bookPath(device, "Locked", local, "doc-1", &present),
        m_volume->path() + "/Books/Locked (2).epub");
    QVERIFY(!present);
}

void TestReaderTransfer::anotherLoanOfTheTitle_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // Books whose makers gave them one identifier for all.
    QTest::newRow("EPUBs of one package identifier") << epubBook("Emma", "urn:uuid:placeholder",
        "one book") << epubBook("Emma", "urn:uuid:placeholder", "another book");
    QTest::newRow("PDFs of one document id")
        << pdfBook("<0102>", "one book", false) << pdfBook("<0102>", "another book", false);
    const QByteArray same = epubBook("Emma", "urn:uuid:emma", "the same bytes");
    QTest::newRow("the same bytes") << same << same;
}

void TestReaderTransfer::anotherLoanOfTheTitle()
{
    // A copy made for one loan is that loan's book on the device, not another loan's, whatever
    // the two books say of themselves: each loan gets a file of its own, and neither is copied
    // a third time.
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString suffix = first.startsWith("%PDF") ? ".pdf" : ".epub";
    const QString folder = m_volume->path() + "/Books/";
    const QString firstLocal = m_pc->filePath("first" + suffix);
    const QString secondLocal = m_pc->filePath("second" + suffix);
    QVERIFY(writeFile(firstLocal, first));
    QVERIFY(writeFile(secondLocal, second));
    const auto copy = [device](const QString &local, const QString &id) {
        BookCopy copy;
        QSignalSpy finished(&copy, &BookCopy::finished);
        QString error;
        return copy.startBook(device, local, "Emma", id, QString(), &error)
            && finished.wait(EventWaitMs) && finished.first().at(0).toBool();
    };
    QVERIFY(copy(firstLocal, "doc-1"));
    QCOMPARE(readFile(folder + "Emma" + suffix), first);

    bool present = true;
    QCOMPARE(BookTransfer::bookPath(device, "Emma", secondLocal, "doc-2", &present),
        folder + "Emma (2)" + suffix);
    QVERIFY(!present);
    QVERIFY(copy(secondLocal, "doc-2"));
    QCOMPARE(readFile(folder + "Emma (2)" + suffix), second);
    // As the next run reads them back from the settings, where damaged notes say nothing.
    BookTransfer::setCopyNotes(BookTransfer::copyNotes()
        + QStringList({ QString(), "no-space", " doc-1", "0:0 doc-2", "\u00ff\u0100 doc-1" }));

    for (const auto &[local, id] :
        { std::pair { firstLocal, "doc-1" }, { secondLocal, "doc-2" } }) {
        present = false;
        BookTransfer::bookPath(device, "Emma", local, id, &present);
        QVERIFY2(present, id);
        QVERIFY(copy(local, id));
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

namespace {

// Every entry below the folder, with the bytes of each file.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(path, it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(path));
    }
    return entries;
}

// A write-protected device as the system shows it: nothing can be made or written, and the
// volume says it takes no writes.
class WriteProtectedAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    bool makeParentFolders(const QString &) override { return false; }
    std::unique_ptr<QIODevice> openReplace(const QString &) override { return nullptr; }
    int removeFile(const QString &) override { return EROFS; }
    bool isWriteProtected(const QString &) override { return true; }
};

} // namespace

void TestReaderTransfer::lookingWritesNothing_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("document folder missing") << "Digital Editions";
    QTest::newRow("its parent missing too") << "Reader/Digital Editions";
}

void TestReaderTransfer::lookingWritesNothing()
{
    QFETCH(QString, folder);
    Device *device = plugIn(volumeUrl() + "/" + QString(folder).replace(" ", "%20"));
    const QString local = m_pc->filePath("1.epub");
    QVERIFY(writeFile(local, bookBytes('a', 3000)));
    const auto before = snapshot(m_volume->path());
    bool present = true;
    const QString path = BookTransfer::bookPath(device, "Emma", local, "doc-1", &present);
    QCOMPARE(path, m_volume->path() + "/" + folder + "/Emma.epub");
    QVERIFY(!present);
    QCOMPARE(BookTransfer::targetPath(device, "Emma.epub"), path);
    QCOMPARE(snapshot(m_volume->path()), before);

    // The copy makes what is missing.
    QString error;
    QVERIFY2(BookTransfer::copyToDevice(device, local, path, &error), qPrintable(error));
    QCOMPARE(readFile(path), bookBytes('a', 3000));
    QCOMPARE(BookTransfer::bookPath(device, "Emma", local, "doc-1", &present), path);
    QVERIFY(present);
}

void TestReaderTransfer::formerNamesAreStillTheBooks()
{
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString folder = m_volume->path() + "/Books/";
    const QString local = m_pc->filePath("1.epub");
    QVERIFY(writeFile(local, bookBytes('a', 3000)));
    const QString former = "Tom &amp; Jerry";
    bool present = true;
    // Nothing there: the book goes under its present name.
    QCOMPARE(BookTransfer::bookPath(device, "Tom & Jerry", local, "doc-1", &present, former),
        folder + "Tom & Jerry.epub");
    QVERIFY(!present);

    // Its copy under the former name (and under a numbered one) is found as its own.
    QVERIFY(writeFile(folder + "Tom &amp Jerry.epub", "another book"));
    QCOMPARE(BookTransfer::bookPath(device, "Tom & Jerry", local, "doc-1", &present, former),
        folder + "Tom & Jerry.epub");
    QVERIFY(!present);
    QVERIFY(writeFile(folder + "Tom &amp Jerry (2).epub", bookBytes('a', 3000)));
    QCOMPARE(BookTransfer::bookPath(device, "Tom & Jerry", local, "doc-1", &present, former),
        folder + "Tom &amp Jerry (2).epub");
    QVERIFY(present);

    // A copy under the present name comes first.
    QVERIFY(writeFile(folder + "Tom & Jerry.epub", bookBytes('a', 3000)));
    QCOMPARE(BookTransfer::bookPath(device, "Tom & Jerry", local, "doc-1", &present, former),
        folder + "Tom & Jerry.epub");
    QVERIFY(present);
}

void TestReaderTransfer::leftoversAreRemoved()
{
    Device *device = plugIn(volumeUrl() + "/Digital%20Editions");
    const QString folder = m_volume->path() + "/Digital Editions/";
    // Nothing to do, and nothing made, without a document folder.
    QCOMPARE(BookTransfer::removeLeftovers(device), 0);
    QVERIFY(!QFileInfo::exists(folder));

    // The hidden file a copy writes before it takes the book's name carries the mark.
    {
        devices::ConfinedFileAccess access(m_volume->path());
        QVERIFY(access.makeParentFolders(folder + "Book.epub"));
        std::unique_ptr<QIODevice> out = access.openReplace(folder + "Book.epub");
        QVERIFY(out);
        const QStringList hidden = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(hidden.size(), 1);
        QString name;
        QVERIFY2(devices::ConfinedFileAccess::isTemporaryName(hidden.first(), &name),
            qPrintable(hidden.first()));
        QCOMPARE(name, QString("Book.epub"));
        access.finishWrite(out.get(), false);
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // What a copy of this program leaves: the book's name hidden behind a dot, the mark no person
    // writes and eight lower-case hexadecimal digits.
    const QStringList leftovers { ".Book.epub.vellox-copy-1a2b3c4d",
        ".Why (2).epub.vellox-copy-00000000", ".B.PDF.vellox-copy-abcdef01" };
    // The patron's own files, whatever their shape: without the mark (as earlier versions of the
    // program named their copies, and as a patron may name a file), or with a mark that is not
    // quite it.
    const QStringList others { "Book.epub", ".Book.epub", ".Book.epub.1a2b3c4d5", ".Book.epub.xyz",
        "..Book.epub.1a2b3c4d", ".notes.txt.1a2b3c4d", ".metadata.calibre", "Book.epub.1a2b3c4d",
        ".B.PDF.ABCDEF01", ".Book.epub.0001", ".my#notes.pdf.1a2b", ". Book.epub.1a2b",
        ".Book.epub.", ".Book.epub.1a2b~", ".Book.epub.1a2b3c4d", ".Why (2).epub.0",
        ".B.PDF.abcdef01", ".Diary.pdf.2024", ".Backup.epub.deadbeef", ".Letters.epub.1a2b3c4d",
        ".Book.epub.vellox-copy-1a2b3c4", ".Book.epub.vellox-copy-1A2B3C4D",
        ".Book.epub.vellox-copy-1a2b3c4d0", ".notes.txt.vellox-copy-1a2b3c4d",
        ".my#notes.pdf.vellox-copy-1a2b3c4d", "Book.epub.vellox-copy-1a2b3c4d" };
    for (const QString &name : leftovers + others)
        QVERIFY(writeFile(folder + name, "x"));
    QVERIFY(QDir().mkpath(folder + ".Folder.epub.vellox-copy-12345678"));
    // A copy never leaves a link: one that looks like a leftover stays, and what it points at.
    QVERIFY(writeFile(m_pc->filePath("kept.epub"), "kept"));
    QVERIFY(QFile::link(m_pc->filePath("kept.epub"), folder + ".Link.epub.vellox-copy-00000012"));
    QVERIFY(QFile::link(
        m_pc->filePath("missing.epub"), folder + ".Dangling.epub.vellox-copy-00000034"));

    QCOMPARE(BookTransfer::removeLeftovers(device), leftovers.size());
    QStringList kept = others
        + QStringList({ ".Folder.epub.vellox-copy-12345678", ".Link.epub.vellox-copy-00000012",
            ".Dangling.epub.vellox-copy-00000034" });
    kept.sort();
    QStringList found = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    found.sort();
    QCOMPARE(found, kept);
    QCOMPARE(readFile(m_pc->filePath("kept.epub")), QByteArray("kept"));

    // On a write-protected device nothing is even tried.
    QVERIFY(writeFile(folder + leftovers.first(), "x"));
    BookTransfer::setAccessFactory(
        [](const QString &root) { return std::make_unique<WriteProtectedAccess>(root); });
    QCOMPARE(BookTransfer::removeLeftovers(device), 0);
    QVERIFY(QFileInfo::exists(folder + leftovers.first()));
}

void TestReaderTransfer::writeProtectedDevice_data()
{
    QTest::addColumn<bool>("real");
    QTest::addColumn<bool>("folderThere");
    QTest::newRow("read-only volume") << true << false;
    QTest::newRow("read-only volume with its folder") << true << true;
    QTest::newRow("simulated volume") << false << false;
}

void TestReaderTransfer::writeProtectedDevice()
{
    QFETCH(bool, real);
    QFETCH(bool, folderThere);
    if (real) {
        QString why;
        if (!mountSmallVolume(1024 * 1024, &why))
            QSKIP(qPrintable("No volume of its own can be mounted here (" + why
                + "); the simulated volume stands in for it"));
        if (folderThere)
            QVERIFY(QDir().mkpath(m_volume->path() + "/Books"));
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_volume->path()).constData(), "tmpfs",
                    MS_REMOUNT | MS_RDONLY, "size=1048576")
            == 0);
    } else {
        BookTransfer::setAccessFactory(
            [](const QString &root) { return std::make_unique<WriteProtectedAccess>(root); });
    }
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("b.epub");
    QVERIFY(writeFile(local, bookBytes('n', 2000)));
    // Where the book would go is still told.
    const QString target = BookTransfer::bookPath(device, "B", local, "doc-1");
    QCOMPARE(target, m_volume->path() + "/Books/B.epub");
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The device is write-protected"));
    QVERIFY(!BookTransfer::copyToDevice(device, local, target, &error));
    QCOMPARE(error, QString("The device is write-protected."));
    QCOMPARE(QFileInfo::exists(m_volume->path() + "/Books"), folderThere);
}

void TestReaderTransfer::copyTellsItsProgressAndStops()
{
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("b.epub");
    const QByteArray bytes = bookBytes('n', 300 * 1024 + 17);
    QVERIFY(writeFile(local, bytes));
    const QString target = m_volume->path() + "/Books/b.epub";
    QString root;
    std::unique_ptr<devices::FileAccess> access;
    QVERIFY(BookTransfer::volumeOf(device, &root, &access));

    QList<qint64> steps;
    QString error;
    QVERIFY2(BookTransfer::copyToVolume(root, access.get(), local, target, &error,
                 [&](qint64 done, qint64 total) {
                     if (total != bytes.size())
                         return false;
                     steps.append(done);
                     return true;
                 }),
        qPrintable(error));
    QCOMPARE(readFile(target), bytes);
    QVERIFY(steps.size() > 2);
    QCOMPARE(steps.first(), 0);
    QCOMPARE(steps.last(), bytes.size());
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));

    // Stopped along the way, the copy leaves the old one as it was, and nothing beside it.
    const QByteArray other = bookBytes('o', 200 * 1024);
    QVERIFY(writeFile(local, other));
    QVERIFY(!BookTransfer::copyToVolume(root, access.get(), local, target, &error,
        [](qint64 done, qint64) { return done < 100 * 1024; }));
    QCOMPARE(error, QString("The transfer was stopped."));
    QCOMPARE(readFile(target), bytes);
    QCOMPARE(QDir(m_volume->path() + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({ "b.epub" }));
}

void TestReaderTransfer::copyOnAThreadOfItsOwn_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("copied") << "copied";
    QTest::newRow("stopped") << "stopped";
    QTest::newRow("device gone") << "device gone";
    // A write fails, and the device is reported gone only after that.
    QTest::newRow("device gone after a failed write") << "failed, then gone";
    // A write fails and the device stays: the system's reason, once the wait for its going ends.
    QTest::newRow("failed write, device stays") << "failed";
    // A write fails and the file system turns read-only (a FAT reader pulled out does), then the
    // device is reported gone; or it stays, and is told write-protected.
    QTest::newRow("turned read-only, then gone") << "failed read-only, then gone";
    QTest::newRow("turned read-only, device stays") << "failed read-only";
}

void TestReaderTransfer::copyOnAThreadOfItsOwn()
{
    QFETCH(QString, ending);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("b.epub");
    const QByteArray bytes = bookBytes('n', 700 * 1024);
    QVERIFY(writeFile(local, bytes));
    const QString target = m_volume->path() + "/Books/b.epub";
    // The device's writes wait until the test lets them go; none is made on this thread.
    QSemaphore permits;
    std::atomic<bool> onThisThread { false };
    QThread *testThread = QThread::currentThread();
    const bool failing = ending.startsWith("failed");
    // However long the test takes to report the device gone, the copy waits for it; a device
    // that stays is not waited for longer than the test needs.
    const bool gone = ending.endsWith("gone");
    BookCopy::setGoneWaitMs(failing && !gone ? 1 : EventWaitMs);
    const FaultyAccess::Fault fault = ending.contains("read-only") ? FaultyAccess::TurnsReadOnly
        : failing                                                  ? FaultyAccess::Failing
                                                                   : FaultyAccess::Full;
    BookTransfer::setAccessFactory([&](const QString &root) {
        return std::make_unique<FaultyAccess>(
            root, fault, failing ? 300 * 1024 : bytes.size(), nullptr, [&] {
                onThisThread = onThisThread || QThread::currentThread() == testThread;
                permits.acquire();
            });
    });

    BookCopy copy;
    QSignalSpy finished(&copy, &BookCopy::finished);
    QSignalSpy percent(&copy, &BookCopy::percentChanged);
    QString error;
    QVERIFY2(copy.start(device, local, target, &error), qPrintable(error));
    QVERIFY(copy.isRunning());
    QCOMPARE(copy.percent(), 0);
    permits.release(1);
    QTRY_VERIFY(copy.percent() > 0);
    QVERIFY(copy.percent() < 100);
    QVERIFY(!QFileInfo::exists(target));

    if (ending == "stopped") {
        copy.stop();
        QVERIFY(!copy.isRunning());
        permits.release(1 << 20);
        QTRY_COMPARE(BookCopy::runningThreads(), 0);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!QFileInfo::exists(target));
    } else if (gone) {
        if (failing) {
            // The copy has ended and told how (its thread is gone once that was heard).
            permits.release(1 << 20);
            QTRY_COMPARE(BookCopy::runningThreads(), 0);
        }
        m_manager.reset();
        permits.release(1 << 20);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(),
            QString("The device was removed during the transfer."));
        QVERIFY(!QFileInfo::exists(target));
    } else if (failing) {
        permits.release(1 << 20);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(),
            fault == FaultyAccess::TurnsReadOnly ? QString("The device is write-protected.")
                                                 : "The copy on the device could not be written: "
                    + QString::fromLocal8Bit(std::strerror(EIO)));
        QVERIFY(!QFileInfo::exists(target));
    } else {
        permits.release(1 << 20);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(copy.percent(), 100);
        QCOMPARE(readFile(target), bytes);
    }
    QVERIFY(!copy.isRunning());
    QTRY_COMPARE(BookCopy::runningThreads(), 0);
    QVERIFY(!onThisThread);
    QCOMPARE(QDir(m_volume->path() + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
        ending == "copied" ? QStringList({ "b.epub" }) : QStringList());
}

void TestReaderTransfer::stepsBesideTheWritesRefused_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("told");
    const QString removed = "The device was removed during the transfer.";
    const QString cannot = "The book cannot be written to the device.";
    const QString full = "The device is full: there is not enough free space for this book.";
    // The device refuses the step while its root still answers, and is reported gone only after
    // the copy has ended: it went as the copy took that step.
    QTest::newRow("folder, device gone") << "folder" << true << false << removed;
    QTest::newRow("file, device gone") << "file" << true << false << removed;
    QTest::newRow("rename, device gone") << "rename" << true << false << removed;
    // A device that stays says that the book cannot be written there.
    QTest::newRow("folder, device stays") << "folder" << false << false << cannot;
    QTest::newRow("file, device stays") << "file" << false << false << cannot;
    QTest::newRow("rename, device stays")
        << "rename" << false << false << "The copy on the device could not be completed.";
    // One with less room than the book needs is full, whichever step it refuses: that is told
    // at once, without waiting for word that it went.
    QTest::newRow("folder, device full") << "folder" << false << true << full;
    QTest::newRow("file, device full") << "file" << false << true << full;
    QTest::newRow("rename, device full") << "rename" << false << true << full;
}

void TestReaderTransfer::stepsBesideTheWritesRefused()
{
    QFETCH(QString, step);
    QFETCH(bool, gone);
    QFETCH(bool, full);
    QFETCH(QString, told);
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("b.epub");
    QVERIFY(writeFile(local, bookBytes('n', 70 * 1024)));
    // The book's earlier copy is there, and stays whatever the device refuses.
    const QString target = m_volume->path() + "/Books/b.epub";
    const QByteArray old = bookBytes('o', 5000);
    QVERIFY(writeFile(target, old));
    BookTransfer::setAccessFactory([&](const QString &root) {
        return std::make_unique<RefusingAccess>(root, step, full ? 1024 : -1);
    });
    if (step == "folder")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No document folder"));

    if (!gone) {
        // Whether the outcome waits for word that the device went: only a refusal the device
        // may have made as it was pulled out does.
        QString root;
        std::unique_ptr<devices::FileAccess> access;
        QVERIFY(BookTransfer::volumeOf(device, &root, &access));
        QString error;
        bool waits = full;
        QVERIFY(!BookTransfer::copyToVolume(
            root, access.get(), local, target, &error, BookTransfer::Progress(), &waits));
        QCOMPARE(error, told);
        QCOMPARE(waits, !full);
        if (step == "folder")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No document folder"));
    }

    // However long the test takes to report the device gone, the copy waits for it; a device
    // that stays is not waited for longer than the test needs.
    BookCopy::setGoneWaitMs(gone ? EventWaitMs : 1);
    BookCopy copy;
    QSignalSpy finished(&copy, &BookCopy::finished);
    QString error;
    QVERIFY2(copy.start(device, local, target, &error), qPrintable(error));
    if (gone) {
        // The copy's thread has ended (it is gone once its outcome was heard).
        QTRY_COMPARE(BookCopy::runningThreads(), 0);
        m_manager.reset();
    }
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), told);
    QVERIFY(!copy.isRunning());
    // Nothing half-written is left beside the earlier copy.
    QCOMPARE(readFile(target), old);
    QCOMPARE(QDir(m_volume->path() + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({ "b.epub" }));
}

void TestReaderTransfer::readerGoesAsTheCopyBegins_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("mounted");
    // The reader's folder went before the copy began; at the step an empty one stands there.
    QTest::addColumn<bool>("goneBefore");
    // A reader unmounted lazily (a forced eject, a desktop that found its device gone): its mount
    // point stays, empty, on this PC's disk; the volume lives on, unreachable by its path, as long
    // as something holds it open. A stand-in reader's folder swapped for an empty one is the same
    // to the copy.
    for (const char *step : { "folder", "file", "rename" }) {
        QTest::addRow("%s, unmounted", step) << step << true << false;
        QTest::addRow("%s, folder swapped", step) << step << false << false;
    }
    // A mount point taken away with its volume, and made again (for the next volume).
    QTest::addRow("folder, made again") << "folder" << false << true;
}

void TestReaderTransfer::readerGoesAsTheCopyBegins()
{
    QFETCH(QString, step);
    QFETCH(bool, mounted);
    QFETCH(bool, goneBefore);
    const QString root = m_volume->path();
    const QString gone = root + "-gone";
    const auto removeGone = qScopeGuard([&gone] { QDir(gone).removeRecursively(); });
    if (mounted) {
        QString why;
        if (!mountSmallVolume(1024 * 1024, &why))
            QSKIP(qPrintable("No volume of its own can be mounted here (" + why
                + "); the swapped folder stands in for it"));
    }
    Device *device = plugIn(volumeUrl() + "/Books");
    const QString local = m_pc->filePath("b.epub");
    QVERIFY(writeFile(local, bookBytes('n', 70 * 1024)));
    std::atomic<bool> left { false };
    BookTransfer::setAccessFactory([&](const QString &volume) {
        return std::make_unique<LeavingAccess>(volume, step, [&] {
            if (goneBefore)
                left = QDir().mkdir(root);
            else if (mounted)
                left = ::umount2(QFile::encodeName(root).constData(), MNT_DETACH) == 0;
            else
                left = QDir().rename(root, gone) && QDir().mkdir(root);
        });
    });
    if (goneBefore)
        QVERIFY(QDir().rename(root, gone));
    // A device that stays after a refusal is not waited for longer than the test needs.
    BookCopy::setGoneWaitMs(1);
    BookCopy copy;
    QSignalSpy finished(&copy, &BookCopy::finished);
    QString error;
    QVERIFY2(copy.startBook(device, local, "B", "doc-1", QString(), &error), qPrintable(error));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(left);
    QTRY_COMPARE(BookCopy::runningThreads(), 0);
    // Nothing is made at the place the reader left: the book is not on this PC's disk, and the
    // patron is told that the reader went.
    QCOMPARE(entriesBelow(root), QString());
    QCOMPARE(
        finished.first().at(1).toString(), QString("The device was removed during the transfer."));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Nor is anything half-written left on the reader that went.
    if (!mounted)
        QCOMPARE(QDir(gone + "/Books").entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList());
}

QTEST_GUILESS_MAIN(TestReaderTransfer)
#include "tst_reader_transfer.moc"
