#include "ebookadaptor.h"

#include "applogging.h"
#include "bookcopy.h"
#include "booktransfer.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "digitallibrary.h"
#include "ebookdownloadtask.h"
#include "ebooksupport.h"
#include "fileaccess.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "networkaccessmanager.h"
#include "outsidetext.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "readerlook.h"
#include "recordroom.h"
#include "screen.h"
#include "urlpaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>

#include <algorithm>

namespace {

EBookAdaptor *theAdaptor = nullptr;

const QString Namespace = QString::fromLatin1(devices::RecordRoom::kBookNamespace);
const QString DocumentIdKey = QStringLiteral("documentID");
const QString OpenTimestampKey = QStringLiteral("openTimestamp");

QString manifestFileOf(const QString &bookFile)
{
    const QFileInfo info(bookFile);
    return info.absoluteDir().filePath(QStringLiteral("Manifest/") + info.fileName() + ".xml");
}

// Where the notes of the copies made to e-readers are kept from one run to the next.
const QString CopyNotesKey = QStringLiteral("EBook/ReaderCopies");

} // namespace

EBookAdaptor *EBookAdaptor::instance()
{
    static bool routineAdded = false;
    if (!theAdaptor) {
        theAdaptor = new EBookAdaptor;
        if (!routineAdded)
            qAddPostRoutine(&EBookAdaptor::destroyInstance);
        routineAdded = true;
    }
    return theAdaptor;
}

void EBookAdaptor::destroyInstance()
{
    delete theAdaptor;
    theAdaptor = nullptr;
}

EBookAdaptor::EBookAdaptor()
    : QObject(nullptr)
{
    EBookSupport::instance();
    DeviceManager *devices = DeviceManager::instance();
    m_localLibrary = DeviceLibrary::forDevice(devices->device(0));
    if (!m_localLibrary)
        qCWarning(lcApp) << "This PC has no reading library: loans cannot be downloaded";

    m_loans = DigitalLibrary::instance()->myBooks()->loanedDocuments();
    m_loans->addExtraRoleNames({
        { BookDownloadProgressRole, "bookDownloadProgress" },
        { IsBookDownloadedRole, "isBookDownloaded" },
        { BookLastOpenTimestampRole, "bookLastOpenTimestamp" },
        { IsBookMostRecentlyReadRole, "isBookMostRecentlyRead" },
    });
    m_loans->setExtraRoleDefaults({
        { BookDownloadProgressRole, 0 },
        { IsBookDownloadedRole, false },
        { BookLastOpenTimestampRole, QDateTime() },
        { IsBookMostRecentlyReadRole, false },
    });

    if (QSettings *settings = DigitalLibrary::instance()->settings()) {
        BookTransfer::setCopyNotes(settings->value(CopyNotesKey).toStringList());
        // Each copy keeps the notes on its own thread, so that the window never waits for the
        // settings file to reach a busy disk. A settings object of the same file sees the
        // window's changes and its own alike, and replaces the file whole under the same lock.
        BookTransfer::setNotesKeeper([file = settings->fileName()](const QStringList &notes) {
            QSettings kept(file, QSettings::IniFormat);
            kept.setValue(CopyNotesKey, notes);
            kept.sync();
            if (kept.status() != QSettings::NoError)
                qCWarning(lcApp) << "The notes of the copies made could not be kept in" << file;
        });
    }
    m_look = new ReaderLook(this);
    connect(m_look, &ReaderLook::answered, this, &EBookAdaptor::onLookAnswered);
    connect(m_look, &ReaderLook::folderChanged, this, [this] {
        // While a copy runs its own writes change the folder: the pages look once it has ended.
        if (readerIsBusy())
            m_followAfterTransfer = true;
        else
            m_deviceChanged.start();
    });
    m_deviceChanged.setSingleShot(true);
    m_deviceChanged.setInterval(100);
    connect(&m_deviceChanged, &QTimer::timeout, this, &EBookAdaptor::followExternalDevice);
    m_lookSoon.setSingleShot(true);
    m_lookSoon.setInterval(0);
    connect(&m_lookSoon, &QTimer::timeout, this, &EBookAdaptor::lookAtReaders);
    connect(BookCopy::threadsWatch(), &CopyThreadsWatch::allEnded, this,
        &EBookAdaptor::followAfterTransfer, Qt::QueuedConnection);
    // The pages announce a change they made (a transfer): the reader is looked at again, and
    // they hear what the look found.
    connect(this, &EBookAdaptor::externalDeviceConnected, this, &EBookAdaptor::lookSoon);
    // The readers plugged in before the program started are looked at soon.
    for (int i = 1; i < devices->deviceCount(); ++i)
        m_leftoversDue.insert(rootOf(devices->device(i)));
    m_externalDevice = lastExternalDevice();
    lookSoon();

    connect(DigitalLibrary::instance(), &DigitalLibrary::aboutToCheckInBook, this,
        &EBookAdaptor::onAboutToCheckInBook);
    if (m_localLibrary)
        connect(
            m_localLibrary, &DeviceLibrary::loaded, this, &EBookAdaptor::onLoanedDocumentsReset);
    connect(m_loans, &BookListModel::stateChanged, this, &EBookAdaptor::onLoanedDocumentsReset);
    connect(devices, &DeviceManager::deviceAdded, this, &EBookAdaptor::onDeviceAdded);
    connect(devices, &DeviceManager::deviceRemoved, this, &EBookAdaptor::onDeviceRemoved);
}

