// The kit host: start-up, properties, timers, error texts and resource files.

#include "dpio.h"
#include "dplib.h"
#include "dpqt.h"
#include "dpres.h"
#include "dpstreams.h"
#include "dptimer.h"
#include "ebooksupport.h"
#include "fileaccess.h"
#include "filepartition.h"
#include "libraryindex.h"
#include "localdevice.h"
#include "readertestenv.h"
#include "resourceprovider.h"
#include "screen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {

class CountingClient : public dptimer::TimerClient
{
public:
    int getInterfaceID() override { return 0; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void timerFired(dptimer::Timer *timer) override
    {
        ++fired;
        times << clock.elapsed();
        if (onFire)
            onFire(timer);
    }
    int fired = 0;
    QList<qint64> times;
    QElapsedTimer clock;
    std::function<void(dptimer::Timer *)> onFire;
};

QByteArray readAll(dpio::Stream *s)
{
    dp::Data data;
    if (!s || !dpio::readWholeStream(s, &data))
        return QByteArray("<failed>");
    s->release();
    return dpDataToQByteArray(data);
}

} // namespace

class TestReaderSupport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startupOnce();
    void timersFireModes();
    void timerReleasedDuringPass();
    void timerRepeats();
    void zeroTimerRunsOnceAtTheNextTurn();
    void translateError_data();
    void translateError();
    void errorTable();
    void resourceFolderChoice();
    void resourceUrls();
    void resourceUrlLength_data();
    void resourceUrlLength();
    void changesWaitingAreTold_data();
    void changesWaitingAreTold();
    void changesToldAtTheEndAreShownBeforeIt_data();
    void changesToldAtTheEndAreShownBeforeIt();
    void boxesTheEndCutsShortAreToldAtIt_data();
    void boxesTheEndCutsShortAreToldAtIt();
    void noBoxWaitsOnceTheEndIsAsked_data();
    void noBoxWaitsOnceTheEndIsAsked();
};

void TestReaderSupport::initTestCase()
{
    QCoreApplication::setApplicationName("Skyshelf Test");
    QCoreApplication::setApplicationVersion("1.51");
    startReaderTestEnvironment();
}

void TestReaderSupport::startupOnce()
{
    EBookSupport *a = EBookSupport::instance();
    QCOMPARE(EBookSupport::instance(), a);
    QCOMPARE(a->networkAccessManager(), a->networkAccessManager());
    QCOMPARE(a->networkAccessManager()->parent(), a);
    QCOMPARE(a->networkTimeout(), 10000);
    QCOMPARE(a->currentNetStreamSize(), 0u);
    a->setCurrentNetStreamSize(12345);
    QCOMPARE(a->property("CurrentNetStreamSize").toUInt(), 12345u);
    a->setCurrentNetStreamSize(0);
    QCOMPARE(
        dpStringToQString(dp::getVersionInfo(dp::String("product"))), QString("Skyshelf Test"));
    QCOMPARE(dpStringToQString(dp::getVersionInfo(dp::String("clientVersion"))), QString("1.51"));
    QCOMPARE(dpStringToQString(dp::getVersionInfo(dp::String("jpeg"))), QString("1.0"));
    QCOMPARE(dptimer::getProvider(),
        static_cast<dptimer::TimerProvider *>(EBookSupport::timerProvider()));
    QCOMPARE(
        dpres::getProvider(), static_cast<dpres::ResourceProvider *>(ResourceProvider::instance()));
    QCOMPARE(dptimer::getProvider()->getInterfaceID(), 53);
    QCOMPARE(dpres::getProvider()->getInterfaceID(), 51);
}

