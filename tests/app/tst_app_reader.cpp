// End to end: the reader tab of the real main window, signed in at the stand-in's demo library,
// with a book made here in a private document folder, driven with real keys and clicks.

#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "devicestartup.h"
#include "ebook.h"
#include "ebookbookmarksmodel.h"
#include "fixturebooks.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "qmldialog.h"
#include "screen.h"
#include "volumesource.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>
#include <QtMath>

using namespace apptest;

namespace {

// Volume source that answers an empty list; initTestCase installs it before the primary device
// options are set, so startup finds no removable volume.
class NoVolumes : public devices::VolumeSource
{
public:
    QList<devices::Volume> volumes() const override { return {}; }
};

// Messages collected from QML files between init and cleanup. Cleanup requires this list to be
// empty, so a QML warning raised by the window fails the test that caused it.
QStringList qmlWarnings;
// Handler that was installed before recordQmlWarnings. Each message is handed on to it, and
// cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type >= QtWarningMsg && text.contains(QLatin1String(".qml")))
        qmlWarnings << text;
    previousHandler(type, context, text);
}

} // namespace

// The fixture server, the documents folder and both books are made once in initTestCase. init
// gives each test a new main window, and cleanup destroys that window before it checks the
// recorded warnings.
class TestReaderTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keysAndClicksTurnPages();
    void fontStepsMoveThePageNumbers();
    void pdfPagesCountFromOne();
    void closedByControlW();
    void closedByTheWindow();

private:
    QQuickItem *item(const char *name) const;
    EBook *openBook(const QString &path = QString());
    void click(QQuickItem *target);

    StandinFixture m_standin;
    QTemporaryDir m_documents;
    QString m_book;
    QString m_pdf;
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
};

// Order matters here. The message handler goes in first, and the volume source and primary options
// are set before init makes any window. The patron signs in last. init clears any warnings raised
// here, so they are never checked.
void TestReaderTab::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordQmlWarnings);
    QVERIFY(m_standin.start());
    // This PC's document folder is a private one; no removable volumes are looked at.
    devices::PlatformWindow::instance()->setVolumeSource(new NoVolumes);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = m_documents.path();
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);
    m_book = m_documents.filePath(QStringLiteral("reading.epub"));
    QString error;
    QVERIFY2(fixtures::writeEpub(
                 m_book, QStringLiteral("Reading"), fixtures::sampleChapters(4, 12), &error),
        qPrintable(error));
    // Three pages that say "Page 1" to "Page 3".
    m_pdf = m_documents.filePath(QStringLiteral("pages.pdf"));
    QVERIFY2(
        fixtures::writePdf(m_pdf, QStringLiteral("Pages"), fixtures::samplePages(3), {}, &error),
        qPrintable(error));
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));
}

// Clears the warnings first, so cleanup compares only those from this test's window. A window that
// fails to show fails the test before its body runs.
void TestReaderTab::init()
{
    qmlWarnings.clear();
    m_boxes = std::make_unique<RecordingScreen>();
    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
}

// The window goes before its screen, the reverse of init. Both go before the comparison, so
// warnings raised while the window is torn down count too.
void TestReaderTab::cleanup()
{
    m_window.reset();
    m_boxes.reset();
    QCOMPARE(qmlWarnings, QStringList());
}

void TestReaderTab::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

// Finds the first QObject descendant of the QML root with that objectName. Answers null while the
// view has no root or when nothing matches.
QQuickItem *TestReaderTab::item(const char *name) const
{
    QQuickItem *root = m_window->view()->rootObject();
    return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
}

