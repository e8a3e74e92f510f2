#include "deviceproviderregistry.h"
#include "dplib.h"
#include "dpqt.h"
#include "dptimer.h"
#include "fileaccess.h"
#include "filepartition.h"
#include "libraryevents.h"
#include "libraryindex.h"
#include "libraryrecords.h"
#include "localdevice.h"
#include "recordproofs.h"
#include "recordroom.h"
#include "recordroundtrip.h"
#include "urlpaths.h"
#include "xmlbounds.h"

#include "notplainfiles.h"

#include <QtTest>

#include <cerrno>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace devices;

namespace {

// Kit timers that fire only when the test says so.
class ManualTimer : public dptimer::Timer
{
public:
    explicit ManualTimer(dptimer::TimerClient *client)
        : client(client)
    { }
    int getInterfaceID() override { return dp::IID_Timer; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override;
    void setTimeout(int ms) override
    {
        armed = true;
        lastRequest = ms;
    }
    void cancel() override { armed = false; }

    dptimer::TimerClient *client;
    bool armed = false;
    int lastRequest = -1;
};

class ManualTimers : public dptimer::TimerProvider
{
public:
    int getInterfaceID() override { return dp::IID_TimerProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dptimer::Timer *createTimer(dptimer::TimerClient *client) override
    {
        auto *t = new ManualTimer(client);
        timers.append(t);
        return t;
    }
    // One tick of every timer armed for the next turn (0 ms), or with waiting set, of every
    // one armed for later; false when none was armed.
    bool tick(bool waiting = false)
    {
        bool any = false;
        const QList<ManualTimer *> now = timers;
        for (ManualTimer *t : now) {
            if (!timers.contains(t) || !t->armed || (t->lastRequest > 0) != waiting)
                continue;
            t->armed = false;
            any = true;
            t->client->timerFired(t);
        }
        return any;
    }
    int runUntilIdle()
    {
        int ticks = 0;
        while (tick() && ticks < 10000)
            ++ticks;
        return ticks;
    }
    QList<ManualTimer *> timers;
};

ManualTimers *g_timers = nullptr;

void ManualTimer::release()
{
    if (g_timers)
        g_timers->timers.removeOne(this);
    delete this;
}

class RecordingListener : public dplib::LibraryListener
{
public:
    int getInterfaceID() override { return dp::IID_LibraryListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void libraryLoaded(dplib::Library *) override { events << "loaded"; }
    void contentRecordAdded(dplib::Library *, dplib::ContentRecord *r) override
    {
        events << "added " + dpStringToQString(r->getContentURL());
    }
    void contentRecordRemoved(dplib::Library *, dplib::ContentRecord *r) override
    {
        events << "removed " + dpStringToQString(r->getContentURL());
    }
    void contentRecordChanged(dplib::Library *, dplib::ContentRecord *r) override
    {
        events << "changed " + dpStringToQString(r->getContentURL());
    }
    void contentAnnotationChanged(dplib::Library *, dplib::ContentRecord *) override
    {
        events << "annotation";
    }
    void contentThumbnailChanged(dplib::Library *, dplib::ContentRecord *) override
    {
        events << "thumbnail";
    }
    void tagAdded(dplib::Library *, dplib::ContentTag *t) override
    {
        events << "tag added " + dpStringToQString(t->getTagID());
    }
    void tagRemoved(dplib::Library *, dplib::ContentTag *t) override
    {
        events << "tag removed " + dpStringToQString(t->getTagID());
    }
    void tagChanged(dplib::Library *, dplib::ContentTag *) override { events << "tag changed"; }
    void libraryRemoved(dplib::Library *) override { events << "library removed"; }

    QStringList events;
};

// Writes that fail while `failing` is set.
class FailingWrites : public LocalFileAccess
{
public:
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        return failing ? nullptr : LocalFileAccess::openReplace(path);
    }
    bool failing = false;
};

// Puts a link in place of the file at `path` just when a write has looked at it, before it
// makes its new file.
class LinkInTheWindow : public LocalFileAccess
{
public:
    QString path;
    QString target;
    int placed = 0;

protected:
    void nameLookedAt(const QString &at) override
    {
        if (at != path)
            return;
        QFile::remove(at);
        if (QFile::link(target, at))
            ++placed;
    }
};

// Another program saves the file at `path` once, in the moment of a write of it: right after
// the write looked at it ("after the compare") or right before its flushed new file takes the
// name ("after the flush"), renaming its own new file over the name. Without `swaps` the file
// system refuses to swap two names at once, as FAT does.
class RewriteInTheMoment : public LocalFileAccess
{
public:
    QString path;
    QByteArray bytes;
    QString when;
    bool swaps = true;
    // It puts a folder at the name rather than a file.
    bool asFolder = false;
    // Swapping back what a write swapped out fails (as on a disk that begins to fail).
    bool putBackFails = false;
    int rewrites = 0;
    int swapsRefused = 0;

protected:
    void nameLookedAt(const QString &at) override
    {
        if (when == "after the compare")
            rewrite(at);
    }
    void nameTakenSoon(const QString &at) override
    {
        if (when == "after the flush")
            rewrite(at);
    }
    int swapNames(int folder, const QByteArray &first, const QByteArray &second) override
    {
        if (putBackFails && swapped)
            return EIO;
        const int error = swaps ? LocalFileAccess::swapNames(folder, first, second) : EINVAL;
        swapsRefused += error == EINVAL;
        swapped = swapped || (error == 0 && rewrites > 0);
        return error;
    }

private:
    bool swapped = false;

    void rewrite(const QString &at)
    {
        if (at != path || rewrites > 0)
            return;
        if (asFolder) {
            if (QFile::remove(at) && QDir().mkpath(at + "/theirs")
                && QFile(at + "/theirs/note").open(QIODevice::WriteOnly))
                ++rewrites;
            return;
        }
        QFile file(at + ".saving");
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
            && ::rename(QFile::encodeName(file.fileName()), QFile::encodeName(at)) == 0)
            ++rewrites;
    }
};

// Removal that fails for good.
class NoRemoveAccess : public LocalFileAccess
{
public:
    int removeFile(const QString &) override { return EIO; }
};

// Local files go through `access` until the guard goes; whatever still waits is written (or
// not) before that.
auto localFilesThrough(FileAccess *access)
{
    FilePartition::setLocalFileAccess(access);
    return qScopeGuard([] {
        closeAllLibraries();
        FilePartition::setLocalFileAccess(nullptr);
    });
}

QString s(const dp::String &v)
{
    return dpStringToQString(v);
}

dp::String k(const QString &v)
{
    return qStringToDpString(v);
}

// Another program's record, grown: its title and a value of its own (beside what this program
// writes) holding that text, in UTF-8 or Latin-1.
QByteArray grownRecord(bool latin1, const QString &text)
{
    return "<?xml version=\"1.0\" encoding=\"" + QByteArray(latin1 ? "ISO-8859-1" : "UTF-8")
        + "\"?><contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
        + "\"><metadata><dc:title xmlns:dc=\"" + QByteArray(dplib::kDublinCoreNamespace)
        + "\">Theirs</dc:title></metadata><privateData><d xmlns=\"o\">"
        + (latin1 ? text.toLatin1() : text.toUtf8()) + "</d></privateData></contentRecord>";
}

// Notes what the libraries tell of changes not saved ("kept", "not kept" or "lost", and the
// record's URL) until the guard goes.
auto noteChangesTold(QStringList *told)
{
    setChangesWaitHandler([told](const QString &recordUrl, const QString &, UnsavedChanges why) {
        const char *how = why == UnsavedChanges::WaitForRoom ? "kept "
            : why == UnsavedChanges::RecordRefused           ? "not kept "
                                                             : "lost ";
        *told << how + recordUrl;
    });
    return qScopeGuard([] { setChangesWaitHandler(nullptr); });
}

// The text of a grown record's own value that makes its file that many bytes long: letters that
// take two bytes in UTF-8 and one in Latin-1, beside plain ones.
QString grownRecordText(bool latin1, qsizetype bytes)
{
    const qsizetype fill = bytes - grownRecord(latin1, QString()).size();
    const qsizetype pairBytes = latin1 ? 2 : 3;
    return QStringLiteral("\u00e9o").repeated(fill / pairBytes)
        + QString(fill % pairBytes, QLatin1Char('o'));
}

// The bytes a start finds to spare in a record beside the room it keeps for this program's
// changes, the record written back in UTF-8; none (the least number) when it would not be.
qsizetype spareRoom(const QByteArray &text)
{
    constexpr qsizetype none = std::numeric_limits<qsizetype>::min();
    RecordState state;
    if (!state.parse(text, "contentRecord", false))
        return none;
    QString error;
    RecordState::Written written;
    // Asked for no room, it is written in UTF-8 up to the cap.
    const QByteArray back = state.writtenText(&error, 0, &written);
    if (back.isEmpty() || written.latin1)
        return none;
    return FileAccess::kSmallFileLimit
        - (back.size() - written.changingBytes + RecordRoom::bytes(false));
}

} // namespace

class TestDevicesLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void contentRecordRoundTrip();
    void externalRecordNames();
    void externalRecordNamesAreEscapedOnce_data();
    void externalRecordNamesAreEscapedOnce();
    void recordDates_data();
    void recordDates();
    void damagedRecordFiles();
    void scanInSlices();
    void oneLibraryPerFolder();
    void removalWaitsForTheFile();
    void tagHierarchy();
    void tagFileStems_data();
    void tagFileStems();
    void removableVolumeRefusesOutsideUrls();
    void eventsFromOtherPrograms();
    void oddCharactersInRecords_data();
    void oddCharactersInRecords();
    void oddCharactersInRecordsWrittenBefore();
    void oversizedRecordFilesAreSkipped();
    void recordShapesOutOfBoundsAreLeftAlone();
    void failedWritesStayPending_data();
    void failedWritesStayPending();
    void changeAfterAFailedWriteIsTriedSoon_data();
    void changeAfterAFailedWriteIsTriedSoon();
    void waitingChangesSurviveRereads_data();
    void waitingChangesSurviveRereads();
    void waitingTagChangesSurviveRereads();
    void waitingChangeReplacesALink_data();
    void waitingChangeReplacesALink();
    void changesWaitingAtCloseAreWritten_data();
    void changesWaitingAtCloseAreWritten();
    void oversizedRecordsAreNotWritten_data();
    void oversizedRecordsAreNotWritten();
    void recordsThatCannotShrinkAreNotWritten_data();
    void recordsThatCannotShrinkAreNotWritten();
    void blankValuesKeepLaterChanges_data();
    void blankValuesKeepLaterChanges();
    void unwritableChangeKeepsLaterChanges();
    void valueSetBackReadsBack();
    void waitingChangeOverARecordWithoutRoom_data();
    void waitingChangeOverARecordWithoutRoom();
    void treesLetGoAfterWrites_data();
    void treesLetGoAfterWrites();
    void bookmarksFitWhereRecordsAreRead_data();
    void bookmarksFitWhereRecordsAreRead();
    void recordsProvenOnce();
    void changesWaitForRoom_data();
    void changesWaitForRoom();
    void changesOverAGrownRecordReadBack_data();
    void changesOverAGrownRecordReadBack();
    void changesToRefusedRecordsAreTold_data();
    void changesToRefusedRecordsAreTold();
    void recordsChangedElsewhereAreReadBeforeWrites_data();
    void recordsChangedElsewhereAreReadBeforeWrites();
    void whatAWriteSwapsOutIsKept_data();
    void whatAWriteSwapsOutIsKept();
    void leftoversOfCutWritesAreRemoved_data();
    void leftoversOfCutWritesAreRemoved();
    void changesWaitingAtCloseAreNamed();
    void changesTheCloseCannotWriteAreTold_data();
    void changesTheCloseCannotWriteAreTold();
    void wrongProofIsDropped();
    void proofsInPlaceOfSomethingElse_data();
    void proofsInPlaceOfSomethingElse();

private:
    // The library of a fresh "My Digital Editions" folder, loaded.
    dplib::Library *openLoaded(bool load = true);
    QString folderUrl() const { return fileUrlForPath(m_folder); }
    QString readFile(const QString &relative) const;
    QByteArray readBytes(const QString &relative) const;
    void writeFile(const QString &relative, const QByteArray &bytes) const;

    ManualTimers m_timerProvider;
    DeviceProviderRegistry m_registry;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PrimaryDeviceProvider> m_provider;
    QString m_folder;
};

void TestDevicesLibrary::initTestCase()
{
    g_timers = &m_timerProvider;
    dptimer::setProvider(&m_timerProvider);
}

void TestDevicesLibrary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    PrimaryDeviceProvider::Options options;
    options.documentsFolder = m_dir->path();
    options.deviceType = QStringLiteral("standalone");
    m_provider = std::make_unique<PrimaryDeviceProvider>(&m_registry, options);
    m_folder = m_provider->localDevice()->documentFolderPath();
}

void TestDevicesLibrary::cleanup()
{
    closeAllLibraries();
    FilePartition::setLocalFileAccess(nullptr);
    setLibraryEventSender(nullptr);
    m_provider.reset();
    m_dir.reset();
}

dplib::Library *TestDevicesLibrary::openLoaded(bool load)
{
    dplib::Library *library
        = dplib::getPartitionLibrary(m_provider->localDevice()->getPartition(0));
    if (library && load)
        m_timerProvider.runUntilIdle();
    return library;
}

