#include "apptestsupport.h"
#include "devicestartup.h"
#include "dplib.h"
#include "dpqt.h"
#include "ebook.h"
#include "ebookadaptor.h"
#include "ebookbookmarks.h"
#include "ebookbookmarksmodel.h"
#include "ebooksupport.h"
#include "loantestsupport.h"
#include "localdevice.h"
#include "networksettled.h"
#include "pcapplication.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "programwait.h"
#include "screen.h"
#include "startup.h"
#include "transferwatchdog.h"
#include "uibase.h"
#include "volumesource.h"
#include "widgetscreen.h"
#include "windowtestsupport.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTextStream>
#include <QVBoxLayout>

using namespace apptest;

namespace {

const QString DeAuthMethod = QStringLiteral("WSAuth.deAuthenticate");
// How the child of the close test ends its main window step: "patron" or "shutdown".
const char CloseChildVariable[] = "APP_MAINWINDOW_CLOSE_CHILD";

class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

// The reading child: a book open in the reading view, its record grown by another program; the
// end is asked with the book open ("book open"), or with a "Changes Not Saved" box of it open
// ("box open"). Or its record left alone, and the service taking no save of the bookmarks
// ("save stalled").
const char ReadingChildVariable[] = "APP_MAINWINDOW_READING_CHILD";
// A later start with "-shutdown".
const char ShutdownChildVariable[] = "APP_MAINWINDOW_SHUTDOWN_CHILD";
// How long the reading child may take to end once the end was handed over: its close, one call to
// the stand-in and the libraries' close take seconds, and many times that on a busy machine.
// Longer means something waits for an answer.
constexpr int EndWaitMs = 120000;
const QString ChangesNotSaved = QStringLiteral("Changes Not Saved");

// Prints each "Changes Not Saved" box as it is shown ("box TITLE: TEXT") and leaves it waiting;
// answers any other box (the question about the last read position).
class ChangesBoxWatcher : public QObject
{
public:
    explicit ChangesBoxWatcher(QTextStream &out)
        : m_out(out)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_seen)
                return;
            m_seen = box;
            if (box->windowTitle() != ChangesNotSaved) {
                box->reject();
                return;
            }
            m_out << "box " << box->windowTitle() << ": " << box->text() << Qt::endl;
            if (firstShown)
                std::exchange(firstShown, {})();
        });
        m_timer.start(20);
    }

    std::function<void()> firstShown;

private:
    QTextStream &m_out;
    QTimer m_timer;
    QPointer<QMessageBox> m_seen;
};

