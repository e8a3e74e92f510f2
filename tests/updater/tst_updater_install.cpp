// The installer (COPY and EXEC), its refusals, its dialog, and whole runs of the program.

#include "filepermissions.h"
#include "notplainfiles.h"
#include "options.h"
#include "singleinstance.h"
#include "updateinstaller.h"
#include "updateinstallerdialog.h"
#include "updatertestsupport.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace vellox;

namespace {

// A shell program that records that it ran, with its arguments one per line.
QByteArray recorder(const QString &output, const QString &label)
{
    return QStringLiteral(
        "#!/bin/sh\n{ echo '%1'; for a in \"$@\"; do echo \"$a\"; done; } > '%2'\n")
        .arg(label, output)
        .toUtf8();
}

// A program that tells its version when asked, as the installer asks it.
QByteArray versionedProgram(const QString &output, const QString &label, const QString &version)
{
    return QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && { echo 'NimboSkyshelf %1'; exit 0; "
                          "}\n")
               .arg(version)
               .toUtf8()
        + recorder(output, label).mid(10);
}

// Writes a program the updater may start or ask.
void writeProgram(const QString &file, const QByteArray &text)
{
    writeFile(file, text);
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
}

} // namespace

class TestUpdaterInstall : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void copyInstall();
    void execInstall();
    void execInstallerReadsItself();
    void failedInstall_data();
    void failedInstall();
    void execFailure();
    void withdrawnBeforeInstall_data();
    void withdrawnBeforeInstall();
    void bothMarkers();
    void relativeProgramPath();
    void dialog();
    void wholeRuns();
    void secondInstanceEndsAtOnce();
    void oneInstallPerInstallation();
    void lockOnlyInAPrivateFolder_data();
    void lockOnlyInAPrivateFolder();
    void missingUpdateFolder();
    void rollBackRefused_data();
    void rollBackRefused();
    void versionFromProgram_data();
    void versionFromProgram();
    void settingsBesideTheCopyDoNotCount();
    void killedInstallSettledAtNextRun_data();
    void killedInstallSettledAtNextRun();
    void runningInstallNotSettled_data();
    void runningInstallNotSettled();
    void givenUpUpdateNotFetchedAgain();
    void updateWithoutItsFileFetchedAgain_data();
    void updateWithoutItsFileFetchedAgain();
    void installWaitsForTheFolder_data();
    void installWaitsForTheFolder();
    void installWaitsForADownloadRun();
    void settlingActsOnlyOnWhatAnInstallMade_data();
    void settlingActsOnlyOnWhatAnInstallMade();
    void onlyMarkedCopiesAreLeftovers_data();
    void onlyMarkedCopiesAreLeftovers();
    void downloadRunNotToldTheProgram();
    void copyUnderAnotherNameNotFetchedAgain();
    void notesInPlaceOfSomethingElse_data();
    void notesInPlaceOfSomethingElse();
    void ownFilesNeverFollowedNorWaitedOn_data();
    void ownFilesNeverFollowedNorWaitedOn();
    void writesCutOffLeaveNothingBehind_data();
    void writesCutOffLeaveNothingBehind();

private:
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    void prepare(const QString &name, const QByteArray &data, const QString &installType,
        const QByteArray &promised = QByteArray());
    UpdateInstaller *makeInstaller(const QString &app = QStringLiteral("nimbo"));
    // Runs the updater in download mode against the folder "server", its log emptied first: its
    // exit code, or -1 when it did not end.
    int runDownload(const QString &updater);
    // As the program starts a download run: it names its own file with "--app".
    QStringList downloadArguments(const QString &app = QStringLiteral("nimbo")) const;
    // Runs the updater beside the program in download mode, or its copy in install mode for the
    // program given; true when it ended.
    bool runNext(const QString &mode, const QString &app = QStringLiteral("nimbo"));
    // The installation as the program has it: the updater beside the program, with the
    // publisher's key and these settings, and the copy in "tmp" that install mode runs from, as
    // the program starts it.
    bool installUpdater(const QByteArray &settings = "InstallPauseMilliseconds=0\n");
    QStringList installArguments(const QString &app = QStringLiteral("nimbo")) const;
    // The updater and version 1.0 of the program, for a run: a "deferred" install waits only a
    // second for the installation folder.
    bool installOldProgramFor(const QString &run);
    // A new program that, asked its version while "hang" exists, notes its process in "asked"
    // and holds the question until it is killed; later it answers 2.0 only while "answers"
    // exists. Started, it notes "new" in "started".
    QByteArray hangingUpdate() const;
    // Runs an install of the prepared update from the copy and kills it (SIGKILL) while it asks
    // the copied program its version; the question ends too.
    bool killInstallAtVersionCheck();
    // Kills the program that holds a question about its version.
    bool endQuestion();
    QString logText() const;
    QString journalValue(const QString &key) const;
    // Every entry of the folder (links and folders too) with a hash of what it holds, but those
    // whose names match the expression given.
    static QStringList filesIn(
        const QString &folder, const QRegularExpression &except = QRegularExpression());

    QScopedPointer<QTemporaryDir> m_root;
    SigningKey m_key;
    QScopedPointer<UpdateInstaller> m_installer;
    // Whether the runs' file permissions bind them, as root too.
    bool m_filePermissionsBind = false;
};

void TestUpdaterInstall::init()
{
    m_installer.reset();
    m_filePermissionsBind = false;
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    QDir().mkpath(path("app"));
    QDir().mkpath(path("updates/available"));
    QDir().mkpath(path("updates/cache"));
}

void TestUpdaterInstall::prepare(const QString &name, const QByteArray &data,
    const QString &installType, const QByteArray &promised)
{
    writeFile(path("updates/available/") + name, data);
    writeFile(path("updates/available/") + installType, name.toLatin1());
    const QByteArray description = descriptionXml({ updateXml(
        "2.0", { sourceXml(name, promised.isNull() ? data : promised) }, installType) });
    publish(path("updates/available"), description, m_key);
}

UpdateInstaller *TestUpdaterInstall::makeInstaller(const QString &app)
{
    m_installer.reset(new UpdateInstaller(path("app"), path("updates"), app));
    m_installer->setPublicKey(m_key.publicKey());
    m_installer->setPause(0);
    m_installer->setInstalledVersion(QStringLiteral("1.0"));
    m_installer->setProgramArguments({ "-korvane", "http://127.0.0.1:1/" });
    return m_installer.get();
}

int TestUpdaterInstall::runDownload(const QString &updater)
{
    QFile::remove(path("updates/VelloxUpdaterLog.txt"));
    QDir().mkpath(path("server"));
    QProcess download;
    download.start(updater, downloadArguments());
    return download.waitForFinished(EventWaitMs) ? download.exitCode() : -1;
}

QStringList TestUpdaterInstall::downloadArguments(const QString &app) const
{
    return { "--appName", "NimboSkyshelf", "--updateUrl", path("server"), "--appVersion", "1.0",
        "--updateDir", path("updates"), "--app", path("app/") + app };
}

bool TestUpdaterInstall::runNext(const QString &mode, const QString &app)
{
    QProcess next;
    if (m_filePermissionsBind)
        next.setChildProcessModifier(filepermissions::bindChild);
    if (mode == "download")
        next.start(path("app/VelloxUpdater"), downloadArguments(app));
    else
        next.start(path("tmp/VelloxUpdater_pc"), installArguments(app));
    return next.waitForFinished(EventWaitMs);
}

bool TestUpdaterInstall::installUpdater(const QByteArray &settings)
{
    const QString updater = path("app/VelloxUpdater");
    QDir().mkpath(path("tmp"));
    if (!QFile::copy(QStringLiteral(UPDATER_BINARY), updater)
        || !QFile::copy(updater, path("tmp/VelloxUpdater_pc")))
        return false;
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    writeFile(path("app/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\n" + settings);
    return true;
}

QStringList TestUpdaterInstall::installArguments(const QString &app) const
{
    return { "--app", app, "--updateDir", path("updates"), "--installUpdates", path("app") };
}

QByteArray TestUpdaterInstall::hangingUpdate() const
{
    return QStringLiteral("#!/bin/sh\nif [ \"$1\" = --version ]; then\n"
                          "  if [ -e '%1' ]; then echo $$ > '%2'; exec sleep 600; fi\n"
                          "  [ -e '%3' ] && { echo 'NimboSkyshelf 2.0'; exit 0; }\n  exit 1\nfi\n"
                          "echo new > '%4'\n")
        .arg(path("hang"), path("asked"), path("answers"), path("started"))
        .toUtf8();
}

bool TestUpdaterInstall::killInstallAtVersionCheck()
{
    QFile::remove(path("asked"));
    writeFile(path("hang"), "");
    QProcess install;
    install.start(path("tmp/VelloxUpdater_pc"), installArguments());
    if (!install.waitForStarted(EventWaitMs))
        return false;
    // Killed between the copy and the version check.
    const bool asked
        = eventwait::until([&] { return !readFile(path("asked")).trimmed().isEmpty(); });
    install.kill();
    install.waitForFinished(EventWaitMs);
    QFile::remove(path("hang"));
    return asked && endQuestion();
}

bool TestUpdaterInstall::endQuestion()
{
    const pid_t question = pid_t(readFile(path("asked")).trimmed().toLongLong());
    QFile::remove(path("asked"));
    return question > 0 && ::kill(question, SIGKILL) == 0;
}

QString TestUpdaterInstall::logText() const
{
    return QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")));
}

QStringList TestUpdaterInstall::filesIn(const QString &folder, const QRegularExpression &except)
{
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (except.isValid() && !except.pattern().isEmpty()
            && except.match(entry.fileName()).hasMatch())
            continue;
        // A pipe or a socket is named, never read.
        const QString kind = notplain::kindAt(entry.absoluteFilePath());
        QByteArray what = kind == "link" ? "link to " + QFile::encodeName(entry.symLinkTarget())
            : kind == "file"             ? sha256Hex(readFile(entry.absoluteFilePath()))
                                         : kind.toUtf8();
        files << entry.absoluteFilePath() + ' ' + QString::fromUtf8(what);
    }
    return files;
}