QString TestDevicesLibrary::readFile(const QString &relative) const
{
    QFile file(m_folder + relative);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QByteArray TestDevicesLibrary::readBytes(const QString &relative) const
{
    QFile file(m_folder + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestDevicesLibrary::writeFile(const QString &relative, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(m_folder + relative).path());
    QFile file(m_folder + relative);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestDevicesLibrary::contentRecordRoundTrip()
{
    dplib::Library *library = openLoaded();
    QVERIFY(library->isLoaded());
    const QString url = folderUrl() + "a%20b.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    QVERIFY(!library->createContentRecord(k(url), nullptr)); // one record per URL
    record->setMetadata("DC.title", "First");
    record->setMetadata("DC.title", "Last");
    record->setMetadata("dc.title", "not Dublin Core");
    record->setMetadata("x-shelf", "top");
    record->setPrivateData("vellox", "documentID", "doc-7");
    record->setPrivateData("vellox-PC", "documentID", "pc-7");
    record->setPrivateData("vellox-PC", "fontSize", "18");
    record->setLastRead("m1:e:2:40");
    record->addTag(library->getTag("A::B").get());
    RecordingListener listener;
    library->addListener(&listener);
    m_timerProvider.runUntilIdle();
    library->removeListener(&listener);
    QCOMPARE(listener.events, QStringList({ "tag added A::B", "added " + url }));

    const QString text = readFile("Manifest/a b.epub.xml");
    QVERIFY(!text.isEmpty());
    QVERIFY(!text.contains("href"));
    QCOMPARE(text.count("Last"), 1);
    QVERIFY(!text.contains("First"));
    QVERIFY(QFile::exists(m_folder + "Tags/B.xml"));
    QCOMPARE(s(record->getThumbnailURL()), folderUrl() + "Thumbnails/a%20b.epub.png");
    QCOMPARE(s(record->getAnnotationURL()), folderUrl() + "Annotations/a%20b.epub.annot");

    // A fresh library over the same folder reads all of it back.
    closeAllLibraries();
    QVERIFY(!record->getLibrary());
    QVERIFY(record->getThumbnailURL().isNull());
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getContentURL()), url);
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Last"));
    QCOMPARE(s(again->getMetadata("dc.title")), QString("not Dublin Core"));
    QCOMPARE(s(again->getMetadata("x-shelf")), QString("top"));
    QCOMPARE(s(again->getMetadata("DC.creator")), QString());
    QCOMPARE(s(again->getPrivateData("vellox", "documentID")), QString("doc-7"));
    QCOMPARE(s(again->getPrivateData("vellox-PC", "documentID")), QString("pc-7"));
    QCOMPARE(s(again->getPrivateData("vellox-PC", "fontSize")), QString("18"));
    QCOMPARE(s(again->getPrivateData("vellox", "fontSize")), QString());
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1:e:2:40"));
    QVERIFY(qAbs(again->getLastReadDate() - QDateTime::currentSecsSinceEpoch()) < 120);
    QVERIFY(again->getAddedDate() > 0);
    const auto tags = again->getTags();
    QCOMPARE(int(tags.size()), 1);
    QCOMPARE(s(tags.front()->getTagID()), QString("A::B"));
    QCOMPARE(int(library->getContentRecords(nullptr).size()), 1);

    // A later change is announced as a change, and rewritten whole.
    library->addListener(&listener);
    listener.events.clear();
    again->setPrivateData("vellox-PC", "zoomLevel", "1.5");
    m_timerProvider.runUntilIdle();
    library->removeListener(&listener);
    QCOMPARE(listener.events, QStringList({ "changed " + url }));
    QVERIFY(readFile("Manifest/a b.epub.xml").contains("1.5"));
}

void TestDevicesLibrary::externalRecordNames()
{
    dplib::Library *library = openLoaded();
    QTemporaryDir elsewhere;
    const QString one = fileUrlForPath(elsewhere.path() + "/stem.part.epub");
    const QString two = fileUrlForPath(elsewhere.path() + "/sub/stem.pdf");
    QVERIFY(library->createContentRecord(k(one), nullptr));
    QVERIFY(library->createContentRecord(k(two), nullptr));
    m_timerProvider.runUntilIdle();
    const QString first = readFile("Manifest/.external/stem.xml");
    const QString second = readFile("Manifest/.external/stem-1.xml");
    QVERIFY(first.contains("href=\"" + one + "\""));
    QVERIFY(second.contains("href=\"" + two + "\""));
    QCOMPARE(s(library->getContentRecordByURL(k(two))->getContentURL()), two);
}

void TestDevicesLibrary::externalRecordNamesAreEscapedOnce_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("recordFile");
    QTest::addColumn<QString>("recordName");
    QTest::newRow("space") << "my book.epub"
                           << "Manifest/.external/my book.xml"
                           << ".external/my%20book.xml";
    QTest::newRow("percent sign") << "100% sure.epub"
                                  << "Manifest/.external/100% sure.xml"
                                  << ".external/100%25%20sure.xml";
    QTest::newRow("letters beyond ASCII") << "Été.pdf"
                                          << "Manifest/.external/Été.xml"
                                          << ".external/%C3%89t%C3%A9.xml";
}

void TestDevicesLibrary::externalRecordNamesAreEscapedOnce()
{
    QFETCH(QString, fileName);
    QFETCH(QString, recordFile);
    QFETCH(QString, recordName);
    dplib::Library *library = openLoaded();
    QTemporaryDir elsewhere;
    const QString url = fileUrlForPath(elsewhere.path() + "/" + fileName);
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    m_timerProvider.runUntilIdle();
    QVERIFY2(readFile(recordFile).contains("href=\"" + url + "\""), qPrintable(recordFile));
    QCOMPARE(
        s(record->getThumbnailURL()), folderUrl() + "Thumbnails/" + recordName.chopped(4) + ".png");
}

void TestDevicesLibrary::recordDates_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("seconds");
    // Central European time: clocks go from 02:00 to 03:00 on 2015-03-29 and from 03:00 back
    // to 02:00 on 2015-10-25.
    const QByteArray cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    QTest::newRow("plain") << cet << "2015-07-16T10:00:00Z" << qint64(1437040800);
    QTest::newRow("hour skipped locally") << cet << "2015-03-29T02:30:00Z" << qint64(1427596200);
    QTest::newRow("hour repeated locally") << cet << "2015-10-25T02:30:00Z" << qint64(1445740200);
    QTest::newRow("UTC zone") << QByteArray("UTC0") << "2015-03-29T02:30:00Z" << qint64(1427596200);
    QTest::newRow("no zone letter") << cet << "2015-07-16T10:00:00" << qint64(0);
    QTest::newRow("not a date") << cet << "2015-13-40T10:00:00Z" << qint64(0);
    QTest::newRow("empty") << cet << "" << qint64(0);
}

void TestDevicesLibrary::recordDates()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QFETCH(qint64, seconds);
    const QByteArray before = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    ::tzset();
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        ::tzset();
    });
    QCOMPARE(parseRecordDate(text), seconds);
    if (seconds)
        QCOMPARE(recordDateText(seconds), text);
}

void TestDevicesLibrary::damagedRecordFiles()
{
    QDir().mkpath(m_folder + "Manifest");
    QDir().mkpath(m_folder + "Tags");
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile f(m_folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("Manifest/broken.epub.xml", "<contentRecord xmlns=\"");
    write("Manifest/wrongroot.epub.xml",
        "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><tag>x</tag></tagRecord>");
    write("Manifest/notes.txt", "not a record");
    write("Tags/empty.xml", "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace) + "\"/>");
    // Each file refused is named with the reason.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, left as it is: file://.*/Manifest/"
                           "broken\\.epub\\.xml - line 1, column \\d+: .+"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, left as it is: file://.*/Manifest/"
                           "wrongroot\\.epub\\.xml - the root element is .*tagRecord"));
    dplib::Library *library = openLoaded();
    QCOMPARE(int(library->getContentRecords(nullptr).size()), 2);
    QVERIFY(!library->getContentRecordByURL(k(folderUrl() + "notes.txt")));
    QVERIFY(library->getTags(nullptr).empty()); // a tag record without an id is not kept
    dp::ref<dplib::ContentRecord> broken
        = library->getContentRecordByURL(k(folderUrl() + "broken.epub"));
    QVERIFY(broken);
    QCOMPARE(s(broken->getMetadata("DC.title")), QString());
    broken->setPrivateData("vellox", "documentID", "x");
    QCOMPARE(s(broken->getPrivateData("vellox", "documentID")), QString());
    m_timerProvider.runUntilIdle();
    // Nothing was written over the damaged file.
    QCOMPARE(readFile("Manifest/broken.epub.xml"), QString("<contentRecord xmlns=\""));
}

void TestDevicesLibrary::scanInSlices()
{
    QDir().mkpath(m_folder + "Manifest");
    QDir().mkpath(m_folder + "Tags");
    for (int i = 0; i < 10; ++i) {
        QFile f(m_folder + QString("Manifest/book%1.epub.xml").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><addDate>2024-01-31T09:05:00Z</addDate></contentRecord>");
    }
    dplib::Library *library = openLoaded(false);
    RecordingListener listener;
    library->addListener(&listener);
    QList<int> counts;
    while (m_timerProvider.tick())
        counts << listener.events.size() * 100 + (library->isLoaded() ? 1 : 0);
    library->removeListener(&listener);
    // Both folders, then 4, 4 and 2 files; loaded after the fourth tick, and nothing else said.
    QCOMPARE(counts, QList<int>({ 0, 0, 0, 101 }));
    QCOMPARE(listener.events, QStringList({ "loaded" }));
    QCOMPARE(int(library->getContentRecords(nullptr).size()), 10);
    QCOMPARE(library->getContentRecordByURL(k(folderUrl() + "book3.epub"))->getAddedDate(),
        QDateTime(QDate(2024, 1, 31), QTime(9, 5), Qt::UTC).toSecsSinceEpoch());
    for (ManualTimer *t : std::as_const(m_timerProvider.timers))
        QCOMPARE(t->lastRequest, 0);
}

void TestDevicesLibrary::oneLibraryPerFolder()
{
    dplib::Library *first = openLoaded(false);
    // Another partition object naming the same folder, with and without the trailing "/".
    QString url = folderUrl();
    url.chop(1);
    dp::ref<FilePartition> other(
        new FilePartition(m_provider->localDevice(), 0, QString(), "Fixed", "file://", url));
    QCOMPARE(dplib::getPartitionLibrary(other.get()), first);
    QVERIFY(!dplib::getPartitionLibrary(nullptr));
}

void TestDevicesLibrary::removalWaitsForTheFile()
{
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "kept.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    m_timerProvider.runUntilIdle();
    QVERIFY(QFile::exists(m_folder + "Manifest/kept.epub.xml"));
    RecordingListener listener;
    library->addListener(&listener);
    QStringList sent;
    setLibraryEventSender([&sent](const QString &name, const QString &) { sent << name; });

    NoRemoveAccess stuck;
    FilePartition::setLocalFileAccess(&stuck);
    library->removeContentRecord(record.get());
    QVERIFY(listener.events.isEmpty());
    QVERIFY(library->getContentRecordByURL(k(url)));
    QVERIFY(sent.isEmpty());

    FilePartition::setLocalFileAccess(nullptr);
    library->removeContentRecord(record.get());
    library->removeListener(&listener);
    QCOMPARE(listener.events, QStringList({ "removed " + url }));
    QVERIFY(!library->getContentRecordByURL(k(url)));
    QVERIFY(!QFile::exists(m_folder + "Manifest/kept.epub.xml"));
    QCOMPARE(sent, QStringList({ dplib::kEventRecordRemoved }));
}

void TestDevicesLibrary::tagHierarchy()
{
    dplib::Library *library = openLoaded();
    dp::ref<dplib::ContentRecord> record
        = library->createContentRecord(k(folderUrl() + "t.epub"), nullptr);
    record->addTag(library->getTag("A::B").get());
    QVERIFY(record->hasTag(library->getTag("A").get()));
    QVERIFY(record->hasTag(library->getTag("A::B").get()));
    QVERIFY(!record->hasTag(library->getTag("A::Bx").get()));
    QVERIFY(!record->hasTag(library->getTag("AB").get()));
    QCOMPARE(s(library->getTag("A::B")->getParentTag()->getTagID()), QString("A"));
    QVERIFY(!library->getTag("A")->getParentTag());
    QCOMPARE(int(library->getTags(library->getTag("A").get()).size()), 2); // A::B, A::Bx
    m_timerProvider.runUntilIdle();
    QVERIFY(QFile::exists(m_folder + "Tags/B.xml"));

    library->removeTag(library->getTag("A").get());
    QVERIFY(record->getTags().empty());
    QVERIFY(library->getTags(nullptr).size() == 1); // only AB is left

    QVERIFY(!QFile::exists(m_folder + "Tags/B.xml"));
    record->addTag(library->getTag("C").get());
    record->removeTag(nullptr);
    QVERIFY(record->getTags().empty());
}

void TestDevicesLibrary::tagFileStems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    QTest::newRow("plain") << "Fiction"
                           << "Fiction";
    QTest::newRow("dot and colon") << ".se:cret"
                                   << "_.secret";
    QTest::newRow("only dropped") << "\"'*/:<>?\\`|"
                                  << "";
    QTest::newRow("empty") << ""
                           << "tag";
    QTest::newRow("space escaped") << "to read"
                                   << "to%20read";
    QTest::newRow("long") << QString(70, 'x') << QString(64, 'x');
    QTest::newRow("long non-ASCII") << QString(70, QChar(0xE9)) << QString("%C3%A9").repeated(64);
}

void TestDevicesLibrary::tagFileStems()
{
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(tagFileStem(name), stem);
}

