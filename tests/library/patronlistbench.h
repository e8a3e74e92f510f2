#pragma once

// Shared set-up of the patron-list tests: the stand-in service with a fresh demo library per
// test, the account signed in as one of its patrons, and message boxes recorded.

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "screen.h"
#include "serviceclock.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class PatronListBench
{
public:
    static constexpr char Nature[] = "nimbo-us";
    static constexpr char LibraryId[] = "1001";

    // Once per test program, before anything reads the account.
    bool start()
    {
        m_appData = std::make_unique<QTemporaryDir>();
        if (!m_appData->isValid())
            return false;
        qputenv("APPDATA", QFile::encodeName(m_appData->path()));
        qApp->setProperty("CacheDirectoryName", QStringLiteral("/PatronLists/"));
        DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
        DigitalLibrary::setDefaultNatureId(QString::fromLatin1(Nature));
        resetDemo();
        if (m_server.start() == 0)
            return false;
        NetworkAccessManager::setProbePort(m_server.probePort());
        KorvaneAccess::instance(m_server.url());
        DigitalLibrary::instance()->setAutoSaveLogin(false);
        return NetworkAccessManager::instance()->isNetworkAvailable();
    }

    // A demo library with no loans, holds or wishes yet; any sign-in is gone with the old one.
    void resetDemo()
    {
        m_demo = std::make_unique<DemoLibrary>();
        // Tests move the service's clock by weeks; sign-ins must outlive that.
        const qint64 year = 365LL * 24 * 3600 * 1000;
        m_demo->setTokenLifetime(year, year);
        serveDemoLibrary(m_server, *m_demo);
        m_server.clearFaults();
        m_server.clearRequests();
    }

    // Signs the account in as patron `patron` of the demo library.
    bool signIn(int patron = 0, const QString &libraryId = QString::fromLatin1(LibraryId))
    {
        DigitalLibrary *account = DigitalLibrary::instance();
        if (account->isSignedIn())
            account->logout();
        account->setNatureName(QString::fromLatin1(Nature));
        const auto &data = m_demo->data();
        const auto &library = data.libraries.at(data.libraryIndex(libraryId));
        if (!account->login(
                libraryId, library.patrons.at(patron).card, library.patrons.at(patron).pin))
            return false;
        // As the account's reload after a sign-in does.
        ServiceClock::observeSignIn();
        return true;
    }

    // Calls the demo library directly, as the signed-in patron (or with the given token).
    QVariantMap call(const QString &method, QVariantList params)
    {
        return m_demo->answer(method, params);
    }
    QVariant result(const QString &method, const QVariantList &params)
    {
        const QVariantMap answer = call(method, params);
        return answer.value(QStringLiteral("result"));
    }
    static QString token() { return DigitalLibrary::instance()->patronToken(); }

    // Document ids of the demo catalogue whose status for the token is `status`.
    QStringList documentsWithStatus(const QString &status, int count, const QString &forToken)
    {
        QStringList ids;
        for (const auto &document : m_demo->data().documents) {
            const QVariantMap record = m_demo->documentRecord(document.id, forToken);
            if (record.isEmpty())
                continue;
            if (WSTDocument(record).bookStatus() == status)
                ids << document.id;
            if (ids.size() == count)
                break;
        }
        return ids;
    }

    // Waits until `condition` holds.
    template <typename F> static bool waitFor(F condition)
    {
        return QTest::qWaitFor(condition, EventWaitMs);
    }

    StandinServer m_server;
    std::unique_ptr<DemoLibrary> m_demo;
    std::unique_ptr<QTemporaryDir> m_appData;
};

// Helpers that act on the demo library as its patrons would.
namespace patronlists {

inline QString title(DemoLibrary &demo, const QString &documentId)
{
    return WSTDocument(demo.documentRecord(documentId)).title();
}

} // namespace patronlists
