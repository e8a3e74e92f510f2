// The folders the programs load their libraries from: the system's and, where the build links the
// project's libraries as shared ones, the build's own lib/. Never the working folder, nor a folder
// found from the program's own (the updater runs from a copy in the temporary folder, whose
// "../lib" is /tmp/lib). Every program and library of this build, an installation of it, and the
// run paths that the build without tests (the demo's, a Release build) gives its programs.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestToolsLibraryFolders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void builtFiles_data();
    void builtFiles();
    void installedPrograms_data();
    void installedPrograms();
    void shippedBuildRunPaths_data();
    void shippedBuildRunPaths();

private:
    // What a start of `program` from the planted folder searched and loaded: every file the
    // loader tried and, for the library that was planted, the file it loaded.
    struct Start
    {
        QStringList tried;
        QStringList notFound;
        QString loaded;
        QString failure;
    };
    Start start(const QString &program, const QStringList &arguments, bool traceOnly);
    // The entries of the file's run path (RUNPATH or RPATH), empty ones kept.
    QStringList runPath(const QString &file, QString *failure);
    QString runPathFault(const QStringList &entries) const;
    QString searchFault(const Start &start) const;
    void checkProgram(const QString &program, const QStringList &arguments, bool traceOnly);

    QTemporaryDir m_temporary;
    QString m_readelf;
    // Where the loader may look: the build's own library folder, if it has one, and the system's.
    QString m_libraryFolder;
    QString m_systemLibrary;
    // The working folder of every start: it holds the planted library, as does its lib/ and the
    // folder that copies of programs are started from.
    QString m_planted;
    QString m_prefix;
    int m_starts = 0;
};

static const QString PlantedName = QStringLiteral("libQt6Core.so.6");

void TestToolsLibraryFolders::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    m_readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    QVERIFY2(!m_readelf.isEmpty(), "readelf (binutils, which scripts/install-deps installs)");
    if (PROJECT_SHARED_LIBRARIES)
        m_libraryFolder = QStringLiteral(SHARED_LIBRARY_DIR);

    // The system's Qt Core, as this program loaded it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QRegularExpression core(QStringLiteral(R"((/\S*/libQt6Core\.so\.6[.\d]*)$)"));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = core.match(QString::fromLocal8Bit(line));
        if (match.hasMatch()) {
            m_systemLibrary = QFileInfo(match.captured(1)).canonicalFilePath();
            break;
        }
    }
    QVERIFY2(!m_systemLibrary.isEmpty(), "the system's Qt Core is not among the mapped files");

    // A copy of it, as anyone who may write the folder could leave one there.
    m_planted = m_temporary.filePath(QStringLiteral("planted"));
    for (const QString &folder : { QString(), QStringLiteral("lib"), QStringLiteral("copy") }) {
        const QString target = QDir(m_planted).filePath(folder);
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::copy(m_systemLibrary, QDir(target).filePath(PlantedName)));
    }

    m_prefix = m_temporary.filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"),
            m_prefix });
    QVERIFY(install.waitForFinished(600000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
        install.readAll().constData());
}

QStringList TestToolsLibraryFolders::runPath(const QString &file, QString *failure)
{
    QProcess readelf;
    readelf.start(m_readelf, { QStringLiteral("-d"), QStringLiteral("-W"), file });
    if (!readelf.waitForFinished(600000) || readelf.exitCode() != 0) {
        *failure = QStringLiteral("readelf failed: ") + readelf.readAllStandardError();
        return {};
    }
    QStringList entries;
    const QRegularExpression path(QStringLiteral(R"(\((?:RUNPATH|RPATH)\).*: \[(.*)\]$)"));
    for (const QByteArray &line : readelf.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch match = path.match(QString::fromLocal8Bit(line));
        if (match.hasMatch())
            entries += match.captured(1).split(QLatin1Char(':'));
    }
    return entries;
}

QString TestToolsLibraryFolders::runPathFault(const QStringList &entries) const
{
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            return QStringLiteral("an empty entry, the working folder");
        if (entry.contains(QLatin1Char('$')))
            return entry + QStringLiteral(", a folder found from the program's own");
        if (!entry.startsWith(QLatin1Char('/')))
            return entry + QStringLiteral(", a folder in the working folder");
        if (entry != m_libraryFolder)
            return entry + QStringLiteral(", not the build's library folder");
    }
    return QString();
}