EBookAdaptor::~EBookAdaptor()
{
    stopTransfer();
    BookCopy::waitForRunningThreads();
    // A keep under way ends first: the notes are not lost at exit.
    BookTransfer::setNotesKeeper(nullptr);
    // The notes are this run's; the next adaptor reads them from the settings.
    BookTransfer::setCopyNotes(QStringList());
    // Each task leaves the list and the queue as it goes.
    while (!m_tasks.isEmpty())
        delete m_tasks.first();
}

QList<EBookDownloadTask *> EBookAdaptor::tasks() const
{
    QList<EBookDownloadTask *> live;
    for (EBookDownloadTask *task : m_tasks) {
        if (m_queue.contains(task))
            live.append(task);
    }
    return live;
}

QString EBookAdaptor::localFileOf(QString &documentId, DeviceLibraryItem **item) const
{
    if (!m_localLibrary || !m_localLibrary->isLoaded())
        return QString();
    const WSTDocumentLoanRecord record = m_loans->loanRecordOf(documentId);
    const WSTDocument document = record.isEmpty() ? WSTDocument() : record.document();
    if (document.isEmpty())
        return QString();
    const QString id = document.documentID();
    if (id.isEmpty())
        return QString();
    documentId = id;
    for (int i = 0; i < m_localLibrary->count(); ++i) {
        DeviceLibraryItem *candidate = m_localLibrary->item(i);
        if (!candidate || candidate->privateData(Namespace, DocumentIdKey) != id)
            continue;
        const QString path = candidate->localFilePath();
        if (QFileInfo::exists(path)) {
            if (item)
                *item = candidate;
            return path;
        }
    }
    return QString();
}

void EBookAdaptor::downloadLoan(const QString &documentId)
{
    const WSTDocumentLoanRecord record = m_loans->loanRecordOf(documentId);
    queueDownload(record.isEmpty() ? WSTDocument() : record.document());
}

bool EBookAdaptor::isDownloadQueued(const QString &documentId) const
{
    const WSTDocumentLoanRecord record = m_loans->loanRecordOf(documentId);
    const QString id = record.isEmpty() ? documentId : record.document().documentID();
    const QList<EBookDownloadTask *> live = tasks();
    return std::any_of(live.cbegin(), live.cend(),
        [&id](EBookDownloadTask *task) { return task->document().documentID() == id; });
}

void EBookAdaptor::queueDownload(const WSTDocument &document)
{
    if (document.isEmpty() || document.documentID().isEmpty())
        return;
    if (document.formatName() == QLatin1String("MP3"))
        return;
    if (m_loans->isLoanExpired(document.documentID()))
        return;
    for (EBookDownloadTask *task : tasks()) {
        if (task->document().documentID() == document.documentID()) {
            Screen::instance()->information(tr("Information"),
                tr("Book \"%1\" has already been queued for download. You will be able to read the "
                   "book after the download is complete.")
                    .arg(document.displayName()));
            return;
        }
    }
    if (!NetworkAccessManager::instance()->isNetworkAvailable())
        return;
    if (PCAppWindow *window = PCAppWindow::instance())
        window->setStatusMessage(tr("Queued \"%1\" for download").arg(document.title()));
    auto *task = new EBookDownloadTask(document, this);
    m_queue.enqueue(task);
    m_queue.start();
}

