#include "bookcoveraccess.h"
#include "coverreceiver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "korvanecall.h"
#include "networkaccessmanager.h"
#include "standincovers.h"
#include "standinserver.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The cover cache when its folder cannot be made: covers still come, nothing is written.
class TestLibraryCoverFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coversWithoutFolder();

private:
    QSet<QString> filesBelowRoot() const;

    QTemporaryDir m_root;
    StandinServer m_server;
};

QSet<QString> TestLibraryCoverFolder::filesBelowRoot() const
{
    QSet<QString> files;
    // Hidden and system files are included, and all subfolders are searched, so any write under
    // the root shows up.
    QDirIterator it(
        m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

void TestLibraryCoverFolder::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Redirects the application's data folder into the temporary root, so nothing outside it is
    // touched.
    qputenv("APPDATA", m_root.path().toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/"));
    // A start result of 0 counts as failure.
    QVERIFY(m_server.start() != 0);
    NetworkAccessManager::setProbePort(m_server.probePort());
    KorvaneAccess::instance(m_server.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    // The predicate accepts every id, so every request gets a cover.
    standincovers::serveCovers(m_server, [](const QString &) { return true; });
}

void TestLibraryCoverFolder::coversWithoutFolder()
{
    // A file where the folder should be.
    const QDir data = DigitalLibrary::instance()->dataDirectory();
    // A plain file named "cache" in the data folder takes the path the cache folder needs.
    QFile blocker(data.filePath(QStringLiteral("cache")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("in the way");
    blocker.close();

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    // With the path blocked there is no cache folder, no file path, and no cover from disk.
    QVERIFY(!cache->hasCacheDirectory());
    QVERIFY(cache->cacheFilePath("42", 1).isEmpty());
    QVERIFY(cache->cachedCover("42", 1).isNull());

    const QSet<QString> before = filesBelowRoot();
    CoverReceiver receiver;
    cache->requestCover("42", 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    // Class 1 covers arrive at 86 by 131 even without a cache.
    QCOMPARE(receiver.image.size(), QSize(86, 131));
    QCOMPARE(cache->pendingDownloads(), 0);

    // Nothing was written anywhere, the data folder included; the next request fetches again.
    QCOMPARE(filesBelowRoot(), before);
    cache->requestCover("42", 1, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 2);
    // Both requests reached the service, since no cover was stored between them.
    QCOMPARE(m_server.requests().size(), 2);
}

QTEST_MAIN(TestLibraryCoverFolder)
#include "tst_library_coverfolder.moc"
