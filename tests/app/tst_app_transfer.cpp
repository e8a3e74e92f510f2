// End to end: a borrowed book downloaded from the stand-in, then copied to e-readers that are
// plugged in and out as volumes carrying a device description: slow ones, write-protected ones,
// ones pulled during the copy.

#include "apptestsupport.h"
#include "bookcopy.h"
#include "booktransfer.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "disksyncs.h"
#include "ebookadaptor.h"
#include "fileaccess.h"
#include "fixturebooks.h"
#include "folderentries.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "quickitems.h"
#include "readcounting.h"
#include "readerlook.h"
#include "readerstandins.h"
#include "readertestenv.h"
#include "screen.h"
#include "standindelivery.h"
#include "widgetscreen.h"
#include "windowtestsupport.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <utility>

using namespace apptest;

namespace {

QByteArray description(const QString &name)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<device xmlns=\"http://ns.example.org/device\">\n"
                          "  <deviceName>%1</deviceName>\n"
                          "  <deviceType>pocket</deviceType>\n"
                          "</device>\n")
        .arg(name)
        .toUtf8();
}

// Writes the description that makes the volume at the root an e-reader; false, with the reason
// when asked, where it cannot.
bool describeReader(const QString &root, const QString &name, QString *why)
{
    QDir().mkpath(root + "/.adobe-digital-editions");
    QFile file(root + "/.adobe-digital-editions/device.xml");
    if (!file.open(QIODevice::WriteOnly) || file.write(description(name)) <= 0) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Notes, for each box, whether the transfer's wait dialog was still on screen when it opened.
class WatchingScreen : public RecordingScreen
{
public:
    void information(const QString &title, const QString &text) override
    {
        bool waiting = false;
        for (QWidget *w : QApplication::allWidgets())
            waiting = waiting || (w->inherits("QMLDialog") && w->isVisible());
        dialogOnScreen.append(waiting);
        RecordingScreen::information(title, text);
        if (onBox)
            onBox();
    }
    QList<bool> dialogOnScreen;
    std::function<void()> onBox;
};

// The syncs to the disk that the window's thread made of the program's own files since the last
// look: the settings file (its lock, the new file that replaces it) and the cover cache, all in
// the data folder.
QStringList dataSynced()
{
    // The kernel names a synced file by its real path.
    const QString folder
        = QFileInfo(DigitalLibrary::instance()->dataDirectory().absolutePath()).canonicalFilePath()
        + '/';
    QStringList synced = disksyncs::take();
    synced.removeIf([&](const QString &path) { return !path.startsWith(folder); });
    return synced;
}

QWidget *transferDialog()
{
    for (QWidget *w : QApplication::allWidgets()) {
        auto *view = qobject_cast<QQuickWidget *>(w);
        if (view && view->isVisible() && view->rootObject()
            && view->rootObject()->objectName() == QLatin1String("transferToDeviceDialog"))
            return view->window();
    }
    return nullptr;
}

QString shownPercent()
{
    QWidget *dialog = transferDialog();
    QQuickWidget *view = dialog ? dialog->findChild<QQuickWidget *>() : nullptr;
    QQuickItem *text = view ? findItem(view->rootObject(), "transferPercent") : nullptr;
    return text ? text->property("text").toString() : QString("<no dialog>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Every string equal to `from` in a service answer becomes `to`.
QVariant replaced(const QVariant &value, const QString &from, const QString &to)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString() == from ? QVariant(to) : value;
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = replaced(*it, from, to);
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = replaced(element, from, to);
        return list;
    }
    return value;
}

// Looks at readers that wait at their first request while `holding` is set, until let go.
struct LookHold
{
    std::atomic<bool> holding { false };
    std::atomic<bool> held { false };
    QSemaphore letGo;

    void release()
    {
        holding = false;
        letGo.release(1 << 20);
    }
};

class HeldLookAccess : public devices::ConfinedFileAccess
{
public:
    HeldLookAccess(const QString &root, LookHold *hold)
        : ConfinedFileAccess(root)
        , m_hold(*hold)
    { }
    bool isFolder(const QString &path) override
    {
        if (m_hold.holding && QThread::currentThread() != qApp->thread()) {
            m_hold.held = true;
            m_hold.letGo.acquire();
        }
        return ConfinedFileAccess::isFolder(path);
    }

private:
    LookHold &m_hold;
};

// A slow reader whose driver keeps the names it listed for a while (as drivers of such volumes
// do): a look that waits, while `holding` is set, once it has listed the folder answers what it
// saw before the wait.
class HeldAfterListingAccess : public devices::ConfinedFileAccess
{
public:
    HeldAfterListingAccess(const QString &root, LookHold *hold)
        : ConfinedFileAccess(root)
        , m_hold(*hold)
    { }
    bool listFolder(const QString &path, QList<Entry> *entries) override
    {
        const bool listed = ConfinedFileAccess::listFolder(path, entries);
        QSet<QString> &names = m_listed[path];
        for (const Entry &entry : std::as_const(*entries))
            names.insert(entry.name);
        if (m_hold.holding && QThread::currentThread()->objectName() == "reader look") {
            m_hold.held = true;
            m_hold.letGo.acquire();
        }
        return listed;
    }
    bool statEntry(const QString &path, struct stat *status) override
    {
        const QFileInfo info(path);
        const auto listed = m_listed.constFind(info.path());
        if (listed != m_listed.constEnd() && !listed->contains(info.fileName()))
            return false;
        return ConfinedFileAccess::statEntry(path, status);
    }

private:
    LookHold &m_hold;
    // The names seen in each folder listed.
    QHash<QString, QSet<QString>> m_listed;
};

// No volumes of its own: the test plugs them in. Asked to look at them again, it finds the
// reader gone when told to (`drop`).
class DroppingVolumes : public devices::VolumeSource
{
public:
    using VolumeSource::VolumeSource;
    QList<devices::Volume> volumes() const override { return {}; }
    void rescan() override
    {
        if (drop)
            std::exchange(drop, nullptr)();
    }
    std::function<void()> drop;
};

} // namespace

class TestAppTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void theReaderInUse();
    void copiesTheBook();
    void failedCopyIsReported();
    void nothingToCopyOrNowhereToCopyTo();
    void anotherBookUnderTheSameName();
    void readerPluggedInAgainIsReadOnlyWhereChanged();
    void readerPluggedInAgainIsLookedAtAfresh();
    void namesComeFromTheTitleShown_data();
    void namesComeFromTheTitleShown();
    void lookingWritesNothing();
    void copyRunsBesideTheWindow();
    void copyCutShort_data();
    void copyCutShort();
    void readerTakenAwayAsTheCopyBegins_data();
    void readerTakenAwayAsTheCopyBegins();
    void readerOfEveryKindTakesTheBook_data();
    void readerOfEveryKindTakesTheBook();
    void leftoversGoWhenTheReaderIsSeen();
    void writeProtectedReader_data();
    void writeProtectedReader();
    void shelfFollowsTheReader();
    void windowNeverWaitsOnTheReader();
    void windowNeverWaitsOutsideACopy();
    void shelfSaysOnlyWhileItLooks();
    void lookOlderThanTheCopy();
    void sameBookAfterANewDownload_data();
    void sameBookAfterANewDownload();
    void outcomeIsToldOverTheWindow();
    // Last: it closes the window, and its last case signs the patron out.
    void leavingEndsTheCopy_data();
    void leavingEndsTheCopy();

