// Start-up of the program with a saved sign-in, against the stand-in library service, until its
// main window is shown and answers input, next to the smallest Qt Quick widget program showing an
// empty QML window (minimal-quick), once on the renderer the program picks here (Qt Quick's
// software renderer where no graphics card answers: the same work, the first ratio) and once on
// the other (the second ratio). Run it under a virtual X server:
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/startup/bench_startup
//
// A start counts from the process's creation until its main window is mapped and has answered
// two pings in a row (the window manager's liveness check: it travels the same event queue as a
// key or a click, so the answer comes only once the program reads input). Both programs run
// with the same environment and data folders, pinned to one CPU (the stand-ins of the library
// service and of Twitter run apart, as servers would). The program's start includes launching
// the download-mode updater, as every start does; pinned, the updater shares the program's CPU.
// Two conditions: warm (the QML disk cache of earlier runs in place) and with no QML disk cache
// at all. Options: --program PATH (another build of the program), --rounds N.
// Prints figures; never fails.

#include "benchtiming.h"
#include "scenerenderer.h"
#include "standinprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kReadyTimeoutMs = 60000;

const char kProgramTitle[] = "Nimbo\u2122 Skyshelf PC App";
const char kMinimalTitle[] = "minimal-quick";

// Watches the X server for a process's main window and pings it.
class WindowWatch
{
public:
    // Connects and takes the part of the window manager, as the one client that may redirect
    // the root window's children: that client alone hears the answers to pings. False when the
    // display cannot be reached or another window manager runs.
    bool connect()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_rootWidth = screen->width_in_pixels;
        m_rootHeight = screen->height_in_pixels;
        const uint32_t mask
            = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_generic_error_t *error = xcb_request_check(
            m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            free(error);
            return false;
        }
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_delete = atom("WM_DELETE_WINDOW");
        m_pid = atom("_NET_WM_PID");
        m_name = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_state = atom("_NET_WM_STATE");
        m_maximizedH = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        m_maximizedV = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        xcb_flush(m_c);
        return true;
    }

    ~WindowWatch()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Waits until a window of the process with the title is mapped and has answered two pings;
    // 0 when the process ended or the time ran out.
    xcb_window_t waitUntilAnswering(pid_t pid, const std::string &title)
    {
        xcb_window_t window = 0;
        int pings = 0;
        const double deadline = bench::nowMs() + kReadyTimeoutMs;
        while (bench::nowMs() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_c);
            if (!event) {
                if (xcb_connection_has_error(m_c))
                    return 0;
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    m_reaped = pid;
                    return 0;
                }
                pollfd fd { xcb_get_file_descriptor(m_c), POLLIN, 0 };
                poll(&fd, 1, 50);
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            manage(event);
            if (type == XCB_MAP_NOTIFY && !window) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (cardinal(map->window, m_pid) == uint32_t(pid)
                    && text(map->window, m_name) == title) {
                    window = map->window;
                    ping(window);
                }
            } else if (type == XCB_CLIENT_MESSAGE && window) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_protocols && message->data.data32[0] == m_ping
                    && message->data.data32[2] == window) {
                    if (++pings == 2) {
                        free(event);
                        return window;
                    }
                    ping(window);
                }
            }
            free(event);
        }
        return 0;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&message));
        xcb_flush(m_c);
    }

    // Handles whatever events are queued.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            manage(event);
            free(event);
        }
    }

    pid_t takeReaped()
    {
        const pid_t p = m_reaped;
        m_reaped = 0;
        return p;
    }

