#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

// Runs a stand-in service (any QObject that listens, such as StandinServer) in a thread of its
// own, so that its answers never wait for the test's GUI thread. A window that lays out and draws
// for seconds on a busy machine would otherwise hold up every answer until the program's calls
// ran out of time. The service's handlers run in that thread; what they share with the test must
// be guarded (StandinServer::locked).
class StandinThread
{
public:
    StandinThread();
    ~StandinThread();
    StandinThread(const StandinThread &) = delete;
    StandinThread &operator=(const StandinThread &) = delete;

    // Moves `service` (which must have no parent) into the thread, runs `start` there (it listens,
    // so its sockets belong to that thread) and returns what `start` returned.
    template <typename Start> auto start(QObject *service, Start &&start)
    {
        using Result = std::invoke_result_t<Start>;
        begin(service);
        Result result {};
        QMetaObject::invokeMethod(
            service, [&] { result = std::forward<Start>(start)(); }, Qt::BlockingQueuedConnection);
        return result;
    }

    // Brings the service back to the thread that calls this, with its sockets and timers, and
    // ends the thread. The service keeps answering from there. Called by the destructor.
    void stop();

    bool isRunning() const { return m_thread.isRunning(); }

private:
    void begin(QObject *service);

    QThread m_thread;
    QPointer<QObject> m_service;
};
