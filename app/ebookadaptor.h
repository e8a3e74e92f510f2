#pragma once

// Joins the patron's loans to the reading library of this PC: four download-state roles on the
// loans list, one download at a time for every loan not yet here, books closed and removed when
// their loan ends. Published to QML as "eReaderManager".

#include "booktransfer.h"
#include "devicemanager.h"
#include "servicerecords.h"
#include "taskqueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

class BookCopy;
class DeviceLibrary;
class DeviceLibraryItem;
class EBookDownloadTask;
class LoanedDocuments;
class QMLDialog;
class ReaderLook;

class EBookAdaptor : public QObject
{
    Q_OBJECT
    // The e-reader in use: the one connected last of those still connected.
    Q_PROPERTY(bool isExternalDeviceConnected READ isExternalDeviceConnected NOTIFY
            externalDeviceConnected)
    Q_PROPERTY(QString externalDeviceName READ externalDeviceName NOTIFY externalDeviceConnected)
    // The books on the e-reader in use are being looked for (the pages show what was seen
    // before, and learn what it holds when the answer comes).
    Q_PROPERTY(bool isLookingAtExternalDevice READ isLookingAtExternalDevice NOTIFY
            externalDeviceLookChanged)

public:
    enum Roles {
        BookDownloadProgressRole = 233,
        IsBookDownloadedRole = 234,
        BookLastOpenTimestampRole = 235,
        IsBookMostRecentlyReadRole = 236,
    };

    // Built on first use, deleted with the application object.
    static EBookAdaptor *instance();
    // Ends this run's adaptor (at exit; tests between two runs in one process).
    static void destroyInstance();

    // The local file of a loan's book, or empty. A catalogue id is rewritten to the loan's own
    // document id; when a file is found and item is given, its library item is stored there.
    QString localFileOf(QString &documentId, DeviceLibraryItem **item = nullptr) const;

    Q_INVOKABLE void downloadLoan(const QString &documentId);
    // A download of the loan (document or catalogue id) is queued or running.
    bool isDownloadQueued(const QString &documentId) const;
    void queueDownload(const WSTDocument &document);
    Q_INVOKABLE void stopDownloads();
    Q_INVOKABLE void removeDownloadedBooks();

    LoanedDocuments *loans() const { return m_loans; }
    DeviceLibrary *localLibrary() const { return m_localLibrary; }
    TaskQueue *queue() { return &m_queue; }
    // The download tasks still queued or running (taken-out ones may wait for their deletion).
    QList<EBookDownloadTask *> tasks() const;
    Device *externalDevice() const { return m_externalDevice; }
    bool isExternalDeviceConnected() const { return m_externalDevice; }
    QString externalDeviceName() const;

    // The name without the characters a file name on an e-reader may not hold.
    static QString sanitizeFileName(const QString &name);
    // Whether the loan's book is already on the e-reader in use, as last seen: the reader is
    // looked at on a thread of its own, and the pages are told when the answer comes. A book not
    // looked for yet counts as there until it has been, so that no transfer is offered before
    // it is known whether the book is on the reader.
    Q_INVOKABLE bool isBookOnExternalDevice(const QString &bookId);
    bool isLookingAtExternalDevice() const;
    // Copies the loan's book to the e-reader in use, showing a small dialog with its progress
    // meanwhile. The copy runs beside the window; its outcome is shown once it has ended.
    Q_INVOKABLE void transferToDevice(const QString &bookId);
    // Ends a copy that is running (the window closes, the patron signs out): nothing
    // half-written stays on the device, and no outcome is shown.
    Q_INVOKABLE void stopTransfer();
    bool isTransferring() const;

    // Sets a role of the loan's row; nothing when the loan has left the list.
    void setLoanRole(const WSTDocument &document, int role, const QVariant &value);

signals:
    void externalDeviceConnected();
    void externalDeviceLookChanged();

public slots:
    void onAboutToCheckInBook(const WSTDocument &document, bool &allow, QString &reason);
    void onLoanedDocumentsReset();
    void onDeviceAdded(Device *device);
    void onDeviceRemoved(Device *device);
    // The path of the loan's book on the e-reader in use: its copy there, else a free name for
    // it (nothing is written: the transfer makes a missing folder); empty when the book is not on
    // this PC or there is no place for it. srcFileName receives the local file. Looks at the
    // reader on the caller's thread: the window itself asks isBookOnExternalDevice().
    QString transferredFileName(QString &bookId, QString *srcFileName);
    QString transferredFileName(QString &bookId);

private:
    friend class EBookDownloadTask;
    EBookAdaptor();
    ~EBookAdaptor() override;
    // The external device connected last of those still connected, or null.
    static Device *lastExternalDevice();
    // How the loan's book (by its document id) with the local file is named on a reader.
    BookTransfer::Book bookForReader(const QString &documentId, const QString &localFile) const;
    void onTransferFinished(bool ok, const QString &error);
    // What the patron is told of a copy that failed, its reason after it.
    static QString copyFailureText(const QString &error);
    // The wait dialog, which shows how far the copy is.
    void openTransferDialog(BookCopy *copy);
    void closeTransferDialog();
    // The reader in use, or what is on it, changed: the pages are told, and it is looked at
    // again.
    void followExternalDevice();
    // A look at the readers soon (the pages ask for many books at once): at the one in use,
    // for its books and its folder's changes, and at those plugged in since their last look, for
    // what copies cut short left there.
    void lookSoon();
    // Tells the pages when whether a look is under way is no longer what they were last told.
    void tellLooking();
    void lookAtReaders();
    void onLookAnswered(const QString &root, const QHash<QString, bool> &present);
    // The root folder of the device's volume; empty without one.
    static QString rootOf(Device *device);
    // A copy holds the reader: one running, or one stopped whose thread has not ended yet (held
    // in a write by a reader that does not answer). The window then leaves the reader alone.
    bool readerIsBusy() const;
    // Follows the reader once no copy holds it, when it changed meanwhile.
    void followAfterTransfer();

    // Removes a book file of the library (only inside the library folder) and its record, whose
    // file is the book's manifest.
    bool removeBookFile(DeviceLibraryItem *item) const;
    // The loans list tells which books may go: it answered in full while the patron is signed in.
    bool loansAreAuthoritative() const;

    bool m_firstPassDone = false;
    LoanedDocuments *m_loans = nullptr;
    TaskQueue m_queue;
    DeviceLibrary *m_localLibrary = nullptr;
    QList<EBookDownloadTask *> m_tasks;
    QPointer<Device> m_externalDevice;
    QPointer<BookCopy> m_transfer;
    // The loan whose book the running copy takes, and the volume it goes to.
    QString m_transferBookId;
    QString m_transferRoot;
    ReaderLook *m_look = nullptr;
    // Whether each book (by the loan's document id) was on each reader (by the root of its
    // volume) when last looked since it was plugged in: what the pages are told meanwhile.
    QHash<QString, QHash<QString, bool>> m_known;
    // Books copied to a reader (by root) while a look at it was under way: that look may have
    // read the folder before the copy, so its answer does not take them off the reader.
    QHash<QString, QSet<QString>> m_copiedDuringLook;
    // Readers plugged in whose leftovers are yet to go, by root.
    QSet<QString> m_leftoversDue;
    QTimer m_lookSoon;
    // What the pages were last told of isLookingAtExternalDevice().
    bool m_lookingTold = false;
    // The reader changed during a copy: it is looked at again once the copy has ended.
    bool m_followAfterTransfer = false;
    QPointer<QMLDialog> m_transferDialog;
    // Changes of the device's folder come in bursts; the pages are told once.
    QTimer m_deviceChanged;
};
