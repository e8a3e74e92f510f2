#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryFile;
class QTimer;

namespace vellox {

// Copies the file at a URL into a new file of its own in the target folder that outlives the
// downloader (the caller moves or removes it). One outcome per start: downloadCompleted() or
// downloadAborted(reason); a failed or truncated download leaves no file behind.
class AbstractFileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit AbstractFileDownloader(QObject *parent = nullptr);
    ~AbstractFileDownloader() override;

    virtual bool isSourceAvailable() const;
    virtual bool isFinished() const;
    virtual bool isRunning() const;
    virtual void start();
    virtual QString downloadedFileName() const;

    void setUrl(const QUrl &url);
    QUrl url() const;

    // Where the file is written: the system's temporary folder unless a folder is given. The
    // updater gives its update folder, where every run looks for what a run that was cut off
    // left (removeUnfinishedDownloads).
    void setTargetFolder(const QString &folder);
    QString targetFolder() const;

    // Removes the files of unfinished downloads that no live download writes any more: those
    // the downloaders wrote in this folder, and those that updaters of an earlier version left
    // in the temporary folder.
    static void removeUnfinishedDownloads(const QString &folder);
    // The finished download's file, open and still locked as while it was written, so that no
    // run takes it for an unfinished one before the caller has moved it; null before the end.
    // The lock lasts as long as the file returned is open (or the downloader lives, untaken).
    std::unique_ptr<QFile> takeDownloadedFile();

    // A transfer that moves no data for this long fails.
    void setTimeout(int milliseconds);
    int timeout() const;

    // No download is ever larger than this, whatever its promised size: an endless server
    // cannot fill the disk.
    static constexpr qint64 HardMaximumSize = qint64(2) * 1024 * 1024 * 1024;
    // The network layer holds at most this much of a reply that has not been written yet.
    static constexpr qint64 ReadBufferSize = 1024 * 1024;

    // A download that grows beyond this many bytes fails (-1: only the hard ceiling).
    void setMaximumSize(qint64 bytes);
    qint64 maximumSize() const;
    // True when that many bytes lie within the limit.
    bool withinMaximumSize(qint64 bytes) const;
    // The reason given for a download beyond the limit.
    QString tooLargeReason() const;

signals:
    void downloadProgress(int percent);
    void downloadStarted();
    void downloadCompleted();
    void downloadCancelled();
    void downloadAborted(const QString &reason);

protected:
    // A new file for the download in the target folder, opened, not removed automatically, and
    // locked while it is open: a run that removes unfinished downloads leaves it alone.
    QTemporaryFile *createTarget(QObject *parent) const;
    // Closes and removes a partly written target.
    static void discardTarget(QTemporaryFile *&target);
    // Closes a complete target and keeps it as the download's outcome: from now on the
    // downloader is finished and names the file.
    void keepTarget(QTemporaryFile *&target);

private:
    QUrl m_url;
    QString m_targetFolder;
    QString m_downloadedFileName;
    std::unique_ptr<QFile> m_downloadedFile;
    bool m_finished = false;
    int m_timeout = 30000;
    qint64 m_maximumSize = HardMaximumSize;
};

class LocalFileDownloader : public AbstractFileDownloader
{
    Q_OBJECT
public:
    explicit LocalFileDownloader(QObject *parent = nullptr);
    ~LocalFileDownloader() override;

    bool isSourceAvailable() const override;
    bool isRunning() const override;
    void start() override;

    // The path a "file" or "local" URL names.
    static QString localPath(const QUrl &url);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void fail(const QString &reason);

    QFile *m_source = nullptr;
    QTemporaryFile *m_target = nullptr;
    int m_copyTimerId = -1;
    qint64 m_sourceSize = 0;
};

class HttpFileDownloader : public AbstractFileDownloader
{
    Q_OBJECT
public:
    explicit HttpFileDownloader(QObject *parent = nullptr);
    ~HttpFileDownloader() override;

    bool isSourceAvailable() const override;
    bool isRunning() const override;
    void start() override;

private slots:
    void httpDownloadProgress(qint64 received, qint64 total);
    void httpDownloadFinished(QNetworkReply *reply);
    void httpReadyRead();

private:
    void release();

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_complete = false;
    QTemporaryFile *m_target = nullptr;
    qint64 m_written = 0;
    bool m_writeFailed = false;
    bool m_redirectRefused = false;
    bool m_tooLarge = false;
};

// FTP through libcurl; the transfer advances on a timer of the thread that started it.
class FtpFileDownloader : public AbstractFileDownloader
{
    Q_OBJECT
public:
    explicit FtpFileDownloader(QObject *parent = nullptr);
    ~FtpFileDownloader() override;

    bool isSourceAvailable() const override;
    bool isRunning() const override;
    void start() override;

private slots:
    void drive();

private:
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);
    static int progressCallback(void *self, qint64 total, qint64 now, qint64, qint64);
    void release();
    void fail(const QString &reason);

    void *m_multi = nullptr;
    void *m_easy = nullptr;
    QTimer *m_timer = nullptr;
    QTemporaryFile *m_target = nullptr;
    bool m_complete = false;
    bool m_writeFailed = false;
    bool m_tooLarge = false;
    qint64 m_total = 0;
    qint64 m_received = 0;
    int m_lastProgress = -1;
    QByteArray m_errorBuffer;
};

// The downloader for a URL scheme: "ftp"; "http" and "https"; "local" and "file"; else null.
AbstractFileDownloader *createDownloader(const QString &scheme, QObject *parent = nullptr);

} // namespace vellox
