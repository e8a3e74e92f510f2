// The end of every copy to an e-reader is told in a box the patron can answer, on a real X
// server, without a window manager and under one: the real window and the real adaptor, a
// folder standing in for the reader, the transfer clicked and the box answered with input
// events the X server delivers (as a patron's). A box counts once the server has it on screen,
// over every other window at its button.

#include "apptestsupport.h"
#include "bookcopy.h"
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
#include "screen.h"
#include "standindelivery.h"
#include "widgetscreen.h"
#include "xservertestsupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

#include <xcb/xtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace apptest;
using namespace xservertest;

namespace {

const char ChildVariable[] = "APP_TRANSFERBOXES_TEST_CHILD";
const int Rounds = 20;

QByteArray description(const QString &name)
{
    return QStringLiteral("<device><deviceName>%1</deviceName><deviceType>reader</deviceType>"
                          "</device>")
        .arg(name)
        .toUtf8();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A reader whose writes all fail, as on a full one.
class FullAccess : public WritingAccess
{
public:
    using WritingAccess::WritingAccess;

protected:
    qint64 write(QIODevice *, const char *, qint64, QString *error) override
    {
        *error = QString::fromLocal8Bit(std::strerror(ENOSPC));
        return -1;
    }
};

// What the X server knows, asked on a connection of the test's own: whatever Qt believes.
class XServerTruth
{
public:
    XServerTruth()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~XServerTruth() { xcb_disconnect(m_connection); }

    bool isValid() const
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_query_extension_reply_t *test
            = xcb_get_extension_data(m_connection, &xcb_test_id);
        return test && test->present;
    }

    // The window's child of the root: the window itself, or the frame a window manager put it in.
    xcb_window_t topLevelOf(xcb_window_t window)
    {
        const xcb_window_t root = rootOf(m_connection);
        while (window != XCB_WINDOW_NONE) {
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == root)
                return window;
            window = parent;
        }
        return XCB_WINDOW_NONE;
    }

    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    // Where a point of the widget is on the screen.
    QPoint onScreen(QWidget *widget, const QPoint &point)
    {
        QWidget *window = widget->window();
        const QPoint inWindow = widget->mapTo(window, point);
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(m_connection,
            xcb_translate_coordinates(m_connection, xcb_window_t(window->winId()),
                rootOf(m_connection), int16_t(inWindow.x()), int16_t(inWindow.y())),
            nullptr);
        const QPoint found = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
        std::free(reply);
        return found;
    }