void TestReaderSupport::timersFireModes()
{
    dptimer::TimerProvider *provider = dptimer::getProvider();
    CountingClient zero, fifty, never, cancelled, negative;
    dptimer::Timer *tZero = provider->createTimer(&zero);
    dptimer::Timer *tFifty = provider->createTimer(&fifty);
    dptimer::Timer *tNever = provider->createTimer(&never);
    dptimer::Timer *tCancelled = provider->createTimer(&cancelled);
    dptimer::Timer *tNegative = provider->createTimer(&negative);
    dptimer::Timer *tNoClient = provider->createTimer(nullptr);
    QCOMPARE(tZero->getInterfaceID(), 54);
    tZero->setTimeout(0);
    tFifty->setTimeout(50000); // long enough never to fire by itself here
    tCancelled->setTimeout(0);
    tCancelled->cancel();
    tNegative->setTimeout(-5);
    tNoClient->setTimeout(0);
    auto *zeroTimer = static_cast<Timer *>(tZero);
    QVERIFY(zeroTimer->isActive()); // runs at the next turn of the event loop
    QVERIFY(!static_cast<Timer *>(tCancelled)->isActive());

    EBookSupport::instance()->fireTimers(true);
    QCOMPARE(zero.fired, 1);
    QCOMPARE(fifty.fired, 0);
    QCOMPARE(never.fired, 0);
    QCOMPARE(cancelled.fired, 1);
    QCOMPARE(negative.fired, 0);

    EBookSupport::instance()->fireTimers(false);
    QCOMPARE(zero.fired, 2);
    QCOMPARE(fifty.fired, 1);
    QCOMPARE(never.fired, 0);
    QCOMPARE(cancelled.fired, 2);
    // A negative request is stored as such and so counts as none.
    QCOMPARE(negative.fired, 0);
    // The Qt timers are left as they were.
    QVERIFY(zeroTimer->isActive());
    QVERIFY(!static_cast<Timer *>(tCancelled)->isActive());

    for (dptimer::Timer *t : { tZero, tFifty, tNever, tCancelled, tNegative, tNoClient })
        t->release();
    QVERIFY(EBookSupport::timerProvider()->liveTimers().isEmpty());
}

void TestReaderSupport::timerReleasedDuringPass()
{
    dptimer::TimerProvider *provider = dptimer::getProvider();
    CountingClient first, second;
    dptimer::Timer *t1 = provider->createTimer(&first);
    dptimer::Timer *t2 = provider->createTimer(&second);
    t1->setTimeout(0);
    t2->setTimeout(0);
    first.onFire = [t2](dptimer::Timer *) { t2->release(); };
    EBookSupport::instance()->fireTimers(true);
    QCOMPARE(first.fired, 1);
    QCOMPARE(second.fired, 0);
    // A timer that releases itself from its own Qt timer event.
    first.onFire = [](dptimer::Timer *self) { self->release(); };
    t1->setTimeout(10);
    QTRY_COMPARE(first.fired, 2);
    QVERIFY(EBookSupport::timerProvider()->liveTimers().isEmpty());
}

void TestReaderSupport::timerRepeats()
{
    CountingClient c;
    dptimer::Timer *t = dptimer::getProvider()->createTimer(&c);
    c.clock.start();
    t->setTimeout(200);
    QTRY_COMPARE(c.fired, 2);
    t->cancel();
    // Not sooner than its interval; a busy machine may make it later.
    const qint64 gap = c.times[1] - c.times[0];
    QVERIFY2(gap >= 150, qPrintable(QString::number(gap)));
    t->release();
}

void TestReaderSupport::zeroTimerRunsOnceAtTheNextTurn()
{
    CountingClient c;
    dptimer::Timer *t = dptimer::getProvider()->createTimer(&c);
    t->setTimeout(0);
    QCOMPARE(c.fired, 0); // never inside the request
    QTRY_COMPARE(c.fired, 1);
    // Once: the library index asks again when it has more to do.
    QVERIFY(!static_cast<Timer *>(t)->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(c.fired, 1);
    t->setTimeout(0);
    QTRY_COMPARE(c.fired, 2);
    t->release();
}

void TestReaderSupport::translateError_data()
{
    QTest::addColumn<QString>("kit");
    QTest::addColumn<QString>("user");
    QTest::newRow("known code with details") << "E_IO_READ file:///x/y.epub more words"
                                             << "RSMSDK reported a E_IO_READ error code!";
    QTest::newRow("known code alone") << "E_ZIP_NOT_ZIP_ARCHIVE"
                                      << "RSMSDK reported a E_ZIP_NOT_ZIP_ARCHIVE error code!";
    QTest::newRow("unknown code keeps first word") << "E_SOMETHING_NEW detail here"
                                                   << "E_SOMETHING_NEW";
    QTest::newRow("warning") << "W_IO_CANNOT_MEMMAP"
                             << "W_IO_CANNOT_MEMMAP";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("leading space") << " E_IO_READ"
                                   << " E_IO_READ";
    QTest::newRow("code with trailing text") << "E_IO_CANNOT_REMOVE 5"
                                             << "RSMSDK reported a E_IO_CANNOT_REMOVE error code!";
}

void TestReaderSupport::translateError()
{
    QFETCH(QString, kit);
    QFETCH(QString, user);
    QCOMPARE(EBookSupport::translateError(kit), user);
}

void TestReaderSupport::errorTable()
{
    const QMap<QString, QString> table = EBookSupport::errorMessages();
    QCOMPARE(table.size(), 66);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QVERIFY(it.key().startsWith("E_"));
        QCOMPARE(it.value(), QString("RSMSDK reported a %1 error code!").arg(it.key()));
    }
    QVERIFY(table.contains("E_XML_XML_DECLARATION_NOT_AT_START_OF_EXTERNAL_ENTITY"));
}

