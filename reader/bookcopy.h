#pragma once

// One copy of a book to an e-reader, run on a thread of its own so that the window goes on
// answering while a slow device takes the book. Everything that touches the device's volume
// leaves the GUI thread: finding the book's place there and the file copy. The device and its
// partition are read here before it starts, and the outcome comes back as a queued signal.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Device;
class QThread;

// Tells, on the GUI thread, that the last copy thread has ended: BookCopy::runningThreads() is 0.
class CopyThreadsWatch : public QObject
{
    Q_OBJECT

signals:
    void allEnded();
};

class BookCopy : public QObject
{
    Q_OBJECT
    // How much of the book is on the device, 0 to 100.
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)

public:
    explicit BookCopy(QObject *parent = nullptr);
    // A copy still running is stopped (as stop()).
    ~BookCopy() override;

    // Starts copying the local file to the target path on the device. False, with the reason,
    // when the device has no place for books; finished() then never comes.
    bool start(Device *device, const QString &localFile, const QString &target, QString *error);
    // The same for a book whose place on the device is found by the copy's thread
    // (BookTransfer::bookPath with these names). When there is none, finished() tells so with
    // an empty reason.
    bool startBook(Device *device, const QString &localFile, const QString &title,
        const QString &documentId, const QString &formerTitle, QString *error);
    // Ends the copy at its next write: the target keeps what it had, nothing half-written stays,
    // and finished() no longer comes.
    void stop();

    bool isRunning() const { return m_running; }
    int percent() const { return m_percent; }

    // Copy threads that have not ended yet, also of copies stopped or deleted.
    static int runningThreads();
    static CopyThreadsWatch *threadsWatch();
    // Stops them and waits for them a short while (at exit): a stopped copy ends at its next
    // write. A copy held in a write by a device that does not answer is left to the system;
    // the book's name on the device is then untouched. Whether all ended.
    static bool waitForRunningThreads(int ms = kExitWaitMs);
    static constexpr int kExitWaitMs = 1500;

    // How long a copy whose write (or the book's folder or file) the device refused waits for
    // word that the device went before it tells the reason: longer than the volume list takes to
    // drop a reader pulled out (its poll, and a scan that takes its time). Tests shorten it.
    static constexpr int kGoneWaitMs = 5000;
    static void setGoneWaitMs(int ms);

signals:
    void percentChanged();
    // Once per started copy, unless stopped first. A device unplugged during the copy ends it,
    // with the reason in the patron's words; so does one that went shortly after a write (or the
    // book's folder or file) it refused.
    void finished(bool ok, const QString &error);

private:
    void onProgress(int percent);
    void onCopied(bool ok, const QString &error, bool writeFailed);
    void onDeviceGone();
    void finish(bool ok, const QString &error);

    QPointer<QThread> m_thread;
    QPointer<Device> m_device;
    bool startThread(Device *device, QThread *thread);

    bool m_running = false;
    bool m_deviceGone = false;
    int m_percent = 0;
    // After a write the device refused: the reason, told when the device is still there once
    // the wait is over.
    QTimer m_goneWait;
    QString m_refusal;
};
