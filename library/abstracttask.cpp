#include "abstracttask.h"

#include <QPointer>

#include <algorithm>

AbstractTask::AbstractTask(QObject *parent)
    : QObject(parent)
{ }

AbstractTask::~AbstractTask() = default;

bool AbstractTask::start()
{
    if (m_running || m_done)
        return true;
    m_running = doStart();
    if (m_running)
        emit started();
    return m_running;
}

bool AbstractTask::cancel()
{
    if (!m_running)
        return false;
    m_wasCancelled = doCancel();
    if (!m_wasCancelled)
        return false;
    m_running = false;
    m_succeeded = false;
    // A receiver of finished() may delete the task outright; then nobody is left to tell.
    QPointer<AbstractTask> self(this);
    emit finished(false);
    if (self)
        emit cancelled();
    return true;
}

void AbstractTask::finish(bool success)
{
    m_succeeded = success;
    m_running = false;
    m_done = true;
    emit finished(success);
}

void AbstractTask::setProgress(int percent, const QString &text)
{
    // Compared before capping, so a repeated 150 is reported again once 100 was stored.
    if (percent < 0 || percent == m_percent)
        return;
    m_percent = std::min(percent, 100);
    m_progressText = text;
    emit progress(m_percent);
    emit progressMessage(text);
}
