/*
 * Tests the life cycle of AbstractTask and the ordering rules of TaskQueue. FakeTask lets each
 * test choose whether doStart and doCancel succeed, counts their calls and exposes the protected
 * finish and setProgress. The queue tests show that enqueue starts nothing and start runs the
 * head. The head's finished signal starts the next task synchronously, while finished tasks are
 * freed by deferred deletion. A refused start is only taken out on a later event-loop turn,
 * whereas cancel and the destructor drop every task. Tests hold tasks in QPointer so deletion can
 * be observed, and flush deferred deletes at chosen points.
 */
#include "abstracttask.h"
#include "taskqueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

class FakeTask : public AbstractTask
{
    Q_OBJECT
public:
    explicit FakeTask(QObject *parent = nullptr)
        : AbstractTask(parent)
    { }

    // Returned by doStart and doCancel so each test can make the task refuse to start or to stop.
    bool startResult = true;
    bool cancelResult = true;
    int startCalls = 0;
    int cancelCalls = 0;

    // Expose the protected finish and setProgress so tests can end a task or report progress from
    // outside.
    void end(bool success) { finish(success); }
    void report(int percent, const QString &text) { setProgress(percent, text); }

protected slots:
    bool doStart() override
    {
        ++startCalls;
        return startResult;
    }
    bool doCancel() override
    {
        ++cancelCalls;
        return cancelResult;
    }
};

// Delivers pending deleteLater events without running the full event loop, so a test knows exactly
// when queued deletions happen.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLibraryTaskQueue : public QObject
{
    Q_OBJECT
private slots:
    void taskStartAndFinish();
    void taskCancel();
    void progress_data();
    void progress();
    void enqueueIgnoresNullAndDuplicates();
    void startOnEmptyOrRunningQueue();
    void runsInOrder();
    void refusedStartIsDroppedLater();
    void startWhileRefusalPendingDoesNotRestart();
    void refusedHeadDeletedBeforeItsRemoval();
    void deletingWaitingTaskFromOutside();
    void cancelRunningHead();
    void cancelWhenHeadRefusesToStop();
    void cancelWithoutRunningHead();
    void cancelFromInsideHeadSignal();
    void headDeletedByReceiverDuringCancel();
    void receiverAfterQueueSeesFinishedTask();
    void destructorDropsTasks();
    void destructorCancelsRunningHead();
};

void TestLibraryTaskQueue::taskStartAndFinish()
{
    FakeTask task;
    QSignalSpy started(&task, &AbstractTask::started);
    QSignalSpy finished(&task, &AbstractTask::finished);

    task.startResult = false;
    QVERIFY(!task.start());
    QVERIFY(!task.isRunning());
    QCOMPARE(started.count(), 0);

    task.startResult = true;
    QVERIFY(task.start());
    QVERIFY(task.isRunning());
    QCOMPARE(started.count(), 1);
    // A running task returns true without calling doStart again: one refused call and one
    // successful call make 2.
    QVERIFY(task.start()); // running: nothing again
    QCOMPARE(task.startCalls, 2);

    task.end(true);
    QVERIFY(!task.isRunning());
    QVERIFY(task.isDone());
    QVERIFY(task.succeeded());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);

    // A finished task is never run again.
    QVERIFY(task.start());
    QCOMPARE(task.startCalls, 2);
    QCOMPARE(started.count(), 1);
}

// Cancelling a task that is not running returns false without calling doCancel. A refused doCancel
// leaves it running. A successful cancel emits finished(false) before cancelled and leaves isDone
// false.
void TestLibraryTaskQueue::taskCancel()
{
    FakeTask task;
    QStringList order;
    connect(&task, &AbstractTask::finished, this,
        [&](bool ok) { order << QStringLiteral("finished(%1)").arg(ok); });
    connect(&task, &AbstractTask::cancelled, this, [&] { order << "cancelled"; });

    QVERIFY(!task.cancel()); // not running
    QCOMPARE(task.cancelCalls, 0);
    QVERIFY(order.isEmpty());

    QVERIFY(task.start());
    task.cancelResult = false;
    QVERIFY(!task.cancel());
    QVERIFY(task.isRunning());
    QVERIFY(order.isEmpty());

    task.cancelResult = true;
    QVERIFY(task.cancel());
    QVERIFY(!task.isRunning());
    QVERIFY(task.wasCancelled());
    QVERIFY(!task.succeeded());
    QVERIFY(!task.isDone());
    QCOMPARE(order, QStringList({ "finished(0)", "cancelled" }));
}

