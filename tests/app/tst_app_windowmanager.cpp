#include "apptestsupport.h"
#include "logindialog.h"
#include "networksettled.h"
#include "qmldialog.h"
#include "screen.h"
#include "widgetscreen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace apptest;

namespace {

const char ChildModeVariable[] = "APP_WINDOWMANAGER_TEST_CHILD";

// The hand-shake between the sign-in dialog's test and the window manager, as properties of the
// root window: the test asks the manager to hold the next window it manages in its frame in the
// screen's corner, the manager says when it has, and the test lets it place the frame.
const char HoldProperty[] = "WINDOWMANAGER_TEST_HOLD";
const char HeldProperty[] = "WINDOWMANAGER_TEST_HELD";
const char PlaceProperty[] = "WINDOWMANAGER_TEST_PLACE";

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

bool hasRootProperty(xcb_connection_t *connection, const char *name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, rootOf(connection), atom(connection, name),
            XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr);
    const bool found = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

void setRootProperty(xcb_connection_t *connection, const char *name, bool set)
{
    const xcb_atom_t property = atom(connection, name);
    if (set) {
        const uint32_t value = 1;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, rootOf(connection), property,
            XCB_ATOM_CARDINAL, 32, 1, &value);
    } else {
        xcb_delete_property(connection, rootOf(connection), property);
    }
    xcb_flush(connection);
}

// In a process the test starts, between fork and exec: the process ends when the test ends.
void endWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Where the X server has the window: the truth the window manager leaves, whatever Qt believes.
QPoint serverPosition(QWindow *window)
{
    xcb_connection_t *connection = qtConnection();
    QPoint position(-100000, -100000);
    if (!connection || !window)
        return position;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(connection,
        xcb_translate_coordinates(
            connection, xcb_window_t(window->winId()), rootOf(connection), 0, 0),
        nullptr);
    if (reply)
        position = QPoint(reply->dst_x, reply->dst_y);
    std::free(reply);
    return position;
}

QRect serverGeometry(QWidget *topLevel)
{
    return QRect(serverPosition(topLevel->windowHandle()), topLevel->size());
}