void TestReaderSupport::resourceFolderChoice()
{
    QTemporaryDir app;
    {
        ResourceProvider none(app.path());
        QCOMPARE(none.resourceFolder().absolutePath(), QDir(app.path()).absolutePath());
        QCOMPARE(none.mapResourceUrl("res:///x.css"),
            QUrl::fromLocalFile(app.filePath("x.css")).toString(QUrl::FullyEncoded));
    }
    QDir(app.path()).mkdir("EPUBResources");
    QDir(app.path()).mkdir("resources");
    ResourceProvider both(app.path());
    QCOMPARE(both.resourceFolder().absolutePath(), QDir(app.filePath("resources")).absolutePath());
    QDir(app.path()).rmdir("resources");
    ResourceProvider epub(app.path());
    QCOMPARE(
        epub.resourceFolder().absolutePath(), QDir(app.filePath("EPUBResources")).absolutePath());
}

void TestReaderSupport::resourceUrls()
{
    QTemporaryDir app;
    QDir(app.path()).mkpath("resources/fonts");
    QFile font(app.filePath("resources/fonts/a.otf"));
    QVERIFY(font.open(QIODevice::WriteOnly));
    font.write("font bytes");
    font.close();
    QFile secret(app.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    ResourceProvider p(app.path());

    QCOMPARE(readAll(p.getResourceStream(dp::String("res:///fonts/a.otf"), 0)),
        QByteArray("font bytes"));
    QCOMPARE(readAll(p.getResourceStream(dp::String("data:,inline"), 0)), QByteArray("inline"));
    // Nothing outside the resource folder.
    QVERIFY(!p.getResourceStream(dp::String("res:///../secret.txt"), 0));
    QVERIFY(!p.getResourceStream(dp::String("res:///fonts/../../secret.txt"), 0));
    const QByteArray outside = QUrl::fromLocalFile(app.filePath("secret.txt")).toEncoded();
    QVERIFY(!p.getResourceStream(dp::String(outside.constData()), 0));
    const QByteArray inside
        = QUrl::fromLocalFile(app.filePath("resources/fonts/a.otf")).toEncoded();
    QCOMPARE(
        readAll(p.getResourceStream(dp::String(inside.constData()), 0)), QByteArray("font bytes"));
    // Too long to be a resource.
    const QByteArray longUrl = "res:///" + QByteArray(1100, 'a');
    QVERIFY(!p.getResourceStream(dp::String(longUrl.constData()), 0));
    QVERIFY(!p.getResourceStream(dp::String("https://example.org/x.css"), 0));
    // A link inside the folder that leads out of it.
    QVERIFY(QFile::link(app.filePath("secret.txt"), app.filePath("resources/link.txt")));
    QVERIFY(!p.getResourceStream(dp::String("res:///link.txt"), 0));
}

void TestReaderSupport::resourceUrlLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("served");
    QTest::newRow("1023 bytes") << 1023 << true;
    QTest::newRow("1024 bytes") << 1024 << false;
}