    // The window on top at that point of the screen: the one that a click there reaches.
    xcb_window_t topAt(const QPoint &point)
    {
        const xcb_window_t root = rootOf(m_connection);
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(m_connection,
            xcb_translate_coordinates(
                m_connection, root, root, int16_t(point.x()), int16_t(point.y())),
            nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return child;
    }

    // Whether the widget's window is on screen and nothing covers the point of it.
    bool isReachable(QWidget *widget, const QPoint &point, QString *why)
    {
        QWidget *window = widget->window();
        if (!window->testAttribute(Qt::WA_WState_Created)) {
            *why = QStringLiteral("has no window on the X server");
            return false;
        }
        const xcb_window_t native = xcb_window_t(window->winId());
        if (!isViewable(native)) {
            *why = QStringLiteral("is not mapped");
            return false;
        }
        const xcb_window_t top = topAt(onScreen(widget, point));
        if (top != topLevelOf(native)) {
            *why = QStringLiteral("lies under another window (0x%1)").arg(top, 0, 16);
            return false;
        }
        return true;
    }

    // What the X server shows of the window: its pixels on the screen, as the patron sees them.
    QImage shown(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return QImage();
        const int width = geometry->width;
        const int height = geometry->height;
        const int depth = geometry->depth;
        std::free(geometry);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width),
                uint16_t(height), ~0u),
            nullptr);
        QImage image;
        const int length = reply ? xcb_get_image_data_length(reply) : 0;
        // The server the test starts keeps 24 bits a pixel in 32, as QImage's RGB32 does.
        if (reply && depth == 24 && height > 0 && length == width * height * 4) {
            image
                = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32)
                      .copy();
        }
        std::free(reply);
        return image;
    }

    // Whether the window shows what the widget draws (it may be on screen and still black, or
    // show what lay there before); if not, why.
    bool isDrawn(QWidget *window, QString *why)
    {
        const QImage screen = shown(xcb_window_t(window->winId()));
        if (screen.isNull()) {
            *why = QStringLiteral("cannot be read from the X server");
            return false;
        }
        QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (drawn.size() != screen.size())
            drawn = drawn.scaled(screen.size());
        qsizetype differing = 0;
        const QRgb first = screen.pixel(0, 0);
        bool oneColour = true;
        for (int y = 0; y < screen.height(); ++y) {
            const auto *s = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
            const auto *d = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x) {
                oneColour = oneColour && (s[x] & 0xffffff) == (first & 0xffffff);
                if (std::abs(qRed(s[x]) - qRed(d[x])) > 8
                    || std::abs(qGreen(s[x]) - qGreen(d[x])) > 8
                    || std::abs(qBlue(s[x]) - qBlue(d[x])) > 8)
                    ++differing;
            }
        }
        const qsizetype pixels = qsizetype(screen.width()) * screen.height();
        if (oneColour) {
            *why = QStringLiteral("is on screen but not drawn: all its %1 pixels are #%2")
                       .arg(pixels)
                       .arg(first & 0xffffff, 6, 16, QLatin1Char('0'));
            return false;
        }
        // Allows for the odd pixel a state change (focus, hover) has not yet reached.
        if (differing * 100 > pixels) {
            *why = QStringLiteral("is on screen but does not show what it draws: %1 of its %2 "
                                  "pixels differ")
                       .arg(differing)
                       .arg(pixels);
            return false;
        }
        return true;
    }

    // A click of the first mouse button at that point of the screen, as the server gets one from
    // a mouse.
    void click(const QPoint &point)
    {
        const xcb_window_t root = rootOf(m_connection);
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
            int16_t(point.x()), int16_t(point.y()), 0);
        xcb_test_fake_input(
            m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(
            m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        // Carried out before the test looks again.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t *m_connection;
};

// Answers the box of a transfer's end by clicking its Ok button, once the X server shows it
// and nothing covers the button. It looks from a timer: the box waits in a loop of its own.
class BoxWatch : public QObject
{
public:
    explicit BoxWatch(XServerTruth *x)
        : m_x(*x)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &BoxWatch::look);
    }

    void expect()
    {
        m_box = nullptr;
        m_beforeAnswerDone = false;
        seen = false;
        clicked = false;
        unanswered = false;
        title.clear();
        text.clear();
        state = QStringLiteral("no box");
        m_timer.start();
    }
    bool done() const { return clicked && !m_box; }
    void stop() { m_timer.stop(); }

    // Done once, when the box is first on screen and drawn; the box is answered only if it
    // still is afterwards.
    std::function<void()> beforeAnswer;

    bool seen = false;
    bool clicked = false;
    // The box went before its answer.
    bool unanswered = false;
    QString title;
    QString text;
    QString state;

private:
    void look()
    {
        if (seen && !m_box && !clicked) {
            unanswered = true;
            state = QStringLiteral("the box went without an answer");
        }
        if (clicked || unanswered)
            return;
        if (!m_box) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible())
                    m_box = box;
            }
            if (!m_box)
                return;
            seen = true;
            title = m_box->windowTitle();
            text = m_box->text();
        }
        QAbstractButton *ok = m_box->button(QMessageBox::Ok);
        const QPoint centre = ok ? ok->rect().center() : QPoint();
        QString why;
        if (!ok || !m_x.isReachable(ok, centre, &why) || !m_x.isDrawn(m_box, &why)) {
            state = QStringLiteral("the box \"%1\" %2").arg(title, ok ? why : "has no Ok");
            return;
        }
        if (beforeAnswer && !m_beforeAnswerDone) {
            m_beforeAnswerDone = true;
            beforeAnswer();
            return;
        }
        m_x.click(m_x.onScreen(ok, centre));
        clicked = true;
        state = QStringLiteral("the box was answered");
    }

    XServerTruth &m_x;
    QTimer m_timer;
    QPointer<QMessageBox> m_box;
    bool m_beforeAnswerDone = false;
};

