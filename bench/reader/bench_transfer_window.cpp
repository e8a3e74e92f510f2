// The window's event loop while a loan is copied from the shelf to a slow e-reader: the longest
// time the loop stood still (less the time that other processes held the processors) and, of
// that, the longest it waited on something (a file, a device, a lock) rather than working. The
// window runs against the stand-in library service; every request to the reader takes its time,
// as on a volume whose driver answers one request at a time. Three moments are watched: the
// reader plugged in and looked at, each copy from the click until the shelf has followed, and the
// book removed from the reader elsewhere until the shelf offers it again. Not pinned to one CPU:
// the looks and the copy run on threads of their own beside the window, as in the program.
// Prints each figure; never fails on one. Options: --copies N, --delay-ms D (each request).

#include "eventwait.h"

#include "apptestsupport.h"
#include "benchtiming.h"
#include "booktransfer.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "ebookadaptor.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "quickitems.h"
#include "readerstandins.h"
#include "readertestenv.h"
#include "scenegraphchoice.h"
#include "screen.h"
#include "stallwatch.h"
#include "standindelivery.h"
#include "windowtestsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <vector>

using namespace apptest;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool fail(const QString &why)
{
    out() << "bench_transfer_window: " << why << Qt::endl;
    return false;
}

struct Stills
{
    std::vector<double> still;
    std::vector<double> waited;
    void add(const bench::StallWatch &watch)
    {
        still.push_back(double(watch.worst()));
        waited.push_back(double(watch.worstWait()));
    }
};

void print(const QString &what, const Stills &stills)
{
    const auto line = [&](const char *kind, const std::vector<double> &samples) {
        const bench::Figure f = bench::summarise(samples);
        out() << "window " << kind << ", " << what << ": median "
              << QString::number(f.median, 'f', 0) << " ms (low " << QString::number(f.low, 'f', 0)
              << ", high " << QString::number(f.high, 'f', 0) << ") over " << samples.size()
              << Qt::endl;
    };
    line("stood still", stills.still);
    line("waited", stills.waited);
}

class Bench
{
public:
    bool run(int copies, int delayMs);

private:
    bool setUp();
    QQuickItem *transferButton();
    bool shelfSettled(bool offered);
    bool click(QQuickItem *target);

    StandinFixture m_standin;
    std::unique_ptr<StandinDelivery> m_delivery;
    RecordingScreen m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
    QTemporaryDir m_volumes;
    Sluggish m_sluggish;
    QString m_bookId;
    QString m_local;
};

bool Bench::setUp()
{
    startReaderTestEnvironment();
    if (!m_standin.start())
        return fail("the stand-in service did not start");
    // The service's order documents and book files.
    m_delivery = std::make_unique<StandinDelivery>(m_standin.server, m_standin.demo);
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    if (!library || !library->waitUntilLoaded(EventWaitMs))
        return fail("this PC's library did not load");
    DigitalLibrary *account = DigitalLibrary::instance();
    if (!signInDemoPatron(account))
        return fail("the sign-in failed");
    m_window = std::make_unique<PCAppWindow>();
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    m_window->setEReaderManager(adaptor);

    // An EPUB loan, downloaded to this PC by the adaptor.
    LoanedDocuments *loans = account->myBooks()->loanedDocuments();
    for (const demo::Document &d : m_standin.demo.data().documents) {
        if (d.format != QLatin1String("EPUB") || d.ageRestricted || loans->isLoaned(d.id))
            continue;
        if (account->checkout(d.id)) {
            m_bookId = d.id;
            break;
        }
    }
    if (m_bookId.isEmpty())
        return fail("no book could be borrowed");
    if (!QTest::qWaitFor([loans] { return loans->state() != 1; }, EventWaitMs))
        return fail("the loans did not load");
    if (!loans->isLoaned(m_bookId)) {
        loans->setLoaded(false);
        loans->load();
        if (!QTest::qWaitFor([loans] { return loans->state() == 2; }, EventWaitMs))
            return fail("the loans did not load");
    }
    const auto fetched = [&] {
        QString id = m_bookId;
        m_local = adaptor->localFileOf(id);
        return !m_local.isEmpty();
    };
    const bool downloaded = QTest::qWaitFor(fetched, EventWaitMs);
    if (!downloaded)
        return fail(QStringLiteral("the loan was not downloaded (loans %1, loaned %2, queued %3)")
                        .arg(loans->state())
                        .arg(loans->isLoaned(m_bookId))
                        .arg(adaptor->isDownloadQueued(m_bookId)));

    if (!showMainWindow(m_window.get()))
        return fail("the window did not show");
    if (!click(findItem(m_window->view()->rootObject(), "myBooksTab"))
        || !QTest::qWaitFor(
            [&] { return m_window->currentTabName() == QLatin1String("MyBooks"); }, EventWaitMs))
        return fail("the shelf did not show");
    return true;
}