// Values above 100 are capped to 100, while negative values are ignored. A value is emitted only
// when it differs from the stored percent, which starts at 0. Each emitted percent comes with one
// progressMessage. The comparison uses the reported value, not the capped one, so 150 twice emits
// 100 twice.
void TestLibraryTaskQueue::progress_data()
{
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<int>("stored");

    QTest::newRow("capped at 100") << QList<int> { 150 } << QList<int> { 100 } << 100;
    QTest::newRow("150 again differs from stored 100")
        << QList<int> { 150, 150 } << QList<int> { 100, 100 } << 100;
    QTest::newRow("same percent once") << QList<int> { 40, 40 } << QList<int> { 40 } << 40;
    QTest::newRow("negative ignored") << QList<int> { -5, 10 } << QList<int> { 10 } << 10;
    QTest::newRow("zero equals the start") << QList<int> { 0, 5 } << QList<int> { 5 } << 5;
    QTest::newRow("going back is reported") << QList<int> { 60, 20 } << QList<int> { 60, 20 } << 20;
}

void TestLibraryTaskQueue::progress()
{
    QFETCH(QList<int>, reports);
    QFETCH(QList<int>, emitted);
    QFETCH(int, stored);

    FakeTask task;
    QSignalSpy percents(&task, &AbstractTask::progress);
    QSignalSpy messages(&task, &AbstractTask::progressMessage);
    for (int i = 0; i < reports.size(); ++i)
        task.report(reports.at(i), QStringLiteral("step %1").arg(i));

    QList<int> got;
    for (const QList<QVariant> &args : percents)
        got << args.first().toInt();
    QCOMPARE(got, emitted);
    QCOMPARE(messages.count(), emitted.count());
    QCOMPARE(task.percent(), stored);
}

// A null task and a second enqueue of the same task are both ignored.
void TestLibraryTaskQueue::enqueueIgnoresNullAndDuplicates()
{
    TaskQueue queue;
    auto *task = new FakeTask;
    queue.enqueue(nullptr);
    queue.enqueue(task);
    queue.enqueue(task);
    QCOMPARE(queue.count(), 1);
    QCOMPARE(task->startCalls, 0); // enqueue starts nothing
}

// Starting an empty queue still returns true, and starting a running queue neither fails nor
// restarts the head.
void TestLibraryTaskQueue::startOnEmptyOrRunningQueue()
{
    TaskQueue queue;
    QVERIFY(queue.start());

    auto *task = new FakeTask;
    queue.enqueue(task);
    QVERIFY(queue.start());
    QVERIFY(task->isRunning());
    QVERIFY(queue.start());
    QCOMPARE(task->startCalls, 1);
}

// When a task ends, successfully or not, the next one starts inside the same finish call, while
// the ended task is freed only by deferred deletion.
void TestLibraryTaskQueue::runsInOrder()
{
    TaskQueue queue;
    QPointer<FakeTask> first = new FakeTask;
    QPointer<FakeTask> second = new FakeTask;
    QPointer<FakeTask> third = new FakeTask;
    queue.enqueue(first);
    queue.enqueue(second);
    queue.enqueue(third);
    QVERIFY(queue.start());
    QVERIFY(first->isRunning());
    QVERIFY(!second->isRunning());

    first->end(true);
    QCOMPARE(queue.count(), 2);
    QVERIFY(second->isRunning()); // at once, not from the event loop
    QVERIFY(!third->isRunning());
    runDeferredDeletes();
    QVERIFY(first.isNull());

    second->end(false); // a failure moves on the same way
    QVERIFY(third->isRunning());
    third->end(true);
    QVERIFY(queue.isEmpty());
    runDeferredDeletes();
    QVERIFY(second.isNull());
    QVERIFY(third.isNull());
}

// A refused start still makes start return true; the refusing head stays queued until a later
// event-loop turn deletes it and starts the next task. QTRY_VERIFY spins the event loop until its
// condition holds.
void TestLibraryTaskQueue::refusedStartIsDroppedLater()
{
    TaskQueue queue;
    QPointer<FakeTask> refusing = new FakeTask;
    refusing->startResult = false;
    QPointer<FakeTask> next = new FakeTask;
    queue.enqueue(refusing);
    queue.enqueue(next);

    QVERIFY(queue.start());
    QCOMPARE(queue.count(), 2); // taken out only on the next turn of the event loop
    QVERIFY(!next->isRunning());

    QTRY_VERIFY(refusing.isNull());
    QVERIFY(next->isRunning());
    QCOMPARE(queue.count(), 1);
}

