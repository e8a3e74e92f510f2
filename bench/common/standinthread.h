#pragma once

// The stand-in service on a thread of its own, so that its answering (reading the request,
// building and writing the reply) stays out of the client's timings, as a real server's work
// does. Everything that touches the server runs on its thread, through run().

#include "standinserver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <functional>
#include <type_traits>
#include <utility>

namespace bench {

class StandinThread
{
public:
    StandinThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    ~StandinThread()
    {
        QThread *home = QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                     : QThread::currentThread();
        onThread([this, home] {
            delete m_server;
            m_server = nullptr;
            m_context.moveToThread(home);
        });
        m_thread.quit();
        m_thread.wait();
    }

    StandinThread(const StandinThread &) = delete;
    StandinThread &operator=(const StandinThread &) = delete;

    // Makes the server on its thread, lets setUp script it there and starts it on a free port.
    bool start(const std::function<void(StandinServer &)> &setUp = {})
    {
        onThread([&] {
            m_server = new StandinServer;
            if (setUp)
                setUp(*m_server);
            m_port = m_server->start();
            m_probePort = m_server->probePort();
            m_url = m_server->url();
        });
        return m_port != 0;
    }

    QUrl url() const { return m_url; }
    quint16 probePort() const { return m_probePort; }

    // Runs f(server) on the server's thread and waits for its answer.
    template <typename F> auto run(F f) -> std::invoke_result_t<F, StandinServer &>
    {
        using Result = std::invoke_result_t<F, StandinServer &>;
        if constexpr (std::is_void_v<Result>) {
            onThread([&] { f(*m_server); });
        } else {
            Result result {};
            onThread([&] { result = f(*m_server); });
            return result;
        }
    }

private:
    template <typename F> void onThread(F f)
    {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    StandinServer *m_server = nullptr;
    quint16 m_port = 0;
    quint16 m_probePort = 0;
    QUrl m_url;
};

} // namespace bench
