#include "bookcoveraccess.h"
#include "coverreceiver.h"
#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "pacedhttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Covers from a service host in another process whose replies trickle or stall: the host is the
// server of pacedhttp.py, which answers by the cover's id.
class TestLibraryCoverReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trickledReplyPastBound();
    void stalledCoversFreeTheirConnections();
    void coverCutShortNotTaken_data();
    void coverCutShortNotTaken();

private:
    QTemporaryDir m_root;
    PacedHttpServer m_paced;
};

void TestLibraryCoverReplies::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir(m_root.path()).mkdir(QStringLiteral("appdata"));
    qputenv("APPDATA", QDir(m_root.path()).filePath(QStringLiteral("appdata")).toUtf8());
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/Shelf/PC/"));

    // A picture whose first half decodes as a picture too: the rest comes out grey.
    QImage picture(300, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
    const QString part = QDir(m_root.path()).filePath(QStringLiteral("part.jpg"));
    QVERIFY(picture.save(part, "JPG"));
    QVERIFY(m_paced.start(part));
    NetworkAccessManager::setProbePort(m_paced.port());
    KorvaneAccess::instance(m_paced.url());
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    QVERIFY(BookCoverImageAccess::instance()->hasCacheDirectory());
}

void TestLibraryCoverReplies::trickledReplyPastBound()
{
    // Twice the bound with no length, in pieces of 1,000 bytes: the cover is dropped as soon as
    // what came passes the bound, so reading goes on past it.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^Cover of trickle/big: the reply is larger than %1 bytes")
                .arg(BookCoverImageDownloader::MaxCoverBytes)));

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    CoverReceiver receiver;
    cache->requestCover("trickle", 2, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    QVERIFY(receiver.image.isNull());
    QCOMPARE(cache->pendingDownloads(), 0);
    cache->waitForCoversWritten();
    QVERIFY(!QFileInfo::exists(cache->cacheFilePath("trickle", 2)));
    // The server saw its connection end after more than the bound went out.
    QTRY_COMPARE(m_paced.closed(QStringLiteral("trickle")).size(), 1);
    QVERIFY(m_paced.closed(QStringLiteral("trickle")).constFirst()
        > BookCoverImageDownloader::MaxCoverBytes);
}

void TestLibraryCoverReplies::stalledCoversFreeTheirConnections()
{
    // More covers that send their headers and then nothing than there are connections to one
    // host, and then a good one: each stalled cover ends as no cover after the shortened time
    // without progress, closing its connection, and the good one is served.
    const ShortTransferTimeout shortened(1500);

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const int stalled = 8;
    for (int i = 0; i < stalled; ++i) {
        const QString url = cache->coverUrl(QStringLiteral("stall%1").arg(i), 1);
        QTest::ignoreMessage(QtWarningMsg, shortened.givenUp(QUrl(url)));
    }
    const auto slot = SLOT(onCoverDownloaded(QString, int, QImage));
    std::vector<std::unique_ptr<CoverReceiver>> receivers;
    for (int i = 0; i < stalled; ++i) {
        receivers.push_back(std::make_unique<CoverReceiver>());
        cache->requestCover(QStringLiteral("stall%1").arg(i), 1, receivers.back().get(), slot);
    }
    CoverReceiver good;
    cache->requestCover("image", 1, &good, slot);

    QTRY_COMPARE(good.answers, 1);
    QCOMPARE(good.image.size(), QSize(86, 131));
    for (const auto &receiver : receivers) {
        QTRY_COMPARE(receiver->answers, 1);
        QVERIFY(receiver->image.isNull());
    }
    QCOMPARE(cache->pendingDownloads(), 0);
    QTRY_COMPARE(m_paced.closed(QStringLiteral("stall")).size(), stalled);
}

void TestLibraryCoverReplies::coverCutShortNotTaken_data()
{
    // "part": half a picture and then nothing, so the transfer is given up; "cut": the length
    // of the whole picture announced, half of it sent, and the connection closed.
    QTest::addColumn<QString>("kind");
    QTest::newRow("stalls after half") << "part";
    QTest::newRow("closed after half of its length") << "cut";
}

void TestLibraryCoverReplies::coverCutShortNotTaken()
{
    // What came of a picture cut short is not stored as the cover.
    QFETCH(QString, kind);
    const ShortTransferTimeout shortened(1500);

    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    const QString url = cache->coverUrl(kind, 2);
    if (kind == "part")
        QTest::ignoreMessage(QtWarningMsg, shortened.givenUp(QUrl(url)));
    CoverReceiver receiver;
    cache->requestCover(kind, 2, &receiver, SLOT(onCoverDownloaded(QString, int, QImage)));
    QTRY_COMPARE(receiver.answers, 1);
    QVERIFY(receiver.image.isNull());
    cache->waitForCoversWritten();
    QVERIFY(!QFileInfo::exists(cache->cacheFilePath(kind, 2)));
    QTRY_COMPARE(m_paced.closed(kind).size(), 1);
}

QTEST_MAIN(TestLibraryCoverReplies)
#include "tst_library_coverreplies.moc"
