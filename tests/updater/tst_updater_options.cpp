// Command line, usage, version order, OSVersions rules, downloader choice and name checks.

#include "filedownloaders.h"
#include "options.h"
#include "updatechecker.h"
#include "verification.h"

#include "updatertestsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vellox;

class TestUpdaterOptions : public QObject
{
    Q_OBJECT
private slots:
    void scan_data();
    void scan();
    void installDefaults_data();
    void installDefaults();
    void usage_data();
    void usage();
    void downloadRunWritesOnlyItsLog();
    void compareVersions_data();
    void compareVersions();
    void osVersions_data();
    void osVersions();
    void sourceSelectionRules_data();
    void sourceSelectionRules();
    void downloaderForScheme_data();
    void downloaderForScheme();
    void names_data();
    void names();
};

void TestUpdaterOptions::scan_data()
{
    // Every row gives the raw argument list and the expected value of each scanned option, the
    // install-mode flag and the program's own arguments. An option that is not given reads as an
    // empty string.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("updateDir");
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<bool>("installMode");
    QTest::addColumn<QStringList>("programArguments");

    // Each option takes the item after it as its value, and "--installUpdates" also switches
    // install mode on.
    QTest::newRow("all three") << QStringList { "u", "--app", "a", "--updateDir", "d",
        "--installUpdates", "i" }
                               << "a"
                               << "d"
                               << "i" << true << QStringList();
    // "--installUpdates" as the last item has no value, so the install folder reads as empty, but
    // it still switches install mode on.
    QTest::newRow("installUpdates last")
        << QStringList { "u", "--app", "a", "--installUpdates" } << "a"
        << ""
        << "" << true << QStringList();
    // When an option is repeated, the later value replaces the earlier one: "first" then "second"
    // gives "second".
    QTest::newRow("app twice") << QStringList { "u", "--app", "first", "--app", "second",
        "--installUpdates", "i" }
                               << "second"
                               << ""
                               << "i" << true << QStringList();
    // An option name outside the scanned set is passed over and the scan goes on with the next
    // item.
    QTest::newRow("unknown argument skipped")
        << QStringList { "u", "--verbose", "--app", "a", "--installUpdates", "i" } << "a"
        << ""
        << "i" << true << QStringList();
    // A scanned option with nothing after it gives no value and stops the scan, and the values
    // read before it are kept.
    QTest::newRow("option last ends the scan")
        << QStringList { "u", "--installUpdates", "i", "--app" } << ""
        << ""
        << "i" << true << QStringList();
    // Names are matched with case: "--APP" and "--installupdates" set nothing and leave install
    // mode off.
    QTest::newRow("case matters") << QStringList { "u", "--APP", "a", "--installupdates", "i" }
                                  << ""
                                  << ""
                                  << "" << false << QStringList();
    // The first item counts as the program's name, so "--installUpdates" there neither switches
    // install mode nor is read, while "--app a" after it still is.
    QTest::newRow("argument zero is skipped")
        << QStringList { "--installUpdates", "--app", "a" } << "a"
        << ""
        << "" << false << QStringList();
    // The program's own arguments follow "--" and are never read as the updater's.
    QTest::newRow("program arguments after --")
        << QStringList { "u", "--app", "a", "--updateDir", "d", "--installUpdates", "i", "--",
               "-korvane", "http://127.0.0.1:8765/", "--app", "other", "--" }
        << "a"
        << "d"
        << "i" << true
        << QStringList { "-korvane", "http://127.0.0.1:8765/", "--app", "other", "--" };
    // An install option after "--" belongs to the program, so install mode stays off and the
    // option is passed on unread.
    QTest::newRow("install option after -- only")
        << QStringList { "u", "--app", "a", "--", "--installUpdates", "i" } << "a"
        << ""
        << "" << false << QStringList { "--installUpdates", "i" };
    // A "--" with nothing after it leaves the program arguments empty.
    QTest::newRow("-- last") << QStringList { "u", "--app", "a", "--installUpdates", "i", "--" }
                             << "a"
                             << ""
                             << "i" << true << QStringList();
}

void TestUpdaterOptions::scan()
{
    QFETCH(QStringList, arguments);
    // Only these three names are looked for. The same rows then check the other three scanners, so
    // all four must split the list at "--" in the same way.
    const auto values = scanOptions(arguments,
        { QStringLiteral("--app"), QStringLiteral("--updateDir"),
            QStringLiteral("--installUpdates") });
    QTEST(values.value("--app"), "app");
    QTEST(values.value("--updateDir"), "updateDir");
    QTEST(values.value("--installUpdates"), "installDir");
    QTEST(isInstallMode(arguments), "installMode");
    QTEST(programArguments(arguments), "programArguments");
    // The base folder given here plays no part in appArguments. It is needed only to build the
    // options.
    QTEST(installOptions(arguments, QStringLiteral("/opt")).appArguments, "programArguments");
}