QQuickItem *Bench::transferButton()
{
    QQuickItem *page = findItem(m_window->view()->rootObject(), "myBooksPage");
    return findItem(findItem(page, "shelfLoan_" + m_bookId), "shelfTransferButton");
}

// Waits until the shelf has looked at the reader and offers the transfer, or not.
bool Bench::shelfSettled(bool offered)
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    return QTest::qWaitFor(
        [&] {
            QQuickItem *button = transferButton();
            return button && button->isVisible() == offered && !adaptor->isLookingAtExternalDevice()
                && !adaptor->isTransferring();
        },
        EventWaitMs);
}

bool Bench::click(QQuickItem *target)
{
    if (!target || !target->isVisible())
        return false;
    const QPoint centre
        = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(m_window->view(), Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

bool Bench::run(int copies, int delayMs)
{
    if (!setUp())
        return false;
    const QString name = QStringLiteral("Slow Reader");
    const QString root = m_volumes.filePath(name);
    QDir().mkpath(root + "/.adobe-digital-editions");
    QFile description(root + "/.adobe-digital-editions/device.xml");
    if (!description.open(QIODevice::WriteOnly)
        || description.write("<device><deviceName>Slow Reader</deviceName>"
                             "<deviceType>reader</deviceType></device>")
            <= 0)
        return fail("the reader's description cannot be written");
    description.close();
    m_sluggish.delayMs = delayMs;
    m_sluggish.piece = qMax<qint64>(512, QFileInfo(m_local).size() / 3 + 1);
    Sluggish *sluggish = &m_sluggish;
    BookTransfer::setAccessFactory(
        [sluggish](const QString &r) { return std::make_unique<SluggishAccess>(r, sluggish); });
    out() << "every request to the reader takes " << delayMs << " ms; a book of "
          << QFileInfo(m_local).size() / 1024 << " KB in 3 writes" << Qt::endl;

    bench::StallWatch watch;
    Stills plugIn;
    watch.start();
    devices::PlatformWindow::instance()->handleVolumeAdded(root, name);
    if (!shelfSettled(true))
        return fail("the shelf did not offer the book for the reader");
    watch.stop();
    plugIn.add(watch);

    Stills copied;
    Stills removed;
    for (int round = 0; round < copies; ++round) {
        const qsizetype boxes = m_boxes.messages().size();
        watch.start();
        if (!click(transferButton()))
            return fail("no transfer offered");
        if (!QTest::qWaitFor([&] { return m_boxes.messages().size() > boxes; }, EventWaitMs)
            || !shelfSettled(false))
            return fail("the copy did not end");
        watch.stop();
        copied.add(watch);
        if (m_boxes.texts().last()
            != QLatin1String("Book was successfully transferred to the eReader."))
            return fail("the copy failed: " + m_boxes.texts().last());
        if (m_sluggish.guiOperations != 0)
            out() << "the window asked the reader: " << m_sluggish.noted() << Qt::endl;

        // Removed elsewhere, the book is offered again.
        m_sluggish.forget();
        const QDir books(root + "/Digital Editions");
        const QStringList copiesThere = books.entryList({ "*.epub" }, QDir::Files);
        watch.start();
        if (copiesThere.isEmpty() || !QFile::remove(books.filePath(copiesThere.first())))
            return fail("the copy is not on the reader");
        if (!shelfSettled(true))
            return fail("the shelf did not follow the reader");
        watch.stop();
        removed.add(watch);
    }
    print("reader plugged in", plugIn);
    print("copy", copied);
    print("book removed elsewhere", removed);

    m_sluggish.delayMs = 0;
    devices::PlatformWindow::instance()->handleVolumeRemoved(root);
    BookTransfer::setAccessFactory(nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (startup::softwareSceneGraph(
            QProcessEnvironment::systemEnvironment(), startup::graphicsRenderNodes()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int copies = qMax(1, bench::option(args, QStringLiteral("--copies"), 5));
    const int delayMs = qMax(0, bench::option(args, QStringLiteral("--delay-ms"), 250));
    out() << QThread::idealThreadCount() << " CPUs" << Qt::endl;
    bool ok = false;
    {
        Bench bench;
        ok = bench.run(copies, delayMs);
        EBookAdaptor::instance()->stopDownloads();
    }
    return ok ? 0 : 1;
}