// A "res:///" address shorter than 1024 bytes is a resource; from 1024 bytes on it is not, even
// when the file it names exists.
void TestReaderSupport::resourceUrlLength()
{
    QFETCH(int, length);
    QFETCH(bool, served);
    QTemporaryDir app;
    QVERIFY(QDir(app.path()).mkdir("resources"));
    // Folders of 200 bytes keep every name within the file system's limit.
    QString relative;
    const int pathLength = length - 7;
    while (pathLength - relative.size() > 201)
        relative += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    relative += QString(pathLength - relative.size(), QLatin1Char('f'));
    const QByteArray url = "res:///" + relative.toUtf8();
    QCOMPARE(url.size(), length);
    const QString path = app.filePath("resources/" + relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("style");
    file.close();

    ResourceProvider p(app.path());
    QCOMPARE(p.mapResourceUrl(QString::fromUtf8(url)).isEmpty(), !served);
    dpio::Stream *stream = p.getResourceStream(dp::String(url.constData()), 0);
    QCOMPARE(stream != nullptr, served);
    if (stream)
        QCOMPARE(readAll(stream), QByteArray("style"));
}

void TestReaderSupport::changesWaitingAreTold_data()
{
    QTest::addColumn<QString>("title"); // as the record holds it
    QTest::addColumn<QString>("shown");
    QTest::addColumn<devices::UnsavedChanges>("why");
    const auto waits = devices::UnsavedChanges::WaitForRoom;
    QTest::newRow("a title") << "Moby Dick" << "\"Moby Dick\"" << waits;
    QTest::newRow("a title of 30,000 characters")
        << QString(30000, QLatin1Char('t')) << "\"" + QString(79, QLatin1Char('t')) + "\u2026\""
        << waits;
    QTest::newRow("no title") << "" << "\"a b.epub\"" << waits;
    QTest::newRow("a record refused when read")
        << "" << "\"a b.epub\"" << devices::UnsavedChanges::RecordRefused;
    QTest::newRow("a record the close could not write")
        << "Moby Dick" << "\"Moby Dick\"" << devices::UnsavedChanges::CloseCannotWrite;
    // The cut falls between the two halves of a character: it goes whole, never half of it.
    const QString clef = QStringLiteral("\U0001D11E");
    QTest::newRow("a long title cut at a character of two halves")
        << QString(78, QLatin1Char('t')) + clef + QString(20, QLatin1Char('t'))
        << "\"" + QString(78, QLatin1Char('t')) + "\u2026\"" << waits;
    QTest::newRow("a long title whose last character shown has two halves")
        << QString(77, QLatin1Char('t')) + clef + QString(20, QLatin1Char('t'))
        << "\"" + QString(77, QLatin1Char('t')) + clef + "\u2026\"" << waits;
}

// Changes a book's library record has no room for wait unsaved; the patron is told, in a box
// shown after the library's work. So are changes to a record refused when read, which are not
// kept, and changes whose record could not be written as the program closed, which are lost:
// each box says so, and never that they wait.
void TestReaderSupport::changesWaitingAreTold()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QFETCH(devices::UnsavedChanges, why);
    RecordingScreen screen;
    EBookSupport::instance();
    devices::tellChangesWait(
        QStringLiteral("file:///tmp/My%20Digital%20Editions/Manifest/a%20b.epub.xml"), title, why);
    QVERIFY(screen.messages().isEmpty());
    QTRY_COMPARE(screen.messages().size(), 1);
    QCOMPARE(screen.messages().front().title, QString("Changes Not Saved"));
    QVERIFY2(screen.messages().front().text.contains(shown),
        qPrintable(screen.messages().front().text));
    // Every character whole: no half of one stands alone.
    const QString told = screen.messages().front().text;
    for (qsizetype i = 0; i < told.size(); ++i) {
        const bool paired = told.at(i).isHighSurrogate()
            ? i + 1 < told.size() && told.at(i + 1).isLowSurrogate()
            : !told.at(i).isLowSurrogate() || (i > 0 && told.at(i - 1).isHighSurrogate());
        QVERIFY2(paired, qPrintable(QStringLiteral("half a character at %1").arg(i)));
    }
    // Nothing keeps them past the program's end: the patron must know.
    const bool kept = why == devices::UnsavedChanges::WaitForRoom;
    const bool lost = why == devices::UnsavedChanges::CloseCannotWrite;
    QVERIFY2(told.contains("closed") == (kept || lost), qPrintable(told));
    QVERIFY2(told.contains("kept") == kept, qPrintable(told));
    QVERIFY2(told.contains("left as it is") == (!kept && !lost), qPrintable(told));
    QVERIFY2(told.contains("as the program closed") == lost, qPrintable(told));
    QVERIFY2(told.contains("They are lost.") == lost, qPrintable(told));
}

namespace {

// The end cannot wait for an answer: the log has what the boxes of these books would have told.
void expectLoggedAtTheEnd(const QStringList &titles)
{
    for (const QString &title : titles) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^changes not saved, not shown, the program ends "
                                              "without waiting for an answer: .*%1")
                                   .arg(QRegularExpression::escape(title))));
    }
}