void TestDevicesLibrary::removableVolumeRefusesOutsideUrls()
{
    QTemporaryDir volume;
    const QString root = fileUrlForPath(volume.path());
    dp::ref<FilePartition> partition(
        new FilePartition(nullptr, 1, "READER", "Removable", root, root + "/Digital%20Editions"));
    dplib::Library *library = dplib::getPartitionLibrary(partition.get());
    m_timerProvider.runUntilIdle();
    QVERIFY(library->isLoaded());
    QVERIFY(!library->createContentRecord(k(folderUrl() + "pc.epub"), nullptr));
    dp::ref<dplib::ContentRecord> record
        = library->createContentRecord(k(root + "/books/on%20it.epub"), nullptr);
    QVERIFY(record);
    m_timerProvider.runUntilIdle();
    QFile file(volume.path() + "/Digital Editions/Manifest/books/on it.epub.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("href"));
    QCOMPARE(s(record->getContentURL()), root + "/books/on%20it.epub");
}

void TestDevicesLibrary::eventsFromOtherPrograms()
{
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "shared.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    m_timerProvider.runUntilIdle();
    LibraryImpl *impl = openLibrary(folderUrl());
    QCOMPARE(static_cast<dplib::Library *>(impl), library);
    const QString recordUrl = impl->recordFolder() + "shared.epub.xml";
    RecordingListener listener;
    library->addListener(&listener);
    QStringList sent;
    setLibraryEventSender(
        [&sent](const QString &name, const QString &payload) { sent << name + " " + payload; });
    record->annotationChanged();
    record->thumbnailChanged();
    QCOMPARE(sent,
        QStringList({ QString(dplib::kEventAnnotationChanged) + " " + recordUrl,
            QString(dplib::kEventThumbnailChanged) + " " + recordUrl }));
    QCOMPARE(listener.events, QStringList({ "annotation", "thumbnail" }));
    listener.events.clear();
    impl->handleEvent(dplib::kEventThumbnailChanged, recordUrl);
    impl->handleEvent(dplib::kEventRecordChanged, recordUrl);
    m_timerProvider.runUntilIdle();
    impl->handleEvent(dplib::kEventRecordChanged, folderUrl() + "elsewhere.xml");
    impl->handleEvent(dplib::kEventRecordRemoved, recordUrl);
    m_timerProvider.runUntilIdle();
    library->removeListener(&listener);
    QCOMPARE(listener.events, QStringList({ "thumbnail", "changed " + url, "removed " + url }));
    QVERIFY(!library->getContentRecordByURL(k(url)));
    QVERIFY(!record->getLibrary());
    // Another program removed it: this one deletes nothing.
    QVERIFY(QFile::exists(m_folder + "Manifest/shared.epub.xml"));
}

void TestDevicesLibrary::oddCharactersInRecords_data()
{
    QTest::addColumn<QString>("odd"); // put into the title, the author, the note and the tag
    QTest::addColumn<QString>("kept"); // what comes back
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    QTest::newRow("vertical tab") << QString("A\vB") << QString("AB");
    QTest::newRow("unit and record separators") << QString("Title\x1F"
                                                           "Sub\x1E")
                                                << QString("TitleSub");
    QTest::newRow("NUL and bell") << QString("x") + QChar(0) + "y\a" << QString("xy");
    QTest::newRow("U+FFFF and U+FFFE")
        << QString("a") + QChar(0xFFFF) + "b" + QChar(0xFFFE) << QString("ab");
    QTest::newRow("pair, tab and line feed kept")
        << QString("a") + high + low + "\tb\nc" << QString("a") + high + low + "\tb\nc";
    QTest::newRow("only odd characters") << QString("\x01\x02") << QString();
}

void TestDevicesLibrary::oddCharactersInRecords()
{
    QFETCH(QString, odd);
    QFETCH(QString, kept);
    QCOMPARE(xmlSafeText(odd), kept);
    // Surrogates that are no pair do not even pass the kit's UTF-8 strings; given as they are,
    // they are dropped.
    QCOMPARE(xmlSafeText(QString("a") + QChar(0xD83D) + "b" + QChar(0xDE00) + "c"), QString("abc"));
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "odd.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    const QString note = "{\"bookmarks\":[{\"note\":\"" + odd + "\"}]}";
    const QString keptNote = "{\"bookmarks\":[{\"note\":\"" + kept + "\"}]}";
    const QString tagId = "Shelf::" + odd + "z";
    record->setMetadata("DC.title", k(odd));
    record->setMetadata("DC.creator", k("by " + odd));
    record->setMetadata("x-series", k(odd));
    record->setPrivateData("vellox", "documentID", "doc-1");
    record->setPrivateData("vellox", "userProperties", k(note));
    record->setLastRead(k("m1:e:1:" + odd));
    record->addTag(library->getTag(k(tagId)).get());
    m_timerProvider.runUntilIdle();
    // What is read now is what a new start reads.
    QCOMPARE(s(record->getMetadata("DC.title")), kept);

    // A new start: every value is back, less what a record cannot hold.
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getMetadata("DC.title")), kept);
    QCOMPARE(s(again->getMetadata("DC.creator")), "by " + kept);
    QCOMPARE(s(again->getMetadata("x-series")), kept);
    QCOMPARE(s(again->getPrivateData("vellox", "documentID")), QString("doc-1"));
    QCOMPARE(s(again->getPrivateData("vellox", "userProperties")), keptNote);
    QCOMPARE(s(again->getLastReadBookmark()), "m1:e:1:" + kept);
    const auto tags = again->getTags();
    QCOMPARE(int(tags.size()), 1);
    QCOMPARE(s(tags.front()->getTagID()), "Shelf::" + kept + "z");
    QStringList tagIds;
    for (const dp::ref<dplib::ContentTag> &t : library->getTags(library->getTag("Shelf").get()))
        tagIds << s(t->getTagID());
    QCOMPARE(tagIds, QStringList({ "Shelf::" + kept + "z" }));
}

void TestDevicesLibrary::oddCharactersInRecordsWrittenBefore()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    const QByteArray dc = dplib::kDublinCoreNamespace;
    // As they were written before: the characters as they are, or as references.
    writeFile("Manifest/old.epub.xml",
        "<contentRecord xmlns=\"" + ns + "\"><metadata><dc:title xmlns:dc=\"" + dc
            + "\">Old\x0B Title\x1F</dc:title><dc:creator xmlns:dc=\"" + dc
            + "\">A&#x1F;uthor&#11;</dc:creator><meta name=\"x&#1;y\" content=\"v\x02\"/>"
              "</metadata><tags><tag>T\x1Fz</tag></tags><privateData>"
              "<documentID xmlns=\"vellox\">doc-9</documentID>"
              "<userProperties xmlns=\"vellox\">{\"note\":\"n\xEF\xBF\xBF"
              "o\xEF\xBF\xBEte\"}</userProperties></privateData></contentRecord>");
    writeFile("Tags/T.xml", "<tagRecord xmlns=\"" + ns + "\"><tag>T\x1Fz</tag></tagRecord>");
    writeFile("old.epub", "book");
    // In a one-byte encoding, bytes that would be UTF-8 for U+FFFF or a surrogate are letters.
    writeFile("Manifest/latin.epub.xml",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><contentRecord xmlns=\"" + ns
            + "\"><metadata><dc:title xmlns:dc=\"" + dc
            + "\">\xED\xBB\xA0 \xEF\xBF\xBE\x0B!</dc:title></metadata></contentRecord>");
    writeFile("latin.epub", "book");
    // One that no dropping mends: left as it is, and so is its book.
    const QByteArray broken = "<contentRecord xmlns=\"" + ns + "\"><metadata>\x0B";
    writeFile("Manifest/broken.epub.xml", broken);
    writeFile("broken.epub", "book");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, left as it is: file://.*/Manifest/"
                           "broken\\.epub\\.xml - .+"));
    dplib::Library *library = openLoaded();
    dp::ref<dplib::ContentRecord> old = library->getContentRecordByURL(k(folderUrl() + "old.epub"));
    QVERIFY(old);
    QCOMPARE(s(old->getMetadata("DC.title")), QString("Old Title"));
    QCOMPARE(s(old->getMetadata("DC.creator")), QString("Author"));
    QCOMPARE(s(old->getMetadata("xy")), QString("v"));
    QCOMPARE(s(old->getPrivateData("vellox", "documentID")), QString("doc-9"));
    QCOMPARE(s(old->getPrivateData("vellox", "userProperties")), QString("{\"note\":\"note\"}"));
    QVERIFY(old->hasTag(library->getTag("Tz").get()));
    QVERIFY(library->getTag("Tz"));
    dp::ref<dplib::ContentRecord> latin
        = library->getContentRecordByURL(k(folderUrl() + "latin.epub"));
    QVERIFY(latin);
    QCOMPARE(s(latin->getMetadata("DC.title")), QString::fromLatin1("\xED\xBB\xA0 \xEF\xBF\xBE!"));
    // A change writes it back clean.
    old->setLastRead("m1:e:3:1");
    m_timerProvider.runUntilIdle();
    const QString text = readFile("Manifest/old.epub.xml");
    QVERIFY(text.contains("Old Title"));
    QVERIFY(!text.contains(QChar(0x0B)));
    QVERIFY(!text.contains("&#"));

    dp::ref<dplib::ContentRecord> damaged
        = library->getContentRecordByURL(k(folderUrl() + "broken.epub"));
    QVERIFY(damaged);
    damaged->setPrivateData("vellox", "documentID", "x");
    m_timerProvider.runUntilIdle();
    closeAllLibraries();
    QFile file(m_folder + "Manifest/broken.epub.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
    QCOMPARE(readFile("broken.epub"), QString("book"));
}

void TestDevicesLibrary::oversizedRecordFilesAreSkipped()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    writeFile("Manifest/normal.epub.xml",
        "<contentRecord xmlns=\"" + ns + "\"><tags><tag>Kept</tag></tags></contentRecord>");
    writeFile("Tags/Kept.xml", "<tagRecord xmlns=\"" + ns + "\"><tag>Kept</tag></tagRecord>");
    // Sparse files: they take no room, yet read whole they would need it all in memory.
    const qint64 huge = qint64(2) << 40;
    for (const QString &name : { QString("Manifest/huge.epub.xml"), QString("Tags/huge.xml") }) {
        QFile file(m_folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY2(file.resize(huge), qPrintable(file.errorString()));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^file over the size limit of small files, not read: .*/"
                + QRegularExpression::escape(name) + " \\(2199023255552 bytes\\)$"));
    }
    dplib::Library *library = openLoaded();
    QVERIFY(library->isLoaded());
    QVERIFY(library->getContentRecordByURL(k(folderUrl() + "normal.epub")));
    QVERIFY(!library->getContentRecordByURL(k(folderUrl() + "huge.epub")));
    QCOMPARE(int(library->getContentRecords(nullptr).size()), 1);
    QCOMPARE(int(library->getTags(nullptr).size()), 1);
    // Left as they are.
    QCOMPARE(QFileInfo(m_folder + "Manifest/huge.epub.xml").size(), huge);
}

void TestDevicesLibrary::recordShapesOutOfBoundsAreLeftAlone()
{
    const QByteArray root = "contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace) + "\"";
    const auto deep = [](int levels, const QByteArray &bottom) {
        return QByteArray("<x>").repeated(levels) + bottom + QByteArray("</x>").repeated(levels);
    };
    const auto attributes = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += " a" + QByteArray::number(i) + "=\"\"";
        return out;
    };
    // Refused: nested too deep, an element of too many attributes, a tag nested too deep.
    const QMap<QString, QByteArray> refused {
        { "Manifest/deep.epub.xml", "<" + root + ">" + deep(5000, "") + "</contentRecord>" },
        { "Manifest/wide.epub.xml", "<" + root + attributes(20000) + "/>" },
        { "Tags/deep.xml",
            "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace) + "\"><tag>Deep</tag>"
                + deep(100, "") + "</tagRecord>" },
    };
    for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
        writeFile(it.key(), it.value());
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not readable, left as it is: file://.*/"
                + QRegularExpression::escape(it.key()) + " - line 1: .+"));
    }
    // Read, and written back without growing: 60 levels, 2,000 elements at the bottom, each
    // declaring its namespace as the document tree writes them.
    const QByteArray ns = " xmlns=\"" + QByteArray(dplib::kLibraryNamespace) + "\"";
    const QByteArray kept = "<" + root + ">"
        + deep(60, QByteArray("<b" + ns + "/>").repeated(2000)).replace("<x>", "<x" + ns + ">")
        + "</contentRecord>";
    writeFile("Manifest/kept.epub.xml", kept);
    dplib::Library *library = openLoaded();
    for (const char *name : { "deep.epub", "wide.epub", "kept.epub" }) {
        dp::ref<dplib::ContentRecord> record
            = library->getContentRecordByURL(k(folderUrl() + name));
        QVERIFY(record);
        record->setLastRead("m1");
    }
    m_timerProvider.runUntilIdle();
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        QCOMPARE(readFile(it.key()).toUtf8(), it.value());
    const QByteArray written = readFile("Manifest/kept.epub.xml").toUtf8();
    QVERIFY(written.contains(">m1</"));
    QVERIFY2(written.size() <= kept.size() + 400, qPrintable(QString::number(written.size())));
}

void TestDevicesLibrary::failedWritesStayPending_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // else a file stands where the folder must be
    QTest::newRow("read-only record folder") << true;
    QTest::newRow("a file where the record folder must be") << false;
}