QString TestUpdaterInstall::journalValue(const QString &key) const
{
    const QList<QByteArray> lines = readFile(path("app/.nimbo.install-journal")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return QString();
}

void TestUpdaterInstall::copyInstall()
{
    writeFile(path("app/nimbo"), recorder(path("started"), "old"));
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    prepare("nimbo", update, "COPY");
    // What an install that was killed while it copied left beside the program, and a copy kept
    // from an earlier install; files of other names stay, also those that only look alike
    // (another case, a character the installer never writes there, no mark).
    writeFile(path("app/.nimbo.vellox-copy-0badf00d"), "half a program");
    writeFile(path("app/.nimbo.Xy12Zq"), "not ours");
    writeFile(path("app/.other.Xy12Zq"), "not ours");
    writeFile(path("app/.Nimbo.Xy12Zq"), "not ours");
    writeFile(path("app/.NIMBO.ab34cd"), "not ours");
    writeFile(path("app/.nimbo.Xy-2Zq"), "not ours");
    writeFile(path("updates/cache/nimbo"), "an earlier copy");
    LogCapture log;
    QVERIFY(makeInstaller()->run());
    QCOMPARE(readFile(path("app/nimbo")), update);
    const QFileInfo installed(path("app/nimbo"));
    QVERIFY(installed.isExecutable());
    QVERIFY(installed.permissions() & QFileDevice::ExeOther);
    // Started again with its own command line.
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), QByteArray("new\n-korvane\nhttp://127.0.0.1:1/\n"), EventWaitMs);
    // The installed program is the only copy kept.
    QVERIFY(!QFile::exists(path("updates/cache/nimbo")));
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QStringList left = QDir(path("app")).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left,
        QStringList({ ".NIMBO.ab34cd", ".Nimbo.Xy12Zq", ".nimbo.Xy-2Zq", ".nimbo.Xy12Zq",
            ".other.Xy12Zq", "nimbo" }));
    QVERIFY(log.contains("Finished copying update-source"));
    QVERIFY(log.contains(
        QStringLiteral("Launched application [%1] successfully").arg(path("app/nimbo"))));
    QCOMPARE(log.lines().last(), QStringLiteral("All done. Quitting VelloxUpdater now!"));
}

void TestUpdaterInstall::execInstall()
{
    writeFile(path("app/nimbo"), recorder(path("restarted"), "restarted"));
    QFile::setPermissions(
        path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    const QByteArray setup = recorder(path("installer-ran"), "installer");
    prepare("NimboSetup-2.0.run", setup, "EXEC");
    LogCapture log;
    QVERIFY(makeInstaller()->run());
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("installer-ran")),
        QByteArray("installer\n/S\n-startAppAfterInstall=yes\n"), EventWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("restarted")),
        QByteArray("restarted\n-korvane\nhttp://127.0.0.1:1/\n"), EventWaitMs);
    QCOMPARE(readFile(path("updates/cache/NimboSetup-2.0.run")), setup);
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(
        log.contains(QStringLiteral("Executing update-source \"%1\"  /S -startAppAfterInstall=yes")
                         .arg(path("updates/cache/NimboSetup-2.0.run"))));
}

void TestUpdaterInstall::execInstallerReadsItself()
{
    // A self-extracting installer reads its own file after it started, when "available" has
    // long been emptied.
    writeFile(path("app/nimbo"), recorder(path("restarted"), "restarted"));
    QFile::setPermissions(
        path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    const QByteArray setup = QStringLiteral("#!/bin/sh\nsleep 0.3\ncat \"$0\" > '%1.tmp' && "
                                            "mv '%1.tmp' '%1'\n")
                                 .arg(path("payload"))
                                 .toUtf8();
    prepare("NimboSetup-2.1.run", setup, "EXEC");
    LogCapture log;
    QVERIFY(makeInstaller()->run());
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QTRY_COMPARE(readFile(path("payload")), setup);
}

void TestUpdaterInstall::failedInstall_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("availableKept");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tampered update") << "tampered update" << false << "Refusing to install nimbo";
    QTest::newRow("unsigned") << "unsigned" << false << "signed update description is missing";
    QTest::newRow("signed by another key") << "other key" << false << "signature does not match";
    QTest::newRow("program path is a folder") << "folder" << true << "Could not copy update-source";
    QTest::newRow("marker with line break")
        << "line break" << true << "Required update file nimbo\n was not found";
    QTest::newRow("marker naming a missing file")
        << "missing" << true << "Required update file gone was not found";
    QTest::newRow("marker outside the folder")
        << "outside" << true << "Required update file ../../app/nimbo was not found";
    QTest::newRow("no available folder")
        << "no folder" << false << "Could not find update directory!";
    QTest::newRow("installation folder is a file")
        << "install file" << true << "Could not copy update-source";
    QTest::newRow("update changed after it was checked")
        << "changed" << true << "does not match the update";
    // The new program does not answer the version it was published as: the copy is taken back.
    QTest::newRow("new program answers an older version")
        << "older answer" << true << "answers version 1.9, not 2.0";
    QTest::newRow("new program does not answer")
        << "no answer" << true << "does not answer its version";
    // Published under another name than the program's: nothing is put beside the program, and
    // the file goes as any refused update's does.
    QTest::newRow("update under another name")
        << "other name" << false
        << "Could not copy update-source NimboSkyshelf: a COPY update replaces the program nimbo "
           "and is published under its file name. The installed program is unchanged.";
}

void TestUpdaterInstall::failedInstall()
{
    QFETCH(QString, fault);
    QFETCH(bool, availableKept);
    QFETCH(QString, reason);
    const QByteArray old = versionedProgram(path("started"), "old", "1.0");
    QByteArray update = versionedProgram(path("started"), "new", "2.0");
    if (fault == "older answer")
        update = versionedProgram(path("started"), "new", "1.9");
    else if (fault == "no answer")
        update = recorder(path("started"), "new");
    const QString name = fault == "other name" ? QStringLiteral("NimboSkyshelf") : "nimbo";
    if (fault == "folder") {
        QDir().mkpath(path("app/nimbo/inside"));
    } else if (fault == "install file") {
        QDir(path("app")).removeRecursively();
        writeFile(path("app"), "not a folder");
    } else {
        writeFile(path("app/nimbo"), old);
        QVERIFY(QFile::setPermissions(path("app/nimbo"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup));
    }
    // What an install that was killed while it copied the program left beside it goes, whatever
    // this install comes to.
    if (fault != "install file")
        writeFile(path("app/.nimbo.vellox-copy-0badf00d"), "half a program");
    prepare(
        name, fault == "tampered update" ? QByteArray("evil") + update : update, "COPY", update);
    if (fault == "unsigned")
        QFile::remove(path("updates/available/VelloxUpdates.xml.sig"));
    else if (fault == "other key")
        writeFile(path("updates/available/VelloxUpdates.xml.sig"),
            SigningKey().sign(readFile(path("updates/available/VelloxUpdates.xml"))));
    else if (fault == "line break")
        writeFile(path("updates/available/COPY"), "nimbo\n");
    else if (fault == "missing")
        writeFile(path("updates/available/COPY"), "gone");
    else if (fault == "outside")
        writeFile(path("updates/available/COPY"), "../../app/nimbo");
    else if (fault == "no folder")
        QDir(path("updates")).removeRecursively();
    const QStringList before
        = QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden);
    const QFile::Permissions permissions = QFile::permissions(path("app/nimbo"));

    LogCapture log;
    UpdateInstaller *installer = makeInstaller();
    if (fault == "changed") {
        installer->setAfterVerified(
            [this] { writeFile(path("updates/available/nimbo"), "#!/bin/sh\necho changed\n"); });
    }
    QVERIFY(!installer->run());
    QVERIFY2(log.contains(reason), qPrintable(log.lines().join('\n')));
    // The failure is logged and the program that is there runs, with its command line.
    QVERIFY(log.contains("No update was installed; starting the program that is there."));
    QVERIFY(log.contains("Launching application now..."));
    if (fault == "folder" || fault == "install file") {
        QVERIFY(log.contains("ERROR launching application"));
    } else {
        QCOMPARE(readFile(path("app/nimbo")), old);
        QCOMPARE(QFile::permissions(path("app/nimbo")), permissions);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")),
            QByteArray("old\n-korvane\nhttp://127.0.0.1:1/\n"), EventWaitMs);
    }
    QVERIFY(!QFile::exists(path("updates/cache/nimbo")));
    QVERIFY(!QFile::exists(path("updates/cache/NimboSkyshelf")));
    // No half-written copy, earlier program or stray file is left beside the program.
    if (fault != "install file") {
        QCOMPARE(QDir(path("app"))
                     .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList { "nimbo" });
    }
    const QStringList after = QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden);
    QStringList left = availableKept ? before : QStringList();
    // A marker that names no update file is no prepared update: it goes with the signed
    // description, so that the next check prepares the update anew.
    if (reason.startsWith("Required update file")) {
        left.removeIf([](const QString &name) {
            return QStringList { "COPY", "VelloxUpdates.xml", "VelloxUpdates.xml.sig" }.contains(
                name);
        });
    }
    QCOMPARE(after, left);
}

void TestUpdaterInstall::execFailure()
{
    writeFile(path("app/nimbo"), recorder(path("started"), "old"));
    QVERIFY(QFile::setPermissions(path("app/nimbo"), QFile::ReadOwner | QFile::ExeOwner));
    prepare("setup.bin", "not a program", "EXEC");
    LogCapture log;
    QVERIFY(!makeInstaller()->run());
    QVERIFY(log.contains("Could not execute update-source. "));
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), QByteArray("old\n-korvane\nhttp://127.0.0.1:1/\n"), EventWaitMs);
    QCOMPARE(readFile(path("updates/available/EXEC")), QByteArray("setup.bin"));
    QVERIFY(QFile::exists(path("updates/available/setup.bin")));
    QVERIFY(!QFile::exists(path("updates/cache/setup.bin")));
}

void TestUpdaterInstall::withdrawnBeforeInstall_data()
{
    // What the update source the update came from says when it is about to be installed.
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("installed");
    QTest::newRow("still offered") << "same" << true;
    QTest::newRow("withdrawn") << "nothing newer" << false;
    QTest::newRow("source does not answer") << "gone" << true;
    QTest::newRow("answer not signed by the publisher") << "other key" << true;
}