// Two books' changes refused, told one after the other: "Cut Short", then "Still To Come".
void tellTwoRefused()
{
    EBookSupport::instance();
    const QString folder = QStringLiteral("file:///tmp/My%20Digital%20Editions/Manifest/");
    const auto refused = devices::UnsavedChanges::RecordRefused;
    devices::tellChangesWait(folder + "first.epub.xml", "Cut Short", refused);
    devices::tellChangesWait(folder + "second.epub.xml", "Still To Come", refused);
}

// Writes of the files whose names end so fail.
class WritesThatFail : public devices::LocalFileAccess
{
public:
    explicit WritesThatFail(const QString &ending)
        : m_ending(ending)
    { }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        return path.endsWith(m_ending) ? nullptr : LocalFileAccess::openReplace(path);
    }

private:
    QString m_ending;
};

} // namespace

void TestReaderSupport::changesToldAtTheEndAreShownBeforeIt_data()
{
    QTest::addColumn<bool>("patronAnswers"); // else the end cannot wait (a shut-down request)
    QTest::newRow("the patron closes the program") << true;
    QTest::newRow("a shut-down request from another start") << false;
}

// The libraries close at the program's end and write what still waits. What they cannot write
// (a record refused when read, a write that fails) is told to the patron before the end, not in
// a box queued to an event loop that no longer runs; where the end cannot wait for an answer, the
// log has it. So is a box queued just before.
void TestReaderSupport::changesToldAtTheEndAreShownBeforeIt()
{
    QFETCH(bool, patronAnswers);
    RecordingScreen screen;
    const QString docs = startReaderTestEnvironment();
    devices::PrimaryDeviceProvider *provider
        = devices::DeviceStartup::instance()->primaryProvider();
    QVERIFY(provider);
    dplib::Library *library = dplib::getPartitionLibrary(provider->localDevice()->getPartition(0));
    QVERIFY(library);
    QTRY_VERIFY(library->isLoaded());
    const QString book = patronAnswers ? "closed.epub" : "shut.epub";
    const QString folder = provider->localDevice()->documentFolderPath();
    const QString recordPath = folder + "/Manifest/" + book + ".xml";
    QString folderUrl = dpStringToQString(library->getPartition()->getDocumentFolder());
    if (!folderUrl.endsWith('/'))
        folderUrl += '/';
    dp::ref<dplib::ContentRecord> record
        = library->createContentRecord(qStringToDpString(folderUrl + book), nullptr);
    QVERIFY(record);
    record->setMetadata("DC.title", qStringToDpString("Ending " + book));
    dp::ref<dplib::ContentRecord> unwritten
        = library->createContentRecord(qStringToDpString(folderUrl + "unwritten-" + book), nullptr);
    QVERIFY(unwritten);
    unwritten->setMetadata("DC.title", qStringToDpString("Unwritten " + book));
    QTRY_VERIFY(QFile::exists(recordPath));
    QTRY_VERIFY(QFile::exists(folder + "/Manifest/unwritten-" + book + ".xml"));

    // A box queued just before the end, and a change waiting as the program ends, which another
    // program's record, grown past what this one reads, leaves no place for.
    devices::tellChangesWait(folderUrl + "Manifest/before.epub.xml", "Told before",
        devices::UnsavedChanges::RecordRefused);
    record->setLastRead("m1");
    {
        QFile grown(recordPath);
        QVERIFY(grown.open(QIODevice::WriteOnly));
        QVERIFY(grown.resize(2 * 1024 * 1024));
    }
    // And a change whose record cannot be written (a full disk).
    unwritten->setLastRead("m2");
    WritesThatFail access("/Manifest/unwritten-" + book + ".xml");
    devices::FilePartition::setLocalFileAccess(&access);
    const auto restore = qScopeGuard([] { devices::FilePartition::setLocalFileAccess(nullptr); });
    if (!patronAnswers)
        expectLoggedAtTheEnd({ "Told before", "Ending shut.epub", "Unwritten shut.epub" });
    EBookSupport::closeLibraries(patronAnswers);
    // Before the event loop turns again.
    if (patronAnswers) {
        QCOMPARE(screen.messages().size(), 3);
        for (const RecordingScreen::Message &message : screen.messages())
            QCOMPARE(message.title, QString("Changes Not Saved"));
        QVERIFY(screen.messages().at(0).text.contains("Told before"));
        QVERIFY(screen.messages().at(1).text.contains("Ending closed.epub"));
        const QString lost = screen.messages().at(2).text;
        QVERIFY2(lost.contains("\"Unwritten closed.epub\"")
                && lost.contains("as the program closed") && lost.contains("lost")
                && !lost.contains("as soon as there is room") && !lost.contains("another program"),
            qPrintable(lost));
    } else {
        QCOMPARE(screen.messages().size(), 0);
    }
    QCOMPARE(QFileInfo(recordPath).size(), 2 * 1024 * 1024);
    // Nothing is told twice.
    QCoreApplication::processEvents();
    QCOMPARE(screen.messages().size(), patronAnswers ? 3 : 0);
}