// The record file of the book with this id.
QString recordFileOf(const QString &folder, const QString &id)
{
    QDirIterator it(folder, { QStringLiteral("*.xml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(id.toUtf8()))
            return file.fileName();
    }
    return QString();
}

// The loaded book of the reading view, once its bookmarks are read and no load is at work.
EBook *loadedBook(const PCAppWindow &window)
{
    QQuickItem *root = window.view()->rootObject();
    if (!root || !qApp->findChildren<EBookBookmarkLoader *>().isEmpty())
        return nullptr;
    for (QQuickItem *view : root->findChildren<QQuickItem *>(QStringLiteral("eBookReader"))) {
        auto *book = qobject_cast<EBook *>(view->property("book").value<QObject *>());
        if (book && book->loadState() == EBook::Complete && !book->pageImage().isNull()
            && book->bookmarksModel()->isLoaded())
            return book;
    }
    return nullptr;
}

// Child: the program's main window step as the program runs it, signed in at a stand-in with a
// downloaded loan. The loan is opened in the reading view and read on, and its record file grown
// past what the program reads, as another program may; with "box open" a bookmark made then is
// refused, and its box stays unanswered. "ready" says the end may be asked (by a later start);
// "ended" that the step returned, and then the record file's size.
int runReadingChild(int argc, char *argv[])
{
    const bool boxOpen = qEnvironmentVariable(ReadingChildVariable) == QLatin1String("box open");
    const bool saveStalled
        = qEnvironmentVariable(ReadingChildVariable) == QLatin1String("save stalled");
    QTextStream out(stdout);
    QString recordPath;
    {
        PCApplication app(QString::fromLatin1(PCApplication::ApplicationId), argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
        LoanFixture fixture;
        if (!fixture.start() || !fixture.signIn() || !LoanFixture::reloadLoans())
            return 2;
        Screen::install(new WidgetScreen(&app));
        EBookAdaptor::instance();
        const QString id = fixture.borrowOne(fixture.ebookIds());
        if (id.isEmpty() || !eventwait::until([&id] { return LoanFixture::taggedItem(id); }))
            return 3;
        ChangesBoxWatcher boxes(out);
        QTimer::singleShot(0, &app, [&] {
            PCAppWindow *window = PCAppWindow::instance();
            EBook *book = nullptr;
            if (!window->openBookForReading(id)
                || !eventwait::until([&] { return (book = loadedBook(*window)) != nullptr; })) {
                QCoreApplication::exit(4);
                return;
            }
            book->nextPage();
            recordPath = recordFileOf(fixture.documentsFolder(), id);
            if (saveStalled) {
                // Longer than the test waits for the end: only a save that stops waiting ends it.
                KorvaneCall::setTimeout(2 * EndWaitMs);
                TransferWatchdog::setTimeout(2 * EndWaitMs);
                StandinFault stall;
                stall.kind = StandinFault::Stall;
                fixture.server.setFault(
                    QStringLiteral("WSDocMgmt.changeDocumentUserProperties"), stall);
                out << "ready" << Qt::endl;
                return;
            }
            QFile grown(recordPath);
            if (recordPath.isEmpty() || !grown.open(QIODevice::WriteOnly)
                || !grown.resize(2 * 1024 * 1024)) {
                QCoreApplication::exit(5);
                return;
            }
            grown.close();
            if (!boxOpen) {
                out << "ready" << Qt::endl;
                return;
            }
            boxes.firstShown = [&out] { out << "ready" << Qt::endl; };
            // From the event loop: the bookmark's save waits for the service, and its box for
            // the patron, in event loops of their own.
            QTimer::singleShot(0, book->bookmarksModel(), [book] {
                QMetaObject::invokeMethod(
                    book->bookmarksModel(), "bookmark", Q_ARG(QString, QStringLiteral("mine")));
            });
        });
        const int code = startup::runMainWindowStep(app);
        out << "ended " << code << Qt::endl;
        fixture.server.releaseStalled();
        if (code != 0)
            return code;
    }
    out << "record file " << QFileInfo(recordPath).size() << " bytes" << Qt::endl;
    // The place read to, kept in the record for the service that has not taken it yet.
    QFile record(recordPath);
    if (record.open(QIODevice::ReadOnly) && record.readAll().contains("unmerged_position"))
        out << "record keeps the unsaved position" << Qt::endl;
    return 0;
}

// Child: the program's main window step, signed in at a stand-in of its own, over a reading
// library of its own. As the event loop ends, the reader leaves a change in a book's record that
// another program has just grown past what this one reads. The step ends as the patron closes
// the window, or on "SHUTDOWN" from another start. Prints each box shown (and answered) before
// the step returned, and, once the program object is gone, the record file's size.
int runCloseChild(int argc, char *argv[])
{
    const bool shutdown = qEnvironmentVariable(CloseChildVariable) == QLatin1String("shutdown");
    QTextStream out(stdout);
    QTemporaryDir documents;
    QString recordPath;
    {
        PCApplication app(QStringLiteral("tst-app-mainwindow-close-4b7e"), argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
        StandinFixture standin;
        if (!documents.isValid() || !standin.start() || !signInDemoPatron())
            return 2;
        Screen::install(new WidgetScreen(&app));
        devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
        devices::PrimaryDeviceProvider::Options options;
        options.documentsFolder = documents.path();
        options.deviceType = QStringLiteral("standalone");
        devices::DeviceStartup::instance()->setPrimaryOptions(options);
        EBookSupport::instance();
        devices::LocalDevice *pc
            = devices::DeviceStartup::instance()->primaryProvider()->localDevice();
        dplib::Library *library = dplib::getPartitionLibrary(pc->getPartition(0));
        if (!library || !eventwait::until([library] { return library->isLoaded(); }))
            return 3;
        QString folder = dpStringToQString(library->getPartition()->getDocumentFolder());
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        dp::ref<dplib::ContentRecord> record
            = library->createContentRecord(qStringToDpString(folder + "grown.epub"), nullptr);
        if (!record)
            return 4;
        record->setMetadata("DC.title", "Grown Elsewhere");
        recordPath = pc->documentFolderPath() + "/Manifest/grown.epub.xml";
        if (!eventwait::until([&recordPath] { return QFile::exists(recordPath); }))
            return 5;
        // After the last turn of the event loop.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&] {
            record->setLastRead("m1");
            QFile grown(recordPath);
            if (grown.open(QIODevice::WriteOnly))
                grown.resize(2 * 1024 * 1024);
        });
        BoxAnswerer boxes;
        QTimer::singleShot(0, &app, [&app, shutdown] {
            if (shutdown)
                emit app.messageReceived(QStringLiteral("SHUTDOWN"));
            else
                PCAppWindow::instance()->close();
        });
        const int code = startup::runMainWindowStep(app);
        for (qsizetype i = 0; i < boxes.titles.size(); ++i)
            out << "box " << boxes.titles.at(i) << ": " << boxes.texts.at(i) << Qt::endl;
        if (code != 0)
            return 6;
    }
    out << "record file " << QFileInfo(recordPath).size() << " bytes" << Qt::endl;
    return 0;
}

QQuickItem *qmlItem(const PCAppWindow &window, const char *name)
{
    QQuickItem *root = window.view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

} // namespace

// The main window and its QML interface, signed in at the stand-in's demo library.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contextProperties();
    void statusMessage();
    void setCurrentTabAlwaysTells();
    void requestTab_data();
    void requestTab();
    void pagesBuiltWhenFirstShown();
    void setCursor_data();
    void setCursor();
    void fileContentsFromQml();
    void deleteKey_data();
    void deleteKey();
    void f5RefreshesOncePerPress();
    void networkReports();
    void closeAllChildWindows();
    void otherMessagesAreIgnored();
    void shutdownClosesInOrder();
    void changesTheCloseCannotWriteAreTold_data();
    void changesTheCloseCannotWriteAreTold();
    void anEndAskedWaitsForNoBox_data();
    void anEndAskedWaitsForNoBox();
    void lastReadQuestionOnceTheEndIsAsked();

private:
    StandinFixture m_standin;
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_standin.start());
}