// Runs an event loop until the condition holds, as the program's own loop runs: unlike the test
// library's waits, it deletes what was left to be deleted later only where the program's loop
// would.
bool loopUntil(const std::function<bool()> &done, int limitMs = EventWaitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    return done();
}

} // namespace

// In the child, on the X server the test started: the program's window, its boxes as the
// program shows them, and a reader plugged in.
class TransferBoxesChild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void everyOutcomeIsToldInABox_data();
    void everyOutcomeIsToldInABox();
    void secondTransferDuringTheCopy();
    void boxOutlivesTheWindowItOpensOver_data();
    void boxOutlivesTheWindowItOpensOver();

private:
    QQuickItem *shelfTransferButton();
    // Whether the shelf no longer offers the book, as after a copy: the next round's offer is
    // then the one made once the book has gone from the reader, not the one from before the
    // copy, whose button may go as it is clicked.
    bool offerWithdrawn();
    // Clicks the item of the window with the mouse, once the server shows it uncovered.
    void click(QQuickItem *item);
    // Makes every copy wait at the gate, held until the round lets it go, and returns where the
    // book lands on the reader (removed first).
    QString heldCopyTarget();

    StandinFixture m_standin;
    std::unique_ptr<StandinDelivery> m_delivery;
    std::unique_ptr<XServerTruth> m_x;
    std::unique_ptr<PCAppWindow> m_window;
    QTemporaryDir m_volumes;
    QString m_root;
    Gate m_gate;
    QString m_bookId;
    QString m_title;
    QString m_local;
};

void TransferBoxesChild::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    m_x = std::make_unique<XServerTruth>();
    QVERIFY2(m_x->isValid(), "the X server takes no input from the test (XTEST)");
    if (qgetenv(ChildVariable) == "windowmanager")
        QVERIFY(QTest::qWaitFor(
            [] { return hasRootProperty(qtConnection(), "_NET_SUPPORTING_WM_CHECK"); },
            EventWaitMs));
    startReaderTestEnvironment();
    // No reader here goes after a write it refused: its box need not wait for that.
    BookCopy::setGoneWaitMs(1);
    QVERIFY(m_standin.start());
    m_delivery = std::make_unique<StandinDelivery>(m_standin.server, m_standin.demo);
    DeviceLibrary *library = DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    QVERIFY(library && library->waitUntilLoaded(EventWaitMs));
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));
    // The boxes as the program shows them.
    Screen::install(new WidgetScreen(qApp));
    m_window = std::make_unique<PCAppWindow>();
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
    QTRY_VERIFY(loans->state() != 1);
    if (!loans->isLoaned(m_bookId)) {
        loans->setLoaded(false);
        loans->load();
        QTRY_VERIFY(loans->state() == 2);
    }
    QVERIFY(loans->isLoaned(m_bookId));
    m_title = loans->document(m_bookId).title();
    const auto downloaded = [&] {
        QString id = m_bookId;
        m_local = adaptor->localFileOf(id);
        return !m_local.isEmpty();
    };
    QTRY_VERIFY(downloaded());

    // As the program shows its window.
    QTest::failOnWarning(QRegularExpression("qrc:/QML/"));
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), EventWaitMs));
    QTRY_VERIFY(m_window->view()->status() == QQuickWidget::Ready);
    click(findItem(m_window->view()->rootObject(), "myBooksTab"));
    QTRY_COMPARE(m_window->currentTabName(), QString("MyBooks"));

    m_root = m_volumes.filePath("Reader");
    QVERIFY(QDir().mkpath(m_root + "/.adobe-digital-editions"));
    QFile file(m_root + "/.adobe-digital-editions/device.xml");
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(description("Reader")) > 0);
    file.close();
    devices::PlatformWindow::instance()->handleVolumeAdded(m_root, "Reader");
    QTRY_COMPARE(devices::PlatformWindow::instance()->volumesBeingRead(), 0);
    QVERIFY(adaptor->isExternalDeviceConnected());
}

