#pragma once

#include <QObject>
#include <QString>

// A unit of background work with a life of its own (a loan download, for instance). Subclasses
// provide doStart() and doCancel() and call finish() when the work ends by itself.
class AbstractTask : public QObject
{
    Q_OBJECT
public:
    explicit AbstractTask(QObject *parent = nullptr);
    ~AbstractTask() override;

    // True at once when the task runs or is done; otherwise whether doStart() began the work.
    bool start();
    // False when the task is not running; otherwise whether doCancel() stopped the work.
    bool cancel();

    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    bool wasCancelled() const { return m_wasCancelled; }
    bool succeeded() const { return m_succeeded; }
    int percent() const { return m_percent; }
    QString progressText() const { return m_progressText; }

signals:
    void started();
    void finished(bool success);
    void cancelled();
    void progress(int percent);
    void progressMessage(const QString &text);

protected slots:
    virtual bool doStart() = 0;
    virtual bool doCancel() = 0;

protected:
    // Emitting finished() is the last thing this does: a receiver may drop the task.
    void finish(bool success);
    void setProgress(int percent, const QString &text);

private:
    bool m_running = false;
    bool m_done = false;
    bool m_wasCancelled = false;
    bool m_succeeded = false;
    int m_percent = 0;
    QString m_progressText;
};
