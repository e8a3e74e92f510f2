/*
 * Tests for loading the Twitter client's settings. The credentials and the two server addresses
 * are read from an INI file, by default the one beside the program, and an OAuthTwitter client
 * takes its server addresses from the settings but not its credentials. When a test needs its own
 * file it writes one into a temporary directory. Bad server addresses must be refused both when
 * loaded and when set on a client.
 */
#include "oauthtwitter.h"
#include "twittersettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The settings file shipped beside the program.
class TestTwitterSettings : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so written files stay in place across slots and are
    // removed at the end.
    QTemporaryDir m_dir;

    QString writeFile(const QByteArray &content)
    {
        // Always the same name, truncated on each write so earlier rows leave nothing behind; an
        // empty return means the file could not be opened.
        const QString path = m_dir.filePath(QStringLiteral("twitter.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(content);
        return path;
    }

private slots:
    void shippedFile()
    {
        // load() with no argument reads this path.
        QCOMPARE(TwitterSettings::shippedFilePath(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/twitter.ini"));
        QVERIFY2(QFile::exists(TwitterSettings::shippedFilePath()),
            "twitter.ini is not beside the program");
        const TwitterSettings settings = TwitterSettings::load();
        QCOMPARE(settings.consumerKey, QByteArray("Qw8mRtZc3VbN7uLkHs2dXa"));
        QCOMPARE(settings.consumerSecret, QByteArray("Tg1yOm1UuQ5mMp7ChV5pYt5VjW6sTo9XkR2aAg6Qp"));
        QCOMPARE(
            settings.oauthToken, QByteArray("4775074926-RcJgPs7CfWpMv0HiEcSsYk5CfPpEb4JpPnExTx4"));
        QCOMPARE(
            settings.oauthTokenSecret, QByteArray("Wd7Dc5Uf0Ly1Pv5Wr2Jd3Em4Pw6Yb2Km8Qm5Gz4Sjh"));
        QCOMPARE(settings.apiBaseUrl, QUrl(QStringLiteral("https://api.twitter.com")));
        // Both addresses in the shipped file name the same host.
        QCOMPARE(settings.webBaseUrl, QUrl(QStringLiteral("https://api.twitter.com")));

        // A new client starts with no credentials but the shipped server addresses.
        const OAuthTwitter client;
        // The settings file supplies the server addresses to a new client, but not its
        // credentials.
        QVERIFY(client.consumerKey().isEmpty() && client.oauthToken().isEmpty());
        QCOMPARE(client.apiBaseUrl(), settings.apiBaseUrl);
        // apiUrl appends the path to the API base address.
        QCOMPARE(client.apiUrl(QStringLiteral("/1.1/statuses/user_timeline.json")),
            QUrl(QStringLiteral("https://api.twitter.com/1.1/statuses/user_timeline.json")));
    }

    void missingFile()
    {
        // A missing file is not an error: every credential is empty and the API address falls back
        // to its default.
        const TwitterSettings settings
            = TwitterSettings::load(m_dir.filePath(QStringLiteral("absent.ini")));
        QVERIFY(settings.consumerKey.isEmpty() && settings.consumerSecret.isEmpty());
        QVERIFY(settings.oauthToken.isEmpty() && settings.oauthTokenSecret.isEmpty());
        QCOMPARE(settings.apiBaseUrl, TwitterSettings::defaultApiBaseUrl());
    }

    void serverAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080") << true;
        QTest::newRow("with path") << QStringLiteral("https://proxy.example/twitter") << true;
        // Only http and https addresses with a host pass; a path is allowed, but a query or user
        // information is not.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://api.example") << false;
        QTest::newRow("query") << QStringLiteral("https://api.example/?a=1") << false;
        QTest::newRow("user info") << QStringLiteral("https://u:p@api.example") << false;
        QTest::newRow("no host") << QStringLiteral("https://") << false;
        QTest::newRow("garbage") << QStringLiteral("::not a url::") << false;
    }
    void serverAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        const QString path
            = writeFile("[Twitter]\nconsumerKey=k\napiBaseUrl=\"" + address.toUtf8() + "\"\n");
        QVERIFY(!path.isEmpty());
        const TwitterSettings settings = TwitterSettings::load(path);
        // A refused address does not stop the rest of the file from loading.
        QCOMPARE(settings.consumerKey, QByteArray("k"));
        // A refused address falls back to the default rather than being kept.
        QCOMPARE(
            settings.apiBaseUrl, accepted ? QUrl(address) : TwitterSettings::defaultApiBaseUrl());

        OAuthTwitter client;
        // A known starting value, so that a refused address can be seen to leave it in place.
        client.setApiBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
        client.setApiBaseUrl(QUrl(address));
        QCOMPARE(client.apiBaseUrl(),
            accepted ? QUrl(address) : QUrl(QStringLiteral("http://127.0.0.1:1")));
    }
};

QTEST_GUILESS_MAIN(TestTwitterSettings)
#include "tst_twitter_settings.moc"
