#pragma once

#include <QDir>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>
#include <QThreadPool>

class QDateTime;
class QNetworkReply;
class BookCoverImageDownloader;

// Builds the URLs of book covers on the service's host.
class BookCoverAccess : public QObject
{
    Q_OBJECT
public:
    // Sizes as the service counts them.
    enum Size { Large = 0, Normal = 1, Small = 2 };

    static BookCoverAccess *instance();

    // "/delivery/img" on the service's host with the items documentID, type and size, in that
    // order; no size item for a size other than 0, 1 and 2.
    Q_INVOKABLE QString coverUrl(const QString &documentId, int size) const;
    Q_INVOKABLE QString bigCover(const QString &documentId) const;
    Q_INVOKABLE QString mediumCover(const QString &documentId) const;
    Q_INVOKABLE QString smallCover(const QString &documentId) const;

private:
    BookCoverAccess() = default;
};

// Disk cache of cover images, each stored already scaled to one of three size classes, with the
// registry of running downloads. Size classes count the other way round from the URL sizes:
// 0 small (50 x 69), 1 medium (86 x 131), 2 big (160 x 224).
class BookCoverImageAccess : public QObject
{
    Q_OBJECT
public:
    enum SizeClass { SmallClass = 0, MediumClass = 1, BigClass = 2 };

    // Seconds a cached 1 x 1 image ("no cover") serves before the service is asked again.
    static constexpr int OnePixelLifetimeSecs = 900;

    static BookCoverImageAccess *instance();
    ~BookCoverImageAccess() override;

    // The folder the files live in; invalid (empty path) when it could not be made, and then
    // nothing is cached.
    QDir cacheDirectory() const { return m_cacheDir; }
    bool hasCacheDirectory() const { return m_cacheValid; }

    // Absolute path of the file of a book and size class; empty without a cache folder. An id
    // that is not a safe file name is replaced by a hash of it.
    QString cacheFilePath(const QString &bookId, int sizeClass) const;
    QString coverUrl(const QString &bookId, int sizeClass) const;
    static QSize coverSize(int sizeClass);
    static QString sizeWord(int sizeClass);

    // The cached image, or a null image when there is none or it is too old (then the file goes).
    QImage cachedCover(const QString &bookId, int sizeClass);

    // Asks for a cover. The answer comes as coverDownloaded(QString,int,QImage) to the slot, from
    // the event loop, never during this call. Requests for the same book and class while one is
    // running join it. A null receiver or slot starts or joins a download without an answer.
    void requestCover(const QString &bookId, int sizeClass, QObject *receiver, const char *slot);

    // Rules of a cached file's age, given its modification time and the current time.
    // A file serves while it was written today or yesterday (tomorrow with a clock set back).
    static bool isWithinDays(const QDateTime &fileTime, const QDateTime &now);
    // A 1 x 1 image serves for OnePixelLifetimeSecs in either direction.
    static bool isOnePixelFresh(const QDateTime &fileTime, const QDateTime &now);

    // Whether an id can name a file as it stands.
    static bool isSafeFileName(const QString &id);

    // Downloaders that have not yet answered.
    int pendingDownloads() const { return m_downloaders.size(); }

    // Returns once every cover handed to the disk so far is written (or failed to be).
    void waitForCoversWritten();

private:
    friend class BookCoverImageDownloader;

    BookCoverImageAccess();
    void unregisterDownloader(BookCoverImageDownloader *downloader);
    // True when the path lies directly in the cache folder (after resolving links).
    bool isInsideCache(const QString &path) const;
    bool removeCacheFile(const QString &path) const;
    // Hands the cover to the writer's thread: the window never waits for a busy disk. Until
    // the file is whole the cover is served from memory.
    void saveCover(const QString &path, const QImage &image);
    static bool writeCover(const QString &path, const QImage &image);
    QImage coverBeingWritten(const QString &path) const;

    QList<BookCoverImageDownloader *> m_downloaders;
    QDir m_cacheDir;
    bool m_cacheValid = false;
    // Everything runs on the GUI thread; the lock is recursive because a download may start the
    // network manager, whose first probe runs a nested event loop.
    mutable QRecursiveMutex m_registryMutex;

    struct Writing
    {
        QImage image;
        quint64 serial = 0;
    };
    // Covers handed to the writer and not yet written, by path; the writer drops a path once
    // the newest cover of it is on disk.
    mutable QMutex m_writingLock;
    QHash<QString, Writing> m_writing;
    quint64 m_writeSerial = 0;
    // One thread: the covers of one path are written in the order they came.
    QThreadPool m_writer;
};

// One running request for a book's cover in one size class: answers from the cache through the
// event loop, or fetches, scales, stores and answers. Owned by the cache.
class BookCoverImageDownloader : public QObject
{
    Q_OBJECT
public:
    // The most a cover reply may bring; a larger one is dropped as soon as it is known to be
    // larger (by its announced length or by the bytes read so far), and the answer is no cover.
    static constexpr qint64 MaxCoverBytes = 4 * 1024 * 1024;
    // The most the reply holds unread; its bytes are taken as they come.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    BookCoverImageDownloader(const QString &bookId, int sizeClass, QObject *parent);
    ~BookCoverImageDownloader() override;

    QString bookId() const { return m_bookId; }
    int sizeClass() const { return m_sizeClass; }
    bool isDownloading() const { return m_reply != nullptr; }

signals:
    void coverDownloaded(const QString &bookId, int size, const QImage &image);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private slots:
    void coverRequestFinished();
    void coverAvailable();
    void readCoverBytes();
    void checkReplySize(qint64 received, qint64 total);
    void checkAnnouncedSize();

private:
    void answer(const QImage &image);
    // Moves what the reply holds into the body; false when that passes the bound (the reply is
    // then dropped).
    bool takeBytes(QNetworkReply *reply);
    // Drops the running reply as too large: no cover, a log line.
    void dropOversized(QNetworkReply *reply);

    QString m_bookId;
    int m_sizeClass = 0;
    QImage m_coverImage;
    int m_receiverCount = 0;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body;
    bool m_answered = false;
};