void TransferBoxesChild::cleanup()
{
    BookTransfer::setAccessFactory(nullptr);
    QTRY_VERIFY(!EBookAdaptor::instance()->isTransferring());
}

void TransferBoxesChild::cleanupTestCase()
{
    EBookAdaptor::instance()->stopDownloads();
    m_window.reset();
}

QQuickItem *TransferBoxesChild::shelfTransferButton()
{
    QQuickItem *page = m_window->view()->rootObject();
    return findItem(
        findItem(findItem(page, "myBooksPage"), "shelfLoan_" + m_bookId), "shelfTransferButton");
}

bool TransferBoxesChild::offerWithdrawn()
{
    return loopUntil([&] { return !shelfTransferButton() || !shelfTransferButton()->isVisible(); });
}

void TransferBoxesChild::click(QQuickItem *item)
{
    QVERIFY(item && item->isVisible());
    QQuickWidget *view = m_window->view();
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QVERIFY(view->rect().contains(centre));
    QString why;
    QVERIFY2(loopUntil([&] { return m_x->isReachable(view, centre, &why); }),
        qPrintable("The window " + why));
    m_x->click(m_x->onScreen(view, centre));
}

void TransferBoxesChild::everyOutcomeIsToldInABox_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString cannot = QStringLiteral("Cannot transfer this book to the connected device. ");
    QTest::newRow("copied") << "copied"
                            << "Book Transfer Successful."
                            << "Book was successfully transferred to the eReader.";
    QTest::newRow("write error") << "write error"
                                 << "Transfer To Device Error"
                                 << cannot + "The copy on the device could not be written: "
            + QString::fromLocal8Bit(std::strerror(ENOSPC));
    QTest::newRow("removed") << "removed"
                             << "Transfer To Device Error"
                             << cannot + "The device was removed during the transfer.";
    QTest::newRow("write-protected")
        << "write-protected"
        << "Transfer To Device Error" << cannot + "The device is write-protected.";
}

void TransferBoxesChild::everyOutcomeIsToldInABox()
{
    QFETCH(QString, outcome);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Gate *gate = &m_gate;
    if (outcome == "write error") {
        BookTransfer::setAccessFactory(
            [](const QString &r) { return std::make_unique<FullAccess>(r); });
    } else if (outcome == "removed") {
        // The volume leaves its mount point at the copy's second write.
        m_gate.root = m_root;
        m_gate.permits.release(1 << 20);
        BookTransfer::setAccessFactory(
            [gate](const QString &r) { return std::make_unique<SlowAccess>(r, gate); });
    } else if (outcome == "write-protected") {
        BookTransfer::setAccessFactory(
            [](const QString &r) { return std::make_unique<WriteProtectedAccess>(r); });
    }
    const QString target
        = m_root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local);
    BoxWatch watch(m_x.get());
    for (int round = 1; round <= Rounds; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        m_gate.writes = 0;
        m_gate.pullAt = outcome == "removed" ? 2 : 0;
        // Offered again once the shelf has seen the reader without the book.
        QVERIFY2(
            loopUntil([&] { return shelfTransferButton() && shelfTransferButton()->isVisible(); }),
            qPrintable(where + "no transfer offered"));
        watch.expect();
        click(shelfTransferButton());
        const bool answered = loopUntil([&] { return watch.done() || watch.unanswered; });
        watch.stop();
        QVERIFY2(answered && !watch.unanswered, qPrintable(where + watch.state));
        QCOMPARE(watch.title, title);
        QCOMPARE(watch.text, text);
        if (outcome == "copied") {
            QCOMPARE(readFile(target), readFile(m_local));
            QVERIFY2(offerWithdrawn(), qPrintable(where + "the copied book is still offered"));
            QVERIFY(QFile::remove(target));
        } else if (outcome == "removed") {
            QVERIFY(QDir().rename(m_root + "-gone", m_root));
        }
    }
}