// A window manager as the common ones work, reduced to what matters here. It puts each window
// in a frame of its own (no decoration), first in the screen's corner, and then moves the frame
// to where the window asked to be. As the window ends where it asked, the window hears nothing
// of that move; only the position the X server reports while the window is in its frame told it
// where it was. Asked to hold a window, it waits in between until the test lets it place it.
int runWindowManager()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t root = rootOf(connection);
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT
        | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (xcb_generic_error_t *error = xcb_request_check(connection,
            xcb_change_window_attributes_checked(
                connection, root, XCB_CW_EVENT_MASK, &rootEvents))) {
        std::free(error);
        return 1;
    }
    const xcb_window_t check = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root,
        atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check);
    const xcb_atom_t place = atom(connection, PlaceProperty);
    xcb_flush(connection);

    struct Frame
    {
        xcb_window_t window = 0;
        QPoint asked;
    };
    QHash<xcb_window_t, Frame> frames; // by client
    xcb_window_t held = 0;
    const auto placeFrame = [&](const Frame &frame) {
        const uint32_t position[] = { uint32_t(frame.asked.x()), uint32_t(frame.asked.y()) };
        xcb_configure_window(
            connection, frame.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_map_window(connection, frame.window);
    };

    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        switch (event->response_type & ~0x80) {
        case XCB_CONFIGURE_REQUEST: {
            const auto *e = reinterpret_cast<xcb_configure_request_event_t *>(event);
            const auto frame = frames.find(e->window);
            uint16_t mask = 0;
            uint32_t values[4];
            int count = 0;
            if (frame == frames.end() && (e->value_mask & XCB_CONFIG_WINDOW_X)) {
                mask |= XCB_CONFIG_WINDOW_X;
                values[count++] = uint32_t(e->x);
            }
            if (frame == frames.end() && (e->value_mask & XCB_CONFIG_WINDOW_Y)) {
                mask |= XCB_CONFIG_WINDOW_Y;
                values[count++] = uint32_t(e->y);
            }
            if (e->value_mask & XCB_CONFIG_WINDOW_WIDTH) {
                mask |= XCB_CONFIG_WINDOW_WIDTH;
                values[count++] = e->width;
            }
            if (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT) {
                mask |= XCB_CONFIG_WINDOW_HEIGHT;
                values[count++] = e->height;
            }
            xcb_configure_window(connection, e->window, mask, values);
            if (frame != frames.end()) {
                // A framed window moves its frame; it is told where it now is.
                if (e->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) {
                    frame->asked = QPoint(e->x, e->y);
                    if (frame->window != 0 && e->window != held)
                        placeFrame(*frame);
                }
                if (count > 0)
                    xcb_configure_window(connection, frame->window,
                        mask & (XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT), values);
                xcb_configure_notify_event_t notice = {};
                notice.response_type = XCB_CONFIGURE_NOTIFY;
                notice.event = e->window;
                notice.window = e->window;
                notice.x = int16_t(frame->asked.x());
                notice.y = int16_t(frame->asked.y());
                notice.width = (e->value_mask & XCB_CONFIG_WINDOW_WIDTH) ? e->width : 0;
                notice.height = (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT) ? e->height : 0;
                xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(
                    connection, xcb_get_geometry(connection, e->window), nullptr);
                if (size) {
                    notice.width = size->width;
                    notice.height = size->height;
                }
                std::free(size);
                xcb_send_event(connection, 0, e->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                    reinterpret_cast<const char *>(&notice));
            }
            break;
        }
        case XCB_MAP_REQUEST: {
            const auto *e = reinterpret_cast<xcb_map_request_event_t *>(event);
            xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, e->window), nullptr);
            if (!geometry)
                break;
            Frame frame;
            frame.window = xcb_generate_id(connection);
            frame.asked = QPoint(geometry->x, geometry->y);
            const uint32_t frameEvents
                = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, frame.window, root, 0, 0,
                geometry->width, geometry->height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &frameEvents);
            std::free(geometry);
            xcb_reparent_window(connection, e->window, frame.window, 1, 1);
            // The window learns its place in the frame, the frame still in the corner.
            const uint32_t origin[] = { 0, 0 };
            xcb_configure_window(
                connection, e->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, origin);
            xcb_map_window(connection, e->window);
            frames.insert(e->window, frame);
            if (hasRootProperty(connection, HoldProperty)) {
                held = e->window;
                setRootProperty(connection, HoldProperty, false);
                setRootProperty(connection, HeldProperty, true);
            } else {
                placeFrame(frame);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (e->window == root && e->atom == place && e->state == XCB_PROPERTY_NEW_VALUE
                && frames.contains(held)) {
                placeFrame(frames.value(held));
                held = 0;
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // A window withdrawn goes back to the root, its frame away.
            const auto *e = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
            const auto frame = frames.find(e->window);
            if (frame == frames.end() || e->event != frame->window)
                break;
            xcb_reparent_window(
                connection, e->window, root, int16_t(frame->asked.x()), int16_t(frame->asked.y()));
            xcb_destroy_window(connection, frame->window);
            frames.erase(frame);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *e = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            const auto frame = frames.find(e->window);
            if (frame != frames.end()) {
                xcb_destroy_window(connection, frame->window);
                frames.erase(frame);
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return 0;
}

} // namespace

// In the child, on a real X server under the window manager above: the sign-in dialog as
// start-up shows it and a dialog of QML, the sign-in dialog's drop-down list and a message box
// over each.
class WindowManagerChild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void popupsOpenWhereTheDialogIs_data();
    void popupsOpenWhereTheDialogIs();

private:
    StandinFixture m_standin;
};

void WindowManagerChild::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QVERIFY(QTest::qWaitFor(
        [] { return hasRootProperty(qtConnection(), "_NET_SUPPORTING_WM_CHECK"); }, EventWaitMs));
    QVERIFY(m_standin.start());
    Screen::install(new WidgetScreen(qApp));
}

void WindowManagerChild::popupsOpenWhereTheDialogIs_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("sign-in dialog") << true;
    QTest::newRow("QML dialog") << false;
}