// Opens the book as the window does for a loan and waits for its first page in place.
EBook *TestReaderTab::openBook(const QString &path)
{
    m_window->setEBookFileName(path.isEmpty() ? m_book : path);
    m_window->requestTab(QStringLiteral("EBook"));
    EBook *book = nullptr;
    // Each poll checks that the reader item exists, that its book property is an EBook and that
    // the first page has been drawn. It also checks that the reader holds focus, so key clicks
    // reach it, and that its left edge sits at scene x 0. On timeout null is returned, even if a
    // book was found.
    const bool shown = QTest::qWaitFor(
        [&] {
            QQuickItem *reader = item("eBookReader");
            book = reader ? qobject_cast<EBook *>(reader->property("book").value<QObject *>())
                          : nullptr;
            // The tab and the view have slid into place.
            return book && !book->pageImage().isNull() && reader->hasActiveFocus()
                && qFuzzyIsNull(reader->mapToScene(QPointF()).x());
        },
        EventWaitMs);
    return shown ? book : nullptr;
}

// Clicks the centre mapped to scene coordinates: a 40 by 20 item at scene 100,50 is clicked at
// 120,60. A null target marks the test failed and returns from this helper only, so the caller
// goes on.
void TestReaderTab::click(QQuickItem *target)
{
    QVERIFY(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window->view(), Qt::LeftButton, {}, centre.toPoint());
}

// Pages are compared by location strings. PageDown and the next arrow each move on, the previous
// arrow undoes the arrow, and Left undoes the PageDown.
void TestReaderTab::keysAndClicksTurnPages()
{
    EBook *book = openBook();
    QVERIFY(book);
    QCOMPARE(m_window->currentTabName(), QStringLiteral("EBook"));
    const QString start = book->location();
    QVERIFY(!item("chapterTitle")->property("text").toString().isEmpty());

    QTest::keyClick(m_window->view(), Qt::Key_PageDown);
    const QString second = book->location();
    QVERIFY(second != start);
    click(item("nextArrow"));
    QVERIFY(book->location() != second);
    click(item("previousArrow"));
    QCOMPARE(book->location(), second);
    QTest::keyClick(m_window->view(), Qt::Key_Left);
    QCOMPARE(book->location(), start);
    // The first page is page 1.
    QCOMPARE(item("pageField")->property("text").toString(), QStringLiteral("1"));
    // The total reads a space, a slash and the book's last position rounded, so 41.6 shows as /42.
    QCOMPARE(item("pageTotal")->property("text").toString(),
        QStringLiteral(" /%1").arg(qRound(book->lastPositon())));

    // The bookmark picture opens the note dialog; saving it bookmarks the page.
    QCOMPARE(book->activeBookmarkIndex(), -1);
    QString dialogTitle;
    // The bookmark click opens a modal dialog. This timer polls every 20 ms until that dialog is
    // active and loaded, then presses its save button. It rejects the dialog when there is no save
    // button or when the dialog stays open, so the test cannot hang.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isActiveWindow() || !dialog->view()->rootObject())
            return;
        answer.stop();
        dialogTitle = dialog->windowTitle();
        auto *save = dialog->view()->rootObject()->findChild<QQuickItem *>("saveButton");
        if (!save) {
            dialog->reject();
            return;
        }
        // Polishing up the parent chain lets positioners place the button before its centre is
        // taken.
        for (QQuickItem *up = save; up; up = up->parentItem())
            up->ensurePolished();
        const QPoint centre
            = save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
        QTest::mouseClick(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre);
        if (dialog->isVisible())
            dialog->reject();
    });
    answer.start(20);
    click(item("bookmarkIcon"));
    QTRY_COMPARE(dialogTitle, QStringLiteral("Add Bookmark"));
    QTRY_COMPARE(book->activeBookmarkIndex(), 0);
}

