#include "taskqueue.h"

#include "abstracttask.h"

TaskQueue::TaskQueue(QObject *parent)
    : QObject(parent)
{ }

TaskQueue::~TaskQueue()
{
    cancelHead();
    // Deleted now: no event loop may run after the queue is gone, e.g. at program exit.
    takeAll(true);
}

void TaskQueue::enqueue(AbstractTask *task)
{
    if (!task || m_tasks.contains(task))
        return;
    m_tasks.append(task);
    m_taskObjects.append(task);
    connect(task, &QObject::destroyed, this, &TaskQueue::onTaskDestroyed);
}

bool TaskQueue::start()
{
    AbstractTask *task = head();
    if (!task || task->isRunning())
        return true;
    if (m_refusedHead && m_refusedHead == task)
        return true;
    return startHead();
}

bool TaskQueue::cancel()
{
    if (!cancelHead())
        return false;
    clear();
    return true;
}

bool TaskQueue::cancelHead()
{
    QPointer<AbstractTask> task = head();
    if (!task || !task->isRunning())
        return true;
    // Its finished(false) must not reach onTaskFinished(), which would start the next task.
    disconnect(task, &AbstractTask::finished, this, &TaskQueue::onTaskFinished);
    const bool stopped = task->cancel();
    // A receiver of the cancel signals may have deleted the task; onTaskDestroyed() has then
    // taken it out already.
    if (stopped || !task)
        return true;
    // Still running: keep noticing its end.
    if (task->isRunning() && head() == task)
        connect(
            task, &AbstractTask::finished, this, &TaskQueue::onTaskFinished, Qt::UniqueConnection);
    return false;
}

void TaskQueue::clear()
{
    takeAll(false);
}

void TaskQueue::takeAll(bool deleteNow)
{
    m_refusedHead.clear();
    ++m_refusalTicket;
    while (!m_tasks.isEmpty()) {
        AbstractTask *task = m_tasks.takeFirst();
        m_taskObjects.removeFirst();
        if (!task)
            continue;
        disconnect(task, nullptr, this, nullptr);
        if (m_ownsTasks) {
            if (deleteNow)
                delete task;
            else
                task->deleteLater();
        }
    }
}

bool TaskQueue::startHead()
{
    AbstractTask *task = head();
    if (!task)
        return false;
    connect(task, &AbstractTask::finished, this, &TaskQueue::onTaskFinished, Qt::UniqueConnection);
    QPointer<AbstractTask> guard(task);
    if (!task->start() && guard) {
        // A refused start is dropped like a failure, from the event loop.
        m_refusedHead = task;
        const quint64 ticket = ++m_refusalTicket;
        QMetaObject::invokeMethod(
            this, [this, ticket] { dropRefusedHead(ticket); }, Qt::QueuedConnection);
    }
    return true;
}

void TaskQueue::dropRefusedHead(quint64 ticket)
{
    // A clear or a later refusal has made this removal stale.
    if (ticket != m_refusalTicket)
        return;
    ++m_refusalTicket;
    AbstractTask *refused = m_refusedHead;
    if (!refused) {
        // Deleted from outside while its removal waited: move on as the removal would have.
        AbstractTask *task = head();
        if (task && !task->isRunning())
            startHead();
        return;
    }
    m_refusedHead.clear();
    if (refused != head() || refused->isRunning())
        return;
    onTaskFinished(false);
}

void TaskQueue::onTaskFinished(bool val)
{
    Q_UNUSED(val);
    // The head is taken out whichever task sent the signal; only the head is connected.
    takeHead();
    if (!m_tasks.isEmpty())
        startHead();
}

void TaskQueue::takeHead()
{
    if (m_tasks.isEmpty())
        return;
    AbstractTask *task = m_tasks.takeFirst();
    m_taskObjects.removeFirst();
    if (task && task == m_refusedHead) {
        m_refusedHead.clear();
        ++m_refusalTicket;
    }
    if (!task)
        return;
    disconnect(task, nullptr, this, nullptr);
    if (m_ownsTasks)
        task->deleteLater();
}

void TaskQueue::onTaskDestroyed(QObject *object)
{
    const qsizetype index = m_taskObjects.indexOf(object);
    if (index < 0)
        return;
    m_tasks.removeAt(index);
    m_taskObjects.removeAt(index);
}