void TestUpdaterInstall::withdrawnBeforeInstall()
{
    QFETCH(QString, now);
    QFETCH(bool, installed);
    // A real program that answers its version, as an installed copy is asked.
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("app/nimbo"), "old program");
    prepare("nimbo", update, "COPY");
    QDir().mkpath(path("server"));
    writeFile(path("updates/available/VelloxUpdates.url"),
        QUrl::fromLocalFile(path("server")).toString().toUtf8());
    const QByteArray fresh = now == "same"
        ? readFile(path("updates/available/VelloxUpdates.xml"))
        : descriptionXml({ updateXml("1.0", { sourceXml("nimbo", update) }, "COPY") });
    if (now == "other key")
        publish(path("server"), fresh, SigningKey());
    else if (now != "gone")
        publish(path("server"), fresh, m_key);

    LogCapture log;
    QCOMPARE(makeInstaller()->install(), installed);
    QVERIFY2(log.contains("Asking file://"), qPrintable(log.lines().join('\n')));
    QCOMPARE(readFile(path("app/nimbo")), installed ? update : QByteArray("old program"));
    QCOMPARE(log.contains("The update was withdrawn: the update description now offers nothing "
                          "newer than 1.0. No updates have been installed."),
        !installed);
    // A withdrawn update is not offered again at the next start.
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestUpdaterInstall::bothMarkers()
{
    writeFile(path("app/nimbo"), "old");
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    prepare("nimbo", update, "COPY");
    writeFile(path("updates/available/EXEC"), "nimbo");
    UpdateInstaller *installer = makeInstaller();
    QVERIFY(installer->isCopyMode());
    QVERIFY(installer->install());
    QCOMPARE(readFile(path("app/nimbo")), update);
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestUpdaterInstall::relativeProgramPath()
{
    QCOMPARE(makeInstaller("nimbo")->programPath(), path("app/nimbo"));
    QCOMPARE(makeInstaller("/opt/other/nimbo")->programPath(), QStringLiteral("/opt/other/nimbo"));
    QDir(path("updates/available")).removeRecursively();
    QCOMPARE(makeInstaller()->availableDir().absolutePath(), QDir(path("updates")).absolutePath());
}

void TestUpdaterInstall::dialog()
{
    UpdateInstallerDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("UpdateInstallerDialog"));
    QCOMPARE(dialog.size(), QSize(550, 100));
    QCOMPARE(dialog.minimumSize(), QSize(550, 100));
    QCOMPARE(dialog.maximumSize(), QSize(550, 100));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(dialog.windowFlags() & Qt::CustomizeWindowHint);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(dialog.label()->font().pointSize(), 11);
    QVERIFY(dialog.label()->wordWrap());
    QCOMPARE(dialog.label()->alignment(), Qt::AlignCenter);
    QCOMPARE(dialog.label()->text(),
        QStringLiteral("An update for NimboSkyshelf is now available. Please authorize the "
                       "installation of update. Once updated the application will "
                       "automatically start."));
}

void TestUpdaterInstall::wholeRuns()
{
    // The program reads its signing key beside itself, so it runs from a copy.
    const QString program = path("bin/VelloxUpdater");
    QDir().mkpath(path("bin"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    writeFile(path("bin/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\nInstallPauseMilliseconds=0\n");

    writeFile(path("app/nimbo"), versionedProgram(path("started"), "old", "1.51.735677"));
    QFile::setPermissions(
        path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/nimbo"), update);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", update) }, "COPY") }), m_key);

    QProcess download;
    download.start(program,
        { "--appName", "NimboSkyshelf", "--updateUrl", path("server"), "--appVersion",
            "1.51.735677", "--updateDir", path("updates") });
    QVERIFY(download.waitForFinished(EventWaitMs));
    QCOMPARE(download.exitCode(), int(ExitSuccess));
    QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
    QStringList log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt"))).split('\n');
    QVERIFY(log.first().startsWith("Started looking for updates on "));
    QCOMPARE(log.value(log.size() - 2), QString(32, '='));

    // Install mode runs from a copy elsewhere, as the main program starts it; the settings
    // file is then found in the installation folder.
    const QString copy = path("tmp/VelloxUpdater_pc");
    QDir().mkpath(path("tmp"));
    QVERIFY(QFile::copy(program, copy));
    QVERIFY(QFile::rename(path("bin/VelloxUpdater.ini"), path("app/VelloxUpdater.ini")));
    // A settings file that someone else left beside the copy does not count.
    writeFile(path("tmp/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + SigningKey().publicKey() + "\nInstallPauseMilliseconds=0\n");
    QProcess install;
    // The program's command line follows "--"; an option of the updater's among it, or one of
    // the toolkit's, is the program's and changes nothing in the updater's run.
    install.start(copy,
        { "--app", "nimbo", "--updateDir", path("updates"), "--installUpdates", path("app"), "--",
            "-korvane", "http://127.0.0.1:1/", "--app", "other", "-platform", "nosuchplatform" });
    QVERIFY(install.waitForFinished(EventWaitMs));
    QCOMPARE(install.exitStatus(), QProcess::NormalExit);
    QCOMPARE(install.exitCode(), int(ExitSuccess));
    QCOMPARE(readFile(path("app/nimbo")), update);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")),
        QByteArray("new\n-korvane\nhttp://127.0.0.1:1/\n--app\nother\n-platform\nnosuchplatform\n"),
        EventWaitMs);
    log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt"))).split('\n');
    QVERIFY(log.contains("Finished installing updates."));
    QCOMPARE(log.value(log.size() - 2), QString(32, '='));

    QVERIFY(QFile::rename(path("app/VelloxUpdater.ini"), path("bin/VelloxUpdater.ini")));
    // A description the key does not verify fails the run.
    writeFile(path("server/VelloxUpdates.xml.sig"),
        SigningKey().sign(readFile(path("server/VelloxUpdates.xml"))));
    download.start(program,
        { "--appName", "NimboSkyshelf", "--updateUrl", path("server"), "--appVersion", "1.51",
            "--updateDir", path("updates") });
    QVERIFY(download.waitForFinished(EventWaitMs));
    QCOMPARE(download.exitCode(), int(ExitFailure));
    QVERIFY(!QFile::exists(path("updates/available/COPY")));
}

void TestUpdaterInstall::secondInstanceEndsAtOnce()
{
    const QString program = path("bin/VelloxUpdater");
    QDir().mkpath(path("bin"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), program));
    SingleInstance running(program);
    QVERIFY(running.tryLock());
    QProcess second;
    second.start(program,
        { "--appName", "NimboSkyshelf", "--updateUrl", path("server"), "--appVersion", "1.0",
            "--updateDir", path("updates") });
    QVERIFY(second.waitForFinished(EventWaitMs));
    QCOMPARE(second.exitCode(), int(ExitAlreadyRunning));
    QVERIFY(!QFile::exists(path("updates/VelloxUpdaterLog.txt")));
}

void TestUpdaterInstall::oneInstallPerInstallation()
{
    // Each start of the program runs install mode from a copy of its own; while the first copy
    // is at work (here: in a long pause), a second one for the same installation waits for it,
    // and when that takes too long it installs nothing and starts the program that is there; the
    // first one's folder shows that it is in use.
    writeFile(path("app/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey()
            + "\nInstallPauseMilliseconds=600000\nInstallLockWaitMilliseconds=1000\n");
    writeFile(path("app/nimbo"), versionedProgram(path("started"), "old", "1.0"));
    QFile::setPermissions(
        path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    prepare("nimbo", versionedProgram(path("started"), "new", "2.0"), "COPY");
    const QStringList prepared = QDir(path("updates/available")).entryList(QDir::Files);
    QStringList copies;
    for (const char *folder : { "tmp/VelloxUpdater_pc-aaaaaa", "tmp/VelloxUpdater_pc-bbbbbb" }) {
        QVERIFY(QDir().mkpath(path(folder)));
        copies << path(folder) + "/VelloxUpdater_pc";
        QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), copies.last()));
    }
    const QStringList arguments { "--app", "nimbo", "--updateDir", path("updates"),
        "--installUpdates", path("app") };

    // The locks go to a runtime folder of the test's own: the first run is killed.
    QVERIFY(QDir().mkpath(path("run")));
    QVERIFY(
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", path("run"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(copies.at(0), arguments);
    const auto stopFirst = qScopeGuard([&] {
        first.kill();
        first.waitForFinished(EventWaitMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")))
                                 .contains("Installing updates on"),
        EventWaitMs);
    QLockFile inUse(path("tmp/VelloxUpdater_pc-aaaaaa/VelloxUpdater.running"));
    inUse.setStaleLockTime(0);
    QVERIFY(!inUse.tryLock(0));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(copies.at(1), arguments);
    QVERIFY(second.waitForFinished(EventWaitMs));
    QCOMPARE(second.exitCode(), int(ExitFailure));
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files), prepared);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n"), EventWaitMs);
    QVERIFY(QFile::exists(copies.at(0)));
    // The second run installed nothing.
    QCOMPARE(logText().count("Installing updates on"), 1);
    QVERIFY2(logText().contains("was still in use after 1 s, so nothing was installed"),
        qPrintable(logText()));

    // The locks of a run that died (killed, or the machine stopped) hold nothing back: the next
    // install goes ahead, and the dead run's copy may go.
    first.kill();
    QVERIFY(first.waitForFinished(EventWaitMs));
    QVERIFY(inUse.tryLock(0));
    inUse.unlock();
    writeFile(path("app/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\nInstallPauseMilliseconds=0\n");
    second.start(copies.at(1), arguments);
    QVERIFY(second.waitForFinished(EventWaitMs));
    QCOMPARE(second.exitCode(), int(ExitSuccess));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("new\n"), EventWaitMs);
}

void TestUpdaterInstall::lockOnlyInAPrivateFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("planted");
    QTest::addColumn<QString>("appdata");
    // "runtime": how $XDG_RUNTIME_DIR stands; "planted": another user was first in the temporary
    // folder, under the names the lock would have there; "appdata": how the program's data
    // folder $APPDATA, which the updater inherits from the program, stands.
    QTest::newRow("no runtime folder, names taken by another user") << "unset" << true << "unset";
    QTest::newRow("no runtime folder") << "unset" << false << "unset";
    QTest::newRow("runtime folder open to others") << "open" << false << "unset";
    QTest::newRow("runtime folder of another user") << "foreign" << true << "unset";
    QTest::newRow("runtime folder is a link") << "link" << false << "unset";
    QTest::newRow("no runtime folder, the program's data folder") << "unset" << false << "usable";
    QTest::newRow("no runtime folder, a missing data folder") << "unset" << false << "missing";
    QTest::newRow("no runtime folder, the program's data folder open to others")
        << "unset" << false << "open";
    QTest::newRow("runtime folder open to others, the program's data folder")
        << "open" << false << "usable";
}

