// Certificates the patron accepts with "Ignore future SSL warnings" are remembered in the
// program's own library account, against HTTPS stand-ins with certificates made at test time.

#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "screen.h"
#include "sslwarnings.h"
#include "tlsstandin.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLibraryCertificates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rememberedInTheAccount();

private:
    // A reply of the program's manager on a fresh connection, finished.
    QNetworkReply *fetch(const QString &url);

    QTemporaryDir m_dir;
    TestCertificate m_cert;
    TestCertificate m_otherCert;
    std::unique_ptr<TlsStandin> m_server;
    std::unique_ptr<TlsStandin> m_otherServer;
};

void TestLibraryCertificates::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir("appdata"));
    qputenv("APPDATA", QFile::encodeName(m_dir.filePath("appdata")));
    qApp->setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);

    m_cert = TestCertificate::make(m_dir.path(), "main", "127.0.0.1");
    m_otherCert = TestCertificate::make(m_dir.path(), "other", "127.0.0.1");
    QVERIFY(!m_cert.isNull());
    QVERIFY(!m_otherCert.isNull());
    m_server = std::make_unique<TlsStandin>(m_cert);
    m_otherServer = std::make_unique<TlsStandin>(m_otherCert);
    QVERIFY(m_server->start());
    QVERIFY(m_otherServer->start());
    NetworkAccessManager::setProbePort(m_server->serverPort());
    KorvaneAccess::instance(QUrl(m_server->url()));
    QVERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
}

QNetworkReply *TestLibraryCertificates::fetch(const QString &url)
{
    NetworkAccessManager *nam = NetworkAccessManager::instance();
    nam->clearConnectionCache();
    QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(url)));
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(EventWaitMs);
    }
    reply->deleteLater();
    return reply;
}

void TestLibraryCertificates::rememberedInTheAccount()
{
    DigitalLibrary *account = DigitalLibrary::instance();
    QSettings *settings = account->settings();
    QVERIFY(settings->fileName().startsWith(m_dir.filePath("appdata")));
    QVERIFY(!settings->contains("ignoreSslErrors"));

    // The first form is answered with the box ticked, any later one without.
    RecordingScreen screen;
    screen.setCertificateAnswer(Screen::CertificateAnswer { true, true });
    const auto forms = [&screen] { return int(screen.certificateQuestions().size()); };

    QNetworkReply *first = fetch(m_server->url());
    QVERIFY(first->isFinished());
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QCOMPARE(forms(), 1);
    screen.setCertificateAnswer(Screen::CertificateAnswer { true, false });
    const QString entry = SslWarnings::certificateEntry("127.0.0.1", m_cert.certificate);
    QVERIFY(settings->value("ignoreSslErrors").toBool());
    QCOMPARE(settings->value("acceptedSslCertificates").toStringList(), QStringList { entry });
    // Written to the account's file, not only held in memory.
    const QSettings onDisk(settings->fileName(), QSettings::IniFormat);
    QVERIFY(onDisk.value("ignoreSslErrors").toBool());
    QCOMPARE(onDisk.value("acceptedSslCertificates").toStringList(), QStringList { entry });

    // The same certificate again, on a new connection: no form.
    QNetworkReply *again = fetch(m_server->url());
    QVERIFY(again->isFinished());
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QCOMPARE(forms(), 1);

    // Another certificate still asks, and answered without the box is not remembered.
    QNetworkReply *other = fetch(m_otherServer->url());
    QVERIFY(other->isFinished());
    QCOMPARE(other->error(), QNetworkReply::NoError);
    QCOMPARE(forms(), 2);
    QCOMPARE(settings->value("acceptedSslCertificates").toStringList(), QStringList { entry });
}

QTEST_MAIN(TestLibraryCertificates)
#include "tst_library_certificates.moc"