private:
    // Waits until the loans hold the book, after a checkout or a new sign-in.
    void waitForTheLoan();
    // A volume with a device description, mounted; its root once it is known as a reader.
    QString plugIn(const QString &name);
    // Whether the book is on the reader in use, once the reader has been looked at.
    bool isOnReader();
    void unplug(const QString &root);
    // Readers from now on take each write only as the gate lets it go.
    void slowDownTheReaders();
    // Starts a transfer and waits for the box that tells how it went.
    void transferAndWait();
    // Lets the slow device take a few writes, and waits until the dialog shows them.
    void advanceCopy();
    // The book's place on the reader in use.
    QString placeOnReader();
    // A volume of its own at the folder, read-only once the description is on it; false (with
    // a reason) where the machine does not let the test mount one.
    bool mountReadOnlyVolume(const QString &root, QString *why);
    // Clicks an item of the main window's view.
    void click(QQuickItem *target);
    // The main window on screen with the patron's shelf, and no warning of its pages allowed.
    void showTheShelf();
    QQuickItem *shelfTransferButton();
    // The line of the shelf that names the reader in use; empty while none is shown.
    QString deviceLine();
    // The window and the adaptor made anew, as at a start of the program; the shelf shown.
    void startAgain();
    // Waits until the shelf has seen the reader in use and tells what it found.
    void waitForTheShelf();

    StandinFixture m_standin;
    std::unique_ptr<StandinDelivery> m_delivery;
    std::unique_ptr<WatchingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
    QTemporaryDir m_volumes;
    QStringList m_mounted;
    QStringList m_volumesOfTheirOwn;
    Gate m_gate;
    Sluggish m_sluggish;
    QString m_bookId;
    QString m_title;
    QString m_local;
};

void TestAppTransfer::initTestCase()
{
    disksyncs::watchThisThread();
    startReaderTestEnvironment();
    QVERIFY(m_standin.start());
    m_delivery = std::make_unique<StandinDelivery>(m_standin.server, m_standin.demo);
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    QVERIFY(library && library->waitUntilLoaded(EventWaitMs));
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));
    m_boxes = std::make_unique<WatchingScreen>();
    m_window = std::make_unique<PCAppWindow>();
    // The adaptor downloads the loans that are not on this PC yet.
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    m_window->setEReaderManager(adaptor);
    LoanedDocuments *loans = account->myBooks()->loanedDocuments();
    for (const demo::Document &d : m_standin.demo.data().documents) {
        if (d.format != QLatin1String("EPUB") || d.ageRestricted || loans->isLoaned(d.id))
            continue;
        if (account->checkout(d.id)) {
            m_bookId = d.id;
            break;
        }
    }
    QVERIFY(!m_bookId.isEmpty());
    waitForTheLoan();
    m_title = loans->document(m_bookId).title();
    QVERIFY(!m_title.isEmpty());

    const auto downloaded = [&] {
        QString id = m_bookId;
        m_local = adaptor->localFileOf(id);
        return !m_local.isEmpty();
    };
    QTRY_VERIFY(downloaded());
    QVERIFY(QFileInfo(m_local).size() > 0);
}

void TestAppTransfer::waitForTheLoan()
{
    LoanedDocuments *loans = DigitalLibrary::instance()->myBooks()->loanedDocuments();
    // The checkout reloads the loans; a list that was already loaded is asked again.
    QTRY_VERIFY(loans->state() != 1);
    if (!loans->isLoaned(m_bookId)) {
        loans->setLoaded(false);
        loans->load();
        QTRY_VERIFY(loans->state() == 2);
    }
    QVERIFY(loans->isLoaned(m_bookId));
}

void TestAppTransfer::init()
{
    m_boxes->clear();
    m_boxes->dialogOnScreen.clear();
    m_gate.permits.acquire(m_gate.permits.available());
    m_gate.writes = 0;
    m_gate.onGuiThread = false;
    m_gate.pullAt = 0;
    m_gate.pullError = ENOTCONN;
    m_gate.pullStays = false;
    m_gate.refuse.clear();
    m_gate.requests.forget();
    QVERIFY(!EBookAdaptor::instance()->isExternalDeviceConnected());
}

void TestAppTransfer::cleanup()
{
    // A copy still held goes on to its end.
    m_gate.permits.release(1 << 20);
    QTRY_VERIFY(!EBookAdaptor::instance()->isTransferring());
    QTRY_COMPARE(BookCopy::runningThreads(), 0);
    BookTransfer::setAccessFactory(nullptr);
    BookCopy::setGoneWaitMs(BookCopy::kGoneWaitMs);
    const QStringList mounted = m_mounted;
    for (const QString &root : mounted)
        unplug(root);
    for (const QString &root : std::as_const(m_volumesOfTheirOwn))
        ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
    m_volumesOfTheirOwn.clear();
}

void TestAppTransfer::cleanupTestCase()
{
    EBookAdaptor::instance()->stopDownloads();
    m_window.reset();
    m_boxes.reset();
}

QString TestAppTransfer::plugIn(const QString &name)
{
    const QString root = m_volumes.filePath(name);
    if (!describeReader(root, name, nullptr))
        return QString();
    devices::PlatformWindow::instance()->handleVolumeAdded(root, name);
    m_mounted << root;
    // A reader is known once its description has been read.
    if (!QTest::qWaitFor(
            [] { return devices::PlatformWindow::instance()->volumesBeingRead() == 0; }, 60000))
        return QString();
    return root;
}

bool TestAppTransfer::isOnReader()
{
    // Asked for, the book is looked for on the reader; the answer comes when the look ends.
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    adaptor->isBookOnExternalDevice(m_bookId);
    if (!QTest::qWaitFor([adaptor] { return !adaptor->isLookingAtExternalDevice(); }, 60000))
        return false;
    return adaptor->isBookOnExternalDevice(m_bookId);
}

void TestAppTransfer::unplug(const QString &root)
{
    devices::PlatformWindow::instance()->handleVolumeRemoved(root);
    m_mounted.removeAll(root);
}

void TestAppTransfer::slowDownTheReaders()
{
    Gate *gate = &m_gate;
    BookTransfer::setAccessFactory(
        [gate](const QString &r) { return std::make_unique<SlowAccess>(r, gate); });
}

void TestAppTransfer::transferAndWait()
{
    const qsizetype boxes = m_boxes->messages().size();
    EBookAdaptor::instance()->transferToDevice(m_bookId);
    QTRY_VERIFY(m_boxes->messages().size() > boxes);
}

void TestAppTransfer::advanceCopy()
{
    // Writes enough for one percent, far from the whole book: the copy then waits again.
    const int writes = int(QFileInfo(m_local).size() / (100 * 512)) + 1;
    m_gate.permits.release(writes);
    QTRY_VERIFY(shownPercent() != "0 %");
    QCOMPARE(m_gate.writes.load(), writes);
}

QString TestAppTransfer::placeOnReader()
{
    QString id = m_bookId;
    return EBookAdaptor::instance()->transferredFileName(id);
}