void TestUpdaterInstall::lockOnlyInAPrivateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, planted);
    QFETCH(QString, appdata);
    constexpr uid_t otherUser = 65534;
    if ((planted || runtime == "foreign") && ::getuid() != 0)
        QSKIP("giving files to another user needs root");
    const QString program = path("bin/VelloxUpdater");
    QDir().mkpath(path("bin"));
    QDir().mkpath(path("empty-server"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), program));

    // The environment of this process is the one the updater starts with.
    const QStringList names { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "TMPDIR", "APPDATA" };
    QHash<QString, QByteArray> saved;
    for (const QString &name : names)
        saved.insert(name, qgetenv(name.toLatin1()));
    const auto restore = qScopeGuard([&] {
        for (const QString &name : names)
            qputenv(name.toLatin1(), saved.value(name));
    });
    const QString temporary = path("tmp");
    QVERIFY(QDir().mkpath(temporary));
    QVERIFY(QFile::setPermissions(temporary, QFile::Permissions(0x7777)));
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("APPDATA");
    if (appdata != "unset") {
        if (appdata == "usable" || appdata == "open")
            QVERIFY(QDir().mkpath(path("appdata")));
        if (appdata == "open")
            QVERIFY(QFile::setPermissions(path("appdata"), QFile::Permissions(0x7777)));
        qputenv("APPDATA", QFile::encodeName(path("appdata")));
    }
    if (runtime != "unset") {
        const QString folder = path("run");
        QVERIFY(QDir().mkpath(runtime == "link" ? path("private") : folder));
        if (runtime == "link") {
            QVERIFY(QFile::setPermissions(
                path("private"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(QFile::link(path("private"), folder));
        } else {
            QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        }
        if (runtime == "foreign")
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }

    // Another user's lock, held by a live process, where a shared folder would hold the lock.
    const QString key = QString::fromLatin1(QCryptographicHash::hash(
        QFileInfo(program).canonicalFilePath().toUtf8(), QCryptographicHash::Sha256)
                                                .toHex()
                                                .left(16));
    QLockFile plantedLock(temporary + "/VelloxUpdater-" + key + ".lock");
    if (planted) {
        const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER");
        const QString qtRuntime = temporary + "/runtime-" + QString::fromLocal8Bit(user);
        QVERIFY(QDir().mkpath(qtRuntime));
        QCOMPARE(::chown(QFile::encodeName(qtRuntime).constData(), otherUser, otherUser), 0);
        QVERIFY(plantedLock.tryLock(0));
        QCOMPARE(
            ::chown(QFile::encodeName(plantedLock.fileName()).constData(), otherUser, otherUser),
            0);
    }
    const QStringList arguments { "--appName", "NimboSkyshelf", "--updateUrl", path("empty-server"),
        "--appVersion", "1.0", "--updateDir", path("updates") };

    // The updater runs (and fails for want of an update description, not for a lock).
    QProcess run;
    run.start(program, arguments);
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), int(ExitFailure));

    // While one runs, a second run ends at once; the lock is in the program's data folder when
    // that is closed to others, else the user's, unless the runtime folder is private.
    SingleInstance running(program);
    QVERIFY(running.tryLock());
    QVERIFY(!running.lockPath().isEmpty());
    const QString folder = QFileInfo(running.lockPath()).path();
    const QString data = appdata == "usable" ? "appdata" : "data";
    QCOMPARE(folder, QFileInfo(path(data + "/VelloxUpdater/run")).canonicalFilePath());
    if (appdata == "usable")
        QVERIFY(!QFileInfo::exists(path("data")));
    else if (appdata != "open")
        QVERIFY(!QFileInfo::exists(path("appdata")));
    QCOMPARE(int(QFileInfo(folder).permissions() & 0x0077), 0);
    QProcess second;
    second.start(program, arguments);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), int(ExitAlreadyRunning));
    if (!planted) {
        QCOMPARE(QDir(temporary).entryList(
                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
            QStringList());
    }
}

void TestUpdaterInstall::missingUpdateFolder()
{
    // The check falls back to "updates" beside the program; the log cannot go to the missing
    // folder, so its lines go to the standard error, which says why.
    const QString program = path("bin/VelloxUpdater");
    QDir().mkpath(path("bin"));
    QDir().mkpath(path("empty-server"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), program));
    QProcess process;
    process.start(program,
        { "--appName", "NimboSkyshelf", "--updateUrl", path("empty-server"), "--appVersion", "1.0",
            "--updateDir", path("missing") });
    QVERIFY(process.waitForFinished(EventWaitMs));
    QCOMPARE(process.exitCode(), int(ExitFailure));
    QVERIFY(QFileInfo(path("bin/updates/available")).isDir());
    QVERIFY(QFileInfo(path("bin/updates/cache")).isDir());
    QVERIFY(!QFile::exists(path("missing")));
    QVERIFY(!QFile::exists(path("bin/updates/VelloxUpdaterLog.txt")));
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(said.startsWith(QStringLiteral("%1 cannot be written (%2); the updater's lines go to "
                                            "the standard error.\n")
                                 .arg(QDir(path("missing")).filePath("VelloxUpdaterLog.txt"),
                                     QString::fromLocal8Bit(std::strerror(ENOENT)))),
        qPrintable(said));
    QVERIFY2(said.contains("No updates found."), qPrintable(said));
}

void TestUpdaterInstall::rollBackRefused_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("older release") << "3.0"
                                   << ""
                                   << "no update newer than the installed version 3.0";
    QTest::newRow("same release") << "2.0"
                                  << ""
                                  << "no update newer than the installed version 2.0";
    QTest::newRow("not the source chosen") << "1.0"
                                           << "newer listed"
                                           << "not the update-source chosen for version 3.0";
    QTest::newRow("other install type") << "1.0"
                                        << "exec"
                                        << "version 2.0 is to be installed as EXEC, not as COPY";
    QTest::newRow("no Size") << "1.0"
                             << "no size"
                             << "gives no Size";
}

void TestUpdaterInstall::rollBackRefused()
{
    QFETCH(QString, installed);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QByteArray old = recorder(path("started"), "old");
    writeFile(path("app/nimbo"), old);
    const QByteArray release = recorder(path("started"), "2.0");
    prepare("nimbo", release, "COPY");
    QStringList updates;
    if (fault == "newer listed") {
        // The signed description also lists 3.0; a check would have chosen that one.
        updates = { updateXml("2.0", { sourceXml("nimbo", release) }, "COPY"),
            updateXml("3.0", { sourceXml("nimbo-3", "three") }, "COPY") };
    } else if (fault == "exec") {
        updates = { updateXml("2.0", { sourceXml("nimbo", release) }, "EXEC") };
    } else if (fault == "no size") {
        updates = { updateXml("2.0",
            { sourceXml("nimbo", release).remove(QString(" Size=\"%1\"").arg(release.size())) },
            "COPY") };
    }
    if (!updates.isEmpty())
        publish(path("updates/available"), descriptionXml(updates), m_key);

    LogCapture log;
    UpdateInstaller *installer = makeInstaller();
    installer->setInstalledVersion(installed);
    QVERIFY(!installer->run());
    QVERIFY2(log.contains(reason), qPrintable(log.lines().join('\n')));
    QCOMPARE(readFile(path("app/nimbo")), old);
    QVERIFY(!QFile::exists(path("started")));
    QVERIFY(!QFile::exists(path("updates/cache/nimbo")));
    QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestUpdaterInstall::versionFromProgram_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("line");
    const QByteArray answers = "#!/bin/sh\necho 'NimboSkyshelf %1'\n";
    QTest::newRow("older program") << QByteArray(answers).replace("%1", "1.51.735677") << true
                                   << "Installed version is 1.51.735677";
    QTest::newRow("newer program") << QByteArray(answers).replace("%1", "2.1") << false
                                   << "no update newer than the installed version 2.1";
    QTest::newRow("no version") << QByteArray("#!/bin/sh\necho hello\n") << false
                                << "Could not learn the version of the installed program";
    QTest::newRow("fails") << QByteArray("#!/bin/sh\nexit 3\n") << false
                           << "Could not learn the version of the installed program";
    QTest::newRow("not a program") << QByteArray("plain text") << false
                                   << "Could not learn the version of the installed program";
}

void TestUpdaterInstall::versionFromProgram()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, installed);
    QFETCH(QString, line);
    QCOMPARE(UpdateInstaller::versionFromOutput("NimboSkyshelf 1.52\nmore\n"), QString("1.52"));
    QCOMPARE(UpdateInstaller::versionFromOutput("NimboSkyshelf 1.52-beta\n"), QString());

    writeFile(path("app/nimbo"), program);
    if (program.startsWith("#!"))
        QFile::setPermissions(
            path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    prepare("nimbo", update, "COPY");
    const QStringList before = QDir(path("updates/available")).entryList(QDir::Files);
    m_installer.reset(new UpdateInstaller(path("app"), path("updates"), "nimbo"));
    m_installer->setPublicKey(m_key.publicKey());
    LogCapture log;
    QCOMPARE(m_installer->install(), installed);
    QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
    QCOMPARE(readFile(path("app/nimbo")), installed ? update : program);
    if (line.startsWith("Could not learn")) // kept for a later run
        QCOMPARE(QDir(path("updates/available")).entryList(QDir::Files), before);
}