void TestDevicesLibrary::failedWritesStayPending()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("a read-only folder is still writable for root; the other row covers root");
    dplib::Library *library = openLoaded();
    const QString manifest = m_folder + "Manifest";
    const auto block = [&] {
        if (readOnlyFolder) {
            QVERIFY(QDir().mkpath(manifest));
            QVERIFY(QFile::setPermissions(manifest, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            writeFile("Manifest", "in the way");
        }
    };
    const auto unblock = [&] {
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(
                manifest, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        else
            QVERIFY(QFile::remove(manifest));
    };
    const auto expectFailure = [](const QString &name) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not written, kept for the next try: file://.*/"
                               "Manifest/"
                + QRegularExpression::escape(name) + " - E_IO_.+"));
    };
    RecordingListener listener;
    library->addListener(&listener);
    const QString first = folderUrl() + "first.epub";
    const QString second = folderUrl() + "second.epub";

    block();
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(first), nullptr);
    record->setMetadata("DC.title", "One");
    expectFailure("first.epub.xml");
    m_timerProvider.runUntilIdle();
    QVERIFY(listener.events.isEmpty()); // nothing was written, so nothing is told
    QVERIFY(!QFile::exists(manifest + "/first.epub.xml"));

    // The next change writes it too.
    unblock();
    QVERIFY(library->createContentRecord(k(second), nullptr));
    m_timerProvider.runUntilIdle();
    QCOMPARE(listener.events, QStringList({ "added " + first, "added " + second }));
    QVERIFY(readFile("Manifest/first.epub.xml").contains("One"));

    // A change that fails is written when the library closes.
    listener.events.clear();
    if (readOnlyFolder) {
        block();
    } else {
        QVERIFY(QDir(manifest).removeRecursively());
        block();
    }
    record->setMetadata("DC.title", "Two");
    expectFailure("first.epub.xml");
    m_timerProvider.runUntilIdle();
    unblock();
    library->removeListener(&listener);
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(first));
    QVERIFY(again);
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Two"));
}

void TestDevicesLibrary::changeAfterAFailedWriteIsTriedSoon_data()
{
    QTest::addColumn<bool>("tag"); // a tag record, else a book's
    QTest::newRow("a book's record") << false;
    QTest::newRow("a tag record") << true;
}

// A change after a failed write is tried at once (within a second of the failure, so that a
// failing disk is not tried at every change), not only when the retry comes round.
void TestDevicesLibrary::changeAfterAFailedWriteIsTriedSoon()
{
    QFETCH(bool, tag);
    FailingWrites access;
    const auto restore = localFilesThrough(&access);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "book.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    dp::ref<dplib::ContentTag> shelf = library->getTag("Shelf");
    QVERIFY(record);
    QVERIFY(shelf);
    m_timerProvider.runUntilIdle();
    const QString relative = tag ? "Tags/Shelf.xml" : "Manifest/book.epub.xml";
    QVERIFY(QFile::exists(m_folder + relative));
    const auto change = [&](const char *title) {
        if (tag)
            shelf->setMetadata("DC.title", title);
        else
            record->setMetadata("DC.title", title);
    };

    access.failing = true;
    change("One");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not written, kept for the next try: file://.*/"
            + QRegularExpression::escape(relative) + " - E_IO_.+"));
    m_timerProvider.runUntilIdle();
    QVERIFY(!readFile(relative).contains("One"));
    ManualTimer *timer = m_timerProvider.timers.front();
    QVERIFY(timer->armed);
    QCOMPARE(timer->lastRequest, LibraryImpl::retryInterval());

    access.failing = false;
    change("Two");
    QVERIFY(timer->armed);
    QVERIFY2(timer->lastRequest <= 1000,
        qPrintable(QStringLiteral("the next try waits %1 ms").arg(timer->lastRequest)));
    timer->armed = false;
    timer->client->timerFired(timer);
    QVERIFY(readFile(relative).contains("Two"));
    QVERIFY(!timer->armed);
}

void TestDevicesLibrary::waitingChangesSurviveRereads_data()
{
    QTest::addColumn<bool>("writeFails"); // else the change waits for the write tick
    QTest::newRow("change before the write tick") << false;
    QTest::newRow("change whose write failed") << true;
}

void TestDevicesLibrary::waitingChangesSurviveRereads()
{
    QFETCH(bool, writeFails);
    FailingWrites access;
    const auto done = localFilesThrough(&access);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    const QString url = folderUrl() + "both.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "First");
    record->setPrivateData("vellox", "documentID", "doc-1");
    record->addTag(library->getTag("Gone").get());
    QVERIFY(library->getTag("Mine"));
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/both.epub.xml").contains("First"));
    const auto expectFailure = [] {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not written, kept for the next try: file://.*/"
                               "Manifest/both\\.epub\\.xml - E_IO_.+"));
    };

    // Changed here ...
    access.failing = writeFails;
    record->addTag(library->getTag("Mine").get());
    record->removeTag(library->getTag("Gone").get());
    record->setMetadata("x-shelf", "mine");
    record->setPrivateData("vellox", "userProperties", "{\"note\":\"mine\"}");
    record->setLastRead("m1:e:4:2");
    if (writeFails) {
        expectFailure();
        m_timerProvider.runUntilIdle();
        // Tried again while it waits, not only at the next change.
        QVERIFY(impl);
        QCOMPARE(m_timerProvider.timers.size(), 1);
        QVERIFY(m_timerProvider.timers.front()->armed);
        QVERIFY(m_timerProvider.timers.front()->lastRequest > 0);
    }
    // ... while another program rewrote the file and says so.
    const QByteArray ns = dplib::kLibraryNamespace;
    const QByteArray dc = dplib::kDublinCoreNamespace;
    writeFile("Manifest/both.epub.xml",
        "<contentRecord xmlns=\"" + ns + "\"><metadata><dc:title xmlns:dc=\"" + dc
            + "\">Theirs</dc:title></metadata><tags><tag>Gone</tag><tag>Theirs</tag></tags>"
              "<privateData><documentID xmlns=\"vellox\">doc-1</documentID>"
              "<fontSize xmlns=\"vellox\">18</fontSize></privateData></contentRecord>");
    impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "both.epub.xml");
    if (writeFails)
        expectFailure();
    m_timerProvider.runUntilIdle();
    if (writeFails) {
        QVERIFY(!readFile("Manifest/both.epub.xml").contains("mine"));
        access.failing = false;
        QVERIFY(m_timerProvider.tick(true));
        QVERIFY(!m_timerProvider.timers.front()->armed); // nothing waits any more
    }
    QVERIFY(readFile("Manifest/both.epub.xml").contains("mine"));

    // A new start reads both programs' changes.
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Theirs"));
    QCOMPARE(s(again->getMetadata("x-shelf")), QString("mine"));
    QCOMPARE(s(again->getPrivateData("vellox", "userProperties")), QString("{\"note\":\"mine\"}"));
    QCOMPARE(s(again->getPrivateData("vellox", "fontSize")), QString("18"));
    QCOMPARE(s(again->getPrivateData("vellox", "documentID")), QString("doc-1"));
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1:e:4:2"));
    QVERIFY(again->hasTag(library->getTag("Mine").get()));
    QVERIFY(again->hasTag(library->getTag("Theirs").get()));
    QVERIFY(!again->hasTag(library->getTag("Gone").get()));
}

void TestDevicesLibrary::waitingChangeReplacesALink_data()
{
    QTest::addColumn<bool>("announced"); // the other program says it changed the record
    QTest::addColumn<QString>("target"); // what the link points at: a file, a folder or nothing
    // The link is put in place just as the write has looked at the name, else before the write.
    QTest::addColumn<bool>("inTheWindow");
    QTest::newRow("announced") << true << "file" << false;
    QTest::newRow("not announced") << false << "file" << false;
    QTest::newRow("link to a folder") << false << "folder" << false;
    QTest::newRow("link to nothing") << false << "nothing" << false;
    QTest::newRow("link to nothing, announced") << true << "nothing" << false;
    QTest::newRow("while written, link to a file") << false << "file" << true;
    QTest::newRow("while written, link to a folder") << false << "folder" << true;
    QTest::newRow("while written, link to nothing") << false << "nothing" << true;
}

// Another program put a link where a record file stood, before or while the change waiting
// here is written: the change is written in a file of its own in the link's place, never into
// the file the link points at, nor where a link to nothing points.
void TestDevicesLibrary::waitingChangeReplacesALink()
{
    QFETCH(bool, announced);
    QFETCH(QString, target);
    QFETCH(bool, inTheWindow);
    LinkInTheWindow access;
    const auto done = localFilesThrough(&access);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    const QString url = folderUrl() + "linked.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Mine");
    m_timerProvider.runUntilIdle();
    const QString recordPath = m_folder + "Manifest/linked.epub.xml";
    QVERIFY(QFileInfo(recordPath).isFile());

    record->setLastRead("m1");
    const QString elsewhere = m_dir->path() + "/elsewhere.xml";
    const QByteArray theirs = readFile("Manifest/linked.epub.xml").toUtf8();
    if (target == QLatin1String("file")) {
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(theirs), theirs.size());
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(elsewhere));
    }
    if (inTheWindow) {
        access.path = recordPath;
        access.target = elsewhere;
    } else {
        QVERIFY(QFile::remove(recordPath));
        QVERIFY(QFile::link(elsewhere, recordPath));
    }
    if (announced)
        impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "linked.epub.xml");
    m_timerProvider.runUntilIdle();
    QCOMPARE(access.placed, inTheWindow ? 1 : 0);

    const QFileInfo written(recordPath);
    QVERIFY(!written.isSymLink());
    QVERIFY(written.isFile());
    QVERIFY(readFile("Manifest/linked.epub.xml").contains(">m1</"));
    // What the link pointed at is as it was.
    const QFileInfo pointedAt(elsewhere);
    if (target == QLatin1String("file")) {
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), theirs);
    } else if (target == QLatin1String("folder")) {
        QVERIFY(pointedAt.isDir());
        QVERIFY(QDir(elsewhere).isEmpty(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    } else {
        QVERIFY(!pointedAt.exists() && !pointedAt.isSymLink());
    }
    // Nothing of the writing is left beside it.
    QCOMPARE(QDir(m_folder + "Manifest")
                 .entryList({ ".*" },
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

// A tag record's waiting change is laid over what another program wrote, like a book's.
void TestDevicesLibrary::waitingTagChangesSurviveRereads()
{
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    dp::ref<dplib::ContentTag> tag = library->getTag("Shelf");
    QVERIFY(tag);
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Tags/Shelf.xml").contains("Shelf"));

    tag->setPrivateData("vellox", "colour", "mine");
    const QByteArray ns = dplib::kLibraryNamespace;
    const QByteArray dc = dplib::kDublinCoreNamespace;
    writeFile("Tags/Shelf.xml",
        "<tagRecord xmlns=\"" + ns + "\"><tag>Shelf</tag><metadata><dc:title xmlns:dc=\"" + dc
            + "\">Theirs</dc:title></metadata></tagRecord>");
    impl->handleEvent(dplib::kEventTagChanged, impl->tagsFolder() + "Shelf.xml");
    m_timerProvider.runUntilIdle();
    const QString text = readFile("Tags/Shelf.xml");
    QVERIFY(text.contains("mine"));
    QVERIFY(text.contains("Theirs"));

    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentTag> again = library->getTag("Shelf");
    QVERIFY(again);
    QCOMPARE(s(again->getPrivateData("vellox", "colour")), QString("mine"));
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Theirs"));
}

void TestDevicesLibrary::changesWaitingAtCloseAreWritten_data()
{
    QTest::addColumn<bool>("tag"); // else a content record
    QTest::newRow("content record") << false;
    QTest::newRow("tag record") << true;
}

// A change still waiting for the write tick when this computer's library closes is written then,
// a tag's as well as a book's.
void TestDevicesLibrary::changesWaitingAtCloseAreWritten()
{
    QFETCH(bool, tag);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "kept.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    dp::ref<dplib::ContentTag> shelf = library->getTag("Shelf");
    QVERIFY(shelf);
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Tags/Shelf.xml").contains("Shelf"));

    if (tag)
        shelf->setPrivateData("vellox", "colour", "mine");
    else
        record->setPrivateData("vellox", "colour", "mine");
    closeAllLibraries(); // before any write tick

    library = openLoaded();
    const dp::ref<dplib::ContentTag> shelfAgain = library->getTag("Shelf");
    const dp::ref<dplib::ContentRecord> recordAgain = library->getContentRecordByURL(k(url));
    QVERIFY(shelfAgain);
    QVERIFY(recordAgain);
    QCOMPARE(s(tag ? shelfAgain->getPrivateData("vellox", "colour")
                   : recordAgain->getPrivateData("vellox", "colour")),
        QString("mine"));
}

void TestDevicesLibrary::oversizedRecordsAreNotWritten_data()
{
    QTest::addColumn<bool>("written"); // the record's file was written before the change
    QTest::newRow("changed record") << true;
    QTest::newRow("new record") << false;
}

// A record is never written larger than a new start reads, nor without a value changed here:
// the change waits whole (its file keeps what it held) until the value is made smaller, and is
// then written with every other change.
void TestDevicesLibrary::oversizedRecordsAreNotWritten()
{
    QFETCH(bool, written);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "big.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Kept");
    if (written) {
        record->setPrivateData("vellox", "userProperties", "small");
        m_timerProvider.runUntilIdle();
        QVERIFY(readFile("Manifest/big.epub.xml").contains("small"));
    }
    const QString before = readFile("Manifest/big.epub.xml");

    const QString huge(FileAccess::kSmallFileLimit + 1000, QLatin1Char('n'));
    record->setMetadata("DC.title", "Changed too");
    record->setLastRead("m1:e:4:2");
    record->setPrivateData("vellox", "userProperties", k(huge));
    record->setPrivateData("vellox", "fontSize", "18");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record over the size limit of small files, not written, "
                           "its changes wait: file://.*/Manifest/big\\.epub\\.xml "
                           "\\(\\d+ bytes\\)$"));
    m_timerProvider.runUntilIdle();
    QCOMPARE(readFile("Manifest/big.epub.xml"), before);
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), huge);
    QCOMPARE(s(record->getMetadata("DC.title")), QString("Changed too"));
    // Tried again later, as a write that failed; told once.
    QVERIFY(m_timerProvider.timers.front()->armed);
    QCOMPARE(m_timerProvider.timers.front()->lastRequest, LibraryImpl::retryInterval());
    m_timerProvider.tick(true);
    QCOMPARE(readFile("Manifest/big.epub.xml"), before);

    // Made smaller, the value is written with every change that waited.
    record->setPrivateData("vellox", "userProperties", "smaller");
    m_timerProvider.runUntilIdle();
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getPrivateData("vellox", "userProperties")), QString("smaller"));
    QCOMPARE(s(again->getPrivateData("vellox", "fontSize")), QString("18"));
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Changed too"));
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1:e:4:2"));
}

