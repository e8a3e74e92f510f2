#include "demolibrary.h"
#include "demolibraryserver.h"
#include "programwait.h"
#include "standinserver.h"
#include "twitterstandin.h"
#include "updatertestsupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The programs as they are built and installed: both in one folder with what they load beside
// them, and an installation under a prefix that starts through its link in bin, finds the
// updater, the catalogues and the Twitter settings in its own folder, and runs.
class TestAppInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void buildFolderHoldsBothPrograms();
    void installedLayout();
    void installedProgramRunsWithItsUpdater();

private:
    QString prefixPath(const QString &name) const { return m_prefix.filePath(name); }
    // The folder of the installed programs, with every link resolved.
    QString programFolder() const
    {
        return QFileInfo(prefixPath(PROGRAM_INSTALL_DIR)).canonicalFilePath();
    }
    QString command() const { return prefixPath("bin/nimboskyshelf-pc"); }
    std::unique_ptr<QProcess> start(const QStringList &arguments);

    QTemporaryDir m_prefix;
    QTemporaryDir m_dir;
    QString m_updateServer;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

namespace {

// The files an installation could write in the build folder of the programs and their parts (the
// folders it runs the install code of, without the tests'), each with the time it was written.
QStringList installCodeFolderFiles()
{
    const QDir build(QStringLiteral(BUILD_DIR));
    QStringList files;
    QDirIterator scripts(build.path(), { QStringLiteral("cmake_install.cmake") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (scripts.hasNext()) {
        const QString folder = QFileInfo(scripts.next()).path();
        const QString relative = build.relativeFilePath(folder);
        if (relative == QLatin1String(".") || relative.startsWith(QLatin1String("tests"))
            || relative.startsWith(QLatin1String("bench")))
            continue;
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            files += build.relativeFilePath(file.filePath()) + QLatin1Char(' ')
                + file.lastModified().toString(Qt::ISODateWithMs);
        }
    }
    files.sort();
    return files;
}

} // namespace

void TestAppInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QVERIFY(m_dir.isValid());
    // Installs of one build may run at once (the tests make several), each to a prefix of its
    // own: what one writes for its prefix must not pass through the build folder.
    const QStringList buildFiles = installCodeFolderFiles();
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(CMAKE_COMMAND, { "--install", BUILD_DIR, "--prefix", m_prefix.path() });
    QVERIFY(QTest::qWaitFor([&] { return install.state() == QProcess::NotRunning; }, 300000));
    const QByteArray output = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
        output.constData());
    QCOMPARE(installCodeFolderFiles(), buildFiles);
}

void TestAppInstall::cleanup()
{
    for (auto &p : m_running) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_running.clear();
    // The updater that the program starts may outlive it and still write in our folders.
    QVERIFY(endProcessesWithEnvironment("APPDATA=" + QFile::encodeName(m_dir.filePath("appdata"))));
}

void TestAppInstall::buildFolderHoldsBothPrograms()
{
    // The program starts the updater from its own folder, also in the build tree.
    const QDir folder = QFileInfo(PROGRAM_PATH).absoluteDir();
    QCOMPARE(QFileInfo(UPDATER_PATH).absoluteDir(), folder);
    QVERIFY(QFileInfo(folder.filePath("twitter.ini")).isFile());
    QVERIFY(QFileInfo(folder.filePath("NimboPCTS")).isDir());
}

void TestAppInstall::installedLayout()
{
    const QFileInfo link(command());
    QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
    // Relative, so that the installation can be moved as a whole (a package's staging folder).
    char target[4096] = {};
    QVERIFY(::readlink(QFile::encodeName(command()).constData(), target, sizeof target - 1) > 0);
    QVERIFY2(target[0] != '/', target);
    QCOMPARE(link.canonicalFilePath(), QDir(programFolder()).filePath("NimboSkyshelf-PC"));
    const QDir folder(programFolder());
    for (const char *program : { "NimboSkyshelf-PC", "VelloxUpdater" }) {
        const QFileInfo file(folder.filePath(program));
        QVERIFY2(file.isFile() && file.isExecutable(), program);
    }
    QVERIFY(QFileInfo(folder.filePath("twitter.ini")).isFile());
    QVERIFY(QFileInfo(folder.filePath("NimboPCTS")).isDir());

    // The desktop entry starts the installed command and names the icon installed with it.
    QFile entry(prefixPath("share/applications/nimboskyshelf-pc.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    QHash<QByteArray, QByteArray> keys;
    for (const QByteArray &line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    QCOMPARE(keys.value("Type"), QByteArray("Application"));
    QCOMPARE(keys.value("Name"), QByteArray("Nimbo Skyshelf PC"));
    QCOMPARE(keys.value("Exec"), QFile::encodeName(command()));
    QCOMPARE(keys.value("Icon"), QByteArray("nimboskyshelf-pc"));
    QCOMPARE(keys.value("Terminal"), QByteArray("false"));
    QVERIFY(keys.value("Categories").endsWith(';'));
    // Desktops and distributions check entries with this tool: no error and no warning.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (scripts/install-deps installs it)");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, { entry.fileName() });
    QVERIFY(QTest::qWaitFor([&] { return validate.state() == QProcess::NotRunning; }, 60000));
    const QByteArray findings = validate.readAll();
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0,
        findings.constData());
    QVERIFY2(findings.trimmed().isEmpty(), findings.constData());
    QSvgRenderer icon(prefixPath("share/icons/hicolor/scalable/apps/nimboskyshelf-pc.svg"));
    QVERIFY(icon.isValid());
    QCOMPARE(icon.defaultSize().width(), icon.defaultSize().height());
}

std::unique_ptr<QProcess> TestAppInstall::start(const QStringList &arguments)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir.filePath("home"));
    env.insert("APPDATA", m_dir.filePath("appdata"));
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    env.insert("TMPDIR", m_dir.filePath("cache"));
    env.insert("VELLOX_UPDATE_SERVER", m_updateServer);
    env.insert("VELLOX_LANGUAGE", "german");
    // The notifier and the catalogue loader report on the debug channels.
    env.insert("QT_LOGGING_RULES", "default.debug=true;app.debug=true");
    // No keyring: the saved sign-in's key stays in the data folder.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    program->setProcessEnvironment(env);
    program->start(command(), arguments);
    return program;
}