// Calling start again while a refusal is pending neither retries the refused head nor schedules a
// second removal. The extra processEvents gives such a removal the chance to drop the second task
// too, which must not happen.
void TestLibraryTaskQueue::startWhileRefusalPendingDoesNotRestart()
{
    TaskQueue queue;
    QPointer<FakeTask> refusing = new FakeTask;
    refusing->startResult = false;
    QPointer<FakeTask> second = new FakeTask;
    QPointer<FakeTask> third = new FakeTask;
    queue.enqueue(refusing);
    queue.enqueue(second);
    queue.enqueue(third);

    QVERIFY(queue.start());
    QVERIFY(queue.start());
    QVERIFY(queue.start());
    QCOMPARE(refusing->startCalls, 1);

    QTRY_VERIFY(refusing.isNull());
    QCoreApplication::processEvents();
    // One refusal removes one task: the second runs, the third still waits.
    QVERIFY(second);
    QVERIFY(second->isRunning());
    QVERIFY(third);
    QCOMPARE(third->startCalls, 0);
    QCOMPARE(queue.count(), 2);
}

// Deleting the refused head from outside shrinks the queue at once, and the removal still pending
// from the refusal must then leave the next task alone.
void TestLibraryTaskQueue::refusedHeadDeletedBeforeItsRemoval()
{
    TaskQueue queue;
    auto *refusing = new FakeTask;
    refusing->startResult = false;
    QPointer<FakeTask> second = new FakeTask;
    QPointer<FakeTask> third = new FakeTask;
    queue.enqueue(refusing);
    queue.enqueue(second);
    queue.enqueue(third);

    QVERIFY(queue.start());
    delete refusing;
    QCOMPARE(queue.count(), 2);
    QCoreApplication::processEvents();
    // The pending removal must not drop the task that moved up unstarted.
    QVERIFY(second);
    QTRY_VERIFY(second->isRunning());
    QVERIFY(third);
    QCOMPARE(queue.count(), 2);
}

// A waiting task deleted from outside leaves the queue at once, so after the head ends the task
// behind it becomes the head and runs.
void TestLibraryTaskQueue::deletingWaitingTaskFromOutside()
{
    TaskQueue queue;
    auto *first = new FakeTask;
    auto *middle = new FakeTask;
    auto *last = new FakeTask;
    queue.enqueue(first);
    queue.enqueue(middle);
    queue.enqueue(last);
    QVERIFY(queue.start());

    delete middle;
    QCOMPARE(queue.count(), 2);
    first->end(true);
    QCOMPARE(queue.head(), last);
    QVERIFY(last->isRunning());
}

// A successful cancel emits cancelled on the head, empties the queue and frees every task through
// deferred deletion without starting the waiting one.
void TestLibraryTaskQueue::cancelRunningHead()
{
    TaskQueue queue;
    QPointer<FakeTask> head = new FakeTask;
    QPointer<FakeTask> waiting = new FakeTask;
    queue.enqueue(head);
    queue.enqueue(waiting);
    QVERIFY(queue.start());
    QSignalSpy cancelled(head.data(), &AbstractTask::cancelled);

    QVERIFY(queue.cancel());
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(queue.isEmpty());
    QCOMPARE(waiting->startCalls, 0); // the cancel's finished(false) starts nothing
    runDeferredDeletes();
    QVERIFY(head.isNull());
    QVERIFY(waiting.isNull());
}

// When the head refuses to stop, cancel returns false and leaves the queue untouched, including
// the queue's own link to the head's finished signal.
void TestLibraryTaskQueue::cancelWhenHeadRefusesToStop()
{
    TaskQueue queue;
    QPointer<FakeTask> head = new FakeTask;
    head->cancelResult = false;
    QPointer<FakeTask> waiting = new FakeTask;
    queue.enqueue(head);
    queue.enqueue(waiting);
    QVERIFY(queue.start());

    QVERIFY(!queue.cancel());
    QCOMPARE(queue.count(), 2);
    QVERIFY(head->isRunning());

    // The queue still notices the end of the head it could not stop.
    head->end(true);
    QVERIFY(waiting->isRunning());
    QCOMPARE(queue.count(), 1);
    runDeferredDeletes();
    QVERIFY(head.isNull());
}

