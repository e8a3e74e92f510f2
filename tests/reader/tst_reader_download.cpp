// The device library and loan downloads against the stand-in service.

#include "demolibrary.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "dpqt.h"
#include "ebook.h"
#include "ebookdownloader.h"
#include "ebooksupport.h"
#include "hostiletexts.h"
#include "libraryindex.h"
#include "netstream.h"
#include "pacedhttp.h"
#include "readertestenv.h"
#include "recordroom.h"
#include "standindelivery.h"
#include "standinserver.h"
#include "urlpaths.h"

#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Shares one library folder, one local server, one demo catalogue and one delivery built on both
// across all tests; cleanup() resets whatever a test changes in them.
class TestReaderDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void libraryOfThisPc();
    void goodLoan_data();
    void goodLoan();
    void failedContent_data();
    void failedContent();
    void orderDocumentRefused_data();
    void orderDocumentRefused();
    void abandonedDownloadKeepsNoItems();
    void redirectRules_data();
    void redirectRules();
    void localPathsAndDeletion();
    void progressAndDialog();
    void longTitleLeavesRoomForBookmarks();
    // Last: it gives the catalogue's documents titles with markup for good.
    void namedFromTheTitleShown();

private:
    // Id of the first catalogue document in the given format, or an empty string if none.
    QString firstDocument(const QString &format) const;
    // Book files in the library folder, outside its index folders.
    QStringList bookFiles() const;
    // Device 0 of the process-wide manager, whose library every test here uses.
    Device *pc() const { return DeviceManager::instance()->device(0); }

    // Library folder with a trailing slash; downloaded paths are checked to start with it.
    QString m_docs;
    StandinServer m_server;
    DemoLibrary m_demo;
    // Built in initTestCase because it needs the started server and the demo catalogue.
    std::unique_ptr<StandinDelivery> m_delivery;
};

void TestReaderDownload::initTestCase()
{
    // The library folder sits under the test environment's root.
    m_docs = startReaderTestEnvironment() + "/My Digital Editions/";
    // A start() result of 0 fails the test.
    QVERIFY(m_server.start() != 0);
    m_delivery = std::make_unique<StandinDelivery>(m_server, m_demo);
    QVERIFY(pc());
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    QVERIFY(library);
    // Waits up to EventWaitMs so later counts start from a fully loaded index.
    QVERIFY(library->waitUntilLoaded(EventWaitMs));
}

// Resets every fault, redirect and time-out a test may change and releases stalled requests, so
// one row's stall does not hold up the next. The time-outs go back to 10 s idle, a 20 s watchdog
// and a 10 s network time-out.
void TestReaderDownload::cleanup()
{
    m_server.clearFaults();
    for (const char *path : { "/delivery/content", "/delivery/metadata", "/delivery/redirect" })
        m_server.setPathFault(path, StandinFault());
    m_server.releaseStalled();
    m_delivery->setContentRedirect(QString());
    m_delivery->setRedirectPageTarget(QString());
    m_delivery->setOrderThroughRedirectPage(false);
    NetStream::setIdleTimeout(10000);
    EBookDownloader::setWatchdogInterval(20000);
    EBookSupport::instance()->setNetworkTimeout(10000);
}

QString TestReaderDownload::firstDocument(const QString &format) const
{
    // Linear scan in catalogue order, so the same format always yields the same document.
    for (const auto &d : m_demo.data().documents) {
        if (d.format == format)
            return d.id;
    }
    return QString();
}

QStringList TestReaderDownload::bookFiles() const
{
    QStringList files;
    // Without the Subdirectories flag only the folder's top level is listed, leaving out index
    // folders such as Manifest; sorting lets two snapshots be compared with ==.
    QDirIterator it(m_docs, QDir::Files);
    while (it.hasNext())
        files << QFileInfo(it.next()).fileName();
    files.sort();
    return files;
}