void TestDevicesLibrary::recordsThatCannotShrinkAreNotWritten_data()
{
    QTest::addColumn<bool>("written"); // the record's file was written before the change
    QTest::newRow("changed record") << true;
    QTest::newRow("new record") << false;
}

// A record over the size limit for its last read place is not written at all: its file keeps
// what it held, and the change waits in the record until it fits.
void TestDevicesLibrary::recordsThatCannotShrinkAreNotWritten()
{
    QFETCH(bool, written);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "big.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Kept");
    if (written) {
        record->setLastRead("m1:e:4:2");
        m_timerProvider.runUntilIdle();
    }
    const QString before = written ? readFile("Manifest/big.epub.xml") : QString();
    QVERIFY(!written || before.contains("m1:e:4:2"));

    const QString huge(FileAccess::kSmallFileLimit + 1000, QLatin1Char('n'));
    record->setLastRead(k(huge));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record over the size limit of small files, not written, "
                           "its changes wait: file://.*/Manifest/big\\.epub\\.xml "
                           "\\(\\d+ bytes\\)$"));
    m_timerProvider.runUntilIdle();
    QCOMPARE(QFileInfo::exists(m_folder + "Manifest/big.epub.xml"), written);
    if (written)
        QCOMPARE(readFile("Manifest/big.epub.xml"), before);
    QCOMPARE(s(record->getLastReadBookmark()), huge);
    QCOMPARE(s(record->getMetadata("DC.title")), QString("Kept"));
    QVERIFY(dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
    QCOMPARE(m_timerProvider.timers.front()->lastRequest, LibraryImpl::retryInterval());

    record->setLastRead("m1:e:9:9");
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/big.epub.xml").contains("m1:e:9:9"));
    QVERIFY(readFile("Manifest/big.epub.xml").contains("Kept"));
}

void TestDevicesLibrary::blankValuesKeepLaterChanges_data()
{
    QTest::addColumn<bool>("isPrivate"); // a private value, else the title
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("a space") << false << " "
                             << " ";
    QTest::newRow("a line break") << false << "\n"
                                  << "\n";
    QTest::newRow("white space of all kinds") << false << " \t\n "
                                              << " \t\n ";
    QTest::newRow("a carriage return") << false << "\r"
                                       << "\n";
    QTest::newRow("a no-break space") << false << QString(QChar(0xA0)) << QString(QChar(0xA0));
    QTest::newRow("a private value of a space") << true << " "
                                                << " ";
    QTest::newRow("spaces around a letter") << false << "  a  "
                                            << "  a  ";
    QTest::newRow("an ampersand and a line break") << true << "&\n"
                                                   << "&\n";
}

// A value of white space only is written so that it reads back, and the changes after it are
// written as well, at once and when the library closes.
void TestDevicesLibrary::blankValuesKeepLaterChanges()
{
    QFETCH(bool, isPrivate);
    QFETCH(QString, value);
    QFETCH(QString, readBack);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "blank.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Title");
    m_timerProvider.runUntilIdle();
    const auto valueOf = [isPrivate](dplib::ContentRecord *r) {
        return s(isPrivate ? r->getPrivateData("vellox", "note") : r->getMetadata("DC.title"));
    };

    if (isPrivate)
        record->setPrivateData("vellox", "note", k(value));
    else
        record->setMetadata("DC.title", k(value));
    QCOMPARE(valueOf(record.get()), readBack);
    m_timerProvider.runUntilIdle();
    record->setLastRead("m1");
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/blank.epub.xml").contains(">m1<"));
    record->setLastRead("m2");
    closeAllLibraries(); // before any write tick

    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getLastReadBookmark()), QString("m2"));
    QCOMPARE(valueOf(again.get()), readBack);
}

// A change whose text would not read back is not written; the record goes back to what its
// file holds, and the changes after it are written as usual.
void TestDevicesLibrary::unwritableChangeKeepsLaterChanges()
{
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "odd.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Title");
    m_timerProvider.runUntilIdle();

    // No name of XML: the element written with it would not read back.
    record->setPrivateData("vellox", "two words", "v");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not written, it would not read back: .*"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not written, kept as its file holds it: "
                           "file://.*/Manifest/odd\\.epub\\.xml$"));
    m_timerProvider.runUntilIdle();
    QCOMPARE(s(record->getPrivateData("vellox", "two words")), QString());
    record->setLastRead("m1");
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/odd.epub.xml").contains(">m1<"));
    record->setLastRead("m2");
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getLastReadBookmark()), QString("m2"));
    QCOMPARE(s(again->getMetadata("DC.title")), QString("Title"));
}

// A record whose change would pass the size of small files keeps its file as it was, which
// still reads back (a title of a space in a CDATA section among it); the change written once it
// fits reads back too.
void TestDevicesLibrary::valueSetBackReadsBack()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    const QByteArray dc = dplib::kDublinCoreNamespace;
    const QByteArray file = "<contentRecord xmlns=\"" + ns + "\"><metadata><dc:title xmlns:dc=\""
        + dc + "\"><![CDATA[ ]]></dc:title></metadata></contentRecord>";
    writeFile("Manifest/set.epub.xml", file);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "set.epub";
    dp::ref<dplib::ContentRecord> record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getMetadata("DC.title")), QString(" "));
    record->setMetadata("DC.title", k(QString(FileAccess::kSmallFileLimit + 1000, 'n')));
    record->setLastRead("m1");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record over the size limit of small files, not written, "
                           "its changes wait: .*/set\\.epub\\.xml \\(\\d+ bytes\\)$"));
    m_timerProvider.runUntilIdle();
    QCOMPARE(readFile("Manifest/set.epub.xml").toUtf8(), file);
    record->setMetadata("DC.title", " ");
    m_timerProvider.runUntilIdle();
    const QString text = readFile("Manifest/set.epub.xml");
    QVERIFY2(text.contains(">m1<"), qPrintable(text));
    closeAllLibraries();
    library = openLoaded();
    dp::ref<dplib::ContentRecord> again = library->getContentRecordByURL(k(url));
    QVERIFY(again);
    QCOMPARE(s(again->getMetadata("DC.title")), QString(" "));
    QCOMPARE(s(again->getLastReadBookmark()), QString("m1"));
}

void TestDevicesLibrary::waitingChangeOverARecordWithoutRoom_data()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    // What makes them large lies outside the parts this one's changes write.
    const auto record = [&ns](const QByteArray &extra) {
        return "<contentRecord xmlns=\"" + ns + "\"><metadata><dc:title xmlns:dc=\""
            + QByteArray(dplib::kDublinCoreNamespace) + "\">Theirs</dc:title></metadata>"
            + "<extra xmlns=\"o\">" + extra + "</extra></contentRecord>";
    };
    const auto ofSize
        = [&record](qsizetype size) { return record(QByteArray(size - record("").size(), 'x')); };
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<bool>("fits"); // this one's change fits beside theirs
    QTest::addColumn<bool>("refused"); // a start would not read theirs at all
    QTest::addColumn<bool>("announced"); // the other program says it changed the record
    const int nodes = XmlBounds::kNodes - RecordState::kChangeNodes;
    QTest::newRow("nodes near the bound, with room")
        << record(QByteArray("<b/>").repeated(nodes - 20)) << true << false << true;
    QTest::newRow("nodes past the room for changes")
        << record(QByteArray("<b/>").repeated(nodes + 20)) << false << false << true;
    QTest::newRow("near the size cap")
        << ofSize(FileAccess::kSmallFileLimit - 32 * 1024) << false << false << true;
    QTest::newRow("at the size cap")
        << ofSize(FileAccess::kSmallFileLimit - 10) << false << false << true;
    for (const bool announced : { true, false }) {
        const auto row = [announced](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QLatin1String(what), QLatin1String(announced ? "announced" : "not announced"))));
        };
        row("past the size cap") << ofSize(FileAccess::kSmallFileLimit + 32 * 1024) << false << true
                                 << announced;
        row("nodes past the bound") << record(QByteArray("<b/>").repeated(XmlBounds::kNodes + 8))
                                    << false << true << announced;
    }
}

// Another program rewrote a record near the bounds while a change waits here: its record is
// kept, with the change laid over it when the whole of it fits with the room a start asks for
// changes (else the change waits on); the older version here is never written over it. A record
// a start would not read at all is left as it is, and the change is not made: the patron is
// told, as for a change to a record refused when read, until it is read again in a form this
// one takes.
void TestDevicesLibrary::waitingChangeOverARecordWithoutRoom()
{
    QFETCH(QByteArray, theirs);
    QFETCH(bool, fits);
    QFETCH(bool, refused);
    QFETCH(bool, announced);
    QStringList told;
    const auto done = noteChangesTold(&told);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    const QString url = folderUrl() + "roomless.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    record->setMetadata("DC.title", "Mine");
    m_timerProvider.runUntilIdle();

    record->setLastRead("m1");
    writeFile("Manifest/roomless.epub.xml", theirs);
    if (announced)
        impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "roomless.epub.xml");
    if (refused) {
        m_timerProvider.runUntilIdle();
        QVERIFY2(readBytes("Manifest/roomless.epub.xml") == theirs, "written over their record");
        QVERIFY(!dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
        QCOMPARE(told, QStringList { "not kept " + impl->recordFolder() + "roomless.epub.xml" });
        // Another change while it stays refused: not made, and not told again.
        record->setLastRead("m2");
        m_timerProvider.runUntilIdle();
        QVERIFY2(readBytes("Manifest/roomless.epub.xml") == theirs, "written over their record");
        // Made small again and announced, it is read: the next change here is written over it.
        const QByteArray shrunk = theirs.left(theirs.indexOf("<extra")) + "</contentRecord>";
        writeFile("Manifest/roomless.epub.xml", shrunk);
        impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "roomless.epub.xml");
        m_timerProvider.runUntilIdle();
        record->setLastRead("m3");
        m_timerProvider.runUntilIdle();
        const QByteArray written = readBytes("Manifest/roomless.epub.xml");
        QVERIFY2(written.contains(">Theirs<") && written.contains(">m3<"), written.constData());
        closeAllLibraries();
        QCOMPARE(readBytes("Manifest/roomless.epub.xml"), written);
        QCOMPARE(told.size(), 1);
        return;
    }
    if (!fits) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record (over the size limit of small files|with too "
                               "little room for changes), not written, its changes wait: "
                               ".*/roomless\\.epub\\.xml \\(\\d+ bytes.*\\)$"));
    }
    m_timerProvider.runUntilIdle();
    const QByteArray text = readFile("Manifest/roomless.epub.xml").toUtf8();
    if (!fits) {
        QCOMPARE(text, theirs);
        QCOMPARE(s(record->getLastReadBookmark()), QString("m1"));
        QVERIFY(dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
        return;
    }
    QVERIFY(text.contains(">Theirs<"));
    QVERIFY(!text.contains(">Mine<"));
    QVERIFY(text.contains(">m1<"));
    QCOMPARE(text.count("<b/>"), theirs.count("<b/>"));
    QVERIFY(text.size() > theirs.size());
    // The next start takes it.
    closeAllLibraries();
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getLastReadBookmark()), QString("m1"));
    QCOMPARE(s(record->getMetadata("DC.title")), QString("Theirs"));
}

void TestDevicesLibrary::treesLetGoAfterWrites_data()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    QTest::addColumn<QString>("kind"); // "record", "tag" or "new" (a record made here)
    QTest::addColumn<QByteArray>("file"); // what the file held before; empty for none
    const QByteArray plain = "<contentRecord xmlns=\"" + ns + "\"><addDate>2024-01-31T09:05:00Z"
        + "</addDate>" + QByteArray("<b/>").repeated(2000) + "</contentRecord>";
    QTest::newRow("record read") << "record" << plain;
    QTest::newRow("record read, checked when read") << "record"
                                                    << "<!DOCTYPE contentRecord>" + plain;
    QTest::newRow("record made here") << "new" << QByteArray();
    QTest::newRow("tag read") << "tag"
                              << "<tagRecord xmlns=\"" + ns + "\"><tag>Shelf</tag></tagRecord>";
}

// A record written keeps its text, not the document tree its change built: a library of many
// large records, each changed once, holds about what their files hold.
void TestDevicesLibrary::treesLetGoAfterWrites()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, file);
    const bool tag = kind == QLatin1String("tag");
    const QString relative = tag ? "Tags/Shelf.xml" : "Manifest/held.epub.xml";
    if (!file.isEmpty())
        writeFile(relative, file);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "held.epub";
    dp::ref<dplib::ContentRecord> record = kind == QLatin1String("new")
        ? library->createContentRecord(k(url), nullptr)
        : tag ? dp::ref<dplib::ContentRecord>()
              : library->getContentRecordByURL(k(url));
    dp::ref<dplib::ContentTag> shelf
        = tag ? library->getTag("Shelf") : dp::ref<dplib::ContentTag>();
    QVERIFY(record || shelf);
    const auto state = [&]() -> RecordState & {
        return tag ? dynamic_cast<ContentTagImpl *>(shelf.get())->state()
                   : dynamic_cast<ContentRecordImpl *>(record.get())->state();
    };
    const auto change = [&](const char *value) {
        if (tag)
            shelf->setPrivateData("vellox", "colour", value);
        else
            record->setPrivateData("vellox", "colour", value);
    };
    for (const char *value : { "first", "second" }) {
        change(value);
        QVERIFY(state().holdsTree());
        m_timerProvider.runUntilIdle();
        QVERIFY(readFile(relative).contains(QLatin1String(value)));
        QVERIFY2(!state().holdsTree(), value);
        QVERIFY(state().usable());
    }
    closeAllLibraries();
    library = openLoaded();
    const dp::String colour = tag
        ? library->getTag("Shelf")->getPrivateData("vellox", "colour")
        : library->getContentRecordByURL(k(url))->getPrivateData("vellox", "colour");
    QCOMPARE(s(colour), QString("second"));
}

