/*
 * Stands in for fsync and fdatasync: each call notes the synced file's path if it comes from the
 * watched thread, then passes on to the next definition in load order. Paths gather under a mutex
 * until take swaps them out.
 */
#include "disksyncs.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

std::atomic<bool> watching { false };
pthread_t watched;

// Never destroyed: a sync may come after main() has returned (a file closed at exit).
struct Noted
{
    QMutex lock;
    QStringList paths;
};

Noted &noted()
{
    static Noted *const kept = new Noted;
    return *kept;
}

QString pathOf(int fd)
{
    char target[PATH_MAX] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink writes no terminating zero, so n bounds the path; on failure the text names the fd
    // number.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QStringLiteral("fd %1").arg(fd);
}

void note(int fd)
{
    if (!watching.load() || !pthread_equal(pthread_self(), watched))
        return;
    const QString path = pathOf(fd);
    const QMutexLocker locker(&noted().lock);
    noted().paths << path;
}

template <typename Call> Call next(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void disksyncs::watchThisThread()
{
    // Set before the flag, so a thread that sees watching true also sees this thread id.
    watched = pthread_self();
    watching = true;
}

QStringList disksyncs::take()
{
    const QMutexLocker locker(&noted().lock);
    QStringList taken;
    taken.swap(noted().paths);
    return taken;
}

extern "C" int fsync(int fd)
{
    // Looked up once, on the first call, since RTLD_NEXT skips this definition.
    static const auto real = next<int (*)(int)>("fsync");
    note(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    note(fd);
    return real(fd);
}