void TestUpdaterInstall::settingsBesideTheCopyDoNotCount()
{
    // Install mode with no settings in the installation folder: a file with the right key
    // beside the running copy is not read, so there is no key and nothing is installed.
    const QString copy = path("tmp/VelloxUpdater_pc");
    QDir().mkpath(path("tmp"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    writeFile(path("tmp/VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + m_key.publicKey() + "\nInstallPauseMilliseconds=0\n");
    const QByteArray old = versionedProgram(path("started"), "old", "1.0");
    writeFile(path("app/nimbo"), old);
    QFile::setPermissions(
        path("app/nimbo"), QFile::permissions(path("app/nimbo")) | QFileDevice::ExeOwner);
    prepare("nimbo", versionedProgram(path("started"), "new", "2.0"), "COPY");

    QProcess install;
    install.start(copy,
        { "--app", "nimbo", "--updateDir", path("updates"), "--installUpdates", path("app") });
    QVERIFY(install.waitForFinished(EventWaitMs));
    QCOMPARE(install.exitCode(), int(ExitFailure));
    QCOMPARE(readFile(path("app/nimbo")), old);
    // The program that is there is started all the same.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n"), EventWaitMs);
    const QString log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")));
    QVERIFY2(log.contains("no update signing key is configured"), qPrintable(log));
}

void TestUpdaterInstall::killedInstallSettledAtNextRun_data()
{
    // How the next run of the updater is started, whether the program the killed install copied
    // answers the version it was published as, and whether the install got as far as its
    // roll-back's rename (the earlier program back in place) before it was killed.
    QTest::addColumn<QString>("nextRun");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("rolledBack");
    QTest::newRow("download run, new program answers") << "download" << true << false;
    QTest::newRow("download run, new program silent") << "download" << false << false;
    QTest::newRow("install run, new program answers") << "install" << true << false;
    QTest::newRow("install run, new program silent") << "install" << false << false;
    QTest::newRow("download run, after the roll-back") << "download" << false << true;
    QTest::newRow("install run, after the roll-back") << "install" << false << true;
}

void TestUpdaterInstall::killedInstallSettledAtNextRun()
{
    QFETCH(QString, nextRun);
    QFETCH(bool, answers);
    QFETCH(bool, rolledBack);
    QVERIFY(installUpdater());
    const QByteArray old = versionedProgram(path("started"), "old", "1.0");
    writeProgram(path("app/nimbo"), old);
    const QByteArray update = hangingUpdate();
    prepare("nimbo", update, "COPY");
    // The patron's files, some of them of the shape the installer's copies had before they
    // carried a mark, and near misses of the mark: they stay.
    const QStringList others = { ".Nimbo.Xy12Zq", ".nimbo.Xy-2Zq", ".nimbo.Xy12Zq",
        ".nimbo.vellox-copy-1A2B3C4D", ".other.Xy12Zq" };
    for (const QString &other : others)
        writeFile(path("app/") + other, "not the installer's");

    QVERIFY(killInstallAtVersionCheck());
    if (answers)
        writeFile(path("answers"), "");
    QCOMPARE(readFile(path("app/nimbo")), update);
    // The program was kept aside under a hidden name, which the journal names.
    const QString previous = journalValue("previous");
    QVERIFY(QFileInfo(path("app/") + previous).isFile());
    if (rolledBack) {
        // What the roll-back's rename does: the install is killed before it has removed its
        // journal.
        QVERIFY(QFile::remove(path("app/nimbo")));
        QVERIFY(QFile::rename(path("app/") + previous, path("app/nimbo")));
    }
    QFile::remove(path("updates/VelloxUpdaterLog.txt"));

    QVERIFY(runNext(nextRun));
    const QString log = logText();
    // The log says what became of the install that was cut off: the program is asked, as the
    // install would have asked it.
    if (rolledBack) {
        QVERIFY2(log.contains(QStringLiteral("An earlier install of version 2.0 was cut off after "
                                             "it put the earlier program back: %1 is the earlier "
                                             "program and answers version 1.0.")
                                  .arg(path("app/nimbo"))),
            qPrintable(log));
        QVERIFY2(!log.contains("could not be put back"), qPrintable(log));
    } else {
        QVERIFY2(log.contains(QStringLiteral("An earlier install of version 2.0 was cut off after "
                                             "it copied nimbo, before its version check: %1 ")
                                  .arg(path("app/nimbo"))),
            qPrintable(log));
        const char *outcome = answers
            ? "answers version 2.0, so the update is installed."
            : "does not answer its version, so the earlier program was put back.";
        QVERIFY2(log.contains(outcome), qPrintable(log));
    }
    QCOMPARE(readFile(path("app/nimbo")), answers ? update : old);
    // The copies were the installer's, marked so that no file of the patron's is taken for one;
    // nothing of them is left beside the program, and other files stay.
    QVERIFY2(QRegularExpression("^\\.nimbo\\.vellox-copy-[0-9a-f]{8}$").match(previous).hasMatch(),
        qPrintable(previous));
    QStringList left = QDir(path("app")).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected = others + QStringList({ "VelloxUpdater", "VelloxUpdater.ini", "nimbo" });
    expected.sort();
    QCOMPARE(left, expected);
}

void TestUpdaterInstall::runningInstallNotSettled_data()
{
    // Where the install at work has got: still writing its hidden copy, or past the copy with
    // the earlier program kept aside under a hidden name.
    QTest::addColumn<QString>("state");
    QTest::newRow("copying") << "copying";
    QTest::newRow("replaced") << "replaced";
}

void TestUpdaterInstall::runningInstallNotSettled()
{
    // A download run while an install holds the installation: the install's journal is not that
    // of one cut off, and its copies and the prepared update are left to it. Once the install
    // has let go, a journal left behind is settled as before.
    QFETCH(QString, state);
    QVERIFY(installUpdater(QByteArray()));
    const QString updater = path("app/VelloxUpdater");
    const QByteArray old = versionedProgram(path("started"), "old", "1.0");
    // The new program, written over the old one, does not answer yet.
    const QByteArray fresh = recorder(path("started"), "new");
    prepare("nimbo", fresh, "COPY");
    const bool replaced = state == "replaced";
    const QString copy = ".nimbo.vellox-copy-5e6f7a8b";
    const QString previous = ".nimbo.vellox-copy-ab12cd34";
    writeProgram(path("app/nimbo"), replaced ? fresh : old);
    if (replaced)
        writeProgram(path("app/") + previous, old);
    else
        writeFile(path("app/") + copy, fresh.left(10));
    // As the installer notes it: the copy of the new program, and the earlier program kept aside.
    QByteArray journal
        = "version=2.0\nstate=" + state.toUtf8() + "\nprogram=nimbo\ncopy=" + copy.toUtf8() + '\n';
    if (replaced) {
        journal += "copy-sha256=" + sha256Hex(fresh) + "\nprevious=" + previous.toUtf8()
            + "\nprevious-sha256=" + sha256Hex(old) + '\n';
    }
    writeFile(path("app/.nimbo.install-journal"), journal);
    const auto snapshot = [&] { return filesIn(path("app")) + filesIn(path("updates/available")); };
    const QStringList before = snapshot();
    QDir().mkpath(path("server"));

    SingleInstance install(path("app"));
    QVERIFY(install.tryLock());
    QVERIFY(runDownload(updater) >= 0);
    QCOMPARE(snapshot(), before);
    QString log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")));
    QVERIFY2(log.contains(QStringLiteral("An install is at work in %1; what earlier installs "
                                         "left there is settled at a later run.")
                              .arg(path("app"))),
        qPrintable(log));
    QVERIFY2(!log.contains("was cut off"), qPrintable(log));

    install.unlock();
    QVERIFY(runDownload(updater) >= 0);
    log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")));
    QVERIFY2(log.contains(replaced
                     ? "does not answer its version, so the earlier program was put back."
                     : "An earlier install of version 2.0 was cut off while it copied nimbo"),
        qPrintable(log));
    QCOMPARE(readFile(path("app/nimbo")), old);
    QVERIFY(!QFile::exists(path("app/") + copy));
    QVERIFY(!QFile::exists(path("app/") + previous));
    QVERIFY(!QFile::exists(path("app/.nimbo.install-journal")));
}

void TestUpdaterInstall::givenUpUpdateNotFetchedAgain()
{
    const QString updater = path("app/VelloxUpdater");
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_BINARY), updater));
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    writeFile(path("app/VelloxUpdater.ini"), "[Updates]\nPublicKey=" + m_key.publicKey() + "\n");
    const auto check = [&] { return runDownload(updater) == int(ExitSuccess); };
    const QByteArray release = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/nimbo"), release);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", release) }, "COPY") }), m_key);
    QVERIFY(check());
    QCOMPARE(readFile(path("updates/available/nimbo")), release);

    // The program gave the update up and freed its room, keeping the marker and description.
    QVERIFY(QFile::remove(path("updates/available/nimbo")));
    writeFile(path("updates/given-up"), "nimbo\nkey\n");
    QVERIFY(check());
    QVERIFY(!QFile::exists(path("updates/available/nimbo")));
    const QString log = QString::fromUtf8(readFile(path("updates/VelloxUpdaterLog.txt")));
    QVERIFY2(log.contains("Update-source nimbo of version 2.0 was given up after installs that "
                          "failed; it is not downloaded again."),
        qPrintable(log));

    // A later release is fetched.
    const QByteArray later = versionedProgram(path("started"), "newer", "2.1");
    writeFile(path("server/nimbo"), later);
    publish(path("server"),
        descriptionXml({ updateXml("2.1", { sourceXml("nimbo", later) }, "COPY") }), m_key);
    QVERIFY(check());
    QCOMPARE(readFile(path("updates/available/nimbo")), later);
    QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
    QVERIFY(!QFile::exists(path("updates/given-up")));
}

void TestUpdaterInstall::updateWithoutItsFileFetchedAgain_data()
{
    // What became of the prepared file after the check.
    QTest::addColumn<QString>("gone");
    QTest::newRow("removed") << "removed";
    // A link in its place is set aside by the install.
    QTest::newRow("a link in its place") << "link";
    // The program gave the update up and freed its file: the install leaves it so, and its try
    // counts (the count was lost, say).
    QTest::newRow("freed when given up") << "given up";
}