void TestDevicesLibrary::bookmarksFitWhereRecordsAreRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("read"); // else refused when read for too little room
    const auto record = [](const QByteArray &before, const char *encoding, const QByteArray &text) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>" + before
            + "<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><privateData><d xmlns=\"o\">" + text + "</d></privateData></contentRecord>";
    };
    const qsizetype room = FileAccess::kSmallFileLimit - RecordRoom::bytes(false);
    // Letters of Latin-1 take two bytes each in UTF-8, the text of the bookmarks up to seven
    // each in Latin-1.
    QTest::newRow("Latin-1 of 900 KB")
        << record("", "ISO-8859-1", QByteArray(900 * 1024, '\xe9')) << false;
    QTest::newRow("Latin-1 of 900 KB with a document type") << record("<!DOCTYPE contentRecord>",
        "ISO-8859-1", QByteArray(900 * 1024, '\xe9')) << false;
    QTest::newRow("UTF-8 with room just so")
        << record("", "UTF-8", QByteArray(room - 4096, 'x')) << true;
    QTest::newRow("UTF-8 with a little less room")
        << record("", "UTF-8", QByteArray(room + 4096, 'x')) << false;
    QTest::newRow("Latin-1 with room in UTF-8") << record("<!DOCTYPE contentRecord>", "ISO-8859-1",
        QByteArray(room / 2 - 4096, '\xe9')) << true;
}

// A record read leaves room for the reader's bookmarks at their bound, in the encoding it is
// written in; one that does not is refused when read and left as it is, never read and then
// written without them.
void TestDevicesLibrary::bookmarksFitWhereRecordsAreRead()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, read);
    writeFile("Manifest/large.epub.xml", file);
    if (!read) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not readable, left as it is: file://.*/Manifest/"
                               "large\\.epub\\.xml - it could not be written back: .+"));
    }
    QTest::failOnWarning(QRegularExpression("left out|not written"));
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "large.epub";
    dp::ref<dplib::ContentRecord> record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    const QString bookmarks = recordroundtrip::textOfBytes(RecordRoom::kBookmarkCopyBytes, 1);
    record->setPrivateData("vellox", "userProperties", k(bookmarks));
    record->setPrivateData("vellox-PC", "fontSize", "18");
    m_timerProvider.runUntilIdle();
    closeAllLibraries();
    if (!read) {
        QFile kept(m_folder + "Manifest/large.epub.xml");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), file);
        return;
    }
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), bookmarks);
    QCOMPARE(s(record->getPrivateData("vellox-PC", "fontSize")), QString("18"));
}

// A record that is not plain is written back when read, to prove that its changes can be
// saved; this PC's library remembers it, so that the next start takes it without doing so again.
// A file that changed in any way is proven again, even at the same size and time.
void TestDevicesLibrary::recordsProvenOnce()
{
    const QString proofs = m_dir->path() + "/proofs";
    setRecordProofFile(proofs);
    const auto done = qScopeGuard([] { setRecordProofFile(QString()); });
    const QByteArray ns = dplib::kLibraryNamespace;
    const auto record = [&ns](const QByteArray &body) {
        return "<!DOCTYPE contentRecord><contentRecord xmlns=\"" + ns + "\"><metadata><dc:title "
            + "xmlns:dc=\"" + QByteArray(dplib::kDublinCoreNamespace) + "\">Kept</dc:title>"
            + "</metadata>" + body + "</contentRecord>";
    };
    // Of one size: one with room for changes, one with too many nodes for them.
    const QByteArray roomless
        = record(QByteArray("<b/>").repeated(XmlBounds::kNodes - RecordState::kChangeNodes + 8));
    const QByteArray roomy
        = record("<x>" + QByteArray(roomless.size() - record("<x></x>").size(), 'y') + "</x>");
    QCOMPARE(roomy.size(), roomless.size());
    writeFile("Manifest/a.epub.xml", roomy);
    writeFile("Tags/Shelf.xml",
        "<tagRecord xmlns=\"" + ns + "\"><tag>Shelf</tag><metadata><meta name=\"n\" "
            + "content=\"v\"/><x><![CDATA[<c>]]></x></metadata></tagRecord>");
    const QString url = folderUrl() + "a.epub";
    const auto open = [&]() {
        closeAllLibraries();
        dplib::Library *library = openLoaded();
        LibraryImpl *impl = openLibrary(folderUrl());
        return std::make_pair(library, impl ? impl->recordsProvenWhenRead() : -1);
    };

    auto [library, proven] = open();
    QCOMPARE(proven, 2);
    QCOMPARE(s(library->getContentRecordByURL(k(url))->getMetadata("DC.title")), QString("Kept"));
    std::tie(library, proven) = open();
    QCOMPARE(proven, 0);
    QCOMPARE(s(library->getContentRecordByURL(k(url))->getMetadata("DC.title")), QString("Kept"));
    QCOMPARE(s(library->getTag("Shelf")->getMetadata("n")), QString("v"));
    QCOMPARE(QFileInfo(proofs).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
        QFile::ReadOwner | QFile::WriteOwner);

    // Another program's change: at the same size, and the same time.
    closeAllLibraries();
    const QString path = m_folder + "Manifest/a.epub.xml";
    const QDateTime modified = QFileInfo(path).lastModified();
    writeFile("Manifest/a.epub.xml", roomless);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, left as it is: file://.*/Manifest/"
                           "a\\.epub\\.xml - it could not be written back: .* too little room .*"));
    std::tie(library, proven) = open();
    QCOMPARE(proven, 0);
    QVERIFY(library->getContentRecordByURL(k(url))->getMetadata("DC.title").isEmpty());

    // What the file of proofs holds, when it is not such a file, proves nothing.
    writeFile("Manifest/a.epub.xml", roomy);
    closeAllLibraries();
    QFile damaged(proofs);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'p'));
    damaged.close();
    std::tie(library, proven) = open();
    QCOMPARE(proven, 2);
}

void TestDevicesLibrary::changesWaitForRoom_data()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    // Another program's record of that size, its values outside the parts this one writes.
    const auto theirs = [&ns](qsizetype size, const QByteArray &before = QByteArray()) {
        const QByteArray shell = before + "<contentRecord xmlns=\"" + ns
            + "\"><privateData><d xmlns=\"o\"></d></privateData></contentRecord>";
        QByteArray text = shell;
        return text.insert(text.indexOf("</d>"), QByteArray(size - shell.size(), 'o'));
    };
    const qsizetype cap = FileAccess::kSmallFileLimit;
    QTest::addColumn<QByteArray>("file"); // the record's file when read; empty: made here
    QTest::addColumn<QByteArray>("grown"); // another program's record written meanwhile
    QTest::addColumn<bool>("vouched"); // the proofs file vouches for the file read
    QTest::addColumn<int>("title"); // characters of a title set beside the bookmarks
    QTest::newRow("a long title beside the bookmarks, in a record with room just so")
        << theirs(cap - RecordRoom::bytes(false) - 4096) << QByteArray() << false << 30000;
    for (const int kb : { 40, 60 }) {
        QTest::newRow(qPrintable(QStringLiteral("grown elsewhere to %1 KB below the cap").arg(kb)))
            << QByteArray() << theirs(cap - kb * 1024) << false << 0;
    }
    QTest::newRow("a record without room that the proofs vouch for")
        << theirs(cap - 50 * 1024, "<!DOCTYPE contentRecord>") << QByteArray() << true << 0;
}

// A record that cannot hold every value this program writes is not written: its file stays as
// it was, the change waits in the record (tried again later) and nothing of it is left out; once
// there is room (the other program's record shrinks) it is written whole.
void TestDevicesLibrary::changesWaitForRoom()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, grown);
    QFETCH(bool, vouched);
    QFETCH(int, title);
    const QString proofs = m_dir->path() + "/proofs";
    QStringList told;
    setChangesWaitHandler(
        [&told](const QString &recordUrl, const QString &, UnsavedChanges) { told << recordUrl; });
    const auto done = qScopeGuard([] {
        setRecordProofFile(QString());
        setChangesWaitHandler(nullptr);
    });
    if (vouched) {
        RecordProofs crafted(proofs);
        crafted.add(RecordProofs::digest(file, "contentRecord"));
        crafted.save();
        setRecordProofFile(proofs);
    }
    const QString relative = "Manifest/notes.epub.xml";
    if (!file.isEmpty())
        writeFile(relative, file);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "notes.epub";
    dp::ref<dplib::ContentRecord> record = file.isEmpty()
        ? library->createContentRecord(k(url), nullptr)
        : library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QVERIFY2(s(record->getContentURL()) == url, "the record was not read");
    if (file.isEmpty()) {
        record->setMetadata("DC.title", "Mine");
        m_timerProvider.runUntilIdle();
    }
    const auto bytesOf = [this, &relative]() {
        QFile f(m_folder + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // The patron's notes at their bound, and what else this program writes.
    const QString bookmarks = recordroundtrip::textOfBytes(RecordRoom::kBookmarkCopyBytes, 1);
    const QString longTitle(title, QLatin1Char('&'));
    record->setPrivateData("vellox", "userProperties", k(bookmarks));
    record->setPrivateData("vellox-PC", "fontSize", "18");
    if (title > 0)
        record->setMetadata("DC.title", k(longTitle));
    if (!grown.isEmpty()) {
        writeFile(relative, grown);
        impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "notes.epub.xml");
    }
    const QByteArray before = bytesOf();
    m_timerProvider.runUntilIdle();
    const QByteArray after = bytesOf();
    QVERIFY2(after == before,
        after.contains("bookmark_m1_note") ? "written, and changed otherwise"
                                           : "written without the bookmarks");
    // Nothing of the change went: it waits, and is tried again later.
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), bookmarks);
    QVERIFY(dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
    QVERIFY(m_timerProvider.timers.front()->armed);
    QCOMPARE(m_timerProvider.timers.front()->lastRequest, LibraryImpl::retryInterval());
    // The patron is told, once.
    QCOMPARE(told, QStringList { impl->recordFolder() + "notes.epub.xml" });
    m_timerProvider.tick(true);
    QCOMPARE(bytesOf(), before);
    QCOMPARE(told.size(), 1);

    // The other program makes room: the change is written whole.
    writeFile(relative,
        "<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><privateData><d xmlns=\"o\">small</d></privateData></contentRecord>");
    impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "notes.epub.xml");
    m_timerProvider.runUntilIdle();
    QVERIFY(bytesOf().contains("bookmark_m1_note"));
    QVERIFY(!dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
    QCOMPARE(told.size(), 1);
    closeAllLibraries();
    setRecordProofFile(QString());
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), bookmarks);
    QCOMPARE(s(record->getPrivateData("vellox-PC", "fontSize")), QString("18"));
    if (title > 0)
        QCOMPARE(s(record->getMetadata("DC.title")), longTitle);
}

void TestDevicesLibrary::changesOverAGrownRecordReadBack_data()
{
    QTest::addColumn<bool>("latin1"); // the grown record's encoding, else UTF-8
    QTest::addColumn<bool>("bySpare"); // size by the bytes a start finds to spare, else the file's
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("fits"); // the change is written beside theirs
    for (const bool latin1 : { false, true }) {
        const char *encoding = latin1 ? "Latin-1" : "UTF-8";
        const auto row = [encoding](const QString &what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(encoding, what)));
        };
        row("4 KB to spare") << latin1 << true << qsizetype(4096) << true;
        row("no byte to spare") << latin1 << true << qsizetype(0) << true;
        row("one byte short") << latin1 << true << qsizetype(-1) << false;
        for (const int kb : { 678, 978 })
            row(QStringLiteral("%1 KB").arg(kb))
                << latin1 << false << qsizetype(kb * 1024) << false;
        row("at the size cap") << latin1 << false << qsizetype(FileAccess::kSmallFileLimit)
                               << false;
    }
}

