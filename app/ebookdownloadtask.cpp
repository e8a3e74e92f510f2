/*
 * Runs one queued download of one loan and mirrors its course in the status line, the task's
 * progress and the loan's row. doStart builds the delivery address from the patron token and the
 * document id, gets a downloader for the first device and connects its three signals. The
 * downloader's started, progress and finished reports come back through the slots.
 * onDownloadFinshed tags the new library items and queues notifyDone, which ends the task.
 * m_downloader and m_progressRole are shared by all these steps, and every ending path drops the
 * downloader and sets the stream size back to 0.
 */
#include "ebookdownloadtask.h"

#include "devicelibrary.h"
#include "devicemanager.h"
#include "digitallibrary.h"
#include "ebookadaptor.h"
#include "ebookdownloader.h"
#include "ebooksupport.h"
#include "korvaneaccess.h"
#include "pcappwindow.h"
#include "recordroom.h"
#include "screen.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Does nothing when there is no main window, as during start-up or shutdown.
void setStatusText(const QString &text)
{
    if (PCAppWindow *window = PCAppWindow::instance())
        window->setStatusMessage(text);
}

} // namespace

EBookDownloadTask::EBookDownloadTask(const WSTDocument &document, QObject *parent)
    : AbstractTask(parent)
    , m_document(document)
{
    // The adaptor's task list holds this task for its whole life, and the destructor takes it out
    // again, so the list never points at a deleted task.
    EBookAdaptor::instance()->m_tasks.append(this);
}

EBookDownloadTask::~EBookDownloadTask()
{
    // Dropped before the task goes, so the downloader's signals can no longer reach a
    // half-destroyed task.
    if (m_downloader)
        dropDownloader();
    EBookAdaptor::instance()->m_tasks.removeOne(this);
}

QUrl EBookDownloadTask::deliveryUrl(const QString &patronToken, const QString &documentId)
{
    // Only the path and the query are set, so scheme, host and port come from the service's base
    // address; the query items keep the order in which they are added.
    QUrl url = KorvaneAccess::instance()->serverUrl();
    url.setPath(QStringLiteral("/delivery/metadata"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), patronToken);
    query.addQueryItem(
        QStringLiteral("exporter"), QStringLiteral("com.zandrel.exporter.fulfillmenttoken"));
    query.addQueryItem(QStringLiteral("udid"), documentId);
    query.addQueryItem(QStringLiteral("tokenType"), QStringLiteral("vendorID"));
    url.setQuery(query);
    return url;
}

bool EBookDownloadTask::doStart()
{
    // With no document or no id there is nothing to fetch, and the task does not start.
    if (m_document.isEmpty() || m_document.documentID().isEmpty())
        return false;
    QString id = m_document.documentID();
    // A loan whose recorded local file still exists on disk is not fetched again.
    const QString existing = EBookAdaptor::instance()->localFileOf(id);
    if (!existing.isEmpty() && QFileInfo::exists(existing))
        return false;

    // Without a downloader for the first device the task cannot start.
    m_downloader = EBookDownloader::forDevice(DeviceManager::instance()->device(0));
    if (!m_downloader)
        return false;
    connect(m_downloader, SIGNAL(downloadStarted()), this, SLOT(onDownloadStarted()));
    connect(m_downloader, SIGNAL(downloadProgress(int)), this, SLOT(onDownloadProgress(int)));
    connect(m_downloader, SIGNAL(downloadFinshed(bool)), this, SLOT(onDownloadFinshed(bool)));

    // Set before the download begins; every path that ends it (failed start, cancel, finish) sets
    // it back to 0.
    EBookSupport::instance()->setCurrentNetStreamSize(m_document.size());
    const QUrl url
        = deliveryUrl(DigitalLibrary::instance()->patronToken(), m_document.documentID());
    if (m_downloader->downloadFromUrl(url)) {
        // The downloader may have reported its start already, from inside the call.
        if (m_progressRole == 0)
            setProgressRole(1);
        return true;
    }
    // A failed start puts the row back to 0 and shows the downloader's error text beside the
    // title.
    setProgressRole(0);
    setStatusText(tr("Could not begin download of \"%1\" (%2)")
                      .arg(m_document.title(), m_downloader->errorString()));
    dropDownloader();
    EBookSupport::instance()->setCurrentNetStreamSize(0);
    return false;
}

bool EBookDownloadTask::doCancel()
{
    if (m_downloader) {
        dropDownloader();
        setProgressRole(0);
    }
    EBookSupport::instance()->setCurrentNetStreamSize(0);
    return true;
}

void EBookDownloadTask::onDownloadStarted()
{
    const QString text = tr("Started downloading \"%1\"...").arg(m_document.title());
    setStatusText(text);
    setProgress(0, text);
    setProgressRole(2);
}

void EBookDownloadTask::onDownloadProgress(int percent)
{
    // For percent 40 the text reads "Downloading "Title" 40 %", and the row's progress value
    // becomes 40 as well.
    const QString text = tr("Downloading \"%1\" %2 %").arg(m_document.title()).arg(percent);
    setProgress(percent, text);
    setProgressRole(percent);
}

void EBookDownloadTask::onDownloadFinshed(bool success)
{
    // After a cancel the downloader is gone, so the list is empty and the download counts as
    // failed.
    const QList<DeviceLibraryItem *> items
        = m_downloader ? m_downloader->downloadedItems() : QList<DeviceLibraryItem *>();
    for (DeviceLibraryItem *item : items) {
        // Each new item records the loan's document id in the book namespace, held to the record
        // room's bounds.
        item->setPrivateData(QString::fromLatin1(devices::RecordRoom::kBookNamespace),
            QStringLiteral("documentID"),
            devices::RecordRoom::boundedValue(m_document.documentID()));
    }
    // A fetch that reports success without adding a book has brought nothing to read.
    m_success = success && !items.isEmpty();
    // After the downloader's signal has returned: it must not be deleted inside it.
    QMetaObject::invokeMethod(this, "notifyDone", Qt::QueuedConnection, Q_ARG(bool, m_success));
    EBookSupport::instance()->setCurrentNetStreamSize(0);
}

void EBookDownloadTask::notifyDone(bool success)
{
    // A report that comes after a cancel, or after the task has already ended, changes nothing.
    if (!isRunning())
        return;
    const QString text = success ? tr("Finished downloading \"%1\"").arg(m_document.title())
                                 : tr("Could not download \"%1\"").arg(m_document.title());
    setStatusText(text);
    setProgress(100, text);
    setProgressRole(0);
    EBookAdaptor::instance()->setLoanRole(m_document, EBookAdaptor::IsBookDownloadedRole, success);
    if (m_downloader)
        dropDownloader();
    finish(success);
    // Last: the box runs an event loop in which the queue may delete this task.
    if (!success)
        Screen::instance()->information(QStringLiteral("Download Failed!"), text);
}

void EBookDownloadTask::setProgressRole(int value)
{
    // The field and the loan's row change together, so progressRoleValue always tells what the row
    // shows.
    m_progressRole = value;
    EBookAdaptor::instance()->setLoanRole(
        m_document, EBookAdaptor::BookDownloadProgressRole, value);
}

void EBookDownloadTask::dropDownloader()
{
    // Cleared before the delete, so a call reached during the deletion finds no downloader;
    // disconnected first, so the deletion sends nothing into this task.
    EBookDownloader *downloader = m_downloader;
    m_downloader = nullptr;
    if (!downloader)
        return;
    disconnect(downloader, nullptr, this, nullptr);
    delete downloader;
}