void TestUpdaterInstall::updateWithoutItsFileFetchedAgain()
{
    // A prepared update whose file has gone is not a release that fails to install: its install
    // costs no try of the few the program allows before it gives the release up, and the next
    // check downloads the file again. One whose file the program freed as it gave it up stays
    // given up.
    QFETCH(QString, gone);
    QVERIFY(installOldProgramFor("install"));
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/nimbo"), update);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", update) }, "COPY") }), m_key);
    QVERIFY(runNext("download"));
    QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
    QVERIFY(QFile::remove(path("updates/available/nimbo")));
    if (gone == "link") {
        writeFile(path("outside"), update);
        QVERIFY(notplain::plant(path("updates/available/nimbo"), "link", path("outside")));
    }
    if (gone == "given up")
        writeFile(path("updates/given-up"), "nimbo\nkey of the installation folder\n");
    // As the program counted the start that handed over to the install.
    writeFile(path("updates/install-tries"), "1\nkey of the prepared update\n");

    QVERIFY(runNext("install"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n"), EventWaitMs);
    QVERIFY2(logText().contains("Required update file nimbo was not found"), qPrintable(logText()));
    if (gone == "given up") {
        QCOMPARE(
            readFile(path("updates/install-tries")), QByteArray("1\nkey of the prepared update\n"));
        QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
        QVERIFY(runNext("download"));
        QVERIFY2(logText().contains("Update-source nimbo of version 2.0 was given up after "
                                    "installs that failed; it is not downloaded again."),
            qPrintable(logText()));
        QVERIFY(!QFileInfo::exists(path("updates/available/nimbo")));
        return;
    }
    QCOMPARE(
        readFile(path("updates/install-tries")), QByteArray("0\nkey of the prepared update\n"));
    // No marker is left that the program would hand over to an install at every start for.
    QVERIFY2(!QFileInfo::exists(path("updates/available/COPY")),
        qPrintable(filesIn(path("updates/available")).join('\n')));
    QCOMPARE(readFile(path("outside")), gone == "link" ? update : QByteArray());

    QVERIFY(runNext("download"));
    QCOMPARE(readFile(path("updates/available/nimbo")), update);
    QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
    QFile::remove(path("started"));
    QVERIFY(runNext("install"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("new\n"), EventWaitMs);
    QCOMPARE(readFile(path("app/nimbo")), update);
}

void TestUpdaterInstall::installWaitsForTheFolder_data()
{
    // Who holds the installation folder when the install starts: a download run that settles an
    // install cut off before (it asks the copied program its version meanwhile), or another run
    // that holds it, or a download run that goes on after it has let go of it, for longer than
    // the install waits.
    QTest::addColumn<bool>("settling");
    QTest::addColumn<QString>("held");
    QTest::newRow("a download run settling") << true << QString();
    QTest::newRow("held past the wait") << false << "app";
    QTest::newRow("a download run past the wait") << false << "app/VelloxUpdater";
}

void TestUpdaterInstall::installWaitsForTheFolder()
{
    QFETCH(bool, settling);
    QFETCH(QString, held);
    QVERIFY(installUpdater(settling
            ? "InstallPauseMilliseconds=0\n"
            : "InstallPauseMilliseconds=0\nInstallLockWaitMilliseconds=1000\n"));
    const QByteArray old = versionedProgram(path("started"), "old", "1.0");
    writeProgram(path("app/nimbo"), old);
    const QByteArray update = hangingUpdate();
    prepare("nimbo", update, "COPY");
    writeFile(path("answers"), "");
    // The program counted this start as a try before it handed over.
    writeFile(path("updates/install-tries"), "1\nkey of the prepared update\n");

    QProcess download;
    SingleInstance holder(path(settling ? "app" : held));
    const auto stop = qScopeGuard([&] {
        if (QFile::exists(path("asked")))
            endQuestion();
        download.kill();
        download.waitForFinished(EventWaitMs);
    });
    if (settling) {
        QVERIFY(killInstallAtVersionCheck());
        // The next start of the program runs a download run, which asks the copied program its
        // version, and a hand-over to an install at once.
        writeFile(path("hang"), "");
        QDir().mkpath(path("server"));
        download.start(path("app/VelloxUpdater"), downloadArguments());
        QVERIFY(eventwait::until([&] { return !readFile(path("asked")).trimmed().isEmpty(); }));
    } else {
        QVERIFY(holder.tryLock());
    }
    const QStringList prepared = filesIn(path("updates/available"));
    QProcess install;
    install.start(path("tmp/VelloxUpdater_pc"),
        installArguments({ "nimbo" }) << "--"
                                      << "-x");
    const QString waiting = QStringLiteral("The installation folder %1 is in use by another run "
                                           "of the updater; the install waits up to %2 for it.")
                                .arg(path("app"), settling ? "2 min 0 s" : "1 s");
    QVERIFY(eventwait::until(
        [&] { return install.state() == QProcess::NotRunning || logText().contains(waiting); }));
    QVERIFY2(logText().contains(waiting), qPrintable(logText()));

    if (settling) {
        QFile::remove(path("hang"));
        QVERIFY(endQuestion());
        QVERIFY(download.waitForFinished(EventWaitMs));
    }
    QVERIFY(install.waitForFinished(EventWaitMs));
    const QString log = logText();
    if (settling) {
        // Installed once the settling was done.
        QCOMPARE(install.exitCode(), int(ExitSuccess));
        QVERIFY2(log.contains(QStringLiteral("The installation folder %1 was let go; the install "
                                             "goes on.")
                                  .arg(path("app"))),
            qPrintable(log));
        QCOMPARE(readFile(path("app/nimbo")), update);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("new\n"), EventWaitMs);
        QCOMPARE(
            readFile(path("updates/install-tries")), QByteArray("1\nkey of the prepared update\n"));
    } else {
        // The program that is there comes back, and the log says why nothing was installed.
        QCOMPARE(install.exitCode(), int(ExitFailure));
        QVERIFY2(log.contains(QStringLiteral("The installation folder %1 was still in use after "
                                             "1 s, so nothing was installed; this start does not "
                                             "count as a try.")
                                  .arg(path("app"))),
            qPrintable(log));
        QVERIFY(log.contains("No update was installed; starting the program that is there."));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n-x\n"), EventWaitMs);
        QCOMPARE(readFile(path("app/nimbo")), old);
        QCOMPARE(filesIn(path("updates/available")), prepared);
        QCOMPARE(
            readFile(path("updates/install-tries")), QByteArray("0\nkey of the prepared update\n"));
    }
    // The program started without an install comes up rather than hand over again at once.
    QCOMPARE(QFile::exists(path("updates/install-deferred")), !settling);
}

void TestUpdaterInstall::installWaitsForADownloadRun()
{
    // A download run lets go of the installation folder once it has settled it, and goes on to
    // ask a slow server for updates and to prepare one in "available": an install starting
    // meanwhile waits for it, so that nothing it prepares is left for an install that finds its
    // file gone.
    QVERIFY(installUpdater("InstallPauseMilliseconds=0\nTimeoutSeconds=600\n"));
    writeProgram(path("app/nimbo"), versionedProgram(path("started"), "old", "1.0"));
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    prepare("nimbo", update, "COPY");
    writeFile(path("server/pc/nimbo"), update);
    publish(path("server/pc"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", update) }, "COPY") }), m_key);
    HttpStandIn server(path("server"));
    server.setFault("/pc/VelloxUpdates.xml", HttpStandIn::Held);

    QProcess download;
    download.start(path("app/VelloxUpdater"),
        { "--appName", "NimboSkyshelf", "--updateUrl", server.baseUrl() + "/pc", "--appVersion",
            "1.0", "--updateDir", path("updates") });
    QProcess install;
    const auto stop = qScopeGuard([&] {
        for (QProcess *run : { &download, &install }) {
            run->kill();
            run->waitForFinished(EventWaitMs);
        }
    });
    QVERIFY(eventwait::until([&] { return server.requests().contains("/pc/VelloxUpdates.xml"); }));
    install.start(path("tmp/VelloxUpdater_pc"), installArguments());
    const QString waiting = QStringLiteral("The installation folder %1 is in use by another run "
                                           "of the updater; the install waits up to 2 min 0 s "
                                           "for it.")
                                .arg(path("app"));
    QVERIFY(eventwait::until(
        [&] { return install.state() == QProcess::NotRunning || logText().contains(waiting); }));
    QVERIFY2(logText().contains(waiting), qPrintable(logText()));
    QVERIFY(!QFile::exists(path("started")));

    server.releaseHeld();
    // The stand-in answers from this process's event loop.
    QVERIFY(eventwait::until([&] { return download.state() == QProcess::NotRunning; }));
    QCOMPARE(download.exitCode(), int(ExitSuccess));
    QVERIFY(eventwait::until([&] { return install.state() == QProcess::NotRunning; }));
    QVERIFY2(install.exitCode() == int(ExitSuccess), qPrintable(logText()));
    QCOMPARE(readFile(path("app/nimbo")), update);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("new\n"), EventWaitMs);
    // Nothing is left to hand over to an install.
    QCOMPARE(filesIn(path("updates/available")), QStringList());
}

void TestUpdaterInstall::settlingActsOnlyOnWhatAnInstallMade_data()
{
    // Journals that no install of this updater writes: torn ones, those of another build, those
    // about files no install replaces; and one that leaves nothing to put back. Each is ignored
    // or says so, and the program, the updater and its key stay as they are.
    QTest::addColumn<QString>("nextRun");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("line");
    const QByteArray noEarlier = "version=2.0\nstate=replaced\nprevious=\nprogram=nimbo\n";
    const QByteArray otherRecords = "version=2.0\nstate=replaced\nprogram=nimbo\n"
                                    "copy=.nimbo.vellox-copy-0000abcd\ncopy-sha256="
        + sha256Hex("another program") + "\nprevious=.nimbo.vellox-copy-1234abcd\nprevious-sha256="
        + sha256Hex("a hidden note") + '\n';
    for (const char *run : { "download", "install" }) {
        const auto row = [run](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 run, %2").arg(run, name)))
                << QString::fromLatin1(run);
        };
        row("replaced with no earlier program")
            << ".nimbo.install-journal" << noEarlier << "does not record the install's copies";
        row("under the key file's name") << ".VelloxUpdater.ini.install-journal" << noEarlier
                                         << "no install replaces VelloxUpdater.ini";
        row("under the updater's name")
            << ".VelloxUpdater.install-journal"
            << QByteArray("version=2.0\nstate=replaced\nprevious=\nprogram=VelloxUpdater\n")
            << "no install replaces VelloxUpdater";
        row("another program, a hidden text file as the earlier one")
            << ".nimbo.install-journal"
            << QByteArray("version=2.0\nstate=replaced\nprevious=.nimbo.Ab12Cd\nprogram=other\n")
            << "it names \"other\" as the program";
        row("records of other files") << ".nimbo.install-journal" << otherRecords
                                      << "is neither the copy it made nor the earlier program";
        row("torn") << ".nimbo.install-journal" << QByteArray("version=2.0\nstate=repl")
                    << "its note is damaged";
        // As an install of the program would write them, about other files beside it: the
        // settings of the feed, with a marked copy of other settings as the earlier file, and
        // another program, which is never started.
        row("about a settings file with a marked copy")
            << ".twitter.ini.install-journal"
            << QByteArray("version=2.0\nstate=replaced\nprogram=twitter.ini\n"
                          "copy=.twitter.ini.vellox-copy-0000abcd\ncopy-sha256=@INI@\n"
                          "previous=.twitter.ini.vellox-copy-1234abcd\nprevious-sha256=@INICOPY@\n")
            << "no install replaces twitter.ini";
        row("about another program")
            << ".other.install-journal"
            << QByteArray("version=2.0\nstate=replaced\nprogram=other\n"
                          "copy=.other.vellox-copy-0000abcd\ncopy-sha256=@OTHER@\nprevious=\n")
            << "no install replaces other";
        // As an install writes it when nothing was there before its copy: the program, which
        // does not answer the new version, is all there is.
        row("nothing kept before the copy")
            << ".nimbo.install-journal"
            << QByteArray("version=2.0\nstate=replaced\nprogram=nimbo\n"
                          "copy=.nimbo.vellox-copy-0000abcd\ncopy-sha256=PROGRAM\nprevious=\n")
            << "answers version 1.0, and the install kept no earlier program, so the program is "
               "left as it is.";
    }
}

void TestUpdaterInstall::settlingActsOnlyOnWhatAnInstallMade()
{
    QFETCH(QString, nextRun);
    QFETCH(QString, journal);
    QFETCH(QByteArray, text);
    QFETCH(QString, line);
    QVERIFY(installUpdater());
    const QByteArray program = versionedProgram(path("started"), "old", "1.0");
    writeProgram(path("app/nimbo"), program);
    // Another program, which notes it when it runs.
    const QByteArray other
        = QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\nexit 1\n").arg(path("ran")).toUtf8();
    writeProgram(path("app/other"), other);
    writeFile(path("app/.nimbo.Ab12Cd"), "a hidden note");
    writeFile(path("app/.nimbo.vellox-copy-1234abcd"), "a hidden note");
    const QByteArray settings = "[Twitter]\nconsumerKey=the patron's\n";
    const QByteArray otherSettings = "[Twitter]\nconsumerKey=another\n";
    writeFile(path("app/twitter.ini"), settings);
    writeFile(path("app/.twitter.ini.vellox-copy-1234abcd"), otherSettings);
    // A journal may record what the program, or another file, holds.
    writeFile(path("app/") + journal,
        QByteArray(text)
            .replace("PROGRAM", sha256Hex(program))
            .replace("@INICOPY@", sha256Hex(otherSettings))
            .replace("@INI@", sha256Hex(settings))
            .replace("@OTHER@", sha256Hex(other)));
    // The installer's own copies go in any case; what else the folder holds stays.
    const QRegularExpression notKept(
        "^(\\.nimbo\\.vellox-copy-1234abcd|" + QRegularExpression::escape(journal) + ")$");
    const QStringList before = filesIn(path("app"), notKept);

    QVERIFY(runNext(nextRun));
    QVERIFY2(!QFile::exists(path("ran")), "started: " + readFile(path("ran")));
    QCOMPARE(readFile(path("app/twitter.ini")), settings);
    QCOMPARE(filesIn(path("app")), before);
    const QString log = logText();
    QVERIFY2(log.contains(line), qPrintable(log));
    if (nextRun == "install")
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n"), EventWaitMs);
}

void TestUpdaterInstall::onlyMarkedCopiesAreLeftovers_data()
{
    QTest::addColumn<QString>("nextRun");
    QTest::newRow("download run") << "download";
    QTest::newRow("install run") << "install";
}

void TestUpdaterInstall::onlyMarkedCopiesAreLeftovers()
{
    QFETCH(QString, nextRun);
    QVERIFY(installUpdater());
    writeProgram(path("app/NimboSkyshelf-PC"), versionedProgram(path("started"), "old", "1.0"));
    // The patron's own files beside the program, some of the shape the installer's copies had
    // before they carried a mark, and near misses of the mark: a folder and a link of its shape
    // among them.
    for (const char *name : { ".NimboSkyshelf-PC.backup", ".NimboSkyshelf-PC.bak",
             ".NimboSkyshelf-PC.Backup1", ".NimboSkyshelf-PC.Ab12Cd",
             ".NimboSkyshelf-PC.vellox-copy-1A2B3C4D", ".NimboSkyshelf-PC.vellox-copy-1a2b3c4",
             ".NimboSkyshelf-PC.vellox-copy-1a2b3c4d0", "NimboSkyshelf-PC.vellox-copy-1a2b3c4d" })
        writeFile(path("app/") + name, "the patron's");
    QVERIFY(QDir().mkpath(path("app/.NimboSkyshelf-PC.vellox-copy-12345678")));
    QVERIFY(QFile::link(
        path("app/NimboSkyshelf-PC"), path("app/.NimboSkyshelf-PC.vellox-copy-aaaaaaaa")));
    // What installs that were cut off left: copies the installer marked as its own.
    const QRegularExpression leftovers("^\\.NimboSkyshelf-PC\\.vellox-copy-(1a2b3c4d|00000000)$");
    for (const char *name :
        { ".NimboSkyshelf-PC.vellox-copy-1a2b3c4d", ".NimboSkyshelf-PC.vellox-copy-00000000" })
        writeFile(path("app/") + name, "half a program");
    const QStringList kept = filesIn(path("app"), leftovers);

    QVERIFY(runNext(nextRun, "NimboSkyshelf-PC"));
    QCOMPARE(filesIn(path("app")), kept);
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("Removed %1, left by an earlier install")
                              .arg(path("app/.NimboSkyshelf-PC.vellox-copy-1a2b3c4d"))),
        qPrintable(log));
}

