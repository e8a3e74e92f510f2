/*
 * Hosts a parentless service in a named thread: begin moves it in, and stop moves it back to the
 * caller's thread and joins.
 */
#include "standinthread.h"

StandinThread::StandinThread()
{
    m_thread.setObjectName(QStringLiteral("standin"));
}

StandinThread::~StandinThread()
{
    stop();
}

void StandinThread::begin(QObject *service)
{
    Q_ASSERT(service && !service->parent() && !m_service);
    m_service = service;
    m_thread.start();
    service->moveToThread(&m_thread);
}

void StandinThread::stop()
{
    if (!m_thread.isRunning())
        return;
    if (m_service) {
        QThread *home = QThread::currentThread();
        QObject *service = m_service;
        // Qt moves an object only from the thread it lives in, so the move runs there while the
        // caller blocks.
        QMetaObject::invokeMethod(
            service, [service, home] { service->moveToThread(home); },
            Qt::BlockingQueuedConnection);
    }
    m_service.clear();
    m_thread.quit();
    m_thread.wait();
}
