#include "demolibrary.h"
#include "digitallibrary.h"
#include "logindialog.h"
#include "pcapplication.h"
#include "pcappwindow.h"
#include "programwait.h"
#include "singleinstancepeer.h"
#include "startup.h"
#include "startupoptions.h"
#include "updatenotifier.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// Set for the demo's program when this test program stands in for it: then it is the program.
const char DemoProgramVariable[] = "RUNDEMO_TEST_PROGRAM_NOTES";
const QString DemoProgramId = QStringLiteral("tst-tools-rundemo-7c2e");

bool writeNote(const QDir &notes, const QString &name, const QByteArray &text)
{
    QFile file(notes.filePath(name + QStringLiteral(".part")));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush()
        && file.rename(notes.filePath(name));
}

// The demo's program, as the demo runs it (-korvane with the stand-in's address): the first run
// starts the updater, signs the patron in, opens the main window and signs out there, which
// starts the program again as a process of its own; that run comes to the sign-in dialog through
// the start-up's own step. Notes in the notes folder tell the test how far each run came.
int runDemoProgram(int argc, char *argv[])
{
    if (hasRawArgument(argc, argv, "--version")) {
        std::printf("NimboSkyshelf 1.0\n");
        return 0;
    }
    PCApplication app(DemoProgramId, argc, argv);
    const QDir notes(qEnvironmentVariable(DemoProgramVariable));
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    startup::configureApplication(app);
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
    DigitalLibrary *account = startup::createLibraryAccount();
    const QDir updateFolder = startup::prepareUpdateFolder(account->dataDirectory());
    startup::setUpServiceAccess(StartupOptions::fromArguments(app.arguments()), updateFolder);

    if (!notes.exists(QStringLiteral("first"))) {
        if (!writeNote(notes, QStringLiteral("first"), pid))
            return 1;
        // The updater looks for an update as the program starts it, beside the real program.
        vellox::UpdateNotifier updates(updateUrlFromEnvironment(), QStringLiteral("pc"));
        updates.setProgramFolder(QFileInfo(QStringLiteral(UPDATER_PROGRAM)).path());
        if (updates.startUpdater(updateFolder.absolutePath()))
            return 3;
        account->setNatureName(QStringLiteral("nimbo-us"));
        if (!account->login(
                QStringLiteral("1001"), QStringLiteral("10010002"), QStringLiteral("2222")))
            return 2;
        PCAppWindow window;
        window.show();
        QTimer::singleShot(0, &window, &PCAppWindow::eraseLoginInformationAndRestart);
        return app.exec();
    }

    if (!writeNote(notes, QStringLiteral("second"), pid))
        return 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (const QWidget *window : windows) {
            if (qobject_cast<const LoginDialog *>(window) && window->isVisible()) {
                writeNote(notes, QStringLiteral("dialog"), pid);
                watch.stop();
            }
        }
    });
    watch.start(50);
    const bool signedIn = startup::signInStep();
    writeNote(notes, QStringLiteral("second-ended"), signedIn ? "signed in" : "not signed in");
    return 0;
}

// The first "Listening on" address in a stand-in's output line.
QString addressIn(const QString &output, const QString &lead)
{
    const QRegularExpression pattern(
        QRegularExpression::escape(lead) + QStringLiteral(" (http://127\\.0\\.0\\.1:\\d+)"));
    return pattern.match(output).captured(1);
}

} // namespace