void EBookAdaptor::stopDownloads()
{
    m_queue.cancel();
    EBookSupport::instance()->abortNetworkStreams();
}

void EBookAdaptor::removeDownloadedBooks()
{
    if (!m_localLibrary)
        return;
    for (int i = m_localLibrary->count() - 1; i >= 0; --i) {
        DeviceLibraryItem *item = m_localLibrary->item(i);
        if (item && !item->privateData(Namespace, DocumentIdKey).isEmpty())
            removeBookFile(item);
    }
}

void EBookAdaptor::setLoanRole(const WSTDocument &document, int role, const QVariant &value)
{
    const int row = m_loans->indexOf(document);
    if (row >= 0)
        m_loans->setData(m_loans->index(row), value, role);
}

bool EBookAdaptor::removeBookFile(DeviceLibraryItem *item) const
{
    const QString path = item->localFilePath();
    if (!QFileInfo::exists(path) || !m_localLibrary->deleteBookFile(item))
        return false;
    // The book's record is its manifest file: the library index removes the file with the
    // record. Removed here first, the index found it gone and logged its own removal as failed.
    m_localLibrary->removeItemsForFile(path);
    // One that the index did not know goes all the same.
    const QString manifest = manifestFileOf(path);
    if (QFileInfo::exists(manifest))
        QFile::remove(manifest);
    return true;
}

bool EBookAdaptor::loansAreAuthoritative() const
{
    return m_loans->account()->isSignedIn() && m_loans->isLoanListKnown()
        && m_loans->isLastLoadComplete();
}

void EBookAdaptor::onAboutToCheckInBook(const WSTDocument &document, bool &allow, QString &reason)
{
    Q_UNUSED(reason);
    allow = true;
    const QString documentId = document.documentID();
    const QList<EBookDownloadTask *> live = tasks();
    for (EBookDownloadTask *task : live) {
        if (task->document().documentID() != documentId)
            continue;
        if (task->isRunning()) {
            m_queue.cancel();
            EBookSupport::instance()->abortNetworkStreams();
        } else {
            delete task;
        }
        break;
    }

    QString id = documentId;
    const QString path = localFileOf(id);
    PCAppWindow *window = PCAppWindow::instance();
    if (!path.isEmpty() && window && path == window->eBookFileName()) {
        QMetaObject::invokeMethod(window, "closeEBookRequest", Qt::DirectConnection);
        window->showMessage(tr("Book will be closed"),
            QStringLiteral("The book \" %1 \" was closed automatically either because it was "
                           "returned elsewhere or because its loan duration had expired.")
                .arg(document.title()));
    }
}