// Another program grows a book's record while a change waits here: the change is written only
// where the next start takes the record with it; else the file stays as it was, the change waits
// and the patron is told.
void TestDevicesLibrary::changesOverAGrownRecordReadBack()
{
    QFETCH(bool, latin1);
    QFETCH(bool, bySpare);
    QFETCH(qsizetype, size);
    QFETCH(bool, fits);
    QString text;
    if (bySpare) {
        // From a record with room to spare, grown by as many plain letters as it had too many.
        text = grownRecordText(latin1, (latin1 ? 2 : 3) * 100 * 1024);
        text += QString(spareRoom(grownRecord(latin1, text)) - size, QLatin1Char('o'));
        QCOMPARE(spareRoom(grownRecord(latin1, text)), size);
    } else {
        text = grownRecordText(latin1, size);
    }
    const QByteArray theirs = grownRecord(latin1, text);
    if (!bySpare)
        QCOMPARE(theirs.size(), size);
    QStringList told;
    const auto done = noteChangesTold(&told);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "grown.epub";
    const QString relative = "Manifest/grown.epub.xml";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    record->setMetadata("DC.title", "Mine");
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile(relative).contains("Mine"));

    // The patron's change waits for the write tick while the other program grows the record.
    const QString notes = "{\"bookmark_m1_note\":\"mine\"}";
    record->setLastRead("m1:e:4:2");
    record->setPrivateData("vellox", "userProperties", k(notes));
    record->setPrivateData("vellox-PC", "fontSize", "18");
    writeFile(relative, theirs);
    impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "grown.epub.xml");
    m_timerProvider.runUntilIdle();
    if (!fits) {
        QVERIFY2(readBytes(relative) == theirs, "written over the grown record");
        QVERIFY(dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);
        QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), notes);
        QCOMPARE(told, QStringList { "kept " + impl->recordFolder() + "grown.epub.xml" });
        closeAllLibraries();
        QVERIFY2(readBytes(relative) == theirs, "written over the grown record at the close");
        return;
    }
    QVERIFY(told.isEmpty());
    QVERIFY(readBytes(relative) != theirs);

    // The next start takes the record, with both programs' values.
    closeAllLibraries();
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QVERIFY2(dynamic_cast<ContentRecordImpl *>(record.get())->state().usable(),
        qPrintable(dynamic_cast<ContentRecordImpl *>(record.get())->state().error()));
    QCOMPARE(s(record->getMetadata("DC.title")), QString("Theirs"));
    QCOMPARE(s(record->getPrivateData("o", "d")), text);
    QCOMPARE(s(record->getLastReadBookmark()), QString("m1:e:4:2"));
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), notes);
    QCOMPARE(s(record->getPrivateData("vellox-PC", "fontSize")), QString("18"));
}

void TestDevicesLibrary::changesToRefusedRecordsAreTold_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("refused for the room it leaves")
        << grownRecord(false, grownRecordText(false, 800 * 1024));
    QTest::newRow("refused for the room it leaves, in Latin-1")
        << grownRecord(true, grownRecordText(true, 600 * 1024));
    QTest::newRow("not well-formed")
        << "<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace) + "\"><metadata>";
}

// A change to a record the start refused is never dropped without a word: it cannot be made in
// the record, whose file stays as it was, and the patron is told so, once until the record is
// read in a form this one takes. Once another program leaves such a record, changes are saved
// again.
void TestDevicesLibrary::changesToRefusedRecordsAreTold()
{
    QFETCH(QByteArray, file);
    QStringList told;
    const auto done = noteChangesTold(&told);
    const QString relative = "Manifest/refused.epub.xml";
    writeFile(relative, file);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "refused.epub";
    dp::ref<dplib::ContentRecord> record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    const RecordState &state = dynamic_cast<ContentRecordImpl *>(record.get())->state();
    QVERIFY(!state.usable());

    const QString recordUrl = impl->recordFolder() + "refused.epub.xml";
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, a change to it is not saved: "
            + QRegularExpression::escape(recordUrl) + " - .+"));
    record->setLastRead("m1");
    record->setPrivateData("vellox-PC", "fontSize", "18");
    record->setMetadata("DC.title", "Mine");
    record->addTag(library->getTag("Shelf").get());
    m_timerProvider.runUntilIdle();
    record->setPrivateData("vellox-PC", "fontSize", "19");
    m_timerProvider.runUntilIdle();
    QCOMPARE(told, QStringList { "not kept " + recordUrl });
    QVERIFY2(readBytes(relative) == file, "the refused record's file was written");
    QVERIFY(!state.pending);

    // Another program keeps saving the record, still in a form this one refuses, while the
    // patron goes on: one box was enough, not one more for each of its saves.
    for (int save = 0; save < 3; ++save) {
        writeFile(relative, file + QByteArray(save + 1, '\n'));
        impl->handleEvent(dplib::kEventRecordChanged, recordUrl);
        m_timerProvider.runUntilIdle();
        QVERIFY(!state.usable());
        record->setLastRead(k(QStringLiteral("m1-%1").arg(save)));
        m_timerProvider.runUntilIdle();
    }
    QCOMPARE(told, QStringList { "not kept " + recordUrl });
    writeFile(relative, file);

    // Another program rewrites the record in a form this one reads: changes are saved again.
    writeFile(relative,
        "<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><privateData><d xmlns=\"o\">small</d></privateData></contentRecord>");
    impl->handleEvent(dplib::kEventRecordChanged, recordUrl);
    m_timerProvider.runUntilIdle();
    QVERIFY(state.usable());
    record->setLastRead("m2");
    m_timerProvider.runUntilIdle();
    QCOMPARE(told.size(), 1);
    closeAllLibraries();
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getLastReadBookmark()), QString("m2"));
    QCOMPARE(s(record->getPrivateData("o", "d")), QString("small"));

    // Refused anew once it was taken: a change is told again.
    impl = openLibrary(folderUrl());
    QVERIFY(impl);
    writeFile(relative, file);
    impl->handleEvent(dplib::kEventRecordChanged, recordUrl);
    m_timerProvider.runUntilIdle();
    QVERIFY(!dynamic_cast<ContentRecordImpl *>(record.get())->state().usable());
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, a change to it is not saved: "
            + QRegularExpression::escape(recordUrl) + " - .+"));
    record->setLastRead("m3");
    QCOMPARE(told, QStringList({ "not kept " + recordUrl, "not kept " + recordUrl }));
    QVERIFY2(readBytes(relative) == file, "the refused record's file was written");
}

void TestDevicesLibrary::recordsChangedElsewhereAreReadBeforeWrites_data()
{
    QTest::addColumn<bool>("tag"); // a tag record, else a book's
    QTest::addColumn<QString>("key"); // the private value changed here
    // How the other program's change comes: "announced" (its event was handled), "waiting" (its
    // event still waits in the channel, or never came) or "same size and time" (not announced
    // either, and as long as the file it replaced, with its time: as on a volume whose times
    // have a grain of two seconds); or saved in the moment of the write, "after the compare" or
    // "after the flush" (RewriteInTheMoment), on a file system that swaps two names at once or
    // one that cannot ("no swap").
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("atClose"); // the change here waits for the close, else for a tick
    for (const char *how : { "announced", "waiting", "same size and time", "after the compare",
             "after the flush", "after the compare, no swap", "after the flush, no swap" }) {
        for (const bool atClose : { true, false }) {
            const auto row = [how, atClose](const char *what) -> QTestData & {
                return QTest::addRow(
                    "%s, %s, %s", what, how, atClose ? "at the close" : "at a tick");
            };
            row("a book's record, another value") << false << "fontSize" << how << atClose;
            row("a book's record, the value the other program changed")
                << false << "colour" << how << atClose;
            row("a tag record, another value") << true << "fontSize" << how << atClose;
        }
    }
}

// Another program changed a record, and a change here waits for the write tick or the library's
// close: whether or not it said so, the record is read again before it is written, and this
// one's change is written over the other program's record rather than this one's older version.
// So too when it saves the record in the moment of the write, after the look before it: its
// record is kept (put back where the write swapped it out) and read as an announced change is.
void TestDevicesLibrary::recordsChangedElsewhereAreReadBeforeWrites()
{
    QFETCH(bool, tag);
    QFETCH(QString, key);
    QFETCH(QString, how);
    QFETCH(bool, atClose);
    RewriteInTheMoment access;
    const auto restore = localFilesThrough(&access);
    const bool inTheMoment = how.startsWith("after the");
    const QByteArray ns = dplib::kLibraryNamespace;
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "shared.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    record->setMetadata("DC.title", "Mine");
    dp::ref<dplib::ContentTag> shelf = library->getTag("Shelf");
    QVERIFY(shelf);
    shelf->setMetadata("DC.title", "Mine");
    // Longer than the other program's record will be.
    const QString note(400, QLatin1Char('n'));
    record->setMetadata("x-note", k(note));
    shelf->setMetadata("x-note", k(note));
    m_timerProvider.runUntilIdle();
    const QString relative = tag ? "Tags/Shelf.xml" : "Manifest/shared.epub.xml";
    QVERIFY(readFile(relative).contains("Mine"));
    const QByteArray ours = readBytes(relative);
    const QDateTime oursModified = QFileInfo(m_folder + relative).lastModified();

    if (tag)
        shelf->setPrivateData("vellox", k(key), "mine");
    else
        record->setPrivateData("vellox", k(key), "mine");
    const QByteArray values = "<metadata><dc:title xmlns:dc=\""
        + QByteArray(dplib::kDublinCoreNamespace)
        + "\">Theirs</dc:title></metadata><privateData><colour xmlns=\"vellox\">theirs</colour>"
          "<d xmlns=\"o\">theirs</d></privateData>";
    QByteArray theirs = tag
        ? "<tagRecord xmlns=\"" + ns + "\"><tag>Shelf</tag>" + values + "</tagRecord>"
        : "<contentRecord xmlns=\"" + ns + "\">" + values + "</contentRecord>";
    if (how == "same size and time") {
        QVERIFY(theirs.size() <= ours.size());
        theirs += QByteArray(ours.size() - theirs.size(), '\n');
    }
    if (inTheMoment) {
        access.path = m_folder + relative;
        access.bytes = theirs;
        access.when = how.section(',', 0, 0);
        access.swaps = !how.endsWith("no swap");
    } else {
        writeFile(relative, theirs);
    }
    if (how == "same size and time") {
        QFile file(m_folder + relative);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(oursModified, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(QFileInfo(m_folder + relative).size(), ours.size());
        QCOMPARE(QFileInfo(m_folder + relative).lastModified(), oursModified);
    }
    if (how == "announced") {
        impl->handleEvent(tag ? dplib::kEventTagChanged : dplib::kEventRecordChanged,
            (tag ? impl->tagsFolder() : impl->recordFolder()) + relative.section('/', 1));
    }
    if (!atClose)
        m_timerProvider.runUntilIdle();
    closeAllLibraries(); // at once, with a tick or without
    if (inTheMoment) {
        QCOMPARE(access.rewrites, 1);
        if (access.swaps && access.swapsRefused > 0)
            QSKIP("the file system of the temporary folder cannot swap two names; the rows "
                  "without a swap cover it");
    }

    library = openLoaded();
    const dp::ref<dplib::ContentRecord> recordAgain = library->getContentRecordByURL(k(url));
    const dp::ref<dplib::ContentTag> shelfAgain = library->getTag("Shelf");
    QVERIFY(recordAgain);
    QVERIFY(shelfAgain);
    const auto value = [&](const char *ns, const QString &key) {
        return s(
            tag ? shelfAgain->getPrivateData(ns, k(key)) : recordAgain->getPrivateData(ns, k(key)));
    };
    QCOMPARE(s(tag ? shelfAgain->getMetadata("DC.title") : recordAgain->getMetadata("DC.title")),
        QString("Theirs"));
    QCOMPARE(value("o", "d"), QString("theirs"));
    QCOMPARE(value("vellox", key), QString("mine"));
    if (key != "colour")
        QCOMPARE(value("vellox", "colour"), QString("theirs"));
}

void TestDevicesLibrary::whatAWriteSwapsOutIsKept_data()
{
    QTest::addColumn<bool>("asFolder"); // the other program puts a folder there, else a file
    QTest::newRow("a folder, swapped back") << true;
    QTest::newRow("a file that cannot be swapped back") << false;
}

// What another program puts at a record's name in the moment of its write, and the write swaps
// out, is never lost: a folder is swapped back as it is; a file that cannot be put back is kept
// beside the record under a name of its own, named in the log, and stays when the folder is
// read again (it is no leftover of a write).
void TestDevicesLibrary::whatAWriteSwapsOutIsKept()
{
    QFETCH(bool, asFolder);
    RewriteInTheMoment access;
    const auto restore = localFilesThrough(&access);
    dplib::Library *library = openLoaded();
    dp::ref<dplib::ContentTag> shelf = library->getTag("Shelf");
    QVERIFY(shelf);
    shelf->setMetadata("DC.title", "Mine");
    m_timerProvider.runUntilIdle();
    const QString relative = "Tags/Shelf.xml";
    QVERIFY(readFile(relative).contains("Mine"));

    const QByteArray theirs = "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
        + "\"><tag>Shelf</tag></tagRecord>";
    access.path = m_folder + relative;
    access.bytes = theirs;
    access.when = "after the flush";
    access.asFolder = asFolder;
    access.putBackFails = !asFolder;
    if (asFolder) {
        // The change is kept for a later try: a folder is never replaced.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not written, kept for the next try: .*Shelf"));
    } else {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^a file saved by another program as it was written could not "
                               "be put back, kept as .*/Tags/Shelf\\.xml\\.kept-[0-9a-f]{8} "
                               "beside .*/Tags/Shelf\\.xml$"));
    }
    shelf->setMetadata("DC.title", "Changed");
    m_timerProvider.runUntilIdle();
    QCOMPARE(access.rewrites, 1);
    if (access.swapsRefused > 0)
        QSKIP("the file system of the temporary folder cannot swap two names");
    const auto others = [&] {
        return QDir(m_folder + "Tags")
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    if (asFolder) {
        QVERIFY(QFileInfo(m_folder + relative).isDir());
        QVERIFY(QFile::exists(m_folder + relative + "/theirs/note"));
        QCOMPARE(others(), QStringList { "Shelf.xml" });
        return;
    }
    QVERIFY(readFile(relative).contains("Changed"));
    const QStringList kept = others().filter(QRegularExpression("^Shelf\\.xml\\.kept-"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(others().size(), 2);
    closeAllLibraries();
    library = openLoaded(); // the folder read again
    QVERIFY(library->getTag("Shelf"));
    QCOMPARE(readBytes("Tags/" + kept.constFirst()), theirs);
}

void TestDevicesLibrary::leftoversOfCutWritesAreRemoved_data()
{
    QTest::addColumn<bool>("volume"); // an e-reader's volume, else this PC's document folder
    QTest::newRow("this PC's document folder") << false;
    QTest::newRow("an e-reader's volume") << true;
}

// What record writes cut short left where files cannot be made without a name (hidden files of
// the write's mark beside the records) goes when the library is next read. Nothing else is
// touched: no file of another shape, no link (nor what it leads to), no folder, no other user's
// file.
void TestDevicesLibrary::leftoversOfCutWritesAreRemoved()
{
    QFETCH(bool, volume);
    QTemporaryDir volumeDir;
    const QString folder = volume ? volumeDir.path() + "/Digital Editions/" : m_folder;
    const auto plant = [&folder](const QString &relative) {
        QDir().mkpath(QFileInfo(folder + relative).path());
        QFile file(folder + relative);
        return file.open(QIODevice::WriteOnly) && file.write("<contentRecord") > 0;
    };
    const QStringList gone = { "Manifest/.a.epub.xml.vellox-copy-1a2b3c4d",
        "Manifest/.a.epub.xml.vellox-copy-00000000", "Manifest/.external/.b.xml.vellox-copy-ffffffff",
        "Manifest/sub/.c d.epub.xml.vellox-copy-0badf00d", "Tags/.Shelf.xml.vellox-copy-12345678" };
    QStringList kept = { "Manifest/.a.epub.xml.vellox-copy-1a2b3c4",
        "Manifest/.a.epub.xml.vellox-copy-1a2b3c4d5", "Manifest/.a.epub.xml.vellox-copy-1A2B3C4D",
        "Manifest/a.epub.xml.vellox-copy-1a2b3c4d", "Manifest/.a.epub.vellox-copy-1a2b3c4d",
        "Manifest/.a.epub.xml.other-copy-1a2b3c4d", "Manifest/.notes.txt", "Tags/.Shelf.txt" };
    for (const QString &relative : gone + kept)
        QVERIFY2(plant(relative), qPrintable(relative));
    // A record beside them is read as ever.
    const QByteArray record = "<contentRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
        + "\"><privateData><documentID xmlns=\"vellox\">doc-1</documentID></privateData>"
        + "</contentRecord>";
    {
        QFile file(folder + "Manifest/a.epub.xml");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record);
    }
    // A link of the mark, to a patron's file; a folder of the mark; another user's file.
    const QString patronFile = m_dir->path() + "/patron.txt";
    {
        QFile file(patronFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    const QString link = "Manifest/.l.epub.xml.vellox-copy-11111111";
    QVERIFY(QFile::link(patronFile, folder + link));
    const QString markedFolder = "Manifest/.f.epub.xml.vellox-copy-22222222";
    QVERIFY(plant(markedFolder + "/inside.txt"));
    kept << markedFolder + "/inside.txt";
    if (::geteuid() == 0) {
        const QString others = "Manifest/.o.epub.xml.vellox-copy-33333333";
        QVERIFY(plant(others));
        QCOMPARE(::chown(QFile::encodeName(folder + others).constData(), 4242, 4242), 0);
        kept << others;
    }

    dplib::Library *library = nullptr;
    dp::ref<FilePartition> partition;
    if (volume) {
        const QString root = fileUrlForPath(volumeDir.path());
        partition = new FilePartition(
            nullptr, 1, "READER", "Removable", root, root + "/Digital%20Editions");
        library = dplib::getPartitionLibrary(partition.get());
        m_timerProvider.runUntilIdle();
    } else {
        library = openLoaded();
    }
    QVERIFY(library && library->isLoaded());
    for (const QString &relative : gone)
        QVERIFY2(!QFileInfo::exists(folder + relative), qPrintable(relative + " stays"));
    for (const QString &relative : std::as_const(kept))
        QVERIFY2(QFileInfo::exists(folder + relative), qPrintable(relative + " went"));
    QVERIFY(QFileInfo(folder + link).isSymLink());
    QFile patron(patronFile);
    QVERIFY(patron.open(QIODevice::ReadOnly));
    QCOMPARE(patron.readAll(), QByteArray("mine"));
    const std::vector<dp::ref<dplib::ContentRecord>> records = library->getContentRecords(nullptr);
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(s(records.front()->getPrivateData("vellox", "documentID")), QString("doc-1"));
}

// Changes that still wait for room when the program closes cannot be kept in the record: its
// file stays as the other program wrote it, and the log names what was not saved (the patron
// was told when the changes began to wait).
void TestDevicesLibrary::changesWaitingAtCloseAreNamed()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "notes.epub";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    record->setMetadata("DC.title", "Mine");
    record->setPrivateData("vellox", "userProperties", "{\"bookmark_m1_note\":\"old\"}");
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/notes.epub.xml").contains("old"));

    // The patron's notes at their bound.
    record->setPrivateData("vellox", "userProperties",
        k(recordroundtrip::textOfBytes(RecordRoom::kBookmarkCopyBytes, 1)));
    const QByteArray shell
        = "<contentRecord xmlns=\"" + ns + "\"><privateData><d xmlns=\"o\"></d></privateData></contentRecord>";
    QByteArray theirs = shell;
    theirs.insert(theirs.indexOf("</d>"),
        QByteArray(FileAccess::kSmallFileLimit - 40 * 1024 - shell.size(), 'o'));
    writeFile("Manifest/notes.epub.xml", theirs);
    impl->handleEvent(dplib::kEventRecordChanged, impl->recordFolder() + "notes.epub.xml");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record over the size limit of small files, not written, "
                           "its changes wait: .*/notes\\.epub\\.xml \\(\\d+ bytes\\)$"));
    m_timerProvider.runUntilIdle();
    QVERIFY(dynamic_cast<ContentRecordImpl *>(record.get())->state().pending);

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record changes not saved, the record has no room for "
                           "them and the library closes: .*/notes\\.epub\\.xml$"));
    closeAllLibraries();
    QCOMPARE(readFile("Manifest/notes.epub.xml").toUtf8(), theirs);
    // The next start has what the record holds: the patron's notes came no further.
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(s(record->getPrivateData("vellox", "userProperties")), QString());
}