QString TransferBoxesChild::heldCopyTarget()
{
    Gate *gate = &m_gate;
    m_gate.pullAt = 0;
    m_gate.permits.acquire(m_gate.permits.available());
    BookTransfer::setAccessFactory(
        [gate](const QString &r) { return std::make_unique<SlowAccess>(r, gate); });
    const QString target
        = m_root + "/Digital Editions/" + BookTransfer::targetFileName(m_title, m_local);
    QFile::remove(target);
    return target;
}

// A second transfer during the copy says to wait; the copy ends while that box waits for its
// answer, and takes the wait dialog with it: both boxes stay until answered.
void TransferBoxesChild::secondTransferDuringTheCopy()
{
    const QString target = heldCopyTarget();
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    for (int round = 1; round <= Rounds; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        QVERIFY2(
            loopUntil([&] { return shelfTransferButton() && shelfTransferButton()->isVisible(); }),
            qPrintable(where + "no transfer offered"));
        m_gate.writes = 0;
        click(shelfTransferButton());
        QVERIFY2(loopUntil([&] { return adaptor->isTransferring(); }), qPrintable(where));
        QStringList texts;
        QString state;
        bool released = false;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            QMessageBox *top = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible() && (!top || box == QApplication::activeModalWidget()))
                    top = box;
            }
            if (!top)
                return;
            QAbstractButton *ok = top->button(QMessageBox::Ok);
            QString why;
            if (!m_x->isReachable(ok, ok->rect().center(), &why) || !m_x->isDrawn(top, &why)) {
                state = "the box \"" + top->text() + "\" " + why;
                return;
            }
            // The copy ends while the first box waits.
            if (!released) {
                released = true;
                m_gate.permits.release(1 << 20);
                return;
            }
            if (adaptor->isTransferring())
                return;
            if (!texts.isEmpty() && texts.last() == top->text())
                return; // answered, not gone yet
            texts << top->text();
            m_x->click(m_x->onScreen(ok, ok->rect().center()));
        });
        answer.start();
        QVERIFY(shelfTransferButton() && shelfTransferButton()->isVisible());
        click(shelfTransferButton());
        const bool told = loopUntil([&] {
            bool boxes = false;
            for (QWidget *widget : QApplication::topLevelWidgets())
                boxes = boxes || (qobject_cast<QMessageBox *>(widget) && widget->isVisible());
            return texts.size() == 2 && !boxes;
        });
        answer.stop();
        QVERIFY2(told, qPrintable(where + texts.join(" / ") + " - " + state));
        texts.sort();
        QCOMPARE(texts,
            QStringList({ "Another book is being transferred to the device. Please wait until it "
                          "is done.",
                "Book was successfully transferred to the eReader." }));
        m_gate.permits.acquire(m_gate.permits.available());
        QVERIFY2(offerWithdrawn(), qPrintable(where + "the copied book is still offered"));
        QVERIFY(QFile::remove(target));
    }
}

void TransferBoxesChild::boxOutlivesTheWindowItOpensOver_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("gone");
    // A window of its own, as the sign-in notice; a dialog waited for without a loop of its own.
    QTest::newRow("window deleted") << "window"
                                    << "deleted";
    QTest::newRow("window deleted later") << "window"
                                          << "deleted later";
    QTest::newRow("modal dialog deleted") << "modal dialog"
                                          << "deleted";
    QTest::newRow("modal dialog deleted later") << "modal dialog"
                                                << "deleted later";
}