void EBookAdaptor::onLoanedDocumentsReset()
{
    if (!m_localLibrary || !m_localLibrary->isLoaded() || m_loans->state() != BookListModel::Loaded)
        return;

    int newestRow = -1;
    QDateTime newest;
    for (int row = 0; row < m_loans->rowCount(); ++row) {
        const QModelIndex index = m_loans->index(row);
        QString id = index.data(BookListModel::BookIDRole).toString();
        DeviceLibraryItem *item = nullptr;
        const QString path = localFileOf(id, &item);
        m_loans->setData(index, !path.isEmpty(), IsBookDownloadedRole);
        m_loans->setData(index, false, IsBookMostRecentlyReadRole);
        if (!item)
            continue;
        const QDateTime opened
            = QDateTime::fromString(item->privateData(Namespace, OpenTimestampKey), Qt::TextDate);
        if (!opened.isValid())
            continue;
        if (newestRow < 0 || newest < opened) {
            newestRow = row;
            newest = opened;
        }
        m_loans->setData(index, opened, BookLastOpenTimestampRole);
    }
    if (newestRow >= 0)
        m_loans->setData(m_loans->index(newestRow), true, IsBookMostRecentlyReadRole);
    // Rebuilt rows start from the defaults: a download in progress keeps showing.
    for (EBookDownloadTask *task : tasks()) {
        if (task->progressRoleValue() > 0)
            setLoanRole(task->document(), BookDownloadProgressRole, task->progressRoleValue());
    }

    // Books whose loan has ended go only when the list is known to be whole: a failed or partial
    // answer, or one for nobody, says nothing about what was returned.
    QStringList keep;
    const bool mayRemove = loansAreAuthoritative();
    for (int i = m_localLibrary->count() - 1; i >= 0; --i) {
        DeviceLibraryItem *item = m_localLibrary->item(i);
        if (!item)
            continue;
        const QString id = item->privateData(Namespace, DocumentIdKey);
        if (id.isEmpty())
            continue;
        if (m_loans->isLoaned(id)) {
            keep.append(id);
        } else if (mayRemove) {
            removeBookFile(item);
        }
    }
    for (EBookDownloadTask *task : tasks())
        keep.append(task->document().documentID());

    const QList<WSTDocument> documents = m_loans->documents();
    if (documents.isEmpty())
        return;
    for (const WSTDocument &document : documents) {
        if (!keep.contains(document.documentID(), Qt::CaseSensitive))
            queueDownload(document);
    }

    // Once per run, and only once there is a window to open the book in.
    PCAppWindow *window = PCAppWindow::instance();
    if (!m_firstPassDone && window) {
        m_firstPassDone = true;
        window->openLastBook();
    }
}

void EBookAdaptor::onDeviceAdded(Device *device)
{
    if (!device || device == DeviceManager::instance()->device(0))
        return;
    // What a copy cut short left there goes, once no copy runs (whose own file may be one).
    const QString root = rootOf(device);
    m_leftoversDue.insert(root);
    // What an earlier reader there held (or this one, before it was changed elsewhere) is not
    // what this one holds: until it has been looked at, its books are not known.
    m_known.remove(root);
    m_externalDevice = device;
    followExternalDevice();
}

void EBookAdaptor::onDeviceRemoved(Device *device)
{
    if (!device)
        return;
    const QString root = rootOf(device);
    m_leftoversDue.remove(root);
    m_known.remove(root);
    if (device != m_externalDevice)
        return;
    m_externalDevice = lastExternalDevice();
    if (m_externalDevice == device)
        m_externalDevice = nullptr;
    followExternalDevice();
}

void EBookAdaptor::followExternalDevice()
{
    // The pages ask again, and the reader is looked at again.
    emit externalDeviceConnected();
}

void EBookAdaptor::lookSoon()
{
    if (!m_lookSoon.isActive())
        m_lookSoon.start();
    // Asked from the pages' bindings: they hear of it once they are done.
    if (isLookingAtExternalDevice() != m_lookingTold)
        QMetaObject::invokeMethod(this, &EBookAdaptor::tellLooking, Qt::QueuedConnection);
}

void EBookAdaptor::tellLooking()
{
    if (isLookingAtExternalDevice() == m_lookingTold)
        return;
    m_lookingTold = !m_lookingTold;
    emit externalDeviceLookChanged();
}

void EBookAdaptor::lookAtReaders()
{
    // A look put off until a copy has ended is no look: the pages hear so.
    const auto told = qScopeGuard([this] { tellLooking(); });
    // The reader's volume may take its time with each request while a copy writes to it: it is
    // looked at once the copy has ended, and the pages are answered from what was seen before.
    if (readerIsBusy()) {
        m_followAfterTransfer = true;
        return;
    }
    if (!m_externalDevice) {
        m_look->stopWatching();
    } else {
        ReaderLook::Request request;
        if (BookTransfer::folders(m_externalDevice, &request.root, &request.folder)) {
            request.removeLeftovers = m_leftoversDue.remove(request.root);
            // Only this PC's files are read here.
            for (int row = 0; row < m_loans->rowCount(); ++row) {
                QString id = m_loans->index(row).data(BookListModel::BookIDRole).toString();
                const QString local = localFileOf(id);
                if (local.isEmpty())
                    continue;
                request.books.append(bookForReader(id, local));
            }
            m_look->look(request);
        } else {
            m_look->stopWatching();
        }
    }
    // Readers plugged in that are not in use lose what copies cut short left on them as well.
    DeviceManager *devices = DeviceManager::instance();
    for (int i = 1; i < devices->deviceCount(); ++i) {
        ReaderLook::Request request;
        request.removeLeftovers = true;
        request.watch = false;
        if (BookTransfer::folders(devices->device(i), &request.root, &request.folder)
            && m_leftoversDue.remove(request.root))
            m_look->look(request);
    }
}