void TestMainWindow::init()
{
    m_standin.server.clearRequests();
    m_boxes = std::make_unique<RecordingScreen>();
    DigitalLibrary *account = DigitalLibrary::instance();
    if (!account->isSignedIn()) {
        QVERIFY(signInDemoPatron(account));
    }
    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
}

void TestMainWindow::cleanup()
{
    m_window.reset();
    QVERIFY(!PCAppWindow::instance());
    m_boxes.reset();
}

void TestMainWindow::contextProperties()
{
    QQmlContext *context = m_window->view()->rootContext();
    QCOMPARE(context->contextProperty(QStringLiteral("ui")).value<QObject *>(), m_window.get());
    QCOMPARE(context->contextProperty(QStringLiteral("digitalLibrary")).value<QObject *>(),
        DigitalLibrary::instance());
    const QList<QPair<const char *, int>> sizes { { "tinyFontSize", 8 }, { "smallFontSize", 11 },
        { "normalFontSize", 13 }, { "largeFontSize", 15 }, { "veryLargeFontSize", 18 },
        { "massiveFontSize", 22 } };
    for (const auto &size : sizes)
        QCOMPARE(context->contextProperty(QLatin1String(size.first)).toInt(), size.second);
    // A view prepared later, while the window exists, gets them too.
    QQuickWidget later;
    UIBase::instance()->prepareQMLView(&later);
    QCOMPARE(later.rootContext()->contextProperty(QStringLiteral("ui")).value<QObject *>(),
        m_window.get());
    QCOMPARE(m_window->objectName(), QStringLiteral("PCAppWindow"));
    QCOMPARE(m_window->view()->objectName(), QStringLiteral("QMLView"));
    QCOMPARE(m_window->windowTitle(), QCoreApplication::applicationName());
}

