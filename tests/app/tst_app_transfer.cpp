// End to end: a borrowed book downloaded from the stand-in, then copied to e-readers that are
// plugged in and out as volumes carrying a device description.

#include "apptestsupport.h"
#include "booktransfer.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "ebookadaptor.h"
#include "fileaccess.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "quickitems.h"
#include "readcounting.h"
#include "readertestenv.h"
#include "screen.h"
#include "standindelivery.h"
#include "windowtestsupport.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Files that cannot be written, as on a write-protected reader.
class ReadOnlyAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    std::unique_ptr<QIODevice> openReplace(const QString &) override { return nullptr; }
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
    void readerPluggedInAgainIsReadAgain();

private:
    // A volume with a device description, mounted; its root.
    QString plugIn(const QString &name);
    void unplug(const QString &root);

    StandinFixture m_standin;
    std::unique_ptr<StandinDelivery> m_delivery;
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
    QTemporaryDir m_volumes;
    QStringList m_mounted;
    QString m_bookId;
    QString m_title;
    QString m_local;
};

void TestAppTransfer::initTestCase()
{
    startReaderTestEnvironment();
    QVERIFY(m_standin.start());
    m_delivery = std::make_unique<StandinDelivery>(m_standin.server, m_standin.demo);
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    QVERIFY(library && library->waitUntilLoaded(EventWaitMs));
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));
    m_boxes = std::make_unique<RecordingScreen>();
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
    // The checkout reloads the loans; a list that was already loaded is asked again.
    QTRY_VERIFY(loans->state() != 1);
    if (!loans->isLoaned(m_bookId)) {
        loans->setLoaded(false);
        loans->load();
        QTRY_VERIFY(loans->state() == 2);
    }
    QVERIFY(loans->isLoaned(m_bookId));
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

void TestAppTransfer::init()
{
    m_boxes->clear();
    QVERIFY(!EBookAdaptor::instance()->isExternalDeviceConnected());
}

void TestAppTransfer::cleanup()
{
    BookTransfer::setAccessFactory(nullptr);
    const QStringList mounted = m_mounted;
    for (const QString &root : mounted)
        unplug(root);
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
    QDir().mkpath(root + "/.adobe-digital-editions");
    QFile file(root + "/.adobe-digital-editions/device.xml");
    if (!file.open(QIODevice::WriteOnly) || file.write(description(name)) <= 0)
        return QString();
    file.close();
    devices::PlatformWindow::instance()->handleVolumeAdded(root, name);
    m_mounted << root;
    return root;
}

void TestAppTransfer::unplug(const QString &root)
{
    devices::PlatformWindow::instance()->handleVolumeRemoved(root);
    m_mounted.removeAll(root);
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
    QVERIFY(!adaptor->isBookOnExternalDevice(m_bookId));
    const QString target
        = root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local);
    QString id = m_bookId;
    QCOMPARE(adaptor->transferredFileName(id), target);

    adaptor->transferToDevice(m_bookId);
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(
        m_boxes->texts(), QStringList({ "Book was successfully transferred to the eReader." }));
    QCOMPARE(m_boxes->messages().first().title, QString("Book Transfer Successful."));
    QCOMPARE(m_window->statusMessage(), QString("Book successfully copied to device"));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    // The dialog went with the call.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!w->inherits("QMLDialog") || !w->isVisible());

    // A second transfer replaces the copy on the reader.
    adaptor->transferToDevice(m_bookId);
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
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old copy");
    old.close();
    BookTransfer::setAccessFactory(
        [](const QString &r) { return std::make_unique<ReadOnlyAccess>(r); });
    adaptor->transferToDevice(m_bookId);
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
    emit adaptor->externalDeviceConnected();
    QVERIFY(!adaptor->isBookOnExternalDevice(m_bookId));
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
    adaptor->transferToDevice(m_bookId);
    QCOMPARE(readFile(folder + name), QByteArray("another book"));
    QCOMPARE(readFile(target), readFile(m_local));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestAppTransfer::readerPluggedInAgainIsReadAgain()
{
    ReadCount reads;
    BookTransfer::setAccessFactory([&reads](const QString &root) {
        return std::make_unique<ReadCountingAccess>(root, &reads);
    });
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    QString root = plugIn("Pocket");
    QString id = m_bookId;
    const QString target = adaptor->transferredFileName(id);
    QVERIFY(QFile::copy(m_local, target));

    // Asked again and again, the copy is read once.
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    QCOMPARE(reads.files, 1);

    // Plugged in again, it may have been changed elsewhere in between: it is read again.
    unplug(root);
    root = plugIn("Pocket");
    QVERIFY(adaptor->isBookOnExternalDevice(m_bookId));
    QCOMPARE(reads.files, 2);
}

QTEST_MAIN(TestAppTransfer)
#include "tst_app_transfer.moc"
