#pragma once

#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standincovers.h"
#include "standinserver.h"
#include "twitterfeed.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace apptest {

// The demo library's patron who holds loans, holds and wishes.
inline const QString DemoLibraryId = QStringLiteral("1001");
inline const QString DemoCard = QStringLiteral("10010002");
inline const QString DemoPin = QStringLiteral("2222");

// Signs the demo patron in with the account's blocking call, in the demo nature.
inline bool signInDemoPatron(DigitalLibrary *account = DigitalLibrary::instance())
{
    account->setNatureName(QStringLiteral("nimbo-us"));
    return account->login(DemoLibraryId, DemoCard, DemoPin);
}

inline const QString UsEntry = QStringLiteral("(US) United States");
inline const QString CanadaEntry = QStringLiteral("(CA) Canada");
inline const QString AuthMethod = QStringLiteral("WSAuthNimbo.authenticatePatron");
inline const QString StatesMethod = QStringLiteral("WSLibraryMgmt.getStates");
inline const QString BranchesMethod = QStringLiteral("WSLibraryMgmt.getLibraryBranchesByState");

// The stand-in library service with the demo library, and a private data folder; the program's
// service access point and network watch point at it. The service answers from a thread of its
// own, so a window that keeps this thread busy does not hold up its answers; the demo library is
// used there too, so a test reaches it only through `server.locked`.
class StandinFixture
{
public:
    bool start()
    {
        if (!m_appData.isValid())
            return false;
        qputenv("APPDATA", QFile::encodeName(m_appData.path()));
        qApp->setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
        DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
        DigitalLibrary::setDefaultNatureId(QStringLiteral("nimbo-us"));
        serveDemoLibrary(server, demo);
        // The pages show covers and the library's logo.
        standincovers::serveDemoCovers(server, demo);
        if (server.startInThread() == 0)
            return false;
        NetworkAccessManager::setProbePort(server.probePort());
        // No test here is about the program's time-outs. On a machine busy with other work the
        // window can hold this thread for longer than a call's own time-out, so the calls and
        // the network probe wait as long as the tests do.
        KorvaneCall::setTimeout(EventWaitMs);
        NetworkAccessManager::setBlockingProbeTimeout(EventWaitMs);
        KorvaneAccess::instance(server.url());
        // The feeds of the demo libraries' Twitter accounts ask the stand-in too (which has no
        // tweets), never the real Twitter server.
        TwitterFeed::setDefaultApiBaseUrl(server.url());
        return NetworkAccessManager::instance()->isNetworkAvailable();
    }

    QString dataPath() const { return m_appData.path(); }

    // The demo library's answer to a call made straight, without a request.
    QVariantMap answer(const QString &method, const QVariantList &params)
    {
        return server.locked([&] { return demo.answer(method, params); });
    }

    // The demo library outlives the server: the server's thread may answer from it until the
    // server has stopped.
    DemoLibrary demo;
    StandinServer server;

private:
    QTemporaryDir m_appData;
};

// Chooses the entry with that text by pressing the arrow keys on the box, as a patron would.
inline bool chooseEntry(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    if (target < 0)
        return false;
    for (int step = 0; step < box->count() && box->currentIndex() != target; ++step)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

inline QStringList entries(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Answers every modal message box that opens while it lives: reads its title and text and
// presses Ok. It polls from the event loop, so the boxes may open in nested loops.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_answering)
                return;
            m_answering = box;
            titles << box->windowTitle();
            texts << box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                box->reject();
        });
        m_timer.start(20);
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_answering;
};

} // namespace apptest