QString TestToolsLibraryFolders::searchFault(const Start &start) const
{
    if (!start.failure.isEmpty())
        return start.failure;
    if (!start.loaded.isEmpty()) {
        const QString loaded = QFileInfo(QDir(m_planted), start.loaded).canonicalFilePath();
        if (loaded != m_systemLibrary)
            return QStringLiteral("loaded %1 (%2), not the system's %3")
                .arg(start.loaded, loaded, m_systemLibrary);
    }
    for (const QString &tried : start.tried) {
        const bool system = tried.startsWith(QLatin1String("/lib/"))
            || tried.startsWith(QLatin1String("/lib64/"))
            || tried.startsWith(QLatin1String("/usr/lib/"))
            || tried.startsWith(QLatin1String("/usr/lib64/"))
            || tried.startsWith(QLatin1String("/usr/local/lib/"));
        const bool own = !m_libraryFolder.isEmpty() && tried.startsWith(m_libraryFolder + '/');
        if (!system && !own)
            return QStringLiteral("looked for a library at ") + tried;
    }
    if (!start.notFound.isEmpty())
        return QStringLiteral("did not find ") + start.notFound.join(QStringLiteral(", "));
    if (start.loaded.isEmpty())
        return QStringLiteral("did not load ") + PlantedName;
    return QString();
}

TestToolsLibraryFolders::Start TestToolsLibraryFolders::start(
    const QString &program, const QStringList &arguments, bool traceOnly)
{
    Start result;
    const QString debugOutput = m_temporary.filePath(QStringLiteral("loader-%1").arg(++m_starts));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), debugOutput);
    // As ldd: the loader finds and maps every library the program needs, and runs none of it.
    if (traceOnly)
        environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_planted);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.failure
            = QStringLiteral("did not run to its end: ") + process.readAllStandardError();
        return result;
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());

    QByteArray log;
    const QFileInfo prefix(debugOutput);
    for (const QFileInfo &file : QDir(prefix.path()).entryInfoList({ prefix.fileName() + ".*" })) {
        QFile in(file.filePath());
        if (in.open(QIODevice::ReadOnly))
            log += in.readAll();
        in.close();
        QFile::remove(file.filePath());
    }
    const QRegularExpression tried(
        QStringLiteral(R"(^\s*\d+:\s+trying file=(.*)$)"), QRegularExpression::MultilineOption);
    for (auto it = tried.globalMatch(QString::fromLocal8Bit(log)); it.hasNext();)
        result.tried += it.next().captured(1);
    if (traceOnly) {
        // "\tlibQt6Core.so.6 => /lib/x86_64-linux-gnu/libQt6Core.so.6 (0x...)"
        const QRegularExpression line(QStringLiteral(R"(^\s*(\S+)(?: => (.*?))? \(0x[0-9a-f]+\)$)"),
            QRegularExpression::MultilineOption);
        const QRegularExpression missing(
            QStringLiteral(R"(^\s*(\S+) => not found$)"), QRegularExpression::MultilineOption);
        for (auto it = missing.globalMatch(output); it.hasNext();)
            result.notFound += it.next().captured(1);
        for (auto it = line.globalMatch(output); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(1) == PlantedName)
                result.loaded = match.captured(2).isEmpty() ? PlantedName : match.captured(2);
        }
        if (output.isEmpty() && result.tried.isEmpty())
            result.failure
                = QStringLiteral("the loader said nothing: ") + process.readAllStandardError();
    } else {
        const QRegularExpression init(QStringLiteral(R"(calling init: (\S*libQt6Core\.so\.6\S*))"));
        const QRegularExpressionMatch match = init.match(QString::fromLocal8Bit(log));
        if (match.hasMatch())
            result.loaded = match.captured(1);
    }
    return result;
}

void TestToolsLibraryFolders::checkProgram(
    const QString &program, const QStringList &arguments, bool traceOnly)
{
    QString failure;
    const QStringList entries = runPath(program, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QStringList faults;
    const QString fault = runPathFault(entries);
    if (!fault.isEmpty())
        faults += QStringLiteral("run path [%1]: %2").arg(entries.join(':'), fault);

    // Whatever the run path says: a start from the planted folder loads the system's library.
    const QString searched = searchFault(start(program, arguments, traceOnly));
    if (!searched.isEmpty())
        faults += QStringLiteral("started from %1, it %2").arg(m_planted, searched);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

// Every program and library of this build: the programs, the tools, the tests, the benchmarks.
// As the build lists them: the build folder also holds what other tests make and remove as they
// run (copies of the programs among them).
void TestToolsLibraryFolders::builtFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("library");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("traceOnly");

    const QDir build(QStringLiteral(BUILD_DIR));
    QFile list(QStringLiteral(BUILT_FILES));
    QVERIFY2(list.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(list.fileName()));
    QStringList files;
    for (const QByteArray &line : list.readAll().split('\n')) {
        if (!line.isEmpty())
            files += build.relativeFilePath(QFile::decodeName(line));
    }
    files.sort();
    QVERIFY(files.contains(QStringLiteral("bin/NimboSkyshelf-PC")));
    QVERIFY(files.contains(QStringLiteral("bin/VelloxUpdater")));
    for (const QString &relative : files) {
        const bool library = QFileInfo(relative).fileName().contains(QLatin1String(".so"));
        // The two programs really start (the updater without arguments only says how it is
        // used); the others are loaded without running them, as ldd does.
        QStringList arguments;
        bool traceOnly = true;
        if (relative == QLatin1String("bin/NimboSkyshelf-PC")) {
            arguments = QStringList { QStringLiteral("--version") };
            traceOnly = false;
        } else if (relative == QLatin1String("bin/VelloxUpdater")) {
            traceOnly = false;
        }
        QTest::newRow(qPrintable(relative))
            << build.filePath(relative) << library << arguments << traceOnly;
    }
}

void TestToolsLibraryFolders::builtFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, library);
    QFETCH(QStringList, arguments);
    QFETCH(bool, traceOnly);
    if (!library) {
        checkProgram(file, arguments, traceOnly);
        return;
    }
    QString failure;
    const QStringList entries = runPath(file, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString fault = runPathFault(entries);
    QVERIFY2(fault.isEmpty(),
        qPrintable(QStringLiteral("run path [%1]: %2").arg(entries.join(':'), fault)));
}