void TestUpdaterInstall::downloadRunNotToldTheProgram()
{
    // A download run started without "--app" (by hand, say) cannot tell the program from any
    // other file a journal names: it leaves the journals and the copies to a run that can.
    QVERIFY(installUpdater());
    const QByteArray program = versionedProgram(path("started"), "old", "1.0");
    writeProgram(path("app/nimbo"), program);
    writeFile(path("app/.nimbo.vellox-copy-1234abcd"), "half a program");
    writeFile(path("app/.nimbo.install-journal"),
        "version=2.0\nstate=replaced\nprogram=nimbo\ncopy=.nimbo.vellox-copy-0000abcd\n"
        "copy-sha256="
            + sha256Hex(program) + "\nprevious=\n");
    const QStringList before = filesIn(path("app"));
    // As an earlier program starts it: the update is still fetched and prepared.
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/nimbo"), update);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", update) }, "COPY") }), m_key);
    QProcess download;
    download.start(path("app/VelloxUpdater"), downloadArguments().mid(0, 8));
    QVERIFY(download.waitForFinished(EventWaitMs));
    QCOMPARE(download.exitCode(), int(ExitSuccess));
    QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
    QCOMPARE(readFile(path("updates/available/nimbo")), update);
    QCOMPARE(filesIn(path("app")), before);
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("The install journal %1 is left to a run that knows the "
                                         "program.")
                              .arg(path("app/.nimbo.install-journal"))),
        qPrintable(log));
    QVERIFY(!QFile::exists(path("started")));
}

void TestUpdaterInstall::copyUnderAnotherNameNotFetchedAgain()
{
    // A COPY update replaces the program under the program's name. One published under another
    // name is refused at its install, which frees its file; it is never fetched again, by a run
    // that knows the program (it refuses it before the download) or by one that does not (the
    // refusal is remembered outside "available").
    QVERIFY(installUpdater());
    const QByteArray program = versionedProgram(path("started"), "old", "1.0");
    writeProgram(path("app/nimbo"), program);
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/NimboSkyshelf"), update);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("NimboSkyshelf", update) }, "COPY") }),
        m_key);
    const auto downloadRun = [this](bool toldTheProgram) {
        QFile::remove(path("updates/VelloxUpdaterLog.txt"));
        QProcess download;
        download.start(path("app/VelloxUpdater"),
            toldTheProgram ? downloadArguments() : downloadArguments().mid(0, 8));
        return download.waitForFinished(EventWaitMs) ? download.exitCode() : -1;
    };
    // Nothing but the update folder's own files and the note of the refusal.
    const QRegularExpression own("^(available|cache|VelloxUpdaterLog\\.txt|"
                                 "VelloxHostedUpdates\\.xml(\\.sig)?|refused-update)$");

    // Prepared by a run not told the program, as the run of an earlier program.
    QCOMPARE(downloadRun(false), int(ExitSuccess));
    QCOMPARE(readFile(path("updates/available/NimboSkyshelf")), update);

    QVERIFY(runNext("install"));
    QString log = logText();
    QVERIFY2(log.contains("Could not copy update-source NimboSkyshelf: a COPY update replaces the "
                          "program nimbo and is published under its file name."),
        qPrintable(log));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")), QByteArray("old\n"), EventWaitMs);
    QCOMPARE(readFile(path("app/nimbo")), program);
    QCOMPARE(filesIn(path("updates/available")), QStringList());
    QCOMPARE(filesIn(path("updates/cache")), QStringList());
    QCOMPARE(filesIn(path("updates"), own), QStringList());

    for (const bool told : { false, true }) {
        QCOMPARE(downloadRun(told), told ? int(ExitFailure) : int(ExitSuccess));
        log = logText();
        QVERIFY2(!log.contains("Download started at"), qPrintable(log));
        QVERIFY2(
            log.contains(told
                    ? "Refusing update-source NimboSkyshelf: a COPY update replaces the program "
                      "nimbo and is published under its file name. It will not be installed."
                    : "Update-source NimboSkyshelf of version 2.0 was refused at its install; it "
                      "is not downloaded again."),
            qPrintable(log));
        QCOMPARE(filesIn(path("updates/available")), QStringList());
        QCOMPARE(filesIn(path("updates/cache")), QStringList());
        QCOMPARE(filesIn(path("updates"), own), QStringList());
    }

    // A later release under the program's name is fetched, and the refusal is forgotten.
    const QByteArray later = versionedProgram(path("started"), "newer", "2.1");
    writeFile(path("server/nimbo"), later);
    publish(path("server"),
        descriptionXml({ updateXml("2.1", { sourceXml("nimbo", later) }, "COPY") }), m_key);
    QCOMPARE(downloadRun(false), int(ExitSuccess));
    QCOMPARE(readFile(path("updates/available/nimbo")), later);
    QVERIFY(!QFile::exists(path("updates/refused-update")));
}