void TestReaderDownload::libraryOfThisPc()
{
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    // One library per device, the same object on each call; a null device has none.
    QCOMPARE(DeviceLibrary::forDevice(pc()), library);
    QVERIFY(!DeviceLibrary::forDevice(nullptr));
    // A zero wait succeeds because initTestCase already waited for the load.
    QVERIFY(library->waitUntilLoaded(0));
    QVERIFY(library->takeNewItems().isEmpty()); // not collecting
    QCOMPARE(library->folderPath(), m_docs);
    // The downloader is likewise one per device.
    QCOMPARE(EBookDownloader::forDevice(pc()), EBookDownloader::forDevice(pc()));
}

void TestReaderDownload::goodLoan_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("throughPage");
    QTest::addColumn<QString>("suffix");
    // Columns: catalogue format, whether ordering goes through a redirect page, and the suffix the
    // saved file must have.
    QTest::newRow("epub") << "EPUB" << false << ".epub";
    QTest::newRow("pdf") << "PDF" << false << ".pdf";
    QTest::newRow("epub through a redirect page") << "EPUB" << true << ".epub";
}

void TestReaderDownload::goodLoan()
{
    QFETCH(QString, format);
    QFETCH(bool, throughPage);
    QFETCH(QString, suffix);
    const QString id = firstDocument(format);
    QVERIFY(!id.isEmpty());
    m_delivery->setOrderThroughRedirectPage(throughPage);
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    const int before = library->count();
    QSignalSpy added(library, &DeviceLibrary::itemAdded);
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QSignalSpy started(downloader, &EBookDownloader::downloadStarted);
    QSignalSpy finished(downloader, &EBookDownloader::downloadFinshed);
    // Blocks until the download ends; on failure the downloader's error text is shown.
    QVERIFY2(downloader->downloadFromUrlAndWait(m_delivery->metadataUrl(id)),
        qPrintable(downloader->errorString()));
    // Exactly one start and one finish, the finish reporting success, and the device unlocked
    // again.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!pc()->isBusy());
    QCOMPARE(library->count(), before + 1);
    QCOMPARE(added.count(), 1);
    const QList<DeviceLibraryItem *> items = downloader->downloadedItems();
    QCOMPARE(items.size(), 1);
    DeviceLibraryItem *item = items.first();
    // The record keeps the catalogue id as documentID, tying the file to its loan.
    QCOMPARE(item->privateData("vellox", "documentID"), id);
    const QString path = item->localFilePath();
    // Saved in the library folder, with the format's suffix and exactly the bytes the delivery
    // serves for that id.
    QVERIFY(path.startsWith(m_docs));
    QVERIFY(path.endsWith(suffix));
    QCOMPARE(QFileInfo(path).size(), qint64(m_delivery->bookBytes(id).size()));

    // The downloaded book opens, and its per-book values live in its record.
    const QString bookId = id + "-" + QTest::currentDataTag();
    // Written under the PC namespace; EBook finds the record holding its per-book values through
    // this id.
    item->setPrivateData("vellox-PC", "documentID", bookId);
    EBook book;
    QVERIFY(book.load(path));
    QCOMPARE(int(book.loadState()), int(EBook::Complete));
    // The zoom level is stored in the item's record as the text "1.25" and read back as a number.
    book.setLastReadZoomLevel(bookId, 1.25);
    QCOMPARE(item->privateData("vellox-PC", "zoomLevel"), QString("1.25"));
    QCOMPARE(book.getLastReadZoomLevel(bookId), 1.25);
    book.close();
}