// The installation of this build, and copies of its programs in a folder beside the planted
// library's lib/, as the program copies the updater into the temporary folder.
void TestToolsLibraryFolders::installedPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("copied");

    const QString folder = QDir(m_prefix).filePath(QStringLiteral(PROGRAM_INSTALL_DIR));
    const QString program = QDir(folder).filePath(QStringLiteral("NimboSkyshelf-PC"));
    const QString updater = QDir(folder).filePath(QStringLiteral("VelloxUpdater"));
    const QStringList version { QStringLiteral("--version") };
    QTest::newRow("program, through its link")
        << QDir(m_prefix).filePath(QStringLiteral("bin/nimboskyshelf-pc")) << version << false;
    QTest::newRow("program") << program << version << false;
    QTest::newRow("updater") << updater << QStringList() << false;
    QTest::newRow("program, a copy") << program << version << true;
    QTest::newRow("updater, a copy") << updater << QStringList() << true;
}

void TestToolsLibraryFolders::installedPrograms()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, copied);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    if (copied) {
        const QString copy
            = QDir(m_planted).filePath(QStringLiteral("copy/") + QFileInfo(program).fileName());
        QFile::remove(copy);
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        program = copy;
    }
    checkProgram(program, arguments, false);
}

// The build without the tests, configured as scripts/run-demo and the README's installation
// configure it: none of its programs gets a run path, in the build or when installed.
void TestToolsLibraryFolders::shippedBuildRunPaths_data()
{
    QTest::addColumn<QString>("buildType");
    QTest::newRow("the demo's build") << QStringLiteral("RelWithDebInfo");
    QTest::newRow("a Release build") << QStringLiteral("Release");
}

void TestToolsLibraryFolders::shippedBuildRunPaths()
{
    QFETCH(QString, buildType);
    const QString build = m_temporary.filePath(QStringLiteral("configured-") + buildType);
    QProcess configure;
    configure.setProcessChannelMode(QProcess::MergedChannels);
    configure.start(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("-S"), QStringLiteral(SOURCE_DIR), QStringLiteral("-B"), build,
            QStringLiteral("-G"), QStringLiteral(CMAKE_GENERATOR),
            QStringLiteral("-DCMAKE_MAKE_PROGRAM=" CMAKE_MAKE_PROGRAM),
            QStringLiteral("-DCMAKE_BUILD_TYPE=") + buildType,
            QStringLiteral("-DBUILD_TESTING=OFF"), QStringLiteral("-DBUILD_BENCHMARKS=OFF") });
    QVERIFY(configure.waitForFinished(600000));
    const QByteArray configured = configure.readAll();
    QVERIFY2(configure.exitStatus() == QProcess::NormalExit && configure.exitCode() == 0,
        configured.constData());

    // A run path is given to the linker by -rpath, padding included: in build.ninja, or in each
    // program's link.txt where the build uses makefiles.
    QStringList faults;
    QStringList linkFiles;
    QDirIterator linkIt(build, { QStringLiteral("build.ninja"), QStringLiteral("link.txt") },
        QDir::Files, QDirIterator::Subdirectories);
    while (linkIt.hasNext())
        linkFiles += linkIt.next();
    QVERIFY2(!linkFiles.isEmpty(), configured.constData());
    for (const QString &file : std::as_const(linkFiles)) {
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        for (const QByteArray &line : in.readAll().split('\n')) {
            const int at = line.indexOf("rpath");
            if (at >= 0)
                faults += QStringLiteral("linked with ") + line.mid(at, 40).split(' ').value(0);
        }
    }
    // The installation sets, changes or checks none.
    QDirIterator scripts(build, { QStringLiteral("cmake_install.cmake") }, QDir::Files,
        QDirIterator::Subdirectories);
    int count = 0;
    while (scripts.hasNext()) {
        QFile script(scripts.next());
        QVERIFY(script.open(QIODevice::ReadOnly));
        ++count;
        for (const QByteArray &line : script.readAll().split('\n')) {
            if (line.contains("RPATH"))
                faults += QDir(build).relativeFilePath(script.fileName()) + QStringLiteral(": ")
                    + line.trimmed();
        }
    }
    QVERIFY(count > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestToolsLibraryFolders)
#include "tst_tools_libraryfolders.moc"