// With no running head, cancel returns true without calling doCancel and still drops and later
// deletes every queued task.
void TestLibraryTaskQueue::cancelWithoutRunningHead()
{
    TaskQueue queue;
    QPointer<FakeTask> a = new FakeTask;
    QPointer<FakeTask> b = new FakeTask;
    queue.enqueue(a);
    queue.enqueue(b);
    QVERIFY(queue.cancel());
    QVERIFY(queue.isEmpty());
    QCOMPARE(a->cancelCalls, 0);
    runDeferredDeletes();
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
}

// The queue is on the heap so it can be deleted explicitly after the check. Because deletion is
// deferred, the head survives cancel being called from inside its own progress emission.
void TestLibraryTaskQueue::cancelFromInsideHeadSignal()
{
    auto *queue = new TaskQueue;
    QPointer<FakeTask> head = new FakeTask;
    QPointer<FakeTask> waiting = new FakeTask;
    queue->enqueue(head);
    queue->enqueue(waiting);
    QVERIFY(queue->start());
    // The patron signs out while the download reports progress.
    connect(head, &AbstractTask::progress, this, [queue] { QVERIFY(queue->cancel()); });
    head->report(30, "downloading");
    QVERIFY(queue->isEmpty());
    QVERIFY(head); // still alive until the event loop turns
    runDeferredDeletes();
    QVERIFY(head.isNull());
    QVERIFY(waiting.isNull());
    delete queue;
}

// A receiver deletes the head inside the finished signal that the cancel emits; the queue must get
// through that and still empty itself and delete the waiting task later.
void TestLibraryTaskQueue::headDeletedByReceiverDuringCancel()
{
    TaskQueue queue;
    QPointer<FakeTask> head = new FakeTask;
    QPointer<FakeTask> waiting = new FakeTask;
    queue.enqueue(head);
    queue.enqueue(waiting);
    QVERIFY(queue.start());
    connect(head, &AbstractTask::finished, this, [&head] { delete head.data(); });

    QVERIFY(queue.cancel());
    QVERIFY(head.isNull());
    QVERIFY(queue.isEmpty());
    runDeferredDeletes();
    QVERIFY(waiting.isNull());
}

// Qt calls slots in the order they were connected, so this lambda sees the task after the queue's
// slot has handled it. By then isDone is already true and the queue's head has moved on to the
// next task.
void TestLibraryTaskQueue::receiverAfterQueueSeesFinishedTask()
{
    TaskQueue queue;
    auto *task = new FakeTask;
    auto *next = new FakeTask;
    queue.enqueue(task);
    queue.enqueue(next);
    QVERIFY(queue.start());
    // Connected after the queue's own connection, so it runs once the queue took the task out.
    bool seenDone = false;
    connect(task, &AbstractTask::finished, this, [&] { seenDone = task->isDone(); });
    task->end(true);
    QVERIFY(seenDone);
    QCOMPARE(queue.head(), next);
}

// On destruction the queue deletes its tasks immediately rather than deferring, even a running
// head whose doCancel refuses.
void TestLibraryTaskQueue::destructorDropsTasks()
{
    QPointer<FakeTask> running = new FakeTask;
    running->cancelResult = false; // even a head that will not stop goes with the queue
    QPointer<FakeTask> waiting = new FakeTask;
    {
        TaskQueue queue;
        queue.enqueue(running);
        queue.enqueue(waiting);
        QVERIFY(queue.start());
    }
    // Deleted at once: after the queue nothing may be left to an event loop.
    QVERIFY(running.isNull());
    QVERIFY(waiting.isNull());
}

// Destroying the queue cancels a running head, so cancelled is emitted once, and then deletes it.
void TestLibraryTaskQueue::destructorCancelsRunningHead()
{
    QPointer<FakeTask> running = new FakeTask;
    QSignalSpy cancelled(running.data(), &AbstractTask::cancelled);
    {
        TaskQueue queue;
        queue.enqueue(running);
        QVERIFY(queue.start());
    }
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(running.isNull());
}

// Creates a QCoreApplication without any GUI so queued events and deferred deletes can be
// processed. The moc include builds FakeTask and the test class, both of which use Q_OBJECT in
// this .cpp.
QTEST_GUILESS_MAIN(TestLibraryTaskQueue)
#include "tst_library_taskqueue.moc"