namespace {

// Shows each box in an event loop of its own, as a real box waits for its answer. The first asks
// the program to end while it waits; each other box is answered as soon as its loop runs.
class EndingScreen : public RecordingScreen
{
public:
    QStringList answered;

    void information(const QString &title, const QString &text) override
    {
        RecordingScreen::information(title, text);
        QEventLoop loop;
        bool answer = false;
        if (messages().size() == 1) {
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        } else {
            QTimer::singleShot(0, &loop, [&] {
                answer = true;
                loop.exit(0);
            });
        }
        loop.exec();
        if (answer)
            answered << text;
    }
};

} // namespace

void TestReaderSupport::boxesTheEndCutsShortAreToldAtIt_data()
{
    changesToldAtTheEndAreShownBeforeIt_data();
}

// The program is asked to end while a "Changes Not Saved" box waits, with another still to come:
// from then on a box would close as it opens, unseen. Neither is lost: the close at the end shows
// both, or, where the end cannot wait, the log has them.
void TestReaderSupport::boxesTheEndCutsShortAreToldAtIt()
{
    QFETCH(bool, patronAnswers);
    EndingScreen screen;
    tellTwoRefused();
    // The boxes are shown from the event loop, which the first box's request ends.
    QCoreApplication::exec();
    QCOMPARE(screen.answered, QStringList());
    if (!patronAnswers)
        expectLoggedAtTheEnd({ "Cut Short", "Still To Come" });
    EBookSupport::closeLibraries(patronAnswers);
    QCOMPARE(screen.answered.size(), patronAnswers ? 2 : 0);
    if (patronAnswers) {
        QVERIFY(screen.answered.at(0).contains("\"Cut Short\""));
        QVERIFY(screen.answered.at(1).contains("\"Still To Come\""));
    }
}

namespace {

// Records each box; the first asks for the end from another start while it is open, and a change
// is told meanwhile. The box then returns unanswered, as the end closes it.
class EndAskedScreen : public RecordingScreen
{
public:
    void information(const QString &title, const QString &text) override
    {
        RecordingScreen::information(title, text);
        if (messages().size() > 1)
            return;
        Screen::setEndAsked(true);
        devices::tellChangesWait(QStringLiteral("file:///tmp/Manifest/meanwhile.epub.xml"),
            QStringLiteral("Told Meanwhile"), devices::UnsavedChanges::RecordRefused);
    }
};

} // namespace

void TestReaderSupport::noBoxWaitsOnceTheEndIsAsked_data()
{
    QTest::addColumn<bool>("boxOpen"); // else the end is asked before any box
    QTest::newRow("asked before any box") << false;
    QTest::newRow("asked while a box is open") << true;
}

// Once another start asked for the end, nobody answers: no box is shown from then on, one open
// is left unanswered, and the log has what they tell, also where the close at the end would have
// shown it.
void TestReaderSupport::noBoxWaitsOnceTheEndIsAsked()
{
    QFETCH(bool, boxOpen);
    EndAskedScreen screen;
    const auto notAsked = qScopeGuard([] { Screen::setEndAsked(false); });
    if (boxOpen) {
        expectLoggedAtTheEnd({ "Cut Short", "Still To Come", "Told Meanwhile" });
    } else {
        expectLoggedAtTheEnd({ "Cut Short", "Still To Come" });
        Screen::setEndAsked(true);
    }
    tellTwoRefused();
    QCoreApplication::processEvents();
    QCOMPARE(screen.messages().size(), boxOpen ? 1 : 0);
    EBookSupport::closeLibraries(true);
    QCOMPARE(screen.messages().size(), boxOpen ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestReaderSupport)
#include "tst_reader_support.moc"