void TestUpdaterOptions::installDefaults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("updateDir");

    // With no value for --updateDir or --installUpdates, the install folder is the base given to
    // installOptions and the update folder is that base plus "/updates": "/opt/nimbo" gives
    // "/opt/nimbo/updates".
    QTest::newRow("defaults") << QStringList { "u", "--app", "a", "--installUpdates" }
                              << "/opt/nimbo"
                              << "/opt/nimbo/updates";
    QTest::newRow("given") << QStringList { "u", "--app", "a", "--updateDir", "/u",
        "--installUpdates", "/i" }
                           << "/i"
                           << "/u";
    // A trailing "--updateDir" has no value, so the default update folder is used while the given
    // install folder "/i" is kept.
    QTest::newRow("updateDir given last")
        << QStringList { "u", "--app", "a", "--installUpdates", "/i", "--updateDir" } << "/i"
        << "/opt/nimbo/updates";
}

void TestUpdaterOptions::installDefaults()
{
    QFETCH(QStringList, arguments);
    const InstallOptions options = installOptions(arguments, QStringLiteral("/opt/nimbo"));
    QTEST(options.installDir, "installDir");
    QTEST(options.updateDir, "updateDir");
    // Every row passes "--app a", so the app value is checked once here rather than through a
    // column.
    QCOMPARE(options.app, QStringLiteral("a"));
}

void TestUpdaterOptions::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // Running with no arguments, or with a required download option missing, prints the download
    // usage. The test puts the binary's path in place of "%1".
    QTest::newRow("nothing") << QStringList {}
                             << "Usage:\n %1 --appName <app-name> --appVersion <app-version> "
                                "--updateUrl <update-url> --updateDir [update-dir]";
    QTest::newRow("no version") << QStringList { "--appName", "n", "--updateUrl", "/x" }
                                << "Usage:\n %1 --appName <app-name> --appVersion <app-version> "
                                   "--updateUrl <update-url> --updateDir [update-dir]";
    // In install mode without --app, the install usage is printed instead.
    QTest::newRow("install without app")
        << QStringList { "--updateDir", "/tmp", "--installUpdates" }
        << "Usage:\n %1 --app <app-executable> --updateDir [update-dir] --installUpdates "
           "[install-dir]";
}

void TestUpdaterOptions::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcess process;
    // The usage rows run the real updater executable, so these checks cover its exit code and its
    // error output as well as the helper functions.
    process.start(QStringLiteral(UPDATER_BINARY), arguments);
    QVERIFY(process.waitForFinished(EventWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Both forms of usage end the run normally with the ExitUsage code rather than a crash or some
    // other code.
    QCOMPARE(process.exitCode(), int(ExitUsage));
    const QString output = QString::fromLocal8Bit(process.readAllStandardError());
    // Plain text at the start of a line, with no category or other prefix.
    const QString usage = expected.arg(QStringLiteral(UPDATER_BINARY)) + QLatin1Char('\n');
    // Other lines may come before the usage text, but it must begin a line and end with a newline.
    QVERIFY2(
        output.startsWith(usage) || output.contains(QLatin1Char('\n') + usage), qPrintable(output));
    // installUsage builds the same text with the given name in place of the path. It is checked
    // directly, with no process.
    QCOMPARE(installUsage("p"),
        QStringLiteral("Usage:\n p --app <app-executable> --updateDir [update-dir] "
                       "--installUpdates [install-dir]"));
}

// Each row is scanned by five functions that must agree: scanOptions for the three updater
// options, isInstallMode, programArguments and the appArguments of installOptions.
void TestUpdaterOptions::downloadRunWritesOnlyItsLog()
{
    // Started detached beside the program, the updater shares the program's terminal: nothing
    // of its run goes there, also where the session has no runtime folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing XDG_RUNTIME_DIR takes the run down the path for a session without a runtime folder,
    // as the comment above says.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Its lock then goes into the data folder: this test's, not the user's.
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(env);
    // The update location is a "server" folder that is never created, so the check finds nothing
    // and the run ends early.
    process.start(QStringLiteral(UPDATER_BINARY),
        { "--appName", "n", "--appVersion", "1.0", "--updateUrl", dir.filePath("server"),
            "--updateDir", dir.path() });
    // This run gets a fixed 60-second wait, while the usage rows use EventWaitMs.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Both standard streams must be fully empty. The run's messages go only to
    // VelloxUpdaterLog.txt in the update folder.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QVERIFY(readFile(dir.filePath("VelloxUpdaterLog.txt")).contains("No updates found."));
    // The "run" folder under XDG_DATA_HOME shows that the lock went into the test's data folder.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("data/VelloxUpdater/run"))).isDir());
}

void TestUpdaterOptions::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    // Parts split on dots are compared as numbers: 3 is below 12, so the result is -1, though "3"
    // sorts after "1" as text.
    QTest::newRow("numeric parts") << "1.51.3"
                                   << "1.51.12" << -1;
    QTest::newRow("1.10 above 1.9") << "1.10"
                                    << "1.9" << 1;
    QTest::newRow("major wins") << "2"
                                << "1.99" << 1;
    // When one version is a prefix of the other, the longer one is higher: "1.2" against "1.2.1"
    // gives -1.
    QTest::newRow("shorter prefix is lower") << "1.2"
                                             << "1.2.1" << -1;
    QTest::newRow("longer is higher") << "1.2.1"
                                      << "1.2" << 1;
    QTest::newRow("build number after the version") << "1.51"
                                                    << "1.51.735677" << -1;
    // "x" ranks above any numeric version, whichever side it is on.
    QTest::newRow("x wins") << "x"
                            << "9" << 1;
    QTest::newRow("x in b loses") << "9"
                                  << "x" << -1;
    // A part that is not a number counts as zero, so "1.a" equals "1.0".
    QTest::newRow("non-number counts as zero") << "1.a"
                                               << "1.0" << 0;
    QTest::newRow("equal") << "1.51.735677"
                           << "1.51.735677" << 0;
    QTest::newRow("empty below any") << ""
                                     << "1.0" << -1;
}