private:
    // The window manager's part: windows get the place and size they ask for, and a window that
    // asks to be maximised fills the screen, as on a desktop.
    void manage(const xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_map_request_event_t *>(event);
            if (maximised(request->window)) {
                const uint32_t values[] = { 0, 0, m_rootWidth, m_rootHeight };
                xcb_configure_window(m_c, request->window,
                    XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                        | XCB_CONFIG_WINDOW_HEIGHT,
                    values);
            }
            xcb_map_window(m_c, request->window);
            xcb_flush(m_c);
        } else if (type == XCB_CONFIGURE_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_configure_request_event_t *>(event);
            uint32_t values[7];
            int n = 0;
            const uint16_t mask = request->value_mask;
            if (mask & XCB_CONFIG_WINDOW_X)
                values[n++] = uint32_t(int32_t(request->x));
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[n++] = uint32_t(int32_t(request->y));
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values[n++] = request->width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[n++] = request->height;
            if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
                values[n++] = request->border_width;
            if (mask & XCB_CONFIG_WINDOW_SIBLING)
                values[n++] = request->sibling;
            if (mask & XCB_CONFIG_WINDOW_STACK_MODE)
                values[n++] = request->stack_mode;
            xcb_configure_window(m_c, request->window, mask, values);
            xcb_flush(m_c);
        }
    }

    bool maximised(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, m_state, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (reply) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i)
                found |= atoms[i] == m_maximizedH || atoms[i] == m_maximizedV;
        }
        free(reply);
        return found;
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    uint32_t cardinal(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        uint32_t value = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            std::memcpy(&value, xcb_get_property_value(reply), 4);
        free(reply);
        return value;
    }

    std::string text(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, property, m_utf8, 0, 1024), nullptr);
        std::string value;
        if (reply)
            value.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                std::size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    }

    void ping(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_ping;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = window;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&message));
        xcb_flush(m_c);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    uint32_t m_rootWidth = 0, m_rootHeight = 0;
    xcb_atom_t m_protocols = 0, m_ping = 0, m_delete = 0, m_pid = 0, m_name = 0, m_utf8 = 0;
    xcb_atom_t m_state = 0, m_maximizedH = 0, m_maximizedV = 0;
    pid_t m_reaped = 0;
};

