#include "transfershots.h"

#include "bookcopy.h"
#include "booktransfer.h"
#include "ebookadaptor.h"
#include "fileaccess.h"
#include "libraryindex.h"
#include "pcappwindow.h"
#include "platformwindow.h"
#include "qmldialog.h"
#include "shotsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Stops the copy once, part-way through the book, until it is let go.
struct WriteHold
{
    qint64 holdAt = 0; // bytes written before the copy waits
    QSemaphore letGo;
    std::atomic<bool> holding { false };
    std::atomic<qint64> heldAt { -1 }; // bytes written when it began to wait
    // Looks at the reader, held while set.
    std::atomic<bool> holdLooks { false };
    std::atomic<bool> lookHeld { false };
    QSemaphore letLookGo;
};

// Writes a kilobyte at a time, so that the dialog's percentage moves in small steps, and waits
// at the hold. Runs on the copy's thread.
class HeldWriter : public QIODevice
{
public:
    HeldWriter(WriteHold &hold, std::unique_ptr<QIODevice> inner)
        : inner(std::move(inner))
        , m_hold(hold)
    { }
    std::unique_ptr<QIODevice> inner;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_held && m_written >= m_hold.holdAt) {
            m_held = true;
            m_hold.heldAt = m_written;
            m_hold.holding = true;
            m_hold.letGo.acquire();
            m_hold.holding = false;
        }
        const qint64 n = inner->write(data, qMin<qint64>(size, 1024));
        if (n < 0)
            setErrorString(inner->errorString());
        else
            m_written += n;
        return n;
    }

private:
    WriteHold &m_hold;
    qint64 m_written = 0;
    bool m_held = false;
};

class HeldAccess : public devices::ConfinedFileAccess
{
public:
    HeldAccess(const QString &root, WriteHold *hold)
        : ConfinedFileAccess(root)
        , m_hold(*hold)
    { }
    // A look at the reader waits at its first request while looks are held.
    bool isFolder(const QString &path) override
    {
        if (m_hold.holdLooks) {
            m_hold.lookHeld = true;
            m_hold.letLookGo.acquire();
            m_hold.lookHeld = false;
        }
        return ConfinedFileAccess::isFolder(path);
    }
    std::unique_ptr<QIODevice> openReplace(const QString &path) override
    {
        std::unique_ptr<QIODevice> inner = ConfinedFileAccess::openReplace(path);
        if (!inner)
            return nullptr;
        auto device = std::make_unique<HeldWriter>(m_hold, std::move(inner));
        device->open(QIODevice::WriteOnly);
        return device;
    }
    bool finishWrite(QIODevice *device, bool keep) override
    {
        return ConfinedFileAccess::finishWrite(
            static_cast<HeldWriter *>(device)->inner.get(), keep);
    }

private:
    WriteHold &m_hold;
};

// A write-protected reader as the system shows it: nothing can be made or written there.
class WriteProtectedAccess : public devices::ConfinedFileAccess
{
public:
    using ConfinedFileAccess::ConfinedFileAccess;
    std::unique_ptr<QIODevice> openReplace(const QString &) override { return nullptr; }
    bool makeParentFolders(const QString &) override { return false; }
    bool isWriteProtected(const QString &) override { return true; }
};

// A folder with the description an e-reader carries, announced as a volume mounted there.
bool plugIn(const QString &root, const QString &name)
{
    QFile file(root + QStringLiteral("/.adobe-digital-editions/device.xml"));
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly)
        || file.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                     "<device xmlns=\"http://ns.example.org/device\">\n"
                                     "  <deviceName>%1</deviceName>\n"
                                     "  <deviceType>pocket</deviceType>\n"
                                     "</device>\n")
                          .arg(name)
                          .toUtf8())
            <= 0) {
        errorStream() << "screenshots: cannot make the e-reader " << root << Qt::endl;
        return false;
    }
    file.close();
    devices::PlatformWindow::instance()->handleVolumeAdded(root, name);
    return waitFor([&] { return EBookAdaptor::instance()->externalDeviceName() == name; },
        "the e-reader to be seen");
}

QMLDialog *transferDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QMLDialog *>(widget);
        if (dialog && dialog->isVisible()
            && dialog->objectName() == QLatin1String("TransferToDeviceDialog"))
            return dialog;
    }
    return nullptr;
}

} // namespace