void TestReaderDownload::failedContent_data()
{
    // Columns: fault on the content path, content redirect, redirect-page target and expected
    // error text. An empty text only requires some error.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("pageTarget");
    QTest::addColumn<QString>("error");
    const QString timeout = "Network timeout error. Please try again when network is available";
    const QString refused
        = "Network Error: The server redirected to an address that is not allowed.";
    const QString notABook = "The downloaded file is not a complete book.";
    // Rows with no expected text check only that the download fails with some message.
    QTest::newRow("truncated body") << int(StandinFault::Truncated) << ""
                                    << ""
                                    << "";
    QTest::newRow("wrong length") << int(StandinFault::WrongLength) << ""
                                  << ""
                                  << "";
    QTest::newRow("stall past the time-out") << int(StandinFault::Stall) << ""
                                             << "" << timeout;
    QTest::newRow("html instead of the book") << int(StandinFault::HtmlPage) << ""
                                              << "" << notABook;
    QTest::newRow("empty body") << int(StandinFault::EmptyBody) << ""
                                << "" << notABook;
    QTest::newRow("server error") << int(StandinFault::HttpStatus) << ""
                                  << ""
                                  << "Network Error: Unspecified error";
    // "loop" is passed to the delivery as the content redirect value.
    QTest::newRow("redirect loop") << 0 << "loop"
                                   << ""
                                   << "";
    // Qt refuses these itself, before the program's own check.
    QTest::newRow("redirect to file") << 0 << "file:///etc/passwd"
                                      << ""
                                      << "Network Error: Unknown protocol.";
    QTest::newRow("redirect to ftp") << 0 << "ftp://127.0.0.1/book.epub"
                                     << ""
                                     << "Network Error: Unknown protocol.";
    // Reached through the redirect page, this target meets the program's own scheme check and its
    // refusal text.
    QTest::newRow("redirect page to file") << 0 << ""
                                           << "file:///etc/passwd" << refused;
}

void TestReaderDownload::failedContent()
{
    QFETCH(int, fault);
    QFETCH(QString, redirect);
    QFETCH(QString, pageTarget);
    QFETCH(QString, error);
    StandinFault f;
    f.kind = StandinFault::Kind(fault);
    m_server.setPathFault("/delivery/content", f);
    // An empty redirect leaves content unredirected.
    m_delivery->setContentRedirect(redirect);
    // A page target only applies when ordering goes through the redirect page, so both are set
    // together.
    if (!pageTarget.isEmpty()) {
        m_delivery->setOrderThroughRedirectPage(true);
        m_delivery->setRedirectPageTarget(pageTarget);
    }
    // Only the stall is about the time-out; the other faults must not run into it.
    if (f.kind == StandinFault::Stall)
        NetStream::setIdleTimeout(300);
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    const int before = library->count();
    // Snapshot taken to show a failed download leaves no partial file behind.
    const QStringList filesBefore = bookFiles();
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QSignalSpy finished(downloader, &EBookDownloader::downloadFinshed);
    // Succeeds because the order itself is accepted; the fault hits the content afterwards, so
    // waitForFinished reports failure.
    QVERIFY2(downloader->downloadFromUrl(m_delivery->metadataUrl(firstDocument("EPUB"))),
        qPrintable(downloader->errorString()));
    QVERIFY(!downloader->waitForFinished());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!downloader->errorString().isEmpty());
    // Only rows with an expected text compare it exactly.
    if (!error.isEmpty())
        QCOMPARE(downloader->errorString(), error);
    // A failed download changes neither the library, the downloaded items, the files nor the busy
    // flag.
    QCOMPARE(library->count(), before);
    QVERIFY(downloader->downloadedItems().isEmpty());
    QCOMPARE(bookFiles(), filesBefore); // nothing half-written is left
    QVERIFY(!pc()->isBusy());
}

void TestReaderDownload::orderDocumentRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");
    // The url column is a selector: it picks the catalogue id, the scheme or the shape of the
    // order document built in orderDocumentRefused.
    QTest::newRow("unknown loan") << "unknown" << 0 << "Content not found.";
    QTest::newRow("stall past the network time-out")
        << "epub" << int(StandinFault::Stall)
        << "Please check your network connection, and then try again.";
    // Ended by the time without progress before the network time-out: a time-out all the same.
    QTest::newRow("stall past the transfer time-out")
        << "no progress" << int(StandinFault::Stall) << "Network timeout error.";
    QTest::newRow("empty answer") << "epub" << int(StandinFault::EmptyBody)
                                  << "Please check your network connection, and then try again.";
    QTest::newRow("not an order document")
        << "epub" << int(StandinFault::HtmlPage) << "The order document could not be read.";
    QTest::newRow("missing file") << "file" << 0
                                  << "Could not open \"/no/such/order.xml\" for reading";
    QTest::newRow("other scheme") << "ftp" << 0 << "Unknown protocol.";
    // Order documents are small: one over the limit is refused whole, not read in part.
    QTest::newRow("answer over the size limit")
        << "large" << 0 << "The order document is larger than allowed.";
    QTest::newRow("file over the size limit")
        << "large file" << 0 << "The order document is larger than allowed.";
    // Read only within the bounds of small XML files from outside.
    QTest::newRow("nested too deep") << "deep" << 0 << "The order document could not be read.";
    QTest::newRow("too many attributes")
        << "attributes" << 0 << "The order document could not be read.";
}

