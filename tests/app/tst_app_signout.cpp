/*
 * Runs its own binary three times over: as the test it serves the demo library and starts itself
 * as a child with APP_SIGNOUT_MODE set to child. The child signs in, opens the main window and
 * triggers sign-out with restart, and the program then launches the binary again with the same
 * arguments. The child processes report only through files in the folder named by APP_SIGNOUT_DIR:
 * "first" marks the first run, "second" holds what the restarted run received, and "state" holds
 * the sign-in state after the window closed. The test checks the exit code, that state, the saved
 * settings file, one de-authentication request and the restarted arguments.
 */
#include "demolibrary.h"
#include "demolibraryserver.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "pcapplication.h"
#include "pcappwindow.h"
#include "programwait.h"
#include "standinserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const char ModeVariable[] = "APP_SIGNOUT_MODE";
const char DirVariable[] = "APP_SIGNOUT_DIR";
// Instance id given to PCApplication; isRunning in the restarted run depends on it.
const QString TestId = QStringLiteral("tst-app-signout-5d1f");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Child: signed in with the main window open, the patron signs out. The program object starts
// the program again as it ends; that second run notes the arguments it was given.
int runChild(int argc, char *argv[])
{
    PCApplication app(TestId, argc, argv);
    const QDir dir(qEnvironmentVariable(DirVariable));
    // The first-run marker identifies the restarted run, which writes whether it holds the running
    // instance and then its arguments after the program path, one per line.
    if (QFile::exists(dir.filePath("first"))) {
        const QByteArray arguments = app.arguments().mid(1).join(QLatin1Char('\n')).toUtf8();
        const QByteArray instance = app.isRunning() ? "another instance runs" : "running instance";
        return writeFile(dir.filePath("second"), instance + '\n' + arguments) ? 0 : 1;
    }
    if (!writeFile(dir.filePath("first"), "signed in"))
        return 1;

    const QStringList arguments = app.arguments();
    // indexOf gives -1 for a missing flag, so value(0) would yield the program path; toUShort
    // below gives 0 for a missing or non-numeric port.
    const QUrl server(arguments.value(arguments.indexOf(QStringLiteral("-korvane")) + 1));
    const quint16 probePort
        = arguments.value(arguments.indexOf(QStringLiteral("--probe")) + 1).toUShort();
    app.setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    DigitalLibrary::setPinKeyStorage(PinStore::FileOnly);
    NetworkAccessManager::setProbePort(probePort);
    KorvaneAccess::instance(server);
    DigitalLibrary *account = DigitalLibrary::instance();
    account->setAutoSaveLogin(true);
    account->setNatureName(QStringLiteral("nimbo-us"));
    // Codes 2 and 3 separate a failed sign-in from a missing saved sign-in; the parent expects 0.
    if (!account->login(QStringLiteral("1001"), QStringLiteral("10010002"), QStringLiteral("2222")))
        return 2;
    if (!account->hasSavedLogin())
        return 3;

    int code = 0;
    {
        PCAppWindow window;
        window.show();
        // Sign-out runs once the event loop starts; exec returns when the program quits.
        QTimer::singleShot(0, &window, &PCAppWindow::eraseLoginInformationAndRestart);
        code = app.exec();
    }
    // Read after the window has been destroyed, e.g. "signed in no, saved sign-in no".
    const QByteArray state = QByteArray("signed in ") + (account->isSignedIn() ? "yes" : "no")
        + ", saved sign-in " + (account->hasSavedLogin() ? "yes" : "no");
    if (!writeFile(dir.filePath("state"), state))
        return 1;
    return code;
}

} // namespace

class TestSignOut : public QObject
{
    Q_OBJECT

private slots:
    void signOutRestartsWithTheSameArguments();
};

void TestSignOut::signOutRestartsWithTheSameArguments()
{
    StandinServer server;
    DemoLibrary demo;
    serveDemoLibrary(server, demo);
    QVERIFY(server.start() != 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The runtime folder is owner-only, as given to the child via XDG_RUNTIME_DIR.
    QVERIFY(QDir(dir.path()).mkpath("run"));
    QVERIFY(QFile::setPermissions(
        dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The program takes $APPDATA only where it is a folder, else the home's data folder.
    QVERIFY(QDir(dir.path()).mkpath("appdata"));

    const QStringList arguments { QStringLiteral("-korvane"), server.url().toString(),
        QStringLiteral("--probe"), QString::number(server.probePort()),
        QStringLiteral("an argument with blanks"), QStringLiteral("-jsonLog") };
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ModeVariable, "child");
    env.insert(DirVariable, dir.path());
    env.insert("APPDATA", dir.filePath("appdata"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    child.setProcessEnvironment(env);
    // The child's error output appears in this test's output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // The stand-in answers from this process's event loop while the child runs.
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, ProgramWaitMs);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QFile state(dir.filePath("state"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), QByteArray("signed in no, saved sign-in no"));
    // The settings file lands under the APPDATA folder plus the cache directory name the child
    // set.
    QVERIFY(QFile::exists(dir.filePath("appdata/NimboSkyshelf/PC/DigitalLibrary.ini")));
    QCOMPARE(server.requestsFor(QStringLiteral("WSAuth.deAuthenticate")).size(), 1);

    // The new run starts once the old one has let go of the running instance.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir.filePath("second")).size() > 0, ProgramWaitMs);
    QFile second(dir.filePath("second"));
    QVERIFY(second.open(QIODevice::ReadOnly));
    // Arguments arrive unchanged and in order, including the one with blanks.
    QCOMPARE(QString::fromUtf8(second.readAll()),
        QStringLiteral("running instance\n") + arguments.join(QLatin1Char('\n')));
}

int main(int argc, char *argv[])
{
    // The mode variable makes this process the child instead of the test.
    if (qEnvironmentVariable(ModeVariable) == QLatin1String("child"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSignOut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_signout.moc"