void TestUpdaterOptions::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // QTEST compares the exact int, so compareVersions must return exactly -1, 0 or 1, not just a
    // value of the right sign.
    QTEST(Updater::compareVersions(a, b), "expected");
}

void TestUpdaterOptions::osVersions_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<int>("running");
    QTest::addColumn<bool>("accepted");

    // Each comma-separated entry is tested against the running index. The rows show "N+" accepting
    // that version or newer, "N-" that version or older, and a bare version only an exact match.
    QTest::newRow("7+,10- on 8.1") << "7+,10-" << 3 << true;
    QTest::newRow("7+,10- on a newer system") << "7+,10-" << 5 << false;
    QTest::newRow("8.1 on 10") << "8.1" << 4 << false;
    // Blanks around an entry are ignored.
    QTest::newRow("8.1 on 8.1") << " 8.1 " << 3 << true;
    // "vista" is rejected for index 0, while "8-" further down accepts the same index.
    QTest::newRow("vista") << "vista" << 0 << false;
    // A trailing comma makes an empty last entry, which fails and so rejects the whole list.
    QTest::newRow("trailing comma") << "7+," << 4 << false;
    QTest::newRow("8- on vista") << "8-" << 0 << true;
    QTest::newRow("10+ on this platform") << "10+" << 5 << true;
    QTest::newRow("7 exactly on 8") << "7" << 2 << false;
}

void TestUpdaterOptions::osVersions()
{
    QFETCH(QString, entries);
    QFETCH(int, running);
    // A list passes only if every entry matches. A single failing entry rejects it, and once "all"
    // is false the && stops evaluating later entries.
    bool all = true;
    for (const QString &entry : entries.split(QLatin1Char(',')))
        all = all && Updater::matchesWindowsVersion(entry, running);
    QTEST(all, "accepted");
}

void TestUpdaterOptions::sourceSelectionRules_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("accepted");

    // Each row gives the attributes of the only source in a signed version 2.0, offered to an
    // installed 1.0 on the profile set below.
    QTest::newRow("match") << "OS=\"Linux\" Architecture=\"64-bit\"" << true;
    // The attributes are the same as in "match". The profile's binaryType is "Release", so a
    // source with no BinaryType must count as Release to be accepted.
    QTest::newRow("no BinaryType means Release") << "OS=\"Linux\" Architecture=\"64-bit\"" << true;
    QTest::newRow("debug build") << "OS=\"Linux\" Architecture=\"64-bit\" BinaryType=\"Debug\""
                                 << false;
    // Both OS and Architecture must be present and must equal the profile's.
    QTest::newRow("no OS") << "Architecture=\"64-bit\"" << false;
    QTest::newRow("no Architecture") << "OS=\"Linux\"" << false;
    QTest::newRow("other OS") << "OS=\"Windows\" Architecture=\"64-bit\"" << false;
    // OSVersions is tested against the profile's versionIndex: "7+" is accepted and "10-" is
    // rejected.
    QTest::newRow("OSVersions kept to 7+")
        << "OS=\"Linux\" Architecture=\"64-bit\" OSVersions=\"7+\"" << true;
    QTest::newRow("OSVersions 10-")
        << "OS=\"Linux\" Architecture=\"64-bit\" OSVersions=\"10-\"" << false;
}