pid_t spawn(const QStringList &command, const QStringList &environment)
{
    std::vector<QByteArray> args, env;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    for (const QString &e : environment)
        env.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's diagnostics would only slow it down on a terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error
        = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// Waits for the process to end, asking it to close first; kills it when it does not.
void stop(WindowWatch &watch, pid_t pid, xcb_window_t window)
{
    if (pid <= 0)
        return;
    if (watch.takeReaped() == pid)
        return;
    if (window)
        watch.close(window);
    const double deadline = bench::nowMs() + kReadyTimeoutMs;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (bench::nowMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        watch.drain();
        usleep(10000);
    }
    watch.drain();
}

struct Program
{
    QString name;
    QStringList command;
    std::string title;
    QStringList environment; // added to the condition's
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QString programPath = QStringLiteral(PROGRAM_PATH);
    int rounds = 11;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--program"))
            programPath = arguments[++i];
        else if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[++i].toInt());
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "no X display: run this under xvfb-run (xvfb-run -a -s \"-screen 0 1920x1080x24\" "
               "bench_startup); no figures\n";
        return 0;
    }
    WindowWatch watch;
    if (!watch.connect()) {
        out << "cannot reach the X display, or a window manager runs there (this benchmark takes "
               "its part); no figures\n";
        return 0;
    }

    QTemporaryDir dir;
    for (const char *folder : { "home/Documents", "appdata/NimboSkyshelf/PC", "run", "config",
             "data", "cache", "updates" })
        QDir(dir.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(
        dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A saved sign-in of the demo library's patron; the first start seals its PIN.
    QFile settings(dir.filePath(QStringLiteral("appdata/NimboSkyshelf/PC/DigitalLibrary.ini")));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write("[login]\nlibraryID=1001\nuserName=10010002\npassword=2222\n"
                          "nature=nimbo-us\n")
            < 0) {
        out << "cannot write the saved sign-in\n";
        return 0;
    }
    settings.close();

    // The stand-ins run unpinned, started before this process pins itself.
    QProcess standin;
    const QString url = bench::startStandin(
        standin, QStringLiteral(STANDIN_PATH), { QStringLiteral("--port"), QStringLiteral("0") });
    if (url.isEmpty()) {
        out << "the stand-in did not start; no figures\n";
        return 0;
    }
    QProcess twitter;
    if (!bench::startTwitterStandin(twitter, settings.fileName())) {
        out << "the Twitter stand-in did not start; no figures\n";
        return 0;
    }

    QStringList baseEnvironment;
    for (char **e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        // No keyring, no language choice, nothing of the caller's QML set-up.
        if (entry.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS="))
            || entry.startsWith(QLatin1String("VELLOX_")) || entry.startsWith(QLatin1String("QML"))
            || entry.startsWith(QLatin1String("QT_")) || entry.startsWith(QLatin1String("HOME="))
            || entry.startsWith(QLatin1String("APPDATA=")) || entry.startsWith(QLatin1String("XDG_")))
            continue;
        baseEnvironment << entry;
    }
    baseEnvironment << QStringLiteral("HOME=") + dir.filePath(QStringLiteral("home"))
                    << QStringLiteral("APPDATA=") + dir.filePath(QStringLiteral("appdata"))
                    << QStringLiteral("XDG_RUNTIME_DIR=") + dir.filePath(QStringLiteral("run"))
                    << QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config"))
                    << QStringLiteral("XDG_DATA_HOME=") + dir.filePath(QStringLiteral("data"))
                    << QStringLiteral("XDG_CACHE_HOME=") + dir.filePath(QStringLiteral("cache"))
                    // Update checks stay on this machine.
                    << QStringLiteral("VELLOX_UPDATE_SERVER=")
            + QUrl::fromLocalFile(dir.filePath(QStringLiteral("updates"))).toString();

    // The program chooses its scene renderer itself (the software renderer where no graphics
    // card answers). The minimal program runs first on that same renderer, then on the other,
    // so that both choices have their like beside them.
    const bool software = bench::programDrawsInSoftware(baseEnvironment);
    const Program minimalAsQt { QStringLiteral("as Qt starts it"), { QStringLiteral(MINIMAL_PATH) },
        kMinimalTitle, {} };
    const Program minimalSoftware { QStringLiteral("software renderer"),
        { QStringLiteral(MINIMAL_PATH) }, kMinimalTitle,
        { QStringLiteral("QT_QUICK_BACKEND=software") } };
    const std::vector<Program> programs {
        { QStringLiteral("program"), { programPath, QStringLiteral("-korvane"), url },
            kProgramTitle, {} },
        software ? minimalSoftware : minimalAsQt,
        software ? minimalAsQt : minimalSoftware,
    };

    const int cpu = bench::pinToOneCpu();
    constexpr int warmUp = 2;
    struct Condition
    {
        QString name;
        QStringList environment;
    };
    const std::vector<Condition> conditions {
        { QStringLiteral("warm"), {} },
        { QStringLiteral("no QML disk cache"), { QStringLiteral("QML_DISABLE_DISK_CACHE=1") } },
    };

    // The process of the last start, ended (untimed) before the next one starts.
    pid_t running = 0;
    xcb_window_t runningWindow = 0;
    int failures = 0;
    const auto stopRunning = [&] {
        stop(watch, running, runningWindow);
        running = 0;
        runningWindow = 0;
    };

    std::vector<std::pair<QString, QString>> ratios;
    out << "Start-up to an answering main window, " << programs[0].command[0] << "\n";
    for (const Condition &condition : conditions) {
        const QStringList environment = baseEnvironment + condition.environment;
        std::vector<bench::Side> sides;
        for (const Program &program : programs) {
            const QStringList programEnvironment = environment + program.environment;
            sides.push_back({ stopRunning, [&, program, programEnvironment] {
                                 watch.drain();
                                 running = spawn(program.command, programEnvironment);
                                 runningWindow = running
                                     ? watch.waitUntilAnswering(running, program.title)
                                     : 0;
                                 if (!runningWindow)
                                     ++failures;
                             } });
        }
        const std::vector<bench::Figure> figures = bench::compare(sides, rounds, warmUp);
        stopRunning();
        out << "  " << condition.name << ": program " << bench::describe(figures[0], 1)
            << ", minimal Qt Quick program on the same renderer (" << programs[1].name << ") "
            << bench::describe(figures[1], 1) << ", on the other (" << programs[2].name << ") "
            << bench::describe(figures[2], 1) << "\n";
        ratios.push_back({ condition.name
                + QStringLiteral(" (program / minimal Qt Quick program on the same renderer, %1)")
                      .arg(programs[1].name),
            bench::ratio(figures[0], figures[1]) });
        ratios.push_back({ condition.name
                + QStringLiteral(" (program / minimal Qt Quick program, %1)").arg(programs[2].name),
            bench::ratio(figures[0], figures[2]) });
        out.flush();
    }
    bench::stopStandin(standin);
    bench::stopStandin(twitter);

    bench::printMethod(out, cpu, rounds, warmUp);
    if (failures)
        out << failures << " starts did not show an answering window within "
            << kReadyTimeoutMs / 1000 << " s; their times count as they stood\n";
    for (const auto &[name, value] : ratios)
        out << "ratio start-up " << name << ": " << value
            << "\n";
    out.flush();
    return 0;
}
