#pragma once

// An X server of the test's own (Xvfb) and a stand-in window manager on it, for what hangs on
// the window system: where windows are, whether they are on screen, what input reaches them.
// The window manager runs in a process of its own: the test program starts itself again with
// XSERVER_TEST_WINDOWMANAGER set, and its main() calls runWindowManager() then.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace xservertest {

inline const char WindowManagerVariable[] = "XSERVER_TEST_WINDOWMANAGER";

// The hand-shake between the sign-in dialog's test and the window manager, as properties of the
// root window: the test asks the manager to hold the next window it manages in its frame in the
// screen's corner, the manager says when it has, and the test lets it place the frame.
inline const char HoldProperty[] = "WINDOWMANAGER_TEST_HOLD";
inline const char HeldProperty[] = "WINDOWMANAGER_TEST_HELD";
inline const char PlaceProperty[] = "WINDOWMANAGER_TEST_PLACE";

inline xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

inline xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

inline bool hasRootProperty(xcb_connection_t *connection, const char *name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, rootOf(connection), atom(connection, name),
            XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr);
    const bool found = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

inline void setRootProperty(xcb_connection_t *connection, const char *name, bool set)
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
inline void endWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

inline xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Where the X server has the window: the truth the window manager leaves, whatever Qt believes.
inline QPoint serverPosition(QWindow *window)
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

inline QRect serverGeometry(QWidget *topLevel)
{
    return QRect(serverPosition(topLevel->windowHandle()), topLevel->size());
}

// A window manager as the common ones work, reduced to what matters here. It puts each window
// in a frame of its own (no decoration), first in the screen's corner, and then moves the frame
// to where the window asked to be. As the window ends where it asked, the window hears nothing
// of that move; only the position the X server reports while the window is in its frame told it
// where it was. Asked to hold a window, it waits in between until the test lets it place it.
inline int runWindowManager()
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

// An Xvfb of the test's own, which picks a free display itself; it ends with the test, also when
// the test dies or is killed, and so does its window manager.
class XvfbServer
{
public:
    ~XvfbServer() { stop(); }

    // False, with the reason, where Xvfb is missing or does not start: the test skips then.
    bool start(QString *why)
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("needs Xvfb (scripts/install-deps installs it)");
            return false;
        }
        m_server.setChildProcessModifier(endWithParent);
        m_server.start(xvfb,
            { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", "-nocursor" });
        const QDeadlineTimer deadline(EventWaitMs);
        while (m_server.state() != QProcess::NotRunning && !m_server.canReadLine()
            && !deadline.hasExpired())
            m_server.waitForReadyRead(50);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty() || m_server.state() != QProcess::Running) {
            const QByteArray reason = m_server.readAllStandardError().trimmed();
            *why = "Xvfb does not start here: " + QString::fromLocal8Bit(reason.right(300));
            return false;
        }
        m_display = ":" + QString::fromLatin1(number);
        return true;
    }

    // The environment of a program that shows its windows there.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.remove(WindowManagerVariable);
        return env;
    }

    // The stand-in window manager, this test program started again.
    bool startWindowManager()
    {
        QProcessEnvironment env = environment();
        env.insert(WindowManagerVariable, "1");
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
        m_windowManager.setChildProcessModifier(endWithParent);
        m_windowManager.start(QCoreApplication::applicationFilePath(), {});
        return m_windowManager.waitForStarted(EventWaitMs);
    }

    bool windowManagerRuns() const { return m_windowManager.state() == QProcess::Running; }

    void stop()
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

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

} // namespace xservertest