void EBookAdaptor::onLookAnswered(const QString &root, const QHash<QString, bool> &present)
{
    QHash<QString, bool> &known = m_known[root];
    // Looks answer in the order they were asked: this is the one a copy overtook.
    const QSet<QString> copied = m_copiedDuringLook.take(root);
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        if (it.value() || !copied.contains(it.key()))
            known.insert(it.key(), it.value());
    }
    // The pages ask again, and are answered from what was just seen.
    m_lookingTold = isLookingAtExternalDevice();
    emit externalDeviceLookChanged();
}

bool EBookAdaptor::isLookingAtExternalDevice() const
{
    if (!m_externalDevice)
        return false;
    return m_lookSoon.isActive() || m_look->isLooking(rootOf(m_externalDevice));
}

QString EBookAdaptor::rootOf(Device *device)
{
    QString root;
    QString folder;
    return BookTransfer::folders(device, &root, &folder) ? root : QString();
}

bool EBookAdaptor::readerIsBusy() const
{
    return m_transfer || BookCopy::runningThreads() > 0;
}

void EBookAdaptor::followAfterTransfer()
{
    if (!m_followAfterTransfer || readerIsBusy())
        return;
    m_followAfterTransfer = false;
    m_deviceChanged.start();
}

Device *EBookAdaptor::lastExternalDevice()
{
    // The manager lists its devices in the order they came, this PC first, and lets a device go
    // from the list before it tells of its removal.
    DeviceManager *devices = DeviceManager::instance();
    return devices->deviceCount() > 1 ? devices->device(devices->deviceCount() - 1) : nullptr;
}

QString EBookAdaptor::externalDeviceName() const
{
    return m_externalDevice ? m_externalDevice->name() : QString();
}

QString EBookAdaptor::sanitizeFileName(const QString &name)
{
    return BookTransfer::sanitizeFileName(name);
}

QString EBookAdaptor::transferredFileName(QString &bookId, QString *srcFileName)
{
    const QString local = localFileOf(bookId);
    if (local.isEmpty() || !QFileInfo::exists(local))
        return QString();
    if (srcFileName)
        *srcFileName = local;
    if (!m_externalDevice)
        return QString();
    const BookTransfer::Book book = bookForReader(bookId, local);
    return BookTransfer::bookPath(
        m_externalDevice, book.title, local, bookId, nullptr, book.formerTitle);
}

BookTransfer::Book EBookAdaptor::bookForReader(
    const QString &documentId, const QString &localFile) const
{
    const WSTDocument document = m_loans->document(documentId);
    // The title as the pages show it: the catalogue's markup means nothing in a file name. A copy
    // named after the markup, as earlier versions named it, is still the book's own.
    const QString markup = document.isEmpty() ? QString() : document.title();
    return { outsideTextLine(markup), localFile, documentId, markup };
}

QString EBookAdaptor::transferredFileName(QString &bookId)
{
    return transferredFileName(bookId, nullptr);
}

bool EBookAdaptor::isBookOnExternalDevice(const QString &bookId)
{
    if (!m_externalDevice)
        return false;
    // A book that is not on this PC cannot be transferred, wherever it is; neither can one to a
    // device without a place for books (the transfer says so).
    QString id = bookId;
    const QString root = rootOf(m_externalDevice);
    if (root.isEmpty() || localFileOf(id).isEmpty())
        return false;
    const auto known = m_known.constFind(root);
    if (known != m_known.constEnd()) {
        const auto answer = known->constFind(id);
        if (answer != known->constEnd())
            return *answer;
    }
    // Looked for once no look is under way: the one under way may answer it.
    if (!isLookingAtExternalDevice())
        lookSoon();
    return true;
}