void TestReaderDownload::orderDocumentRefused()
{
    QFETCH(QString, url);
    QFETCH(int, fault);
    QFETCH(QString, error);
    StandinFault f;
    f.kind = StandinFault::Kind(fault);
    m_server.setPathFault("/delivery/metadata", f);
    // Held until the test returns, so the transfer time-out is cut to 300 ms for the "no progress"
    // row only.
    std::optional<ShortTransferTimeout> shortened;
    if (url == "no progress") {
        // The network time-out is raised to EventWaitMs so the 300 ms transfer time-out ends the
        // stall first.
        EBookSupport::instance()->setNetworkTimeout(EventWaitMs);
        shortened.emplace(300);
        // The downloader logs this warning when it gives up on that metadata URL.
        QTest::ignoreMessage(
            QtWarningMsg, shortened->givenUp(m_delivery->metadataUrl(firstDocument("EPUB"))));
    } else if (f.kind == StandinFault::Stall) {
        // For the other stall rows, the network time-out itself is cut to 300 ms.
        EBookSupport::instance()->setNetworkTimeout(300);
    }
    // The "unknown" row asks for an id the catalogue lacks; the others use the first EPUB.
    QUrl target
        = m_delivery->metadataUrl(url == "unknown" ? "no-such-document" : firstDocument("EPUB"));
    if (url == "file")
        target = QUrl::fromLocalFile("/no/such/order.xml");
    else if (url == "ftp")
        target = QUrl("ftp://127.0.0.1/order.xml");
    // kMaxOrderSize spaces inside a comment, plus the declaration and token around them, make a
    // document that is over the limit but otherwise well-formed.
    const QByteArray large = "<?xml version=\"1.0\"?><!--"
        + QByteArray(EBookDownloader::kMaxOrderSize, ' ') + "--><fulfillmentToken/>";
    QTemporaryDir dir;
    if (url == "large") {
        // Served over HTTP from its own path, so the size limit is met on a network answer.
        m_server.setPathHandler(
            "/large-order", [large](const StandinRequest &) { return StandinReply::raw(large); });
        target = m_server.url().resolved(QUrl("/large-order"));
    } else if (url == "large file" || url == "deep" || url == "attributes") {
        // An order document that is whole, but for its shape.
        QByteArray bytes = m_delivery->orderDocument(firstDocument("EPUB"));
        if (url == "deep") {
            // Adds 100 nested x elements just inside the closing tag.
            bytes.replace("</orderDocument>",
                QByteArray("<x>").repeated(100) + QByteArray("</x>").repeated(100)
                    + "</orderDocument>");
        } else if (url == "attributes") {
            // 20000 empty attributes, a0 to a19999, on the root element.
            QByteArray attributes;
            for (int i = 0; i < 20000; ++i)
                attributes += " a" + QByteArray::number(i) + "=\"\"";
            bytes.replace("<orderDocument", "<orderDocument" + attributes);
        } else {
            // The same oversized bytes as the "large" row, but read from a file.
            bytes = large;
        }
        // "deep" and "attributes" reach the XML reader, which logs a warning with a line number;
        // the oversized file is refused before parsing and logs none.
        if (url != "large file")
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("^order document not read: line \\d+: .+"));
        QFile file(dir.filePath("order.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        target = QUrl::fromLocalFile(file.fileName());
    }
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QSignalSpy started(downloader, &EBookDownloader::downloadStarted);
    // Refused at the order stage: false is returned, downloadStarted is never emitted, and the
    // device is not left busy.
    QVERIFY(!downloader->downloadFromUrl(target));
    QCOMPARE(downloader->errorString(), error);
    QCOMPARE(started.count(), 0);
    QVERIFY(!pc()->isBusy());
}

void TestReaderDownload::abandonedDownloadKeepsNoItems()
{
    // The content request stalls, and a 200 ms watchdog abandons the download.
    StandinFault stall;
    stall.kind = StandinFault::Stall;
    m_server.setPathFault("/delivery/content", stall);
    EBookDownloader::setWatchdogInterval(200);
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QSignalSpy finished(downloader, &EBookDownloader::downloadFinshed);
    QVERIFY(downloader->downloadFromUrl(m_delivery->metadataUrl(firstDocument("PDF"))));
    // While downloading, the device is busy and forDevice yields no downloader for it.
    QVERIFY(pc()->isBusy());
    QVERIFY(!EBookDownloader::forDevice(pc())); // busy
    // A book that another part of the program adds meanwhile is no part of this download.
    QFile other(m_docs + "meanwhile.epub");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(library->kitLibrary()->createContentRecord(
        qStringToDpString(devices::fileUrlForPath(m_docs + "meanwhile.epub")), nullptr));
    // The abandoned download finishes once, unsuccessfully, and releases the device.
    QVERIFY(!downloader->waitForFinished());
    QCOMPARE(finished.count(), 1);
    QVERIFY(!pc()->isBusy());

    // Fault cleared, stalled request released and watchdog back at 20 s, so the retry runs
    // normally.
    m_server.setPathFault("/delivery/content", StandinFault());
    m_server.releaseStalled();
    EBookDownloader::setWatchdogInterval(20000);
    QVERIFY2(downloader->downloadFromUrlAndWait(m_delivery->metadataUrl(firstDocument("PDF"))),
        qPrintable(downloader->errorString()));
    const QList<DeviceLibraryItem *> items = downloader->downloadedItems();
    QCOMPARE(items.size(), 1);
    QVERIFY(items.first()->localFilePath().endsWith(".pdf"));
}

void TestReaderDownload::redirectRules_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    // http may go to http or https, and https only to https; any other scheme is refused.
    QTest::newRow("http to http") << "http://a/x"
                                  << "http://b/y" << true;
    QTest::newRow("http to https") << "http://a/x"
                                   << "https://b/y" << true;
    QTest::newRow("https to https") << "https://a/x"
                                    << "https://b/y" << true;
    QTest::newRow("https to http") << "https://a/x"
                                   << "http://b/y" << false;
    QTest::newRow("to file") << "http://a/x"
                             << "file:///etc/passwd" << false;
    QTest::newRow("to data") << "http://a/x"
                             << "data:text/plain,x" << false;
    QTest::newRow("to ftp") << "http://a/x"
                            << "ftp://b/y" << false;
}