bool TestAppTransfer::mountReadOnlyVolume(const QString &root, QString *why)
{
    const QByteArray path = QFile::encodeName(root);
    if (!QDir().mkpath(root) || ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=1m") != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_volumesOfTheirOwn << root;
    if (!describeReader(root, "Protected", why))
        return false;
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void TestAppTransfer::click(QQuickItem *target)
{
    QVERIFY(target && target->isVisible());
    const QPoint centre
        = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY2(m_window->view()->rect().contains(centre),
        qPrintable(
            QString("%1 at %2,%3").arg(target->objectName()).arg(centre.x()).arg(centre.y())));
    QTest::mouseClick(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre);
}

void TestAppTransfer::showTheShelf()
{
    QTest::failOnWarning(QRegularExpression("qrc:/QML/"));
    QVERIFY(showMainWindow(m_window.get()));
    click(findItem(m_window->view()->rootObject(), "myBooksTab"));
    QTRY_COMPARE(m_window->currentTabName(), QString("MyBooks"));
    // A test cut short in the list of loans leaves it in front: the shelf comes back.
    QQuickItem *root = m_window->view()->rootObject();
    QQuickItem *stack = findItem(findItem(root, "myBooksStack"), "viewStackList");
    QVERIFY(stack);
    if (stack->property("currentIndex").toInt() != 0) {
        click(findItem(findItem(root, "loanedBooksListViewPage"), "backButton"));
        QVERIFY(myBooksStackSettlesAt(m_window.get(), 0));
    }
}

QQuickItem *TestAppTransfer::shelfTransferButton()
{
    // Looked up afresh each time: the rows are made again when the loans reload.
    QQuickItem *page = m_window->view()->rootObject();
    return findItem(
        findItem(findItem(page, "myBooksPage"), "shelfLoan_" + m_bookId), "shelfTransferButton");
}

QString TestAppTransfer::deviceLine()
{
    QQuickItem *line = findItem(
        findItem(m_window->view()->rootObject(), "myBooksPage"), QStringLiteral("deviceName"));
    return line && line->isVisible() ? line->property("text").toString() : QString();
}

void TestAppTransfer::startAgain()
{
    m_window.reset();
    EBookAdaptor::destroyInstance();
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    m_window = std::make_unique<PCAppWindow>();
    m_window->setEReaderManager(adaptor);
    showTheShelf();
}

void TestAppTransfer::waitForTheShelf()
{
    const QString connected = EBookAdaptor::instance()->externalDeviceName() + " connected";
    QTRY_COMPARE_WITH_TIMEOUT(deviceLine(), connected, 120 * 1000);
}

void TestAppTransfer::theReaderInUse()
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    QSignalSpy changes(adaptor, &EBookAdaptor::externalDeviceConnected);
    const QString first = plugIn("First");
    QVERIFY(adaptor->isExternalDeviceConnected());
    QCOMPARE(adaptor->externalDeviceName(), QString("First"));
    const QString second = plugIn("Second");
    // The one connected last is in use, and its name is the one shown.
    QCOMPARE(adaptor->externalDeviceName(), QString("Second"));
    QCOMPARE(changes.count(), 2);
    const QString third = plugIn("Third");
    unplug(second);
    QCOMPARE(adaptor->externalDeviceName(), QString("Third"));
    QCOMPARE(changes.count(), 3);
    // The one in use goes: the one connected last of the others takes its place.
    unplug(third);
    QCOMPARE(adaptor->externalDeviceName(), QString("First"));
    QCOMPARE(changes.count(), 4);
    unplug(first);
    QVERIFY(!adaptor->isExternalDeviceConnected());
    QCOMPARE(adaptor->externalDeviceName(), QString());
    QCOMPARE(changes.count(), 5);
    QVERIFY(adaptor->property("isExternalDeviceConnected").isValid());
}

void TestAppTransfer::copiesTheBook()
{
    QTest::failOnWarning(QRegularExpression("TransferToDeviceDialog"));
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    const QString root = plugIn("Reader");
    QVERIFY(!isOnReader());
    const QString target
        = root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local);
    QString id = m_bookId;
    QCOMPARE(adaptor->transferredFileName(id), target);

    // The window's own settings object changes the same file meanwhile: neither loses the
    // other's keys.
    QSettings *settings = DigitalLibrary::instance()->settings();
    settings->setValue("Test/BeforeTheCopy", "kept");
    transferAndWait();
    settings->setValue("Test/AfterTheCopy", "kept");
    settings->sync();
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(m_boxes->messages().first().title, QString("Book Transfer Successful."));
    QCOMPARE(m_window->statusMessage(), QString("Book successfully copied to device"));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    // The copy's note is in the settings file on disk, for the next run (read from a copy of the
    // file: a settings object of the same file in this process would answer from memory).
    QTemporaryDir dir;
    QVERIFY(QFile::copy(DigitalLibrary::instance()->settings()->fileName(), dir.filePath("k.ini")));
    const QSettings onDisk(dir.filePath("k.ini"), QSettings::IniFormat);
    const QStringList notes = onDisk.value("EBook/ReaderCopies").toStringList();
    QCOMPARE(onDisk.value("Test/BeforeTheCopy").toString(), QString("kept"));
    QCOMPARE(onDisk.value("Test/AfterTheCopy").toString(), QString("kept"));
    QVERIFY2(std::any_of(notes.cbegin(), notes.cend(),
                 [&](const QString &note) { return note.endsWith(" " + m_bookId); }),
        qPrintable(notes.join(", ")));
    // The dialog went with the call.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!w->inherits("QMLDialog") || !w->isVisible());

    // A second transfer replaces the copy on the reader.
    transferAndWait();
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(QDir(root + "/Digital Editions").entryList(QDir::Files | QDir::Hidden),
        QStringList({ QFileInfo(target).fileName() }));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
}

void TestAppTransfer::failedCopyIsReported()
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    const QString root = plugIn("Locked");
    QString id = m_bookId;
    const QString target = adaptor->transferredFileName(id);
    writeFile(target, "old copy");
    BookTransfer::setAccessFactory(
        [](const QString &r) { return std::make_unique<ReadOnlyAccess>(r); });
    // The reader stays: it is not waited for longer than the test needs.
    BookCopy::setGoneWaitMs(1);
    transferAndWait();
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().title, QString("Transfer To Device Error"));
    QVERIFY2(m_boxes->texts().first().startsWith(
                 "Cannot transfer this book to the connected device. The book cannot be written"),
        qPrintable(m_boxes->texts().first()));
    QCOMPARE(readFile(target), QByteArray("old copy"));
}

void TestAppTransfer::nothingToCopyOrNowhereToCopyTo()
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    // No reader.
    QVERIFY(!adaptor->isBookOnExternalDevice(m_bookId));
    adaptor->transferToDevice(m_bookId);
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Cannot transfer this book to the connected device." }));
    m_boxes->clear();
    // A book that is not on this PC.
    plugIn("Reader");
    adaptor->transferToDevice("no-such-book");
    QCOMPARE(m_boxes->messages().first().title, QString("Transfer To Device Error"));
    QVERIFY(m_boxes->texts().first().startsWith("This book has not yet been downloaded"));
}