// A bigger font lays the book out on more pages: the page number, the total, the handle and the
// bookmark picture show the new layout at once.
void TestReaderTab::fontStepsMoveThePageNumbers()
{
    EBook *book = openBook();
    QVERIFY(book);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_window->view(), Qt::Key_PageDown);
    // Three pages in, a bookmark with an empty note is put on the current page, so it is the
    // active one at index 0 before the font changes.
    book->bookmarksModel()->bookmark(QString());
    QCOMPARE(book->activeBookmarkIndex(), 0);
    const QString totalBefore = item("pageTotal")->property("text").toString();
    QCOMPARE(totalBefore, QStringLiteral(" /%1").arg(qRound(book->lastPositon())));

    for (int i = 0; i < 3; ++i)
        click(item("biggerButton"));
    const QString total = item("pageTotal")->property("text").toString();
    QVERIFY2(total != totalBefore, qPrintable(total));
    QCOMPARE(total, QStringLiteral(" /%1").arg(qRound(book->lastPositon())));
    QCOMPARE(item("pageField")->property("text").toString(),
        QString::number(qFloor(book->position()) + 1));
    QQuickItem *handle = item("handle");
    QQuickItem *bar = item("progressBar");
    // The handle's x is the reading position times the bar width, less 10, within half a pixel: at
    // 0.5 of a bar 300 wide it sits at 140.
    QVERIFY(qAbs(handle->x() - (book->readingPosition() * bar->width() - 10)) < 0.5);
    const QString picture = item("bookmarkIcon")->property("source").toString();
    // After the relayout the bookmark may or may not still be active. Either way, the ghost
    // picture must show exactly when no bookmark is active.
    QCOMPARE(picture.endsWith(QLatin1String("pc_reading_bookmark_ghost.png")),
        book->activeBookmarkIndex() < 0);

    // And back: smaller steps follow the same way.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(m_window->view(), Qt::Key_Minus);
    QCOMPARE(item("pageTotal")->property("text").toString(),
        QStringLiteral(" /%1").arg(qRound(book->lastPositon())));
    QCOMPARE(item("pageField")->property("text").toString(),
        QString::number(qFloor(book->position()) + 1));
}

// The page field counts pages as the patron does, from 1 to the last page, while the book's
// positions stay as they are (the first page is at 0).
void TestReaderTab::pdfPagesCountFromOne()
{
    // The book's three pages sit at positions 0 to 2. Each step joins the page field and the
    // total, so position 1 shows 2 /3.
    EBook *book = openBook(m_pdf);
    QVERIFY(book);
    QCOMPARE(book->format(), EBook::PDFFormat);
    QCOMPARE(qFloor(book->position()), 0);
    QStringList shown;
    const auto page = [&] {
        return item("pageField")->property("text").toString()
            + item("pageTotal")->property("text").toString();
    };
    shown << page();
    QTest::keyClick(m_window->view(), Qt::Key_PageDown);
    shown << page();
    click(item("nextArrow"));
    shown << page();
    QCOMPARE(qFloor(book->position()), 2);
    // Past the last page the reader stays there.
    QTest::keyClick(m_window->view(), Qt::Key_PageDown);
    shown << page();
    QTest::keyClick(m_window->view(), Qt::Key_PageUp);
    shown << page();
    QCOMPARE(shown,
        QStringList({ QStringLiteral("1 /3"), QStringLiteral("2 /3"), QStringLiteral("3 /3"),
            QStringLiteral("3 /3"), QStringLiteral("2 /3") }));
}

void TestReaderTab::closedByControlW()
{
    EBook *book = openBook();
    QVERIFY(book);
    // Ctrl+W clears the file name at once, while the switch back to the MyBooks tab is awaited.
    QTest::keyClick(m_window->view(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(m_window->eBookFileName(), QString());
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("MyBooks"));
    // The view goes once its slide has ended.
    QTRY_VERIFY(!item("eBookReader"));
}

void TestReaderTab::closedByTheWindow()
{
    // A QPointer, because closing may delete the book. The spy must see the load state change
    // during the emit itself; afterwards the book is either gone or no longer Complete.
    QPointer<EBook> book = openBook();
    QVERIFY(book);
    QSignalSpy closing(book.data(), &EBook::loadStateChanged);
    emit m_window->closeEBookRequest();
    QVERIFY(closing.count() >= 1);
    QVERIFY(!book || book->loadState() != EBook::Complete);
    QCOMPARE(m_window->eBookFileName(), QString());
    QTRY_VERIFY(!item("eBookReader"));
}

QTEST_MAIN(TestReaderTab)
#include "tst_app_reader.moc"