void TestMainWindow::statusMessage()
{
    QSignalSpy changed(m_window.get(), &PCAppWindow::statusMessageChanged);
    m_window->setProperty("statusMessage", QStringLiteral("Downloading 10%"));
    m_window->setProperty("statusMessage", QStringLiteral("Downloading 10%"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_window->statusMessage(), QStringLiteral("Downloading 10%"));
}

void TestMainWindow::setCurrentTabAlwaysTells()
{
    QSignalSpy changed(m_window.get(), &PCAppWindow::currentTabChanged);
    m_window->setCurrentTab(2, QStringLiteral("Search"));
    m_window->setCurrentTab(2, QStringLiteral("Search"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(m_window->currentTabIndex(), 2);
    QCOMPARE(m_window->currentTabName(), QStringLiteral("Search"));
}

void TestMainWindow::requestTab_data()
{
    QTest::addColumn<QString>("bookFile");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedName");

    QTest::newRow("browse") << ""
                            << "Featured"
                            << "Browse" << 1 << "Browse";
    QTest::newRow("my books") << ""
                              << "Search"
                              << "MyBooks" << 3 << "MyBooks";
    QTest::newRow("no such tab") << ""
                                 << "Search"
                                 << "Shelf" << 0 << "Featured";
    QTest::newRow("translated text is no name") << ""
                                                << "Search"
                                                << "Durchsuchen" << 0 << "Featured";
    QTest::newRow("reader without a book") << ""
                                           << "Search"
                                           << "EBook" << 2 << "Search";
    QTest::newRow("reader with a book") << "/tmp/book.epub"
                                        << "Search"
                                        << "EBook" << 4 << "EBook";
}

void TestMainWindow::requestTab()
{
    QFETCH(QString, bookFile);
    QFETCH(QString, before);
    QFETCH(QString, request);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedName);

    m_window->setEBookFileName(bookFile);
    m_window->requestTab(before);
    QTRY_COMPARE(m_window->currentTabName(), before);
    QSignalSpy requested(m_window.get(), &PCAppWindow::tabRequested);
    m_window->requestTab(request);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().toString(), request);
    QTRY_COMPARE(m_window->currentTabIndex(), expectedIndex);
    QCOMPARE(m_window->currentTabName(), expectedName);
    QTRY_COMPARE(qmlItem(*m_window, "mainView")->property("currentIndex").toInt(), expectedIndex);
    QCOMPARE(qmlItem(*m_window, "eBookTab")->isVisible(), !bookFile.isEmpty());

    // The reader's tab goes when its book closes, and with it the reader's page.
    m_window->clearEBookFileName();
    QVERIFY(!qmlItem(*m_window, "eBookTab")->isVisible());
    QVERIFY(m_window->currentTabIndex() != 4);
}

void TestMainWindow::pagesBuiltWhenFirstShown()
{
    // Browse and Search wait for their first showing; My Books is there at once, since it reloads
    // the patron's lists and comes to the front when a book is borrowed elsewhere.
    QVERIFY(qmlItem(*m_window, "featuredPage"));
    QVERIFY(qmlItem(*m_window, "myBooksStack"));
    QVERIFY(!qmlItem(*m_window, "browsePage"));
    QVERIFY(!qmlItem(*m_window, "searchPage"));

    m_window->requestTab(QStringLiteral("Browse"));
    QTRY_COMPARE(m_window->currentTabIndex(), 1);
    QQuickItem *browse = qmlItem(*m_window, "browsePage");
    QVERIFY(browse);
    QVERIFY(browse->isVisible());
    QCOMPARE(browse->width(), qmlItem(*m_window, "mainView")->width());
    QVERIFY(!qmlItem(*m_window, "searchPage"));

    // Once built, a page stays as it is.
    QPointer<QQuickItem> kept(browse);
    m_window->requestTab(QStringLiteral("Search"));
    QTRY_COMPARE(m_window->currentTabIndex(), 2);
    QVERIFY(qmlItem(*m_window, "searchPage"));
    m_window->requestTab(QStringLiteral("Browse"));
    QTRY_COMPARE(m_window->currentTabIndex(), 1);
    QCOMPARE(qmlItem(*m_window, "browsePage"), kept.data());
}

void TestMainWindow::setCursor_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("expected");
    QTest::newRow("pointing hand") << "PointingHandCursor" << int(Qt::PointingHandCursor);
    QTest::newRow("arrow") << "ArrowCursor" << int(Qt::ArrowCursor);
    QTest::newRow("busy") << "BusyCursor" << int(Qt::BusyCursor);
    QTest::newRow("unknown name") << "Hand" << int(Qt::ArrowCursor);
}

