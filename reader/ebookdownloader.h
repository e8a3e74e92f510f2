#pragma once

// Brings one loan's book at a time onto one device: fetches the loan's order document, then
// the book it names into the device's library folder, and hands out the library items that the
// fetch added.

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <QProgressDialog>
#include <QString>
#include <QUrl>

class ContentFetch;
class Device;
class DeviceLibrary;
class DeviceLibraryItem;
struct EBookDownloaderPrivate;

// What an order document says about one loan.
struct OrderDocument
{
    QString documentId;
    QString title;
    QString format; // a MIME type: "application/epub+zip" or "application/pdf"
    QUrl contentUrl;

    // Null documentId when the bytes are not an order document.
    static OrderDocument parse(const QByteArray &bytes);
};

class EBookDownloader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int progressValue READ progressValue NOTIFY progressValueChanged)

public:
    static EBookDownloader *forDevice(Device *device);
    ~EBookDownloader() override;

    bool downloadFromUrl(const QUrl &url);
    bool downloadFromFile(const QString &path);
    bool downloadFromUrlAndWait(const QUrl &url);
    bool downloadFromFileAndWait(const QString &path);
    bool waitForFinished();
    void setProgress(int percent);
    QList<DeviceLibraryItem *> downloadedItems() const;
    QString errorString() const;
    Device *device() const;
    QString contentTitle() const;
    int progressValue() const;
    bool isBusy() const;

    static QString networkErrorText(int code);

    // The watchdog of a fetch that stops reporting progress (20000 ms); tests shorten it.
    static int watchdogInterval();
    static void setWatchdogInterval(int ms);
    // The largest order document taken.
    static constexpr qint64 kMaxOrderSize = 1024 * 1024;

public slots:
    void onContentFetched();

signals:
    void downloadStarted();
    void downloadFinshed(bool success);
    void downloadProgress(int percent);
    void progressValueChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class ContentFetch;
    EBookDownloader(Device *device, QObject *parent);
    bool startFetch(const QByteArray &order);
    void abandonFetch();

    EBookDownloaderPrivate *d;
};

class EBookDownloaderProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    EBookDownloaderProgressDialog(EBookDownloader *downloader, QWidget *parent = nullptr);

public slots:
    void onDownloadStarted();
    void onDownloadProgress(int percent);
    void onDownloadFinshed(bool success);

private:
    EBookDownloader *m_downloader;
};