void TestAppTransfer::anotherBookUnderTheSameName()
{
    QTest::failOnWarning(QRegularExpression("qrc:/QML/"));
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    QVERIFY(showMainWindow(m_window.get()));
    QQuickItem *page = m_window->view()->rootObject();
    const auto click = [&](QQuickItem *target) {
        QVERIFY(target && target->isVisible());
        const QPoint centre
            = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QVERIFY(m_window->view()->rect().contains(centre));
        QTest::mouseClick(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre);
    };
    click(findItem(page, "myBooksTab"));
    QTRY_COMPARE(m_window->currentTabName(), QString("MyBooks"));
    // Looked up afresh each time: the rows are made again when the loans reload.
    const auto transferButton = [&] {
        return findItem(findItem(findItem(page, "myBooksPage"), "shelfLoan_" + m_bookId),
            "shelfTransferButton");
    };
    QTRY_VERIFY(transferButton());

    // Another book of the same title, or one that reads alike, is on the reader already.
    const QString root = plugIn("Reader");
    const QString folder = root + "/Digital Editions/";
    const QString name = BookTransfer::targetFileName(m_title, m_local);
    QVERIFY(QDir().mkpath(folder));
    QFile other(folder + name);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("another book");
    other.close();
    // The pages ask again: the reader is looked at again.
    emit adaptor->externalDeviceConnected();
    QVERIFY(!isOnReader());
    QTRY_VERIFY(transferButton() && transferButton()->isVisible());

    // Its copy goes beside the other book, which stays as it was.
    QString id = m_bookId;
    const QString target = adaptor->transferredFileName(id);
    const QFileInfo named(name);
    QCOMPARE(target, folder + named.completeBaseName() + " (2)." + named.suffix());
    click(transferButton());
    QTRY_COMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(readFile(folder + name), QByteArray("another book"));
    QCOMPARE(readFile(target), readFile(m_local));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    QTRY_VERIFY(transferButton() && !transferButton()->isVisible());

    // The book finds its own copy again, and a second transfer replaces only that.
    id = m_bookId;
    QCOMPARE(adaptor->transferredFileName(id), target);
    transferAndWait();
    QCOMPARE(readFile(folder + name), QByteArray("another book"));
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestAppTransfer::readerPluggedInAgainIsReadOnlyWhereChanged()
{
    ReadCount reads;
    BookTransfer::setAccessFactory([&reads](const QString &root) {
        return std::make_unique<ReadCountingAccess>(root, &reads);
    });
    // The book is on it, copied elsewhere.
    const QString target = m_volumes.filePath("Pocket") + "/Digital Editions/"
        + BookTransfer::targetFileName(m_title, m_local);
    writeFile(target, readFile(m_local));
    QString root = plugIn("Pocket");

    // Asked again and again, the copy is read once, and only a few of its bytes.
    QVERIFY(isOnReader());
    emit EBookAdaptor::instance()->externalDeviceConnected();
    QVERIFY(isOnReader());
    QCOMPARE(reads.opensOf(target), 1);
    QVERIFY2(reads.bytes < 64 * 1024, qPrintable(QString::number(reads.bytes)));

    // Plugged in again as it was, what was learnt of it holds: it is not read again.
    unplug(root);
    root = plugIn("Pocket");
    QVERIFY(isOnReader());
    QCOMPARE(reads.opensOf(target), 1);

    // Changed elsewhere while it was away, it is read again.
    unplug(root);
    writeFile(target, "another book");
    root = plugIn("Pocket");
    QVERIFY(!isOnReader());
    QCOMPARE(reads.opensOf(target), 2);
}

void TestAppTransfer::readerPluggedInAgainIsLookedAtAfresh()
{
    showTheShelf();
    QString root = plugIn("Afresh");
    waitForTheShelf();
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());

    // Away, the book was put on it elsewhere (or another reader of that name is plugged in).
    unplug(root);
    writeFile(root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local),
        readFile(m_local));
    static LookHold hold;
    hold.letGo.acquire(hold.letGo.available());
    hold.held = false;
    hold.holding = true;
    const auto release = qScopeGuard([] { hold.release(); });
    BookTransfer::setAccessFactory(
        [](const QString &r) { return std::make_unique<HeldLookAccess>(r, &hold); });
    root = plugIn("Afresh");
    QTRY_VERIFY(hold.held);

    // Plugged in again, what it held before is not taken for what it holds now: until it has
    // been looked at, no transfer is offered.
    QTRY_COMPARE(deviceLine(), QString("Afresh connected, looking for your books on it..."));
    QVERIFY(shelfTransferButton());
    QVERIFY(!shelfTransferButton()->isVisible());
    hold.release();
    QTRY_COMPARE(deviceLine(), QString("Afresh connected"));
    QVERIFY(!shelfTransferButton()->isVisible());
}

void TestAppTransfer::namesComeFromTheTitleShown_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("shown");
    QTest::newRow("entities") << "Tom &amp; Jerry"
                              << "Tom & Jerry";
    QTest::newRow("tags") << "<b>Bold</b> <i lang=\"en\">Title</i>"
                          << "Bold Title";
    QTest::newRow("blocks") << "<p>Part one</p><p>Part two</p>"
                            << "Part one Part two";
}

void TestAppTransfer::namesComeFromTheTitleShown()
{
    QFETCH(QString, markup);
    QFETCH(QString, shown);
    // The service sends the loan's title with markup.
    LoanedDocuments *loans = DigitalLibrary::instance()->myBooks()->loanedDocuments();
    const QString method = "WSDocLoaningMgmt.getLoanedDocuments";
    DemoLibrary *demo = &m_standin.demo;
    const QString title = m_title;
    m_standin.server.setMethodHandler(method, [=](const StandinRequest &request) {
        const QVariantMap reply = demo->answer(request.rpcMethod, request.params);
        return StandinReply::result(replaced(reply.value("result"), title, markup));
    });
    // Also after a failed check, when the checks no longer wait.
    const auto reload = [&] {
        loans->setLoaded(false);
        loans->load();
        QVERIFY(QTest::qWaitFor([&] { return loans->state() == 2; }, EventWaitMs));
    };
    const auto restore = qScopeGuard([&] {
        m_standin.server.removeMethod(method);
        reload();
    });
    reload();
    QCOMPARE(loans->document(m_bookId).title(), markup);

    const QString root = plugIn(QString("Named ") + QTest::currentDataTag());
    const QString folder = root + "/Digital Editions/";
    const QString suffix = "." + QFileInfo(m_local).suffix();
    QCOMPARE(placeOnReader(), folder + shown + suffix);
    QVERIFY(!isOnReader());

    // A copy made under the name the markup gave is the book's own: it is not copied again.
    const QString oldName = BookTransfer::targetFileName(markup, m_local);
    QVERIFY(oldName != shown + suffix);
    writeFile(folder + oldName, readFile(m_local));
    emit EBookAdaptor::instance()->externalDeviceConnected();
    QVERIFY(isOnReader());
    QCOMPARE(placeOnReader(), folder + oldName);
    transferAndWait();
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(filesIn(folder), QStringList({ oldName }));
}

void TestAppTransfer::lookingWritesNothing()
{
    const QString root = plugIn("Look");
    const QStringList before = filesIn(root);
    QCOMPARE(before, QStringList({ ".adobe-digital-editions" }));
    QVERIFY(!isOnReader());
    QCOMPARE(placeOnReader(),
        root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local));
    QCOMPARE(filesIn(root), before);

    // The transfer makes the folder.
    transferAndWait();
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(filesIn(root + "/Digital Editions"),
        QStringList({ BookTransfer::targetFileName(m_title, m_local) }));
}