void TestMainWindow::setCursor()
{
    QFETCH(QString, shape);
    QFETCH(int, expected);
    QQuickItem *area = qmlItem(*m_window, "browseTabArea");
    QVERIFY(area);
    area->setCursor(Qt::WaitCursor);
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), "setCursor", Q_ARG(QObject *, area), Q_ARG(QString, shape)));
    QCOMPARE(int(area->cursor().shape()), expected);

    // Anything that is no QML item is left alone.
    QObject plain;
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), "setCursor", Q_ARG(QObject *, &plain), Q_ARG(QString, shape)));
    QVERIFY(QMetaObject::invokeMethod(
        m_window.get(), "setCursor", Q_ARG(QObject *, nullptr), Q_ARG(QString, shape)));
}

void TestMainWindow::fileContentsFromQml()
{
    // The program's own pages read; outside files read as nothing.
    QVERIFY(m_window->fileContents(QStringLiteral(":/QML/AppWindow.qml"))
                .contains(QLatin1String("objectName: \"appWindow\"")));
    QCOMPARE(m_window->fileContents(QStringLiteral("/etc/passwd")), QString());
    QCOMPARE(m_window->fileContents(QStringLiteral(":/../etc/passwd")), QString());
}

void TestMainWindow::deleteKey_data()
{
    // 0 a line edit of a dialog, 1 a push button of a dialog, 2 a QML text input, 3 the main
    // window's view
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("expectCancel");
    QTest::newRow("line edit") << 0 << false;
    QTest::newRow("button") << 1 << true;
    QTest::newRow("QML text input") << 2 << false;
    QTest::newRow("main view") << 3 << true;
}