void TestReaderDownload::redirectRules()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    // A static check on the pair of URLs, needing no network.
    QCOMPARE(NetStream::redirectAllowed(QUrl(from), QUrl(to)), allowed);
}

void TestReaderDownload::localPathsAndDeletion()
{
    DeviceLibrary *library = DeviceLibrary::forDevice(pc());
    dplib::Library *kit = library->kitLibrary();
    // Non-ASCII letters and a literal "%25" test that the path survives the conversion to a URL
    // and back: "%25" must come back as "%25", not as "%".
    const QString inside = m_docs + "Ünïcode name %25 x.epub";
    QFile file(inside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path() + "/keep me.epub";
    QFile keep(outside);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();

    // From here, takeNewItems returns the records created, in creation order.
    library->startCollectingNewItems();
    QVERIFY(kit->createContentRecord(qStringToDpString(devices::fileUrlForPath(inside)), nullptr));
    QVERIFY(kit->createContentRecord(qStringToDpString(devices::fileUrlForPath(outside)), nullptr));
    // A link that climbs out of the folder gets no record name there.
    QVERIFY(!kit->createContentRecord(
        qStringToDpString(devices::fileUrlForPath(m_docs) + "..%2F..%2Fescape.epub"), nullptr));
    const QList<DeviceLibraryItem *> items = library->takeNewItems();
    // Two items, not three: the climbing link created none.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->localFilePath(), inside);
    QCOMPARE(items.at(1)->localFilePath(), outside);

    // A file outside the library folder is not deleted (false, file kept); one inside is.
    QVERIFY(!library->deleteBookFile(items.at(1)));
    QVERIFY(QFile::exists(outside));
    QVERIFY(library->deleteBookFile(items.at(0)));
    QVERIFY(!QFile::exists(inside));

    const int count = library->count();
    QSignalSpy removed(library, &DeviceLibrary::itemRemoved);
    // Removes the record made for that path; the signal comes later, so it is awaited with QTRY.
    library->removeItemsForFile(outside);
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(library->count(), count - 1);
}

void TestReaderDownload::progressAndDialog()
{
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QSignalSpy progress(downloader, &EBookDownloader::downloadProgress);
    // 130 is clamped to 100 in both the signal and the stored value.
    downloader->setProgress(130);
    QCOMPARE(progress.last().first().toInt(), 100);
    QCOMPARE(downloader->progressValue(), 100);
    // Codes 4 and 2 map to fixed texts; an unknown code such as 1234 gives "Unspecified error".
    QCOMPARE(EBookDownloader::networkErrorText(4), QString("Network timeout error."));
    QCOMPARE(EBookDownloader::networkErrorText(2),
        QString("Please check your network connection, and then try again."));
    QCOMPARE(EBookDownloader::networkErrorText(1234), QString("Unspecified error"));

    QWidget parent;
    parent.setGeometry(100, 100, 1000, 600);
    // A fixed 750×120 dialog centred on its parent's geometry.
    EBookDownloaderProgressDialog dialog(downloader, &parent);
    QCOMPARE(dialog.size(), QSize(750, 120));
    QCOMPARE(dialog.geometry().center(), parent.geometry().center());

    // The label names the book: a picture named in its title stays text.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("title.png"));
    // A 300 px picture: if the label rendered markup, its size hint would grow past 300; under 100
    // means the title is shown as text.
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    auto *label = dialog.findChild<QLabel *>();
    QVERIFY(label);
    dialog.setLabelText(QStringLiteral("Downloading <img src=\"%1\">...").arg(picture));
    QVERIFY(label->sizeHint().height() < 100);
}

void TestReaderDownload::namedFromTheTitleShown()
{
    // useHostileTexts puts titles with markup into the catalogue, some naming the trap picture and
    // the beacon URL.
    QTemporaryDir trap;
    QVERIFY(trap.isValid());
    demo::HostileTargets targets;
    targets.trapFile = trap.filePath("trap-picture.png");
    targets.beacon = QUrl("http://127.0.0.1:9/beacon");
    m_demo.useHostileTexts(targets);
    const QList<demo::HostileText> texts = demo::hostileTexts(targets);
    // The stem the shown title gives: the characters a name of this PC's library keeps.
    const auto stemOf = [](const QString &shown) {
        QString stem;
        for (QChar c : shown) {
            if (c.isLetterOrNumber() || c == ' ' || c == '-' || c == '_')
                stem.append(c);
            if (stem.size() >= 64)
                break;
        }
        stem = stem.trimmed();
        return stem.isEmpty() ? QString("book") : stem;
    };
    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    int named = 0;
    for (const auto &d : m_demo.data().documents) {
        const auto text = std::find_if(texts.cbegin(), texts.cend(),
            [&d](const demo::HostileText &t) { return t.text == d.title; });
        // Skips non-EPUB documents, titles not in the list, and texts whose shown form equals
        // their source because they carry no markup.
        if (d.format != "EPUB" || text == texts.cend() || text->plain == text->text)
            continue;
        QVERIFY2(downloader->downloadFromUrlAndWait(m_delivery->metadataUrl(d.id)),
            qPrintable(downloader->errorString()));
        const QList<DeviceLibraryItem *> items = downloader->downloadedItems();
        QCOMPARE(items.size(), 1);
        const QString stem = QFileInfo(items.first()->localFilePath()).completeBaseName();
        const QString expected = stemOf(text->plain);
        // Named as the window shows the title: nothing of its markup, no path of a picture.
        QVERIFY2(stem == expected || stem.startsWith(expected + "-"),
            qPrintable(text->name + ": " + stem + " for " + expected));
        QVERIFY2(!stem.contains("trap-picture"), qPrintable(stem));
        // Found by its record, whatever its name.
        QCOMPARE(items.first()->privateData("vellox", "documentID"), d.id);
        // At most four downloads keep the test short; at least one must have matched.
        if (++named == 4)
            break;
    }
    QVERIFY(named > 0);
}

// An order whose title is far longer than a record keeps room for: the record takes it cut to
// that room, and the patron's bookmarks at their bound are written beside it.
void TestReaderDownload::longTitleLeavesRoomForBookmarks()
{
    const QString id = firstDocument("EPUB");
    QVERIFY(!id.isEmpty());
    QByteArray order = m_delivery->orderDocument(id);
    const QByteArray title = m_demo.data().documents.at(m_demo.data().documentIndex(id))
                                 .title.toHtmlEscaped()
                                 .toUtf8();
    // The order document carries the title escaped, as the catalogue's title passed through
    // toHtmlEscaped.
    const qsizetype at = order.indexOf("<title>" + title + "</title>");
    QVERIFY(at >= 0);
    // 15 is "<title>" (7) plus "</title>" (8); the replacement is 30000 "&amp;" entities, a
    // 30000-character title once parsed.
    order.replace(at, title.size() + 15,
        "<title>" + QByteArray(30000, 'T').replace("T", "&amp;") + "</title>");
    QTemporaryDir dir;
    QFile file(dir.filePath("order.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(order);
    file.close();

    EBookDownloader *downloader = EBookDownloader::forDevice(pc());
    QVERIFY2(downloader->downloadFromUrlAndWait(QUrl::fromLocalFile(file.fileName())),
        qPrintable(downloader->errorString()));
    const QList<DeviceLibraryItem *> items = downloader->downloadedItems();
    QCOMPARE(items.size(), 1);
    // The record lives in Manifest, named after the book file with ".xml" appended.
    const QString record = m_docs + "Manifest/"
        + QFileInfo(items.first()->localFilePath()).fileName() + ".xml";
    // A bookmark value 40 bytes short of kBookmarkCopyBytes, so the JSON around it brings it to
    // that bound.
    const QString bookmarks = "{\"bookmark_m1_note\":\""
        + QString(devices::RecordRoom::kBookmarkCopyBytes - 40, QLatin1Char('b')) + "\"}";
    QStringList waiting;
    // Collects the record URLs reported as having changes waiting; the scope guard restores the
    // program's own handler when the test returns.
    devices::setChangesWaitHandler([&waiting](const QString &recordUrl, const QString &,
                                       devices::UnsavedChanges) { waiting << recordUrl; });
    const auto restore = qScopeGuard(
        [] { devices::setChangesWaitHandler(&EBookSupport::tellChangesWait); });
    items.first()->setPrivateData("vellox", "userProperties", bookmarks);
    const auto text = [&record] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Waits until a wait is reported or the bookmark key appears in the record; an empty list then
    // shows it was saved, not held back.
    QTRY_VERIFY_WITH_TIMEOUT(
        !waiting.isEmpty() || text().contains("bookmark_m1_note"), EventWaitMs);
    QCOMPARE(waiting, QStringList());
    // The title's characters, and nothing else of the record's, are ampersands.
    QCOMPARE(text().count("&amp;"), devices::RecordRoom::kValueLength);
}

// Runs under a QApplication because progressAndDialog builds widgets.
QTEST_MAIN(TestReaderDownload)
#include "tst_reader_download.moc"