void TestAppTransfer::copyRunsBesideTheWindow()
{
    QTest::failOnWarning(QRegularExpression("TransferToDeviceDialog"));
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    // A book of several writes.
    QVERIFY(QFileInfo(m_local).size() > 3 * 512);
    const QString root = plugIn("Slow");
    const QString target = placeOnReader();
    slowDownTheReaders();

    adaptor->transferToDevice(m_bookId);
    // The call is back while the device takes its time, and the copy is not made on this thread.
    QVERIFY(!m_gate.onGuiThread);
    QVERIFY(m_boxes->messages().isEmpty());
    QVERIFY(!QFileInfo::exists(target));
    QWidget *dialog = transferDialog();
    QVERIFY(dialog);
    QCOMPARE(shownPercent(), QString("0 %"));
    // The window goes on answering meanwhile.
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QVERIFY(transferDialog());
    // One copy at a time: another waits for this one.
    adaptor->transferToDevice(m_bookId);
    QCOMPARE(m_boxes->texts(),
        QStringList({ "Another book is being transferred to the device. Please wait until it is "
                      "done." }));
    m_boxes->clear();
    m_boxes->dialogOnScreen.clear();
    QVERIFY(transferDialog());

    // The dialog tells how far the copy is.
    advanceCopy();
    QVERIFY2(shownPercent().remove(" %").toInt() < 100, qPrintable(shownPercent()));
    QVERIFY(!QFileInfo::exists(target));

    // Let go, the copy ends; the dialog is gone before its outcome is told.
    m_gate.permits.release(1 << 20);
    QTRY_VERIFY(!m_boxes->messages().isEmpty());
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(m_boxes->dialogOnScreen, QList<bool>({ false }));
    QVERIFY(!transferDialog());
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(filesIn(root + "/Digital Editions"), QStringList({ QFileInfo(target).fileName() }));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    QVERIFY(!m_gate.onGuiThread);
}

void TestAppTransfer::copyCutShort_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("writeError");
    // The request the reader refuses instead of a write: the copy's folder, its file or the
    // rename of the file to the book's name.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("told");
    const QString cannot = "Cannot transfer this book to the connected device. ";
    const QString removed = cannot + "The device was removed during the transfer.";
    // The volume leaves its mount point, and the next write fails with the system's words.
    QTest::newRow("volume gone during a write") << "leaves" << ENOTCONN << QString() << removed;
    // The reader is reported gone while a write waits.
    QTest::newRow("reader unplugged") << "unplugged" << 0 << QString() << removed;
    // The reader's driver ended: its volume stays mounted until the volume list drops it, and
    // answers that it is not connected.
    QTest::newRow("driver ended") << "stays" << ENOTCONN << QString() << removed;
    // A cable pulled: the write fails, and the volume list drops the reader a moment later.
    QTest::newRow("reader dropped after a failed write")
        << "dropped" << EIO << QString() << removed;
    // ... or as soon as the volumes are looked at again, which the failed write asks for.
    QTest::newRow("reader dropped when the volumes are looked at")
        << "dropped when asked" << EIO << QString() << removed;
    // A reader that stays is told the system's reason.
    QTest::newRow("write failed, reader stays")
        << "stays" << EIO << QString()
        << cannot + "The copy on the device could not be written: "
            + QString::fromLocal8Bit(std::strerror(EIO));
    // Pulled as the copy makes its file (its root still answers): the file cannot be made, and
    // the volume list drops the reader a moment later, or when the volumes are looked at again.
    QTest::newRow("file not made, reader dropped") << "dropped" << 0 << "openReplace" << removed;
    QTest::newRow("file not made, reader dropped when the volumes are looked at")
        << "dropped when asked" << 0 << "openReplace" << removed;
    // The same as the copy makes the book's folder, or renames its file to the book's name.
    QTest::newRow("folder not made, reader dropped")
        << "dropped" << 0 << "makeParentFolders" << removed;
    QTest::newRow("file not renamed, reader dropped") << "dropped" << 0 << "finishWrite" << removed;
    // A reader that stays and refuses the file is told that the book cannot be written.
    QTest::newRow("file not made, reader stays")
        << "stays" << 0 << "openReplace" << cannot + "The book cannot be written to the device.";
}

void TestAppTransfer::copyCutShort()
{
    QFETCH(QString, how);
    QFETCH(int, writeError);
    QFETCH(QString, refused);
    QFETCH(QString, told);
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    const QString root = plugIn("Pulled");
    const QString target = placeOnReader();
    m_gate.root = root;
    m_gate.pullAt = how == "unplugged" || !refused.isEmpty() ? 0 : 3;
    m_gate.pullError = writeError;
    m_gate.pullStays = how != "leaves";
    m_gate.refuse = refused;
    slowDownTheReaders();
    const auto putBack = qScopeGuard([&] { QDir().rename(root + "-gone", root); });
    // However long the test takes to drop the reader, the copy waits for it; a reader that stays
    // is not waited for longer than the test needs.
    BookCopy::setGoneWaitMs(how.startsWith("dropped") ? EventWaitMs : 1);
    devices::PlatformWindow *window = devices::PlatformWindow::instance();
    const QPointer<devices::VolumeSource> volumes = window->volumeSource();
    DroppingVolumes dropping(this);
    if (how == "dropped when asked") {
        window->setVolumeSource(&dropping);
        dropping.drop = [&] { unplug(root); };
    }
    const auto volumesBack = qScopeGuard([&] { window->setVolumeSource(volumes); });

    adaptor->transferToDevice(m_bookId);
    if (refused.isEmpty()) {
        m_gate.permits.release(2);
        QTRY_VERIFY(m_gate.writes >= 2);
    }
    if (how == "unplugged")
        unplug(root);
    m_gate.permits.release(1 << 20);
    if (how == "dropped") {
        // The copy has ended and told how (its thread is gone once that was heard).
        QTRY_COMPARE(BookCopy::runningThreads(), 0);
        unplug(root);
    }
    QTRY_VERIFY(!m_boxes->messages().isEmpty());
    QCOMPARE(m_boxes->messages().first().title, QString("Transfer To Device Error"));
    QCOMPARE(m_boxes->texts(), QStringList({ told }));
    QCOMPARE(m_boxes->dialogOnScreen, QList<bool>({ false }));
    QVERIFY(!adaptor->isTransferring());
    // Nothing half-written under the book's name, nor hidden beside it.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(root + "-gone/Digital Editions/" + QFileInfo(target).fileName()));
    QCOMPARE(filesIn(root + "/Digital Editions"), QStringList());
    QCOMPARE(filesIn(root + "-gone/Digital Editions"), QStringList());
}

void TestAppTransfer::readerTakenAwayAsTheCopyBegins_data()
{
    QTest::addColumn<QString>("how");
    // What follows the reader's place as the volume list gives it.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("copied");
    // A reader unmounted lazily (a forced eject, a desktop that found its device gone) leaves the
    // empty folder of its mount point on this PC's disk; a stand-in reader's folder swapped for
    // an empty one is the same to the copy.
    QTest::newRow("unmounted") << "unmounted" << QString() << false;
    QTest::newRow("folder swapped") << "swapped" << QString() << false;
    // The place written otherwise than the copy's own root is the same place.
    QTest::newRow("listed with a slash") << "swapped"
                                         << "/" << false;
    QTest::newRow("listed with a dot") << "swapped"
                                       << "/." << false;
    // Pulled and plugged in again before the volume list saw it go: a volume is mounted at the
    // reader's place, and takes the book.
    QTest::newRow("mounted again") << "mounted again" << QString() << true;
}