// The window active when the copy ends, which the box opens over, goes while the box waits
// (closed by the program, or with the patron's session): the box stays until answered.
void TransferBoxesChild::boxOutlivesTheWindowItOpensOver()
{
    QFETCH(QString, window);
    QFETCH(QString, gone);
    const int rounds = 5;
    const QString target = heldCopyTarget();
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    BoxWatch watch(m_x.get());
    for (int round = 1; round <= rounds; ++round) {
        const QString where = QStringLiteral("round %1: ").arg(round);
        QVERIFY2(
            loopUntil([&] { return shelfTransferButton() && shelfTransferButton()->isVisible(); }),
            qPrintable(where + "no transfer offered"));
        m_gate.writes = 0;
        click(shelfTransferButton());
        QVERIFY2(loopUntil([&] { return adaptor->isTransferring(); }), qPrintable(where));
        QPointer<QWidget> over;
        if (window == "window") {
            over = new QWidget(nullptr, Qt::Window);
            over->resize(400, 300);
            over->show();
        } else {
            over = new QDialog(m_window.get());
            over->resize(400, 300);
            static_cast<QDialog *>(over.data())->open();
        }
        // As the patron's click would; asked again until the wait dialog, which takes the focus
        // as it shows, has shown. Without a window manager a dialog opened over the window
        // sometimes never takes the focus from the window it blocks (activateWindow() counts it
        // active while that window has the focus): the box then opens over the window, and is
        // answered all the same.
        const bool active = loopUntil(
            [&] {
                if (QApplication::activeWindow() == over)
                    return true;
                over->windowHandle()->requestActivate();
                return false;
            },
            window == "window" ? EventWaitMs : 5000);
        QVERIFY2(active || window != "window",
            qPrintable(where + "the window does not become active"));
        watch.expect();
        watch.beforeAnswer = [&] {
            if (gone == "deleted")
                delete over.data();
            else
                over->deleteLater();
        };
        // The copy ends.
        m_gate.permits.release(1 << 20);
        const bool answered = loopUntil([&] { return watch.done() || watch.unanswered; });
        watch.stop();
        QVERIFY2(answered && !watch.unanswered, qPrintable(where + watch.state));
        QCOMPARE(watch.text, QString("Book was successfully transferred to the eReader."));
        QVERIFY(!over);
        QVERIFY(loopUntil([&] { return !adaptor->isTransferring(); }));
        m_gate.permits.acquire(m_gate.permits.available());
        QVERIFY2(offerWithdrawn(), qPrintable(where + "the copied book is still offered"));
        QVERIFY(QFile::remove(target));
    }
}

// Starts an X server (and a window manager) for each case, and runs the child there.
class TestAppTransferBoxes : public QObject
{
    Q_OBJECT
private slots:
    void everyOutcomeIsToldOnAnXServer_data();
    void everyOutcomeIsToldOnAnXServer();
};

void TestAppTransferBoxes::everyOutcomeIsToldOnAnXServer_data()
{
    QTest::addColumn<bool>("windowManager");
    // As `xvfb-run -a` runs the program.
    QTest::newRow("without a window manager") << false;
    QTest::newRow("under a window manager") << true;
}

void TestAppTransferBoxes::everyOutcomeIsToldOnAnXServer()
{
    QFETCH(bool, windowManager);
    XvfbServer server;
    QString why;
    if (!server.start(&why))
        QSKIP(qPrintable(why));
    if (windowManager)
        QVERIFY(server.startWindowManager());
    QProcess child;
    QProcessEnvironment env = server.environment();
    env.insert(ChildVariable, windowManager ? "windowmanager" : "bare");
    child.setProcessEnvironment(env);
    // Its report goes with this one's, whole.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setChildProcessModifier(endWithParent);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(EventWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 1200000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
        "the transfers on the X server failed (their report is above)");
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(WindowManagerVariable))
        return runWindowManager();
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        QApplication app(argc, argv);
        TransferBoxesChild child;
        return QTest::qExec(&child, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestAppTransferBoxes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_transferboxes.moc"