void TestUpdaterOptions::sourceSelectionRules()
{
    QFETCH(QString, attributes);
    QFETCH(bool, accepted);
    QTemporaryDir server;
    QTemporaryDir updates;
    // The description is published signed with this key, and the matching public key is given to
    // the updater so that the check can verify it.
    const SigningKey key;
    const QByteArray data("new program");
    writeFile(server.filePath("nimbo"), data);
    publish(server.path(),
        descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data, attributes) }, "COPY") }),
        key);
    Updater updater("Nimbo", "1.0", server.path(), updates.path());
    PlatformProfile platform;
    platform.os = "Linux";
    platform.architecture = "64-bit";
    platform.binaryType = "Release";
    platform.versionIndex = 5;
    updater.setPlatform(platform);
    updater.setPublicKey(key.publicKey());
    // An accepted source ends in UpdatePrepared with the "COPY" install type's file in available/.
    // A rejected one leaves neither.
    QCOMPARE(updater.checkForUpdate() == Updater::UpdatePrepared, accepted);
    QCOMPARE(QFile::exists(updates.filePath("available/COPY")), accepted);
}

void TestUpdaterOptions::downloaderForScheme_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("className");

    // Case and surrounding blanks are ignored when matching: "HTTP " picks the HTTP downloader.
    QTest::newRow("http capitals and blank") << "HTTP "
                                             << "vellox::HttpFileDownloader";
    QTest::newRow("https") << "https"
                           << "vellox::HttpFileDownloader";
    QTest::newRow("ftp") << "ftp"
                         << "vellox::FtpFileDownloader";
    // Unknown schemes, ftps among them, give a null downloader, which shows here as an empty class
    // name.
    QTest::newRow("ftps") << "ftps"
                          << "";
    QTest::newRow("file") << "file"
                          << "vellox::LocalFileDownloader";
    // "local" is a second name for the file scheme.
    QTest::newRow("local") << "Local"
                           << "vellox::LocalFileDownloader";
    QTest::newRow("gopher") << "gopher"
                            << "";
}

void TestUpdaterOptions::downloaderForScheme()
{
    QFETCH(QString, scheme);
    QFETCH(QString, className);
    // QScopedPointer deletes the created downloader, because the caller of createDownloader owns
    // it.
    QScopedPointer<AbstractFileDownloader> downloader(createDownloader(scheme));
    // The name comes from Qt's meta-object and includes the namespace.
    QCOMPARE(downloader ? QString::fromLatin1(downloader->metaObject()->className()) : QString(),
        className);
}

void TestUpdaterOptions::names_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("name");

    // sourceFileName gives the last path part, and isSafeSourcePath accepts only the relative,
    // forward-slash forms shown as true here.
    QTest::newRow("plain") << "NimboSetup-1.52.bin" << true << "NimboSetup-1.52.bin";
    QTest::newRow("subfolder") << "linux/nimbo" << true << "nimbo";
    // A trailing slash is dropped before the name is taken.
    QTest::newRow("trailing slash") << "linux/nimbo/" << true << "nimbo";
    // ".." anywhere in the path rejects it, though the name is still its last part.
    QTest::newRow("parent") << "../nimbo" << false << "nimbo";
    QTest::newRow("parent inside") << "linux/../../nimbo" << false << "nimbo";
    QTest::newRow("absolute") << "/etc/passwd" << false << "passwd";
    // A backslash is not treated as a separator, so the whole string is the name, and it is
    // rejected.
    QTest::newRow("backslash") << "..\\nimbo" << false << "..\\nimbo";
    QTest::newRow("hidden") << ".nimbo" << false << ".nimbo";
    // The install-type file name and the description file name are rejected as source names.
    QTest::newRow("marker name") << "COPY" << false << "COPY";
    QTest::newRow("description name") << "VelloxUpdates.xml" << false << "VelloxUpdates.xml";
    // A line break in the name rejects it.
    QTest::newRow("line break") << "nimbo\n" << false << "nimbo\n";
    QTest::newRow("empty") << "" << false << "";
}

void TestUpdaterOptions::names()
{
    QFETCH(QString, source);
    QTEST(isSafeSourcePath(source), "safe");
    QTEST(sourceFileName(source), "name");
    // Plain names such as "COPY" and "MSI" pass as install types, while one with path parts or an
    // empty one does not.
    QVERIFY(isPlainInstallType("COPY"));
    QVERIFY(isPlainInstallType("MSI"));
    QVERIFY(!isPlainInstallType("../EXEC"));
    QVERIFY(!isPlainInstallType(""));
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestUpdaterOptions)
#include "tst_updater_options.moc"