void TestAppTransfer::readerTakenAwayAsTheCopyBegins()
{
    QFETCH(QString, how);
    QFETCH(QString, listed);
    QFETCH(bool, copied);
    const bool mounted = how != "swapped";
    const QString name = QString(QTest::currentDataTag()).remove(' ');
    const QString root = m_volumes.filePath(name);
    const auto mount = [&] {
        return QDir().mkpath(root)
            && ::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=1m") == 0;
    };
    if (mounted) {
        if (!mount())
            QSKIP(qPrintable("No volume of its own can be mounted here ("
                + QString::fromLocal8Bit(std::strerror(errno))
                + "); the swapped folder stands in for it"));
        m_volumesOfTheirOwn << root;
    }
    QCOMPARE(plugIn(name + listed), root + listed);
    QVERIFY(!isOnReader());
    // Taken away once the shelf has seen it, before the volume list drops it.
    const auto putBack = qScopeGuard([&] {
        if (!mounted && QFileInfo::exists(root + "-gone")) {
            QDir(root).removeRecursively();
            QDir().rename(root + "-gone", root);
        }
    });
    if (mounted)
        QCOMPARE(::umount2(QFile::encodeName(root).constData(), MNT_DETACH), 0);
    else
        QVERIFY(QDir().rename(root, root + "-gone") && QDir().mkdir(root));
    if (how == "mounted again")
        QVERIFY(mount());
    BookCopy::setGoneWaitMs(1);
    transferAndWait();
    // Nothing is made on this PC's disk at the reader's place, and the patron is told it went;
    // a reader plugged in again has the book.
    const QString book = "Digital Editions/" + QFileInfo(placeOnReader()).fileName();
    QCOMPARE(entriesBelow(root), copied ? "Digital Editions, " + book : QString());
    QCOMPARE(m_boxes->texts(),
        QStringList({ copied ? "Book was successfully transferred to the eReader."
                             : "Cannot transfer this book to the connected device. The device "
                               "was removed during the transfer." }));
    if (!mounted)
        QCOMPARE(filesIn(root + "-gone/Digital Editions"), QStringList());
}

void TestAppTransfer::readerOfEveryKindTakesTheBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("volume of its own") << "volume";
    QTest::newRow("folder mounted at its place") << "bind";
    QTest::newRow("place that is a link") << "link";
}

void TestAppTransfer::readerOfEveryKindTakesTheBook()
{
    QFETCH(QString, kind);
    const QString name = QString(QTest::currentDataTag()).remove(' ');
    const QString root = m_volumes.filePath(name);
    const QString folder = m_volumes.filePath(name + "-folder");
    QVERIFY(QDir().mkpath(folder));
    if (kind == "link") {
        QVERIFY(QFile::link(folder, root));
    } else {
        const QByteArray at = QFile::encodeName(root);
        QVERIFY(QDir().mkpath(root));
        const int mounted = kind == "bind"
            ? ::mount(
                QFile::encodeName(folder).constData(), at.constData(), nullptr, MS_BIND, nullptr)
            : ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=1m");
        if (mounted != 0)
            QSKIP(qPrintable("Nothing can be mounted here ("
                + QString::fromLocal8Bit(std::strerror(errno)) + ")"));
        m_volumesOfTheirOwn << root;
    }
    // A reader that stays where it was noticed is never taken for gone.
    QCOMPARE(plugIn(name), root);
    QVERIFY(!isOnReader());
    transferAndWait();
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QVERIFY(isOnReader());
}

void TestAppTransfer::leftoversGoWhenTheReaderIsSeen()
{
    const QString root = m_volumes.filePath("Leftovers");
    const QString folder = root + "/Digital Editions/";
    const QStringList leftovers { ".Book.epub.vellox-copy-1a2b3c4d",
        ".Other Book (2).PDF.vellox-copy-000000ff" };
    // The patron's own hidden files, and what copies of earlier versions may have left: a name
    // without the mark is nobody's to remove.
    const QStringList others { ".Book.epub.1a2b3c4d5", ".Book.epub.notours", ".metadata.calibre",
        ".notes.txt.1a2b3c4d", "Book.epub", ".Diary.pdf.2024", ".Backup.epub.deadbeef",
        ".Letters.epub.1a2b3c4d" };
    for (const QString &name : leftovers + others)
        writeFile(folder + name, name == leftovers.first() ? QByteArray() : "bytes");
    QVERIFY(QDir().mkpath(folder + ".Folder.epub.vellox-copy-12345678"));
    writeFile(root + "/.Book.epub.vellox-copy-1a2b3c4d", "outside the document folder");

    plugIn("Leftovers");
    QStringList kept = others + QStringList({ ".Folder.epub.vellox-copy-12345678" });
    kept.sort();
    QTRY_COMPARE(filesIn(folder), kept);
    QVERIFY(QFileInfo::exists(root + "/.Book.epub.vellox-copy-1a2b3c4d"));
}

void TestAppTransfer::writeProtectedReader_data()
{
    QTest::addColumn<bool>("real");
    QTest::newRow("read-only volume") << true;
    QTest::newRow("simulated volume") << false;
}

void TestAppTransfer::writeProtectedReader()
{
    QFETCH(bool, real);
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    QString root;
    if (real) {
        root = m_volumes.filePath("Protected");
        QString why;
        if (!mountReadOnlyVolume(root, &why))
            QSKIP(qPrintable("No volume of its own can be mounted here (" + why
                + "); the simulated volume stands in for it"));
        devices::PlatformWindow::instance()->handleVolumeAdded(root, "Protected");
        m_mounted << root;
        QTRY_COMPARE(devices::PlatformWindow::instance()->volumesBeingRead(), 0);
    } else {
        root = plugIn("Protected");
        BookTransfer::setAccessFactory(
            [](const QString &r) { return std::make_unique<WriteProtectedAccess>(r); });
    }
    QVERIFY(adaptor->isExternalDeviceConnected());
    // The transfer is offered, and says why it cannot be made.
    QVERIFY(!isOnReader());
    QVERIFY(!placeOnReader().isEmpty());
    transferAndWait();
    QCOMPARE(m_boxes->messages().first().title, QString("Transfer To Device Error"));
    QCOMPARE(m_boxes->texts(),
        QStringList({ "Cannot transfer this book to the connected device. The device is "
                      "write-protected." }));
    QVERIFY(!QFileInfo::exists(root + "/Digital Editions"));
}

void TestAppTransfer::shelfFollowsTheReader()
{
    showTheShelf();
    const QString root = plugIn("Shelf");
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    click(shelfTransferButton());
    QTRY_COMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
    const QString target = placeOnReader();

    // Removed elsewhere (a file manager), the book may be transferred again.
    QVERIFY(QFile::remove(target));
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    // Put back elsewhere, it is on the reader again.
    QVERIFY(QFile::copy(m_local, target));
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
}