void TestUpdaterInstall::notesInPlaceOfSomethingElse_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("planted");
    QTest::newRow("refusal: link to a file of the patron's") << "refused-update"
                                                             << "link";
    QTest::newRow("refusal: link to nothing") << "refused-update"
                                              << "dangling link";
    QTest::newRow("refusal: pipe") << "refused-update"
                                   << "pipe";
    QTest::newRow("given up: pipe") << "given-up"
                                    << "pipe";
}

void TestUpdaterInstall::notesInPlaceOfSomethingElse()
{
    // The notes of refused and given-up updates lie in the update folder: what stands at their
    // names is never followed to another file, nor waited on, and the note of a refusal takes its
    // place.
    QFETCH(QString, note);
    QFETCH(QString, planted);
    QVERIFY(installUpdater());
    writeProgram(path("app/nimbo"), versionedProgram(path("started"), "old", "1.0"));
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    writeFile(path("server/NimboSkyshelf"), update);
    publish(path("server"),
        descriptionXml({ updateXml("2.0", { sourceXml("NimboSkyshelf", update) }, "COPY") }),
        m_key);
    const QString there = path("updates/") + note;
    const QByteArray patrons = "the patron's own file\n";
    writeFile(path("patron.txt"), patrons);
    if (planted == "link")
        QVERIFY(QFile::link(path("patron.txt"), there));
    else if (planted == "dangling link")
        QVERIFY(QFile::link(path("nowhere"), there));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(there).constData(), 0600), 0);
    // As the run of an earlier program, which does not name itself: its exit code, or -1 when it
    // did not end.
    const auto notToldRun = [this] {
        QFile::remove(path("updates/VelloxUpdaterLog.txt"));
        QProcess download;
        download.start(path("app/VelloxUpdater"), downloadArguments().mid(0, 8));
        return download.waitForFinished(EventWaitMs) ? download.exitCode() : -1;
    };

    QCOMPARE(notToldRun(), int(ExitSuccess));
    QCOMPARE(readFile(path("updates/available/NimboSkyshelf")), update);
    QVERIFY(runNext("install"));
    QVERIFY2(logText().contains("Could not copy update-source NimboSkyshelf: a COPY update "
                                "replaces the program nimbo"),
        qPrintable(logText()));
    QCOMPARE(filesIn(path("updates/available")), QStringList());
    QCOMPARE(readFile(path("patron.txt")), patrons);
    QVERIFY(!QFileInfo::exists(path("nowhere")));
    const QFileInfo written(path("updates/refused-update"));
    QVERIFY2(
        written.isFile() && !written.isSymLink(), qPrintable(filesIn(path("updates")).join('\n')));

    QCOMPARE(notToldRun(), int(ExitSuccess));
    QVERIFY2(logText().contains("Update-source NimboSkyshelf of version 2.0 was refused at its "
                                "install; it is not downloaded again."),
        qPrintable(logText()));
    QCOMPARE(filesIn(path("updates/available")), QStringList());
}

bool TestUpdaterInstall::installOldProgramFor(const QString &run)
{
    if (!installUpdater(run == "deferred"
                ? "InstallPauseMilliseconds=0\nInstallLockWaitMilliseconds=1000\n"
                : "InstallPauseMilliseconds=0\n"))
        return false;
    writeProgram(path("app/nimbo"), versionedProgram(path("started"), "old", "1.0"));
    return true;
}

void TestUpdaterInstall::ownFilesNeverFollowedNorWaitedOn_data()
{
    // The run of the updater: "install" of a prepared update of the program, "refused" install of
    // one under another name (it writes the note of the refusal), "deferred" install that finds
    // the installation folder held past its wait (it lowers the count of tries and leaves the note
    // that defers the next hand-over), "download" check that prepares the update.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    // Installed, or prepared.
    QTest::addColumn<bool>("done");
    struct Row
    {
        const char *run;
        const char *file;
        bool done;
        QStringList kinds;
    };
    const QStringList all = { "link", "pipe", "folder", "socket" };
    const QStringList some = { "link", "pipe", "folder" };
    // The log, appended to in place: also a plain file the run cannot write (another user's only
    // where the test can make one), or another file's name too.
    QStringList log = all + QStringList { "read-only", "hard link" };
    if (::geteuid() == 0)
        log << "another user's";
    const Row rows[] = {
        // Read by an install: only the updater's own plain files are installed from.
        { "install", "updates/available/COPY", false, all },
        { "install", "updates/available/nimbo", false, some },
        { "install", "updates/available/VelloxUpdates.xml", false, some },
        // Asked only whether the update is still offered; without it, it installs as prepared.
        { "install", "updates/available/VelloxUpdates.url", true, some },
        // Written by an install.
        { "install", "app/.nimbo.install-journal", true, all },
        { "refused", "updates/refused-update", false, some },
        { "deferred", "updates/install-tries", false, all },
        { "deferred", "updates/install-deferred", false, some },
        // Written by every run.
        { "install", "updates/VelloxUpdaterLog.txt", true, log },
        // Written by a check.
        { "download", "updates/available/COPY", true, some },
        { "download", "updates/available/nimbo", true, some },
        { "download", "updates/available/VelloxUpdates.xml", true, some },
        { "download", "updates/available/VelloxUpdates.xml.sig", true, some },
        { "download", "updates/available/VelloxUpdates.url", true, some },
        { "download", "updates/VelloxHostedUpdates.xml", true, some },
    };
    for (const Row &row : rows) {
        for (const QString &kind : row.kinds)
            QTest::addRow("%s %s: %s", row.run, row.file, qPrintable(kind))
                << row.run << row.file << kind << row.done;
    }
}

void TestUpdaterInstall::ownFilesNeverFollowedNorWaitedOn()
{
    // What stands at the name of a file of the updater's own (a link, a pipe, a folder, a
    // socket; at the log's, also a file the run cannot write or a hard link) is set aside and
    // logged: never read or written through, never waited on. A link
    // leads to what the file would hold, so that reading through it would go unnoticed but for
    // the outcome; the program comes back whatever the outcome.
    QFETCH(QString, run);
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(bool, done);
    QVERIFY(installOldProgramFor(run));
    m_filePermissionsBind = true;
    const QByteArray update = versionedProgram(path("started"), "new", "2.0");
    if (run == "download") {
        writeFile(path("server/nimbo"), update);
        publish(path("server"),
            descriptionXml({ updateXml("2.0", { sourceXml("nimbo", update) }, "COPY") }), m_key);
    } else {
        prepare(run == "refused" ? "NimboSkyshelf" : "nimbo", update, "COPY");
    }
    // A source that has withdrawn the update since.
    publish(path("withdrawn"), descriptionXml({ updateXml("1.0", {}, "COPY") }), m_key);
    if (file.endsWith(".url"))
        writeFile(path(file), QFile::encodeName(path("withdrawn")));
    if (run == "deferred")
        writeFile(path("updates/install-tries"), "1\nkey of the prepared update\n");

    const QString there = path(file);
    const QByteArray held = QFileInfo::exists(there) ? readFile(there)
        : file.endsWith("/nimbo")                    ? update
                                                     : QByteArray("the patron's own file\n");
    writeFile(path("outside"), held);
    QFile::remove(there);
    QVERIFY(notplain::plant(there, kind, path("outside")));
    PipeWatch pipe(there);
    SingleInstance holder(path("app"));
    if (run == "deferred")
        QVERIFY(holder.tryLock());

    // The exit code of a check; for an install, whether it ended.
    const int ended = run == "download" ? runDownload(path("app/VelloxUpdater"))
                                        : (runNext("install") ? int(ExitSuccess) : -1);
    QVERIFY2(!pipe.released(), "the run waited on the pipe");
    QCOMPARE(readFile(path("outside")), held);
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("set aside as %1.damaged").arg(there)), qPrintable(log));
    const QString now = notplain::kindAt(there);
    QVERIFY2(now.isEmpty() || now == "file", qPrintable(now));
    QCOMPARE(ended, int(ExitSuccess));
    if (run == "download") {
        QCOMPARE(readFile(path("updates/available/nimbo")), update);
        QCOMPARE(readFile(path("updates/available/COPY")), QByteArray("nimbo"));
        QCOMPARE(readFile(path("updates/available/VelloxUpdates.xml")),
            readFile(path("server/VelloxUpdates.xml")));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(path("started")), done ? QByteArray("new\n") : QByteArray("old\n"), EventWaitMs);
    if (run == "refused")
        QVERIFY(readFile(there).startsWith("NimboSkyshelf\n2.0\nCOPY\n"));
}

void TestUpdaterInstall::writesCutOffLeaveNothingBehind_data()
{
    // The run of the updater, and the hidden new file that a write of one of its own files, cut
    // off by a kill before its rename, left beside it.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("leftover");
    QTest::newRow("journal beside the program")
        << "install"
        << "app/..nimbo.install-journal.vellox-new-0badc0de";
    QTest::newRow("count of tries") << "deferred"
                                    << "updates/.install-tries.vellox-new-1234abcd";
    QTest::newRow("deferral note") << "deferred"
                                   << "updates/.install-deferred.vellox-new-00000000";
}

void TestUpdaterInstall::writesCutOffLeaveNothingBehind()
{
    // The next write of the same file clears it away; a file of another shape, or of another
    // name, stays.
    QFETCH(QString, run);
    QFETCH(QString, leftover);
    QVERIFY(installOldProgramFor(run));
    prepare("nimbo", versionedProgram(path("started"), "new", "2.0"), "COPY");
    if (run == "deferred")
        writeFile(path("updates/install-tries"), "1\nkey of the prepared update\n");
    writeFile(path(leftover), "half a write");
    const QString folder = QFileInfo(path(leftover)).path();
    const QString unlike
        = folder + "/." + QFileInfo(leftover).fileName().mid(1).replace("new", "New");
    const QString other = folder + "/.patrons-notes.vellox-new-0badc0de";
    writeFile(unlike, "the patron's");
    writeFile(other, "the patron's");
    SingleInstance holder(path("app"));
    if (run == "deferred")
        QVERIFY(holder.tryLock());

    QVERIFY(runNext("install"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path("started")),
        run == "install" ? QByteArray("new\n") : QByteArray("old\n"), EventWaitMs);
    QVERIFY2(!QFileInfo::exists(path(leftover)), qPrintable(logText()));
    QCOMPARE(readFile(unlike), QByteArray("the patron's"));
    QCOMPARE(readFile(other), QByteArray("the patron's"));
}

QTEST_MAIN(TestUpdaterInstall)
#include "tst_updater_install.moc"