void TestAppInstall::installedProgramRunsWithItsUpdater()
{
    for (const char *folder : { "home/Documents", "appdata", "run", "config", "data", "cache" })
        QVERIFY(QDir(m_dir.path()).mkpath(folder));
    QVERIFY(QFile::setPermissions(
        m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    StandinServer library;
    DemoLibrary demo;
    serveDemoLibrary(library, demo);
    QVERIFY(library.start() != 0);
    TwitterStandin twitter;
    twitter.setDemoTimelines(4);
    QVERIFY(twitter.listen());

    // The installed program's own version, answered before anything else starts.
    QProcess version;
    version.start(command(), { "--version" });
    QVERIFY(QTest::qWaitFor([&] { return version.state() == QProcess::NotRunning; }, 60000));
    const QByteArray versionNumber = version.readAllStandardOutput().trimmed().split(' ').value(1);
    QVERIFY(!versionNumber.isEmpty());

    // An update server whose signed description offers nothing newer, and its key beside the
    // installed updater, as a distributor ships it.
    SigningKey key;
    QVERIFY(QDir(m_dir.path()).mkpath("server/pc"));
    publish(m_dir.filePath("server/pc"),
        descriptionXml({ updateXml(QString::fromLatin1(versionNumber), {}) }), key);
    HttpStandIn updates(m_dir.filePath("server"));
    m_updateServer = updates.baseUrl();
    writeFile(QDir(programFolder()).filePath("VelloxUpdater.ini"),
        "[Updates]\nPublicKey=" + key.publicKey() + "\n");
    // A catalogue in the installed catalogue folder.
    QVERIFY(QFile::copy(GERMAN_QM, QDir(programFolder()).filePath("NimboPCTS/german.qm")));

    // A saved sign-in, and the Twitter server in the program's settings.
    const QString data = m_dir.filePath("appdata/NimboSkyshelf/PC");
    QVERIFY(QDir().mkpath(data));
    writeFile(data + "/DigitalLibrary.ini",
        "[login]\nlibraryID=1001\nuserName=10010002\npassword=2222\nnature=nimbo-us\n"
        "[Twitter]\napiBaseUrl="
            + twitter.baseUrl().toString().toUtf8() + "\n");

    m_running.push_back(start({ "-printDebugOutput", "-korvane", library.url().toString() }));
    QProcess *program = m_running.back().get();
    QByteArray log;
    QVERIFY2(waitForLog(program, "Running the event loop", &log, 90000), log.constData());
    QVERIFY2(log.contains("Installed translations from "
                 + QFile::encodeName(QDir(programFolder()).filePath("NimboPCTS/german.qm"))),
        log.constData());
    QVERIFY2(log.contains("For downloading we are using: \""
                 + QFile::encodeName(QDir(programFolder()).filePath("VelloxUpdater")) + '"'),
        log.constData());
    QVERIFY2(!log.contains("Could not launch"), log.constData());
    QVERIFY2(!log.contains("Twitter settings file not found"), log.constData());

    // The updater fetched the signed description, accepted it and found nothing newer.
    const QString updaterLog = data + "/qml_pc_updates/VelloxUpdaterLog.txt";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(updaterLog).contains("All done."), 90000);
    const QByteArray updaterRun = readFile(updaterLog);
    QVERIFY2(updaterRun.contains("The most recent version has already been installed"),
        updaterRun.constData());
    QVERIFY2(updaterRun.contains("Looking for an update higher than " + versionNumber),
        updaterRun.constData());
    QVERIFY(updates.requests().contains("/pc/VelloxUpdates.xml"));
    QVERIFY(updates.requests().contains("/pc/VelloxUpdates.xml.sig"));

    // The library's feed came from the Twitter server of the settings, signed.
    QTRY_VERIFY_WITH_TIMEOUT(!twitter.requests().isEmpty(), 90000);
    const TwitterStandin::Request timeline = twitter.requests().first();
    QCOMPARE(timeline.path, QByteArray("/1.1/statuses/user_timeline.json"));
    QCOMPARE(timeline.query, QByteArray("screen_name=hudsonfallslibrary&count=40&page=1"));
    QVERIFY(timeline.header("Authorization").startsWith("OAuth "));
    QVERIFY2(waitForLog(program, "Library feed hudsonfallslibrary: 4 tweets", &log, 90000),
        log.constData());

    auto shutdown = start({ "-shutdown" });
    QByteArray shutdownLog;
    QVERIFY(runToEnd(shutdown.get(), &shutdownLog, 60000));
    QVERIFY2(runToEnd(program, &log, 60000), log.constData());
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program->exitCode() == 0, log.constData());
}

QTEST_GUILESS_MAIN(TestAppInstall)
#include "tst_app_install.moc"