// The pieces of the demo run: the run command's refusal of a taken port, the Twitter stand-in
// program that gives the demo libraries their tweets, and the stand-ins serving the program for
// as long as it runs, also after it started itself again, with the demo library kept between
// runs unless a run starts afresh.
class TestRunDemo : public QObject
{
    Q_OBJECT
private slots:
    void takenPortRefusedBeforeAnythingStarts();
    void twitterStandinServesEachAccountAndWritesItsAddress();
    void standinsServeTheProgramStartedAgainBySignOut_data();
    void standinsServeTheProgramStartedAgainBySignOut();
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

void TestRunDemo::standinsServeTheProgramStartedAgainBySignOut_data()
{
    // "damaged": the library's state that an earlier run left is cut short, and the run starts
    // without --fresh; "setAside": a state cut short in a still earlier run was set aside then.
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("setAside");
    // "published": how a maintainer published a signed description that offers a file in the
    // demo's update source: as a file of their own, or by editing the one the demo wrote.
    QTest::addColumn<QString>("published");
    QTest::newRow("started afresh") << false << false << QString();
    QTest::newRow("the kept library cut short") << true << false << QString();
    QTest::newRow("cut short again") << true << true << QString();
    QTest::newRow("a description published in the update source") << false << false << "own file";
    QTest::newRow("the demo's own description edited to offer a file")
        << false << false << "edited";
}

void TestRunDemo::standinsServeTheProgramStartedAgainBySignOut()
{
    QFETCH(bool, damaged);
    QFETCH(bool, setAside);
    QFETCH(QString, published);
    // The demo run on programs built already: the stand-ins as they are, this test program in
    // the place of the demo's program.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const char *folder : { "build/bin", "build/tools/standin", "build/tools/twitter-standin",
             "build/tools/updater-sign", "notes", "home" })
        QVERIFY(root.mkpath(folder));
    QVERIFY(QFile::link(
        QCoreApplication::applicationFilePath(), root.filePath("build/bin/NimboSkyshelf-PC")));
    QVERIFY(QFile::link(STANDIN_PROGRAM, root.filePath("build/tools/standin/standin")));
    QVERIFY(QFile::link(
        TWITTER_STANDIN_PROGRAM, root.filePath("build/tools/twitter-standin/twitter-standin")));
    QVERIFY(
        QFile::link(UPDATER_SIGN_PROGRAM, root.filePath("build/tools/updater-sign/updater-sign")));
    const QDir notes(root.filePath("notes"));
    // What an earlier demo run left: a loan of another patron, which --fresh forgets, as does a
    // start on a state cut short.
    QString oldLoan;
    {
        DemoLibrary earlier;
        const QVariantMap signedIn = earlier
                                         .answer("WSAuthNimbo.authenticatePatron",
                                             { "1001", "10010003", "3333", "nimbo-us", true })
                                         .value("result")
                                         .toMap();
        const demo::Library &library
            = earlier.data().libraries.at(earlier.data().libraryIndex("1001"));
        for (const demo::Document &d : earlier.data().documents) {
            if (oldLoan.isEmpty() && library.copies.value(d.id) > 0)
                oldLoan = d.id;
        }
        QVERIFY(
            earlier.answer("WSDocLoaningMgmt.loanDocument", { signedIn.value("token"), oldLoan })
                .contains("result"));
        QVERIFY(root.mkpath("build/demo"));
        QFile state(root.filePath("build/demo/library-state.json"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        const QByteArray saved = earlier.saveState();
        QVERIFY(state.write(damaged ? saved.left(saved.size() / 2) : saved) > 0);
        if (setAside) {
            QFile earlierAside(root.filePath("build/demo/library-state.json.damaged"));
            QVERIFY(earlierAside.open(QIODevice::WriteOnly));
            QVERIFY(earlierAside.write(saved.left(saved.size() / 3)) > 0);
        }
    }
    const auto readFile = [&root](const char *name) {
        QFile file(root.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray cut = damaged ? readFile("build/demo/library-state.json") : QByteArray();
    const QByteArray earlierCut = readFile("build/demo/library-state.json.damaged");

    // Signed with the demo's key, offering a file: the demo keeps it as it is.
    const QString description = root.filePath("build/demo/updates/pc/VelloxUpdates.xml");
    QByteArray publishedDescription;
    if (!published.isEmpty()) {
        QVERIFY(root.mkpath("build/demo/updates/pc"));
        QProcess keygen;
        keygen.start(UPDATER_SIGN_PROGRAM, { "keygen", root.filePath("build/demo/publisher.key") });
        QVERIFY(keygen.waitForFinished(EventWaitMs) && keygen.exitCode() == 0);
        QFile publicKey(root.filePath("build/demo/publisher.pub"));
        QVERIFY(publicKey.open(QIODevice::WriteOnly));
        publicKey.write(keygen.readAllStandardOutput());
        publicKey.close();
        publishedDescription = "<Updates>\n  <Update>\n    <Version>1.0</Version>\n    <Source "
                               "OS=\"Linux\" Architecture=\"64-bit\" SHA256=\""
            + QByteArray(64, 'a')
            + "\" Size=\"1\">NimboSkyshelf-PC</Source>\n  </Update>\n</Updates>\n";
        if (published == "edited") {
            publishedDescription.prepend("<!-- The demo's own description, written by "
                                         "scripts/run-demo at each start. -->\n");
        }
        QFile file(description);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(publishedDescription);
        file.close();
        QProcess signer;
        signer.start(UPDATER_SIGN_PROGRAM,
            { "sign", root.filePath("build/demo/publisher.key"), description });
        QVERIFY(signer.waitForFinished(EventWaitMs) && signer.exitCode() == 0);
    }

    quint16 port = 0;
    {
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        port = free.serverPort();
    }
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RUN_DEMO_BUILD", root.filePath("build"));
    env.insert("STANDIN_PORT", QString::number(port));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", root.filePath("home"));
    // No runtime folder, as in a session without one: the running program's and the updater's
    // locks are then made in the profile.
    for (const char *name : { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
             "XDG_CACHE_HOME", "APPDATA", "DBUS_SESSION_BUS_ADDRESS", "VELLOX_LANGUAGE" })
        env.remove(name);
    // Qt then makes a runtime folder of its own in the temporary folder: one of the run's.
    QVERIFY(root.mkpath("tmp"));
    env.insert("TMPDIR", root.filePath("tmp"));
    env.insert(DemoProgramVariable, notes.path());
    demo.setProcessEnvironment(env);
    demo.start("bash",
        damaged ? QStringList { RUN_DEMO_SCRIPT } : QStringList { RUN_DEMO_SCRIPT, "--fresh" });
    const auto endAll = qScopeGuard([&] {
        // Whatever went wrong, nothing of the run stays behind.
        for (const char *note : { "first", "second" }) {
            QFile file(notes.filePath(note));
            if (file.open(QIODevice::ReadOnly))
                ::kill(pid_t(file.readAll().toInt()), SIGKILL);
        }
        demo.terminate();
        demo.waitForFinished(EventWaitMs);
    });

    // What the run said: standard output and error, each read as it comes.
    QByteArray output;
    QByteArray errors;
    const auto said = [&] {
        output += demo.readAllStandardOutput();
        errors += demo.readAllStandardError();
        return output + errors;
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += demo.readAllStandardOutput();
            return output.contains("update source") || demo.state() == QProcess::NotRunning;
        },
        ProgramWaitMs));
    const QString library = addressIn(QString::fromUtf8(output), "Stand-in library service on");
    const QString twitter = addressIn(QString::fromUtf8(output), "Twitter stand-in on");
    QVERIFY2(!library.isEmpty() && !twitter.isEmpty(), said().constData());
    said();
    QFile written(description);
    QVERIFY(written.open(QIODevice::ReadOnly));
    if (!published.isEmpty()) {
        QCOMPARE(written.readAll(), publishedDescription);
        QVERIFY2(output.contains("(the description published there, kept)"), said().constData());
        QVERIFY2(!errors.contains("not signed"), said().constData());
    } else {
        const QByteArray own = written.readAll();
        QVERIFY2(own.contains("written by scripts/run-demo") && !own.contains("<Source"),
            own.constData());
        QVERIFY2(output.contains("(nothing newer than 1.0)"), said().constData());
    }

    // Signed out, the program starts again: the first run has ended, the demo run goes on.
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += demo.readAllStandardOutput();
            return output.contains("started again") || demo.state() == QProcess::NotRunning;
        },
        ProgramWaitMs));
    QVERIFY2(output.contains("The program started again; the stand-ins serve it until it ends."),
        said().constData());
    // The new run comes to the sign-in dialog: the stand-ins still answered its calls.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return notes.exists("dialog") || notes.exists("second-ended")
                || demo.state() == QProcess::NotRunning;
        },
        ProgramWaitMs));
    QVERIFY2(notes.exists("dialog") && demo.state() == QProcess::Running, said().constData());
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(library + "/json/rpc"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    std::unique_ptr<QNetworkReply> states(
        manager.post(request, R"({"method":"WSLibraryMgmt.getStates","params":["nimbo-us"]})"));
    std::unique_ptr<QNetworkReply> tweets(manager.get(QNetworkRequest(QUrl(
        twitter + "/1.1/statuses/user_timeline.json?screen_name=hudsonfallslibrary&count=1"))));
    QVERIFY(
        QTest::qWaitFor([&] { return states->isFinished() && tweets->isFinished(); }, EventWaitMs));
    QCOMPARE(states->error(), QNetworkReply::NoError);
    QVERIFY(QJsonDocument::fromJson(states->readAll()).object().contains("result"));
    QCOMPARE(tweets->error(), QNetworkReply::NoError);

    // Ended from a later start, the program ends for good, and the stand-ins with it.
    const QDir profile(root.filePath("build/demo/profile"));
    const SingleInstancePeer later(DemoProgramId, profile.filePath("NimboSkyshelf/PC/run"));
    QVERIFY(later.isRunning());
    QVERIFY(later.sendMessage("SHUTDOWN", EventWaitMs));
    QByteArray log;
    QVERIFY(runToEnd(&demo, &log));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(demo.exitCode() == 0, log.constData());
    QVERIFY(notes.exists("second-ended"));
    for (const QString &address : { library, twitter }) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, QUrl(address).port());
        QVERIFY2(!socket.waitForConnected(EventWaitMs), qPrintable(address));
    }

    // The updater ran, and nothing of the run went into the user's home.
    QVERIFY(profile.exists("NimboSkyshelf/PC/qml_pc_updates/VelloxUpdaterLog.txt"));
    QVERIFY(profile.exists("VelloxUpdater/run"));
    QDirIterator made(root.filePath("home"),
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    QStringList madeThere;
    while (made.hasNext())
        madeThere << made.next();
    QVERIFY2(madeThere.isEmpty(), qPrintable(madeThere.join('\n')));

    // The library started from its demo data and kept this run's patron for the next run.
    QFile state(root.filePath("build/demo/library-state.json"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QByteArray kept = state.readAll();
    QVERIFY2(kept.contains("\"1001:10010002\"") && !kept.contains("\"1001:10010003\"")
            && !kept.contains(oldLoan.toUtf8()),
        kept.constData());
    // A state that cannot be used is set aside, beside one set aside earlier, and the run says so
    // where the patron sees it.
    QCOMPARE(root.exists("build/demo/library-state.json.damaged"), damaged);
    QCOMPARE((errors + log).contains("library-state.json cannot be used"), damaged);
    if (setAside) {
        QCOMPARE(readFile("build/demo/library-state.json.damaged"), earlierCut);
        QCOMPARE(readFile("build/demo/library-state.json.damaged-2"), cut);
        QVERIFY2((errors + log).contains("library-state.json.damaged-2 and the library starts"),
            (errors + log).constData());
    } else {
        QCOMPARE(readFile("build/demo/library-state.json.damaged"), cut);
        QVERIFY(!root.exists("build/demo/library-state.json.damaged-2"));
    }
}

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty(DemoProgramVariable))
        return runDemoProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunDemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tools_rundemo.moc"
