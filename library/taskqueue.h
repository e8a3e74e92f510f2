#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class AbstractTask;

// Runs tasks one at a time, first in first out. Only the head runs; when it ends the queue takes
// it out, deletes it and starts the next. Starting is explicit: enqueue() starts nothing.
class TaskQueue : public QObject
{
    Q_OBJECT
public:
    explicit TaskQueue(QObject *parent = nullptr);
    ~TaskQueue() override;

    // Appends the task and takes ownership of it; null and already queued tasks are ignored.
    void enqueue(AbstractTask *task);
    bool start();
    // Cancels the running head and drops every task; false when the head refuses to stop.
    bool cancel();
    // Drops every task, head first.
    void clear();

    int count() const { return m_tasks.size(); }
    bool isEmpty() const { return m_tasks.isEmpty(); }
    AbstractTask *head() const { return m_tasks.isEmpty() ? nullptr : m_tasks.first(); }
    // False once the task has been taken out, even while its deletion is still pending.
    bool contains(const AbstractTask *task) const
    {
        return m_tasks.contains(const_cast<AbstractTask *>(task));
    }

private slots:
    void onTaskDestroyed(QObject *object);
    void onTaskFinished(bool val);

private:
    bool startHead();
    // Cancels the head when it runs; false when it refuses to stop.
    bool cancelHead();
    void takeHead();
    void dropRefusedHead(quint64 ticket);
    // Taken-out tasks are deleted later: the one taken out may still be inside its own signal.
    void takeAll(bool deleteNow);

    QList<AbstractTask *> m_tasks;
    QList<QObject *> m_taskObjects;
    bool m_ownsTasks = true;
    // The head whose start was refused and whose removal is queued, so that a start() in
    // between neither restarts it nor queues a second removal.
    QPointer<AbstractTask> m_refusedHead;
    quint64 m_refusalTicket = 0;
};