void TestAppTransfer::windowNeverWaitsOnTheReader()
{
    showTheShelf();
    const QString root = plugIn("Sluggish");
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    const QString target = placeOnReader();

    // From now on every request to the reader (a look at a folder or a file, a volume check, a
    // write) takes far longer than a stall a patron notices; a book of many pieces. How long the
    // window's event loop stands still meanwhile is a figure of bench_transfer_window.
    constexpr int kDelayMs = 1000;
    m_sluggish.delayMs = kDelayMs;
    m_sluggish.piece = qMax<qint64>(512, QFileInfo(m_local).size() / 6 + 1);
    Sluggish *sluggish = &m_sluggish;
    BookTransfer::setAccessFactory(
        [sluggish](const QString &r) { return std::make_unique<SluggishAccess>(r, sluggish); });
    // What the pages asked before the click is not the copy's.
    QTest::qWait(200);
    m_sluggish.guiOperations = 0;
    m_sluggish.onGuiThread.clear();
    dataSynced();
    const auto restore = qScopeGuard([&] {
        m_sluggish.delayMs = 0;
        m_boxes->onBox = nullptr;
    });

    QSet<QString> percents;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&percents] { percents.insert(shownPercent()); });
    tick.start(5);
    // Taken when the outcome is told: what the pages do afterwards is no longer the copy's.
    int guiOperationsAtOutcome = -1;
    m_boxes->onBox = [&] {
        if (m_boxes->texts().last().startsWith("Another book"))
            return;
        tick.stop();
        guiOperationsAtOutcome = m_sluggish.guiOperations;
    };
    // The click opens the wait dialog, which asks nothing of the reader.
    click(shelfTransferButton());
    QVERIFY(transferDialog());
    // The window answers meanwhile: a second click tells the patron to wait.
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    click(shelfTransferButton());
    QTRY_COMPARE(m_boxes->texts(),
        QStringList({ "Another book is being transferred to the device. Please wait until it is "
                      "done." }));
    QVERIFY(transferDialog());
    QTRY_VERIFY_WITH_TIMEOUT(m_boxes->texts().size() == 2, 120 * 1000);
    QCOMPARE(m_boxes->texts().last(), QString("Book was successfully transferred to the eReader."));
    QVERIFY2(guiOperationsAtOutcome == 0,
        qPrintable("The window asked the reader: " + m_sluggish.onGuiThread.join(", ")));
    // The progress moved on the way.
    QVERIFY2(std::any_of(percents.cbegin(), percents.cend(),
                 [](const QString &p) {
                     const int n = QString(p).remove(" %").toInt();
                     return p.endsWith(" %") && n > 0 && n < 100;
                 }),
        qPrintable(QStringList(percents.values()).join(", ")));
    m_sluggish.delayMs = 0;
    QCOMPARE(readFile(target), readFile(m_local));
    // The pages follow once the copy has ended.
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
    // Nor did the window wait for its files to reach the disk: what the copy keeps is kept on the
    // copy's own thread, covers on a thread of their own.
    const QStringList synced = dataSynced();
    QVERIFY2(synced.isEmpty(),
        qPrintable("The window synced its files to the disk: " + synced.join(", ")));
}

void TestAppTransfer::windowNeverWaitsOutsideACopy()
{
    // From the plug-in on every request to the reader (a look at a folder or a file, its device
    // description, a removal, a write) takes a second: far longer than a stall a patron notices.
    // How long the window's event loop stands still meanwhile is a figure of
    // bench_transfer_window, which depends on the machine and its load.
    constexpr int kDelayMs = 1000;
    const QString root = m_volumes.filePath("Slow Shelf");
    const QString folder = root + "/Digital Editions/";
    const QString name = BookTransfer::targetFileName(m_title, m_local);
    // On it: the book, copied before, and what a copy cut short left.
    writeFile(folder + name, readFile(m_local));
    const QString leftover = folder + "." + name + ".vellox-copy-0badcafe";
    writeFile(leftover, "cut short");
    m_sluggish.delayMs = kDelayMs;
    m_sluggish.piece = qMax<qint64>(512, QFileInfo(m_local).size() / 3 + 1);
    Sluggish *sluggish = &m_sluggish;
    BookTransfer::setAccessFactory(
        [sluggish](const QString &r) { return std::make_unique<SluggishAccess>(r, sluggish); });
    const auto restore = qScopeGuard([&] { m_sluggish.delayMs = 0; });
    showTheShelf();
    m_sluggish.forget();
    dataSynced();

    // The window neither asks the reader anything nor waits for its files (the settings, the
    // covers) to reach the disk, which on a busy disk takes any time.
    const auto noWait = [&](const char *when) {
        QVERIFY2(m_sluggish.guiOperations == 0,
            qPrintable(
                QString("%1: the window asked the reader: %2").arg(when, m_sluggish.noted())));
        const QStringList synced = dataSynced();
        QVERIFY2(synced.isEmpty(),
            qPrintable(QString("%1: the window synced its files to the disk: %2")
                           .arg(when, synced.join(", "))));
    };

    // Plugged in: its name and its books are learnt, and the leftover goes, while the window
    // goes on answering.
    QVERIFY(!plugIn("Slow Shelf").isEmpty());
    waitForTheShelf();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), 120 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(shelfTransferButton() && !shelfTransferButton()->isVisible()
            && !deviceLine().contains("looking"),
        120 * 1000);
    noWait("plug-in");
    if (QTest::currentTestFailed())
        return;

    // Removed elsewhere: the shelf follows.
    QVERIFY(QFile::remove(folder + name));
    QTRY_VERIFY_WITH_TIMEOUT(
        shelfTransferButton() && shelfTransferButton()->isVisible(), 120 * 1000);
    noWait("a change elsewhere");
    if (QTest::currentTestFailed())
        return;

    // The list of loans shows the same.
    click(findItem(m_window->view()->rootObject(), "listViewButton"));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 1));
    QQuickItem *list = nullptr;
    QTRY_VERIFY((list = findItem(m_window->view()->rootObject(), "bookList")));
    LoanedDocuments *loans = DigitalLibrary::instance()->myBooks()->loanedDocuments();
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex",
        Q_ARG(int, loans->indexOf(loans->document(m_bookId))), Q_ARG(int, 1 /* centre */)));
    const auto rowButton = [&] {
        return findItem(
            findItem(m_window->view()->rootObject(), "loanRow_" + m_bookId), "transferButton");
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowButton() && rowButton()->isVisible(), 120 * 1000);
    noWait("List View");
    if (QTest::currentTestFailed())
        return;

    // A copy from there; what the window learns after it is learnt elsewhere too.
    click(rowButton());
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes->texts().isEmpty(), 120 * 1000);
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QTRY_VERIFY_WITH_TIMEOUT(rowButton() && !rowButton()->isVisible(), 120 * 1000);
    noWait("a copy");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readFile(folder + name), readFile(m_local));
    click(findItem(
        findItem(m_window->view()->rootObject(), "loanedBooksListViewPage"), "backButton"));
    QVERIFY(myBooksStackSettlesAt(m_window.get(), 0));

    // A start with the reader plugged in: the window asks nothing of it from the moment it is
    // made.
    m_sluggish.forget();
    startAgain();
    waitForTheShelf();
    QTRY_VERIFY_WITH_TIMEOUT(shelfTransferButton() && !shelfTransferButton()->isVisible()
            && !deviceLine().contains("looking"),
        120 * 1000);
    noWait("a start");
}

void TestAppTransfer::shelfSaysOnlyWhileItLooks()
{
    showTheShelf();
    slowDownTheReaders();
    plugIn("Held");
    waitForTheShelf();
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    EBookAdaptor *adaptor = EBookAdaptor::instance();

    // While a copy holds the reader it is not looked at, and the shelf does not say it is.
    click(shelfTransferButton());
    QTRY_VERIFY(transferDialog());
    QVERIFY(adaptor->isTransferring());
    QTRY_VERIFY(!adaptor->isLookingAtExternalDevice());
    QTRY_COMPARE(deviceLine(), QString("Held connected"));

    // Once the copy has ended, the reader is looked at again, and the shelf shows what was found.
    m_gate.permits.release(1 << 20);
    QTRY_COMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QTRY_VERIFY(!adaptor->isLookingAtExternalDevice() && BookCopy::runningThreads() == 0);
    QTRY_COMPARE(deviceLine(), QString("Held connected"));
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
}