void EBookAdaptor::transferToDevice(const QString &bookId)
{
    if (m_transfer) {
        Screen::instance()->information(tr("Information"),
            tr("Another book is being transferred to the device. Please wait until it is done."));
        return;
    }
    auto *copy = new BookCopy(this);
    m_transfer = copy;
    // On screen before the copy starts; it shows the copy's progress and closes when it ends.
    openTransferDialog(copy);
    QCoreApplication::processEvents();
    if (m_transfer != copy)
        return; // stopped meanwhile

    // Only this PC's files are read here: the book's place on the reader is found by the copy.
    QString id = bookId;
    const QString local = localFileOf(id);
    Device *device = m_externalDevice;
    const auto fail = [this](const QString &text) {
        delete m_transfer.data();
        closeTransferDialog();
        // A change of the reader seen while the dialog opened is followed now.
        followAfterTransfer();
        Screen::instance()->information(tr("Transfer To Device Error"), text);
    };
    if (local.isEmpty()) {
        fail(tr("This book has not yet been downloaded on the local computer. Please wait until "
                "the download is complete before transfering the book to the deivce."));
        return;
    }
    if (!device) {
        fail(tr("Cannot transfer this book to the connected device."));
        return;
    }
    // The copy replaces the book's old one, never another book's file, and only once it is
    // complete.
    const BookTransfer::Book book = bookForReader(id, local);
    m_transferBookId = id;
    m_transferRoot = rootOf(device);
    connect(copy, &BookCopy::finished, this, &EBookAdaptor::onTransferFinished);
    QString error;
    if (!copy->startBook(device, local, book.title, id, book.formerTitle, &error)) {
        qCWarning(lcApp) << "Transfer to the device failed:" << error;
        fail(copyFailureText(error));
    }
}

void EBookAdaptor::onTransferFinished(bool ok, const QString &error)
{
    if (m_transfer)
        m_transfer->deleteLater();
    m_transfer = nullptr;
    if (ok) {
        m_known[m_transferRoot].insert(m_transferBookId, true);
        if (m_look->isLooking(m_transferRoot))
            m_copiedDuringLook[m_transferRoot].insert(m_transferBookId);
    }
    // The wait is over before the outcome is told.
    closeTransferDialog();
    // The reader is looked at again once the copy's thread has ended, and the pages ask again,
    // from the event loop: the outcome is told first.
    m_followAfterTransfer = true;
    QMetaObject::invokeMethod(this, &EBookAdaptor::followAfterTransfer, Qt::QueuedConnection);
    if (!ok) {
        qCWarning(lcApp) << "Transfer to the device failed:" << error;
        Screen::instance()->information(tr("Transfer To Device Error"), copyFailureText(error));
        return;
    }
    if (PCAppWindow *window = PCAppWindow::instance()) {
        window->setStatusMessage(tr("Book successfully copied to device"));
        window->showMessage(QStringLiteral("Book Transfer Successful."),
            QStringLiteral("Book was successfully transferred to the eReader."));
    }
}

QString EBookAdaptor::copyFailureText(const QString &error)
{
    const QString text = tr("Cannot transfer this book to the connected device.");
    return error.isEmpty() ? text : text + QLatin1Char(' ') + error;
}

void EBookAdaptor::stopTransfer()
{
    if (m_transfer) {
        qCInfo(lcApp) << "The transfer to the device is stopped";
        // Its thread may still be held in a write: a change of the reader is followed once
        // that has ended.
        delete m_transfer.data();
        followAfterTransfer();
    }
    closeTransferDialog();
}

bool EBookAdaptor::isTransferring() const
{
    return m_transfer;
}

void EBookAdaptor::openTransferDialog(BookCopy *copy)
{
    m_transferDialog = new QMLDialog(PCAppWindow::instance());
    m_transferDialog->setObjectName(QStringLiteral("TransferToDeviceDialog"));
    m_transferDialog->setTitleBarVisible(false);
    m_transferDialog->resize(500, 150);
    m_transferDialog->setContextProperty(QStringLiteral("bookCopy"), copy);
    m_transferDialog->setSource(QStringLiteral("qrc:///QML/TransferToDeviceDialog.qml"));
    m_transferDialog->show();
}

void EBookAdaptor::closeTransferDialog()
{
    // Never called from the dialog's own events: it can go at once.
    delete m_transferDialog.data();
}