bool transferShots(Shots &shots, const QString &bookId)
{
    EBookAdaptor *adaptor = EBookAdaptor::instance();
    QString local;
    const auto fetched = [&] {
        QString id = bookId;
        local = adaptor->localFileOf(id);
        return !local.isEmpty();
    };
    if (!fetched()) {
        if (!waitFor([&] { return !adaptor->isDownloadQueued(bookId); }, "earlier downloads"))
            return false;
        adaptor->downloadLoan(bookId);
        if (!waitFor(fetched, "the loan's book"))
            return false;
    }

    QTemporaryDir volumes;
    if (!volumes.isValid())
        return false;
    const QString reader = volumes.filePath(QStringLiteral("Pocket"));
    const QString writeProtected = volumes.filePath(QStringLiteral("Protected"));
    QStringList plugged;
    WriteHold hold;
    hold.holdAt = QFileInfo(local).size() * 2 / 5;
    BookTransfer::setAccessFactory(
        [&](const QString &root) -> std::unique_ptr<devices::FileAccess> {
            if (QFileInfo(root).canonicalFilePath()
                == QFileInfo(writeProtected).canonicalFilePath())
                return std::make_unique<WriteProtectedAccess>(root);
            return std::make_unique<HeldAccess>(root, &hold);
        });
    const auto restore = qScopeGuard([&] {
        // A copy still held ends, and so does a look; the readers go before their folders.
        hold.holdLooks = false;
        hold.letLookGo.release(1 << 20);
        hold.letGo.release(1 << 20);
        waitFor([] { return BookCopy::runningThreads() == 0; }, "the copy to end");
        for (const QString &root : std::as_const(plugged))
            devices::PlatformWindow::instance()->handleVolumeRemoved(root);
        BookTransfer::setAccessFactory(nullptr);
    });

    PCAppWindow window;
    window.setEReaderManager(adaptor);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // The shelf while the reader's books are looked for.
    window.requestTab(QStringLiteral("MyBooks"));
    if (!waitFor([&] { return window.currentTabName() == QLatin1String("MyBooks"); }, "the tab"))
        return false;
    hold.holdLooks = true;
    if (!plugIn(reader, QStringLiteral("Pocket Reader")))
        return false;
    plugged << reader;
    if (!waitFor([&] { return hold.lookHeld.load(); }, "the look at the reader")
        || !shots.save(&window, QStringLiteral("mybooks-reader-looking")))
        return false;
    hold.holdLooks = false;
    hold.letLookGo.release();
    if (!waitFor([&] { return !adaptor->isLookingAtExternalDevice(); }, "the look to end"))
        return false;
    // The wait dialog part-way through the copy.
    adaptor->transferToDevice(bookId);
    const qint64 size = QFileInfo(local).size();
    QMLDialog *dialog = nullptr;
    const auto heldAndShown = [&] {
        dialog = transferDialog();
        QQuickItem *root = dialog ? dialog->view()->rootObject() : nullptr;
        return hold.holding && root
            && root->property("percent").toLongLong() == hold.heldAt * 100 / size;
    };
    if (!waitFor(heldAndShown, "the copy part-way")
        || !shots.save(dialog, QStringLiteral("transfer-progress")))
        return false;

    // Another book while the copy runs, then the reader pulled out.
    if (!boxShot(shots, QStringLiteral("transfer-busy"),
            QStringLiteral("Another book is being transferred to the device. Please wait until it "
                           "is done."),
            [&] { adaptor->transferToDevice(bookId); }))
        return false;
    if (!boxShot(shots, QStringLiteral("transfer-device-removed"),
            QStringLiteral("Cannot transfer this book to the connected device. The device was "
                           "removed during the transfer."),
            [&] {
                devices::PlatformWindow::instance()->handleVolumeRemoved(reader);
                plugged.removeAll(reader);
                hold.letGo.release();
            }))
        return false;

    // A reader that takes no writes.
    if (!plugIn(writeProtected, QStringLiteral("Locked Reader")))
        return false;
    plugged << writeProtected;
    if (!boxShot(shots, QStringLiteral("transfer-write-protected"),
            QStringLiteral("Cannot transfer this book to the connected device. The device is "
                           "write-protected."),
            [&] { adaptor->transferToDevice(bookId); }))
        return false;

    // A book whose record has no room left for the patron's changes, its long title cut.
    if (!boxShot(shots, QStringLiteral("changes-not-saved"), QString(), [] {
            devices::tellChangesWait(QStringLiteral("file:///home/patron/My%20Digital%20Editions/"
                                                    "Manifest/wanderings.epub.xml"),
                QStringLiteral("Wanderings Through the Northern Archipelago: Letters, Journals "
                               "and Field Notes of a Naturalist, 1887\u20131891"));
        }))
        return false;

    // A change to a record that was refused when read: it is not kept, and the box says so.
    if (!boxShot(shots, QStringLiteral("changes-not-kept"), QString(), [] {
            devices::tellChangesWait(QStringLiteral("file:///home/patron/My%20Digital%20Editions/"
                                                    "Manifest/harbour-lights.epub.xml"),
                QString(), devices::UnsavedChanges::RecordRefused);
        }))
        return false;

    // A change whose record could not be written as the program closed: it is lost.
    return boxShot(shots, QStringLiteral("changes-lost-at-close"), QString(), [] {
        devices::tellChangesWait(QStringLiteral("file:///home/patron/My%20Digital%20Editions/"
                                                "Manifest/tide-tables.epub.xml"),
            QStringLiteral("Tide Tables"), devices::UnsavedChanges::CloseCannotWrite);
    });
}