void TestDevicesLibrary::changesTheCloseCannotWriteAreTold_data()
{
    QTest::addColumn<bool>("failedBefore"); // its write failed while the program ran
    QTest::newRow("a change whose write failed before") << true;
    QTest::newRow("a change first written at the close") << false;
}

// A write that fails while the program runs is tried again and told to nobody. One that still
// fails as the library closes loses the patron's changes for good: the patron is told once for
// each book, and the log names it. A shelf's change is only logged.
void TestDevicesLibrary::changesTheCloseCannotWriteAreTold()
{
    QFETCH(bool, failedBefore);
    FailingWrites access;
    const auto done = localFilesThrough(&access);
    QStringList told;
    const auto noted = noteChangesTold(&told);
    dplib::Library *library = openLoaded();
    LibraryImpl *impl = openLibrary(folderUrl());
    QVERIFY(impl);
    const QString url = folderUrl() + "lost.epub";
    const QString recordUrl = impl->recordFolder() + "lost.epub.xml";
    dp::ref<dplib::ContentRecord> record = library->createContentRecord(k(url), nullptr);
    QVERIFY(record);
    record->setMetadata("DC.title", "Lost at the End");
    dp::ref<dplib::ContentTag> shelf = library->getTag("Shelf");
    QVERIFY(shelf);
    m_timerProvider.runUntilIdle();
    QVERIFY(readFile("Manifest/lost.epub.xml").contains("Lost at the End"));
    const QString before = readFile("Manifest/lost.epub.xml");
    const auto expectFailure = [](const QString &file) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record not written, kept for the next try: file://.*/"
                + QRegularExpression::escape(file) + " - E_IO_.+"));
    };

    access.failing = true;
    record->setLastRead("m1:e:4:2");
    shelf->setPrivateData("vellox", "colour", "mine");
    if (failedBefore) {
        expectFailure("Tags/Shelf.xml");
        expectFailure("Manifest/lost.epub.xml");
        m_timerProvider.runUntilIdle();
        expectFailure("Tags/Shelf.xml");
        expectFailure("Manifest/lost.epub.xml");
        QVERIFY(m_timerProvider.tick(true)); // tried again, still told to nobody
        QCOMPARE(told, QStringList());
    }
    expectFailure("Tags/Shelf.xml");
    expectFailure("Manifest/lost.epub.xml");
    for (const char *file : { "Tags/Shelf.xml", "Manifest/lost.epub.xml" }) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^library record changes not saved, the record could not be "
                               "written and the library closes: .*/"
                + QRegularExpression::escape(QLatin1String(file)) + "$"));
    }
    closeAllLibraries();
    QCOMPARE(told, QStringList({ "lost " + recordUrl }));
    QCOMPARE(readFile("Manifest/lost.epub.xml"), before);
}

// A record the proofs file vouched for that then has no room for this program's changes was
// vouched for wrongly: the proof goes, and the next start proves the record afresh (and refuses
// it, leaving its file as it is).
void TestDevicesLibrary::wrongProofIsDropped()
{
    const QByteArray ns = dplib::kLibraryNamespace;
    const QByteArray shell = "<!DOCTYPE contentRecord><contentRecord xmlns=\"" + ns
        + "\"><privateData><d xmlns=\"o\"></d></privateData></contentRecord>";
    QByteArray file = shell;
    file.insert(file.indexOf("</d>"),
        QByteArray(FileAccess::kSmallFileLimit - 50 * 1024 - shell.size(), 'o'));
    const QString proofs = m_dir->path() + "/proofs";
    const QByteArray digest = RecordProofs::digest(file, "contentRecord");
    {
        RecordProofs crafted(proofs);
        crafted.add(digest);
        crafted.save();
    }
    setRecordProofFile(proofs);
    const auto done = qScopeGuard([] { setRecordProofFile(QString()); });
    writeFile("Manifest/notes.epub.xml", file);
    dplib::Library *library = openLoaded();
    const QString url = folderUrl() + "notes.epub";
    dp::ref<dplib::ContentRecord> record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    record->setPrivateData("vellox", "userProperties",
        k(recordroundtrip::textOfBytes(RecordRoom::kBookmarkCopyBytes, 1)));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record over the size limit of small files, not written, "
                           "its changes wait: .*/notes\\.epub\\.xml \\(\\d+ bytes\\)$"));
    m_timerProvider.runUntilIdle();
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record changes not saved, .*/notes\\.epub\\.xml$"));
    closeAllLibraries();
    QVERIFY(!RecordProofs(proofs).contains(digest));

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^library record not readable, left as it is: .*/notes\\.epub\\.xml - "
                           "it could not be written back: .*too little room for changes$"));
    library = openLoaded();
    record = library->getContentRecordByURL(k(url));
    QVERIFY(record);
    QCOMPARE(readFile("Manifest/notes.epub.xml").toUtf8(), file);
}

void TestDevicesLibrary::proofsInPlaceOfSomethingElse_data()
{
    // What stands at the name of the file of proofs: a link to another file, a link to nothing,
    // a pipe, a folder.
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("link to a missing file") << "dangling link";
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("folder") << "folder";
}

// The file of proofs is the program's own: what else stands at its name is never read, waited
// on or written through; it is set aside, and the proofs are made anew in a file of their own.
void TestDevicesLibrary::proofsInPlaceOfSomethingElse()
{
    QFETCH(QString, what);
    const QString proofs = m_dir->path() + "/library-proofs";
    const QString target = m_dir->path() + "/elsewhere";
    const QByteArray elsewhere = "another file, not to be changed\n";
    setRecordProofFile(proofs);
    const auto done = qScopeGuard([] { setRecordProofFile(QString()); });
    // A tag record that is not plain: proven once when read.
    writeFile("Tags/Shelf.xml",
        "<tagRecord xmlns=\"" + QByteArray(dplib::kLibraryNamespace)
            + "\"><tag>Shelf</tag><metadata><x><![CDATA[<c>]]></x></metadata></tagRecord>");
    if (what == "link" || what == "dangling link") {
        if (what == "link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(elsewhere);
        }
        QVERIFY(QFile::link(target, proofs));
    } else if (what == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(proofs).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(proofs + "/inside"));
    }
    // A start that waits on the pipe is let go, and fails.
    PipeWatch pipe(proofs);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^record proofs not taken, the file is not a regular file: .*"
                           "/library-proofs \\(set aside as .*/library-proofs\\.damaged\\)$"));
    const auto open = [&]() {
        closeAllLibraries();
        openLoaded();
        LibraryImpl *impl = openLibrary(folderUrl());
        return impl ? impl->recordsProvenWhenRead() : -1;
    };
    QCOMPARE(open(), 1);
    QVERIFY2(!pipe.released(), "the start waited on the pipe");
    closeAllLibraries();

    // A link's target is untouched; what stood there is as it was, under another name.
    if (what == "link") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), elsewhere);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    const QString aside = proofs + ".damaged";
    struct stat entry
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(aside).constData(), &entry), 0);
    if (what == "link" || what == "dangling link") {
        QVERIFY(S_ISLNK(entry.st_mode));
        QCOMPARE(QFileInfo(aside).symLinkTarget(), target);
    } else {
        QVERIFY(what == "pipe" ? S_ISFIFO(entry.st_mode) : S_ISDIR(entry.st_mode));
    }
    // The proofs are a file of their own, the user's alone, and hold at the next start.
    QCOMPARE(::lstat(QFile::encodeName(proofs).constData(), &entry), 0);
    QVERIFY(S_ISREG(entry.st_mode));
    QCOMPARE(entry.st_mode & 07777, mode_t(0600));
    QCOMPARE(open(), 0);
}

QTEST_GUILESS_MAIN(TestDevicesLibrary)
#include "tst_devices_library.moc"