void TestMainWindow::deleteKey()
{
    QFETCH(int, target);
    QFETCH(bool, expectCancel);

    QDialog dialog(m_window.get());
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new QLineEdit(QStringLiteral("abc"), &dialog);
    auto *button = new QPushButton(QStringLiteral("Ok"), &dialog);
    auto *quick = new QQuickWidget(&dialog);
    quick->setSource(QUrl(QStringLiteral("data:text/plain,")));
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addWidget(quick);
    QQuickWidget qmlInput;
    qmlInput.setResizeMode(QQuickWidget::SizeRootObjectToView);

    QWidget *receiver = nullptr;
    if (target == 0 || target == 1) {
        dialog.show();
        dialog.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        receiver = target == 0 ? static_cast<QWidget *>(edit) : button;
        receiver->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), receiver);
        if (target == 0)
            edit->setCursorPosition(0);
    } else if (target == 2) {
        QTemporaryFile qml(QDir::tempPath() + QStringLiteral("/XXXXXX.qml"));
        QVERIFY(qml.open());
        qml.write("import QtQuick\nTextInput { objectName: \"input\"; width: 100; height: 20; "
                  "text: \"abc\"; focus: true }\n");
        qml.close();
        qmlInput.setSource(QUrl::fromLocalFile(qml.fileName()));
        QCOMPARE(qmlInput.status(), QQuickWidget::Ready);
        qmlInput.show();
        qmlInput.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &qmlInput);
        qmlInput.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), &qmlInput);
        qmlInput.rootObject()->setProperty("cursorPosition", 0);
        QTRY_VERIFY(qmlInput.rootObject()->hasActiveFocus());
        receiver = &qmlInput;
    } else {
        m_window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
        m_window->view()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_window->view());
        receiver = m_window->view();
    }

    QSignalSpy cancels(NetworkAccessManager::instance(), &NetworkAccessManager::cancelRequest);
    QTest::keyClick(receiver, Qt::Key_Delete);
    // Handled at once, or by the events that the key posts.
    QCoreApplication::processEvents();
    QCOMPARE(cancels.size(), expectCancel ? 1 : 0);
    if (target == 0)
        QCOMPARE(edit->text(), QStringLiteral("bc"));
    if (target == 2)
        QCOMPARE(qmlInput.rootObject()->property("text").toString(), QStringLiteral("bc"));
}

void TestMainWindow::f5RefreshesOncePerPress()
{
    const QString method = QStringLiteral("WSMessagingMgmt.getMessages");
    // Let the sign-in's own loading end, then measure one refresh.
    QVERIFY(waitForSettledNetwork());
    m_standin.server.clearRequests();
    DigitalLibrary::instance()->refreshMyBooks(QStringList());
    QTRY_VERIFY(!m_standin.server.requestsFor(method).isEmpty());
    QVERIFY(waitForSettledNetwork());
    const int perRefresh = m_standin.server.requestsFor(method).size();

    // The key reaches the view and, through it, its QML window: one refresh all the same.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get(), EventWaitMs));
    m_window->view()->setFocus();
    m_standin.server.clearRequests();
    QTest::keyClick(m_window->view(), Qt::Key_F5);
    QTRY_VERIFY(!m_standin.server.requestsFor(method).isEmpty());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_standin.server.requestsFor(method).size(), perRefresh);

    // A second press refreshes again.
    m_standin.server.clearRequests();
    QTest::keyClick(m_window->view(), Qt::Key_F5);
    QTRY_VERIFY(!m_standin.server.requestsFor(method).isEmpty());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(m_standin.server.requestsFor(method).size(), perRefresh);
}

void TestMainWindow::networkReports()
{
    QSignalSpy status(m_window.get(), &PCAppWindow::networkStatusChanged);
    m_window->onNetworkNotAvailable();
    QVERIFY(!m_window->checkNetworkStatus());
    m_window->onNetworkNotAvailable();
    m_window->onNetworkAvailable();
    QVERIFY(m_window->checkNetworkStatus());
    QCOMPARE(status.size(), 3);
    // Every report of unreachability tells the user; reachability tells nothing.
    QCOMPARE(m_boxes->messages().size(), 2);
    QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Network Error!"));
    QCOMPARE(m_boxes->messages().first().text,
        QStringLiteral("You are currently offline.You cannot access any online content."));
    // The activity picture goes at once when the server is reported unreachable.
    QQuickItem *activity = qmlItem(*m_window, "networkActivity");
    QVERIFY(activity);
    emit NetworkAccessManager::instance()->networkNotAvailable();
    QVERIFY(!activity->isVisible());
    m_window->onNetworkAvailable();
}

