#pragma once

// The longest time an event loop did not turn while it watched: a timer that should fire every
// few milliseconds notes each gap. The kernel tells, per thread, how much of a gap went on a
// processor and how much waiting for one that other processes held; what is left the thread
// spent waiting on something (a file, a device, a lock). worst() leaves out the time the machine's
// load took; worstWait() is only the time the loop waited on something.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, &StallWatch::note);
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastTimes = times();
        m_worst = 0;
        m_worstWait = 0;
        m_tick.start();
    }
    void stop()
    {
        note();
        m_tick.stop();
    }
    qint64 worst() const { return m_worst; }
    qint64 worstWait() const { return m_worstWait; }

private:
    // Milliseconds this thread has run, and has been runnable but waiting for a processor; 0
    // where the kernel does not tell.
    struct Times
    {
        qint64 running = 0;
        qint64 queued = 0;
    };
    static Times times()
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Times();
        char text[128] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        const QList<QByteArray> fields = QByteArray(text, n > 0 ? int(n) : 0).split(' ');
        if (fields.size() < 2)
            return Times();
        return Times { fields.at(0).toLongLong() / 1000000, fields.at(1).toLongLong() / 1000000 };
    }
    void note()
    {
        const qint64 now = m_clock.elapsed();
        const Times t = times();
        const qint64 still = now - m_last - (t.queued - m_lastTimes.queued);
        m_worst = qMax(m_worst, still);
        m_worstWait = qMax(m_worstWait, still - (t.running - m_lastTimes.running));
        m_last = now;
        m_lastTimes = t;
    }
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    Times m_lastTimes;
    qint64 m_worst = 0;
    qint64 m_worstWait = 0;
};

} // namespace bench
