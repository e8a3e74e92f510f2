#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The pieces of the demo run: the run command's refusal of a taken port, and the Twitter
// stand-in program that gives the demo libraries their tweets.
class TestRunDemo : public QObject
{
    Q_OBJECT
private slots:
    void takenPortRefusedBeforeAnythingStarts();
    void twitterStandinServesEachAccountAndWritesItsAddress();
};

void TestRunDemo::takenPortRefusedBeforeAnythingStarts()
{
    // Something else answers on the port: the demo must not run the program against it.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(other.serverPort());

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STANDIN_PORT", port);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(env);
    demo.start("bash", { RUN_DEMO_SCRIPT });
    QVERIFY(QTest::qWaitFor([&] { return demo.state() == QProcess::NotRunning; }, 60000));
    const QString out = QString::fromUtf8(demo.readAllStandardOutput());
    const QString err = QString::fromUtf8(demo.readAllStandardError());
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    QVERIFY2(err.contains("port " + port + " on 127.0.0.1 is taken"), qPrintable(err));
    QVERIFY2(err.contains("STANDIN_PORT="), qPrintable(err));
    // Nothing was installed, built or started: the message is all there is.
    QCOMPARE(out, QString());
    QVERIFY2(!err.contains("install-deps") && !err.contains("cmake"), qPrintable(err));
}

void TestRunDemo::twitterStandinServesEachAccountAndWritesItsAddress()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsFile = dir.filePath("profile/DigitalLibrary.ini");
    {
        // The program's own settings stay as they are.
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue("login/userName", "10010002");
    }

    QProcess standin;
    standin.start(TWITTER_STANDIN_PROGRAM, { "--port", "0", "--demo", "--settings", settingsFile });
    QByteArray output;
    const QRegularExpression listening("^Listening on (http://127\\.0\\.0\\.1:\\d+)\n");
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += standin.readAllStandardOutput();
            return listening.match(QString::fromUtf8(output)).hasMatch()
                || standin.state() == QProcess::NotRunning;
        },
        60000));
    const QString base = listening.match(QString::fromUtf8(output)).captured(1);
    QVERIFY2(!base.isEmpty(), output.constData());

    const QSettings written(settingsFile, QSettings::IniFormat);
    QCOMPARE(written.value("Twitter/apiBaseUrl").toString(), base);
    QCOMPARE(written.value("login/userName").toString(), QStringLiteral("10010002"));

    QNetworkAccessManager manager;
    for (const QString &account : { QStringLiteral("hudsonfallslibrary"),
             QStringLiteral("lakeshorelibrary") }) {
        QNetworkReply *reply = manager.get(QNetworkRequest(
            QUrl(base + "/1.1/statuses/user_timeline.json?screen_name=" + account
                + "&count=40&page=1")));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const QJsonArray tweets = QJsonDocument::fromJson(reply->readAll()).array();
        reply->deleteLater();
        QCOMPARE(tweets.size(), 4);
        QSet<QString> texts;
        for (const QJsonValue &tweet : tweets) {
            QCOMPARE(tweet["user"]["screen_name"].toString(), account);
            texts.insert(tweet["text"].toString());
        }
        QCOMPARE(texts.size(), 4);
    }
    standin.kill();
    standin.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestRunDemo)
#include "tst_tools_rundemo.moc"