void WindowManagerChild::popupsOpenWhereTheDialogIs()
{
    QFETCH(bool, signIn);
    xcb_connection_t *connection = qtConnection();
    QVERIFY(connection);
    DigitalLibrary account;
    account.clearLogin();
    std::unique_ptr<QDialog> dialog;
    QPoint asked;
    if (signIn) {
        auto login = std::make_unique<LoginDialog>(nullptr, &account);
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        asked = desktop.center() - QPoint(login->width() / 2, login->height() / 2);
        login->move(asked);
        dialog = std::move(login);
    } else {
        // Centred on the screen as it shows.
        dialog = std::make_unique<QMLDialog>();
        QRect centred(QPoint(), dialog->size());
        centred.moveCenter(QGuiApplication::primaryScreen()->geometry().center());
        asked = centred.topLeft();
    }

    // Qt reads the window's position while the manager holds its frame in the corner: this
    // thread takes no event until the manager has framed the window.
    setRootProperty(connection, HoldProperty, true);
    dialog->show();
    QDeadlineTimer framing(EventWaitMs);
    while (!hasRootProperty(connection, HeldProperty) && !framing.hasExpired())
        QThread::msleep(10);
    QVERIFY(hasRootProperty(connection, HeldProperty));
    setRootProperty(connection, HeldProperty, false);
    QTRY_COMPARE(dialog->windowHandle()->position(), QPoint(0, 0));
    setRootProperty(connection, PlaceProperty, true);
    setRootProperty(connection, PlaceProperty, false);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), EventWaitMs));
    QTRY_COMPARE(serverPosition(dialog->windowHandle()), asked);
    // Once on screen, the dialog knows where it is.
    QTRY_COMPARE(dialog->windowHandle()->position(), asked);
    QCOMPARE(dialog->pos(), asked);

    if (signIn) {
        auto *country = dialog->findChild<QComboBox *>(QStringLiteral("cmbCountry"));
        QVERIFY(country);
        QVERIFY(QTest::qWaitFor([&] { return country->count() == 3; }, EventWaitMs));
        QVERIFY(waitForSettledNetwork());

        // The drop-down list opens on its button.
        QTest::mouseClick(country, Qt::LeftButton);
        QWidget *popup = country->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup, EventWaitMs));
        const QRect button(
            serverGeometry(dialog.get()).topLeft() + country->mapTo(dialog.get(), QPoint()),
            country->size());
        const QRect list = serverGeometry(popup);
        QVERIFY2(qAbs(list.left() - button.left()) <= 2 && list.top() <= button.bottom() + 2
                && list.bottom() >= button.top() - 2,
            qPrintable(QStringLiteral("list at %1,%2, its button at %3,%4")
                           .arg(list.x())
                           .arg(list.y())
                           .arg(button.x())
                           .arg(button.y())));
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
    }

    // A message box opens over the dialog.
    QRect box;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!message || !message->windowHandle() || !message->windowHandle()->isExposed())
            return;
        answer.stop();
        box = serverGeometry(message);
        message->accept();
    });
    answer.start(20);
    if (signIn) {
        auto *login = dialog->findChild<QPushButton *>(QStringLiteral("cmdLogin"));
        QVERIFY(login);
        QTest::mouseClick(login, Qt::LeftButton);
    } else {
        auto *qml = qobject_cast<QMLDialog *>(dialog.get());
        QTimer::singleShot(0, qml, [qml] { qml->showMessage("Information", "Nothing new."); });
    }
    QTRY_VERIFY(!answer.isActive());
    const QRect area = serverGeometry(dialog.get());
    QVERIFY2(area.contains(box.center()),
        qPrintable(QStringLiteral("box at %1,%2, dialog at %3,%4")
                       .arg(box.x())
                       .arg(box.y())
                       .arg(area.x())
                       .arg(area.y())));
}

// Starts an X server and the window manager above on it, and runs the child there.
class TestAppWindowManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogsUnderAWindowManager();

private:
    QProcessEnvironment displayEnvironment() const;

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

QProcessEnvironment TestAppWindowManager::displayEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

void TestAppWindowManager::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        QSKIP("needs Xvfb (scripts/install-deps installs it)");
    // The server picks a free display itself and names it on its output. It and the window
    // manager end with this program, also when it dies or is killed.
    m_server.setChildProcessModifier(endWithParent);
    m_server.start(xvfb,
        { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", "-nocursor" });
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_server.state() == QProcess::NotRunning || m_server.canReadLine()
                || m_server.waitForReadyRead(50);
        },
        EventWaitMs));
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty() || m_server.state() != QProcess::Running) {
        const QByteArray reason = m_server.readAllStandardError().trimmed();
        QSKIP(qPrintable("Xvfb does not start here: " + QString::fromLocal8Bit(reason.right(300))));
    }
    m_display = ":" + QString::fromLatin1(number);

    QProcessEnvironment env = displayEnvironment();
    env.insert(ChildModeVariable, "windowmanager");
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
    m_windowManager.setChildProcessModifier(endWithParent);
    m_windowManager.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(m_windowManager.waitForStarted(EventWaitMs));
}

void TestAppWindowManager::cleanupTestCase()
{
    for (QProcess *process : { &m_windowManager, &m_server }) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(EventWaitMs))
                process->kill();
            process->waitForFinished(EventWaitMs);
        }
    }
}

void TestAppWindowManager::dialogsUnderAWindowManager()
{
    QProcess child;
    QProcessEnvironment env = displayEnvironment();
    env.insert(ChildModeVariable, "dialog");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier(endWithParent);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(EventWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 600000));
    const QByteArray output = child.readAll();
    QVERIFY2(
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY(m_windowManager.state() == QProcess::Running);
}

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(ChildModeVariable);
    if (mode == "windowmanager")
        return runWindowManager();
    if (mode == "dialog") {
        QApplication app(argc, argv);
        WindowManagerChild child;
        return QTest::qExec(&child, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestAppWindowManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_windowmanager.moc"