void TestMainWindow::closeAllChildWindows()
{
    QVERIFY(m_window->closeAllChildWindows());
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get(), EventWaitMs));
    QDialog first(m_window.get());
    first.show();
    first.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &first);
    QDialog second(&first);
    second.show();
    second.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &second);
    QVERIFY(m_window->closeAllChildWindows());
    QVERIFY(!second.isVisible());
    QCOMPARE(second.result(), int(QDialog::Rejected));
    // Which window the window system activates next is its own choice; once the first dialog is
    // active again, it goes too.
    first.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &first);
    QVERIFY(m_window->closeAllChildWindows());
    QVERIFY(!first.isVisible());
    QVERIFY(m_window->isVisible());
}

void TestMainWindow::otherMessagesAreIgnored()
{
    m_window->onApplicationMessageReceived(QStringLiteral("ACTIVATE"));
    m_window->onApplicationMessageReceived(QStringLiteral("shutdown"));
    QVERIFY(waitForSettledNetwork());
    QVERIFY(m_window->isVisible());
    QVERIFY(DigitalLibrary::instance()->isSignedIn());
}

void TestMainWindow::shutdownClosesInOrder()
{
    DigitalLibrary *account = DigitalLibrary::instance();
    QStringList steps;
    // The notes go with the test: the account outlives it, and the next test signs in again.
    QObject noting;
    connect(m_window.get(), &PCAppWindow::closeEBookRequest, &noting, [&] {
        steps << (account->isSignedIn() ? QStringLiteral("close book, signed in")
                                        : QStringLiteral("close book, signed out"));
    });
    connect(account, &DigitalLibrary::patronInfoChanged, &noting, [&] {
        if (!account->isSignedIn())
            steps << QStringLiteral("account closed");
    });
    m_standin.server.clearRequests();

    m_window->onApplicationMessageReceived(QStringLiteral("SHUTDOWN"));
    // Queued: nothing happens inside the message handler.
    QVERIFY(steps.isEmpty());
    QVERIFY(m_window->isVisible());
    QTRY_VERIFY(!m_window->isVisible());
    QCOMPARE(steps,
        QStringList({ QStringLiteral("close book, signed in"), QStringLiteral("account closed") }));
    QVERIFY(!m_window->isVisible());
    // Closing keeps the patron's session on the server.
    QCOMPARE(m_standin.server.requestsFor(DeAuthMethod).size(), 0);
    QVERIFY(account->hasSavedLogin());
}

void TestMainWindow::changesTheCloseCannotWriteAreTold_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("shown"); // else the end waits for nobody: the log has it
    QTest::newRow("the patron closes the window") << "patron" << true;
    QTest::newRow("a shut-down from another start") << "shutdown" << false;
}

// A change the libraries cannot write as the program ends is told to the patron before it ends,
// in a box shown and answered; where the end was asked for from another start, it waits for
// nobody, and the log has it. The record file another program grew stays as it is.
void TestMainWindow::changesTheCloseCannotWriteAreTold()
{
    QFETCH(QString, how);
    QFETCH(bool, shown);
    QTemporaryDir run;
    QVERIFY(run.isValid());
    QVERIFY(
        QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(CloseChildVariable, how);
    env.insert("XDG_RUNTIME_DIR", run.path());
    env.remove("APPDATA");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QByteArray log;
    QVERIFY2(runToEnd(&child, &log), log.constData());
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(QString::number(child.exitCode()) + "\n" + log));
    const QStringList boxes = out.split('\n').filter(QRegularExpression("^box "));
    if (shown) {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().startsWith("box Changes Not Saved: ")
                && boxes.front().contains("\"Grown Elsewhere\""),
            qPrintable(boxes.front()));
    } else {
        QCOMPARE(boxes, QStringList());
        QVERIFY2(log.contains("changes not saved, not shown, the program ends without waiting for "
                              "an answer: Your changes to \"Grown Elsewhere\""),
            log.constData());
    }
    QVERIFY2(out.contains("record file 2097152 bytes"), qPrintable(out));
}

void TestMainWindow::anEndAskedWaitsForNoBox_data()
{
    QTest::addColumn<QString>("state"); // the reading child's state as the end is asked
    QTest::newRow("a book open whose record was grown") << "book open";
    QTest::newRow("a Changes Not Saved box open") << "box open";
    QTest::newRow("the service takes no save") << "save stalled";
}