void TestAppTransfer::lookOlderThanTheCopy()
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    static LookHold hold;
    hold.letGo.acquire(hold.letGo.available());
    hold.held = false;
    hold.holding = false;
    const auto release = qScopeGuard([] { hold.release(); });
    BookTransfer::setAccessFactory(
        [](const QString &r) { return std::make_unique<HeldAfterListingAccess>(r, &hold); });
    const QString folder = m_volumes.filePath("Overtaken") + "/Digital Editions";
    QVERIFY(QDir().mkpath(folder));
    const QString root = plugIn("Overtaken");
    QVERIFY(!isOnReader());

    // Whether the book counts as on the reader as each look's answer is taken in.
    QList<bool> afterEachLook;
    auto *look = adaptor->findChild<ReaderLook *>();
    QVERIFY(look);
    QObject listening;
    connect(look, &ReaderLook::answered, &listening, [&](const QString &at) {
        if (at == root)
            afterEachLook.append(adaptor->isBookOnExternalDevice(m_bookId));
    });

    // A look has read the folder before the book is copied, and answers after the copy ended.
    hold.holding = true;
    emit adaptor->externalDeviceConnected();
    QTRY_VERIFY(hold.held);
    transferAndWait();
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    hold.release();
    // The older look and the one after the copy: the book just copied is never offered again.
    QTRY_VERIFY(afterEachLook.size() >= 2 && !adaptor->isLookingAtExternalDevice());
    QCOMPARE(afterEachLook, QList<bool>(afterEachLook.size(), true));

    // Taken off the reader elsewhere, it is offered again.
    QVERIFY(QFile::remove(folder + "/" + BookTransfer::targetFileName(m_title, m_local)));
    emit adaptor->externalDeviceConnected();
    QTRY_VERIFY(!isOnReader());
}

void TestAppTransfer::sameBookAfterANewDownload_data()
{
    QTest::addColumn<bool>("protectedLoan");
    QTest::addColumn<bool>("restart");
    // The next download of the same book differs in a few bytes.
    QTest::newRow("new download") << false << false;
    // A protected loan differs in every byte at every download; also after the program started
    // again.
    QTest::newRow("protected loan") << true << false;
    QTest::newRow("protected loan, after a start") << true << true;
}

void TestAppTransfer::sameBookAfterANewDownload()
{
    QFETCH(bool, protectedLoan);
    QFETCH(bool, restart);
    const QByteArray download = readFile(m_local);
    const auto putBack = qScopeGuard([&] {
        QFile file(m_local);
        if (file.open(QIODevice::WriteOnly))
            file.write(download);
    });
    showTheShelf();
    const QString name = QString("Again ") + QTest::currentDataTag();
    const QString root = plugIn(name);
    const QString folder = root + "/Digital Editions";
    waitForTheShelf();
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    click(shelfTransferButton());
    QTRY_COMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
    const QStringList copied = filesIn(folder);
    QCOMPARE(copied.size(), 1);

    // The book on this PC is downloaded again (signed out and in again, say).
    QByteArray again;
    if (protectedLoan) {
        again = download;
        for (char &c : again)
            c = char(~c);
    } else {
        QTemporaryDir dir;
        QVERIFY(
            fixtures::writeEpub(dir.filePath("again.epub"), m_title, fixtures::sampleChapters(3, 4),
                nullptr, { { "META-INF/download.txt", "the next download" } }));
        again = readFile(dir.filePath("again.epub"));
    }
    QVERIFY(again != download);
    QFile file(m_local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(again), again.size());
    file.close();
    // The reader is plugged in again, or the program starts again.
    unplug(root);
    if (restart)
        startAgain();
    plugIn(name);
    waitForTheShelf();
    QTRY_VERIFY(!deviceLine().contains("looking"));
    // The book is not offered again; copied again all the same, it replaces its own copy.
    QVERIFY(shelfTransferButton());
    QVERIFY(!shelfTransferButton()->isVisible());
    QVERIFY(EBookAdaptor::instance()->isBookOnExternalDevice(m_bookId));
    m_boxes->clear();
    transferAndWait();
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(filesIn(folder), copied);
    QCOMPARE(readFile(folder + "/" + copied.first()), again);
}

void TestAppTransfer::outcomeIsToldOverTheWindow()
{
    showTheShelf();
    plugIn("Told");
    waitForTheShelf();
    QTRY_VERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
    // The boxes as the program shows them.
    WidgetScreen screen;
    Screen::install(&screen);
    const auto restore = qScopeGuard([&] { Screen::install(m_boxes.get()); });
    // Looked at while the box waits for its answer, then answered.
    QString text;
    QWindow *transientFor = nullptr;
    QPoint centre;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answer.stop();
        text = box->text();
        transientFor = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        centre = box->geometry().center();
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    // The patron clicks in the window, which is active then.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    click(shelfTransferButton());
    QTRY_VERIFY(!text.isEmpty());
    // The box opens over the window whatever was active when the copy ended (the wait dialog,
    // gone just before it opened): the window system keeps it over the window.
    QCOMPARE(text, QString("Book was successfully transferred to the eReader."));
    QCOMPARE(transientFor, m_window->windowHandle());
    QVERIFY2(m_window->geometry().contains(centre), "the box opens over the window");
    QTRY_VERIFY(shelfTransferButton() && !shelfTransferButton()->isVisible());
}

void TestAppTransfer::leavingEndsTheCopy_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closing the window") << "close";
    QTest::newRow("-shutdown") << "shutdown";
    // Last: it signs the patron out and takes the books off this PC.
    QTest::newRow("signing out") << "sign out";
}

void TestAppTransfer::leavingEndsTheCopy()
{
    QFETCH(QString, how);
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    // The window closed by a case before ended the patron's session on this PC.
    DigitalLibrary *account = DigitalLibrary::instance();
    if (!account->isSignedIn()) {
        QVERIFY(signInDemoPatron(account));
        waitForTheLoan();
    }
    QVERIFY(showMainWindow(m_window.get()));
    const QString root = plugIn("Leaving");
    const QString target = placeOnReader();
    QVERIFY(!target.isEmpty());
    slowDownTheReaders();
    adaptor->transferToDevice(m_bookId);
    advanceCopy();

    if (how == "close") {
        QVERIFY(m_window->close());
    } else if (how == "shutdown") {
        // What the running program does with the message another start hands it.
        m_window->onApplicationMessageReceived("SHUTDOWN");
        QTRY_VERIFY(!m_window->isVisible());
    } else {
        m_window->eraseLoginInformationAndRestart();
        QTRY_VERIFY(!m_window->isVisible());
    }
    QVERIFY(!adaptor->isTransferring());
    QVERIFY(!transferDialog());
    // The copy's own files have changed the reader's folder: the window does not look at it
    // while the copy's thread is still held in its write, however long it goes on turning.
    QTest::qWait(500);
    QCOMPARE(BookCopy::runningThreads(), 1);
    QVERIFY2(m_gate.requests.guiOperations == 0,
        qPrintable("The window asked the reader: " + m_gate.requests.noted()));
    // The reader does not answer the write under way: the exit gives up on it, and returns while
    // the write is still held (no write went through meanwhile) with the copy left behind.
    const int writesBefore = m_gate.writes;
    QVERIFY(!BookCopy::waitForRunningThreads());
    QCOMPARE(m_gate.writes.load(), writesBefore);
    QCOMPARE(BookCopy::runningThreads(), 1);
    QVERIFY(!QFileInfo::exists(target));
    // The write under way ends, and the copy with it: nothing of it stays on the reader.
    m_gate.permits.release(1 << 20);
    QTRY_COMPARE(BookCopy::runningThreads(), 0);
    QCOMPARE(filesIn(root + "/Digital Editions"), QStringList());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(m_boxes->messages().isEmpty());
}

QTEST_MAIN(TestAppTransfer)
#include "tst_app_transfer.moc"
