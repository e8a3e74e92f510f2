#pragma once

// A signed-in patron at the stand-in with the delivery paths, over a private reading library:
// what the tests of loan downloads and of the road of a book share.

#include "apptestsupport.h"
#include "devicelibrary.h"
#include "devicemanager.h"
#include "ebookdownloader.h"
#include "ebooksupport.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "netstream.h"
#include "readertestenv.h"
#include "standindelivery.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace apptest {

inline const QString LibraryId = QStringLiteral("1001");
inline const QString Card = QStringLiteral("10010002");
inline const QString Pin = QStringLiteral("2222");

class LoanFixture : public StandinFixture
{
public:
    bool start()
    {
        m_docs = startReaderTestEnvironment() + QStringLiteral("/My Digital Editions/");
        if (!StandinFixture::start())
            return false;
        delivery = std::make_unique<StandinDelivery>(server, demo);
        // A book held back by a stall waits until the test lets it go; on a busy machine the
        // fetch's own time-outs would end it first. No test here is about those time-outs.
        NetStream::setIdleTimeout(EventWaitMs);
        EBookDownloader::setWatchdogInterval(EventWaitMs);
        EBookSupport::instance()->setNetworkTimeout(EventWaitMs);
        DeviceLibrary *library = localLibrary();
        return library && library->waitUntilLoaded(EventWaitMs);
    }

    bool signIn()
    {
        DigitalLibrary *account = DigitalLibrary::instance();
        if (account->isSignedIn())
            return true;
        account->setNatureName(QStringLiteral("nimbo-us"));
        return account->login(LibraryId, Card, Pin);
    }

    static LoanedDocuments *loans()
    {
        return DigitalLibrary::instance()->myBooks()->loanedDocuments();
    }

    static DeviceLibrary *localLibrary()
    {
        return DeviceLibrary::forDevice(DeviceManager::instance()->device(0));
    }

    // Reloads the loans and waits for the answer.
    static bool reloadLoans()
    {
        LoanedDocuments *list = loans();
        // A load already under way (after a borrow or a return) answers first.
        if (!QTest::qWaitFor([&] { return list->state() != 1; }, EventWaitMs))
            return false;
        QSignalSpy states(list, &BookListModel::stateChanged);
        list->setLoaded(false);
        list->load();
        return QTest::qWaitFor(
            [&] { return states.count() >= 2 && list->state() == 2; }, EventWaitMs);
    }

    // E-books of the demo catalogue (EPUB unless told otherwise), in catalogue order.
    QStringList ebookIds(const QString &format = QStringLiteral("EPUB")) const
    {
        QStringList ids;
        for (const demo::Document &d : demo.data().documents) {
            if (d.format == format && !d.ageRestricted)
                ids << d.id;
        }
        return ids;
    }

    // Borrows the first of these books that can be borrowed, skipping any already lent.
    QString borrowOne(const QStringList &candidates, const QStringList &skip = {})
    {
        DigitalLibrary *account = DigitalLibrary::instance();
        for (const QString &id : candidates) {
            if (skip.contains(id) || loans()->isLoaned(id))
                continue;
            if (account->checkout(id))
                return id;
        }
        return QString();
    }

    // The service ends a loan without the program's part: returned on another computer.
    void returnElsewhere(const QString &documentId)
    {
        answer(QStringLiteral("WSDocLoaningMgmt.returnLoanedDocument"),
            { DigitalLibrary::instance()->patronToken(), documentId });
    }

    // The library item tagged with the loan's id whose file exists, or null.
    static DeviceLibraryItem *taggedItem(const QString &documentId)
    {
        DeviceLibrary *library = localLibrary();
        for (int i = 0; i < library->count(); ++i) {
            DeviceLibraryItem *item = library->item(i);
            if (item->privateData(QStringLiteral("vellox"), QStringLiteral("documentID"))
                    == documentId
                && QFileInfo::exists(item->localFilePath()))
                return item;
        }
        return nullptr;
    }

    QString documentsFolder() const { return m_docs; }

    std::unique_ptr<StandinDelivery> delivery;

private:
    QString m_docs;
};

} // namespace apptest