// "-shutdown" from another start while the patron reads a book whose record another program grew
// past what the program reads: the end waits for no answer. No box is shown from then on, one
// open is closed, what they tell is logged, and the program ends at once. Nor does the end wait
// for a service that takes no save of the bookmarks: the record keeps them for it.
void TestMainWindow::anEndAskedWaitsForNoBox()
{
    QFETCH(QString, state);
    QTemporaryDir run;
    QVERIFY(run.isValid());
    QVERIFY(
        QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", run.path());
    env.remove("APPDATA");
    QProcess child;
    QProcessEnvironment childEnv = env;
    childEnv.insert(ReadingChildVariable, state);
    child.setProcessEnvironment(childEnv);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QByteArray out;
    QByteArray log;
    const auto gather = [&] {
        out += child.readAllStandardOutput();
        log += child.readAllStandardError();
    };
    const auto stop = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished();
    });
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     gather();
                     return out.contains("ready\n") || child.state() == QProcess::NotRunning;
                 },
                 ProgramWaitMs)
            && out.contains("ready\n"),
        (out + log).constData());
    const auto boxesIn = [](const QByteArray &text) {
        return QString::fromUtf8(text).split('\n').filter(QRegularExpression("^box "));
    };
    const qsizetype ready = out.indexOf("ready\n");
    QCOMPARE(boxesIn(out.left(ready)).size(), state == "box open" ? 1 : 0);

    QProcess later;
    QProcessEnvironment laterEnv = env;
    laterEnv.insert(ShutdownChildVariable, "1");
    later.setProcessEnvironment(laterEnv);
    later.start(QCoreApplication::applicationFilePath(), { "-shutdown" });
    QByteArray laterLog;
    QVERIFY2(runToEnd(&later, &laterLog), laterLog.constData());
    QCOMPARE(later.exitCode(), 0);

    const bool ended = QTest::qWaitFor(
        [&] {
            gather();
            return child.state() == QProcess::NotRunning;
        },
        EndWaitMs);
    gather();
    const QStringList boxesAfter = boxesIn(out.mid(ready));
    QVERIFY2(boxesAfter.isEmpty(), qPrintable(boxesAfter.join('\n')));
    QVERIFY2(ended,
        qPrintable(
            QStringLiteral("still running %1 s after the end was asked\n").arg(EndWaitMs / 1000)
            + out + log));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, (out + log).constData());
    QVERIFY2(out.contains("ended 0\n"), out.constData());
    if (state == "save stalled") {
        QVERIFY2(out.contains("record keeps the unsaved position\n"), out.constData());
        return;
    }
    QVERIFY2(log.contains("changes not saved, not shown, the program ends without waiting for an "
                          "answer: Your changes to"),
        log.constData());
    QVERIFY2(out.contains("record file 2097152 bytes"), out.constData());
}

// A load of the bookmarks may answer in the close's event loops, after another start asked for
// the end: nobody is asked, and the box's default holds. A box that opens all the same is closed,
// so that the test ends.
void TestMainWindow::lastReadQuestionOnceTheEndIsAsked()
{
    m_window->loadBookmarks(QStringLiteral("never-read-here"), nullptr, true);
    QStringList shown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&shown] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown << dialog->windowTitle();
            dialog->reject();
        }
    });
    watch.start(20);
    Screen::setEndAsked(true);
    const auto notAsked = qScopeGuard([] { Screen::setEndAsked(false); });
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Last read position: question not asked, the program "
                                          "ends without waiting for an answer$")));
    QVERIFY(m_window->askSwitchToLastReadPosition());
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(CloseChildVariable))
        return runCloseChild(argc, argv);
    if (qEnvironmentVariableIsSet(ReadingChildVariable))
        return runReadingChild(argc, argv);
    if (qEnvironmentVariableIsSet(ShutdownChildVariable))
        return startup::handOverShutdown(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_mainwindow.moc"
