#pragma once

// What may stand at the name of a program's own file besides a plain file of its own (a link, a
// pipe, a folder, a socket; a file it cannot write, a hard link), and a watch on a pipe that a
// program may wrongly wait on, so that a test fails rather than hangs.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Lets go of a start that waits on the pipe at `path`: from a bound far above any start on, it
// opens the pipe for writing whenever a reader has it, which ends a reader's wait. Whether it had
// to is what released() says. It watches until it goes, so that no failure can leave it behind.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { watch(); })
    { }
    ~PipeWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool released()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::chrono::milliseconds wait = std::chrono::minutes(1);
        while (!m_wake.wait_for(lock, wait, [this] { return m_stop; })) {
            wait = std::chrono::milliseconds(200);
            // Opens only while a reader has the pipe open or waits to: a slow start that has not
            // come to it yet, or has set it aside, is no fault.
            const int fd
                = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st
            {
            };
            if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
                m_released = true;
            ::close(fd);
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_released = false;
    std::thread m_thread; // last: it starts once the rest is there
};

namespace notplain {

// Puts at `path` what `kind` names: "link" (to `outside`), "pipe", "folder" (with a file in it,
// so that it cannot be renamed over) or "socket"; or a plain file that holds what `outside` holds:
// "read-only" (0444), "another user's" (nobody's, 0644: only root can make it) or "hard link"
// (`outside` itself under a second name). False when it could not. As root, a program writes the
// first two all the same unless its file permissions bind it (filepermissions.h).
inline bool plant(const QString &path, const QString &kind, const QString &outside = QString())
{
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("link"))
        return ::symlink(QFile::encodeName(outside).constData(), native.constData()) == 0;
    if (kind == QLatin1String("hard link"))
        return ::link(QFile::encodeName(outside).constData(), native.constData()) == 0;
    if (kind == QLatin1String("read-only"))
        return QFile::copy(outside, path) && ::chmod(native.constData(), 0444) == 0;
    if (kind == QLatin1String("another user's")) {
        const uid_t nobody = 65534;
        return QFile::copy(outside, path) && ::chown(native.constData(), nobody, nobody) == 0
            && ::chmod(native.constData(), 0644) == 0;
    }
    if (kind == QLatin1String("pipe"))
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("folder")) {
        if (::mkdir(native.constData(), 0700) != 0)
            return false;
        QFile inside(path + QStringLiteral("/inside"));
        return inside.open(QIODevice::WriteOnly);
    }
    if (kind == QLatin1String("socket")) {
        // Bound from its folder: a socket's path has room for 107 bytes only.
        const qsizetype slash = native.lastIndexOf('/');
        const QByteArray name = native.mid(slash + 1);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof address.sun_path))
            return false;
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool bound = here >= 0 && fd >= 0 && ::chdir(native.left(slash).constData()) == 0
            && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (here >= 0) {
            bound = ::fchdir(here) == 0 && bound;
            ::close(here);
        }
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    return false;
}

// What stands at `path`, its last step not followed: "link", "pipe", "folder", "socket", "file",
// "other", or empty when nothing does.
inline QString kindAt(const QString &path)
{
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return QString();
    if (S_ISLNK(entry.st_mode))
        return QStringLiteral("link");
    if (S_ISFIFO(entry.st_mode))
        return QStringLiteral("pipe");
    if (S_ISDIR(entry.st_mode))
        return QStringLiteral("folder");
    if (S_ISSOCK(entry.st_mode))
        return QStringLiteral("socket");
    return S_ISREG(entry.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

} // namespace notplain
