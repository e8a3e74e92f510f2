// The update check over a plain folder: selection, markers, cache, refusals.

#include "eventwait.h"
#include "filepermissions.h"
#include "notplainfiles.h"
#include "updatechecker.h"
#include "updaterlog.h"
#include "updatertestsupport.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vellox;

namespace {

// The platform the updater matches sources against. As the other and debug rows of selection show,
// a source naming another OS or another binary type is skipped.
PlatformProfile linuxProfile()
{
    PlatformProfile platform;
    platform.os = "Linux";
    platform.architecture = "64-bit";
    platform.binaryType = "Release";
    platform.versionIndex = 5;
    return platform;
}

// Gives each file distinct content, so a test can tell from the bytes which source was fetched.
QByteArray contentOf(const QString &name)
{
    return "content of " + name.toUtf8();
}

} // namespace

class TestUpdaterCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void selection_data();
    void selection();
    void cacheRestore();
    void staleCacheIsNotRestored();
    void progressSteps();
    void refused_data();
    void refused();
    void earlierMarkerReplaced();
    void failedCheckKeepsEarlierUpdate();
    void signingTool();
    void endlessServer_data();
    void endlessServer();
    void logFileNotFollowed_data();
    void logFileNotFollowed();
    void logNowhereGoesToStandardError_data();
    void logNowhereGoesToStandardError();
    void preparedNotFetchedAgain_data();
    void preparedNotFetchedAgain();
    void logSaysWhatHappened_data();
    void logSaysWhatHappened();
    void durationText_data();
    void durationText();
    void offer_data();
    void offer();
    void offerCheckEndsInTime_data();
    void offerCheckEndsInTime();

private:
    // The updater of the installed version, checking the update URL (the server folder when
    // none is given).
    Updater *makeUpdater(
        const QString &version = QStringLiteral("1.0"), const QString &url = QString());

    // A fresh temporary root for each test. It holds server, the folder the updater reads from,
    // and updates, the updater's local working folder.
    QScopedPointer<QTemporaryDir> m_root;
    QString m_server;
    QString m_updates;
    // Signs each published description; makeUpdater gives the updater the matching public key.
    SigningKey m_key;
    // Held here so that cleanup can destroy the updater before it looks for partial downloads.
    QScopedPointer<Updater> m_updater;
};

void TestUpdaterCheck::initTestCase()
{
    // Starts the run with no partial downloads left over.
    removePartialDownloads();
}

void TestUpdaterCheck::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    m_server = m_root->filePath("server");
    m_updates = m_root->filePath("updates");
    QDir().mkpath(m_server);
    QDir().mkpath(m_updates);
}

void TestUpdaterCheck::cleanup()
{
    // The updater is destroyed first. After that, every test must have left no partial download in
    // the updates folder. The list is taken before the removal, so that a failure shows which
    // files were left.
    m_updater.reset();
    const QStringList left = partialDownloads({ m_updates });
    removePartialDownloads({ m_updates });
    QCOMPARE(left, QStringList());
}

Updater *TestUpdaterCheck::makeUpdater(const QString &version, const QString &url)
{
    // An empty url means the server folder itself, read as a plain path. The endless, offer and
    // log tests pass an HTTP URL instead.
    m_updater.reset(
        new Updater("NimboSkyshelf", version, url.isEmpty() ? m_server : url, m_updates));
    m_updater->setPlatform(linuxProfile());
    m_updater->setPublicKey(m_key.publicKey());
    return m_updater.get();
}

void TestUpdaterCheck::selection_data()
{
    // Each row publishes these Update elements and runs the updater as the running version.
    // prepared is the file expected in available and marker is the file naming it; both are empty
    // when nothing should be prepared.
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QString>("running");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<QString>("marker");

    const QString other = QStringLiteral("OS=\"Windows\" Architecture=\"32-bit\"");
    const QString debug
        = QStringLiteral("OS=\"Linux\" Architecture=\"64-bit\" BinaryType=\"Debug\"");
    // The newest version wins whatever the order: 2.1 beats the 2.0 listed after it, so b is
    // prepared.
    QTest::newRow("newest of three")
        << QStringList { updateXml("1.5", { sourceXml("a", contentOf("a")) }),
               updateXml("2.1", { sourceXml("b", contentOf("b")) }),
               updateXml("2.0", { sourceXml("c", contentOf("c")) }) }
        << "1.0" << int(Updater::UpdatePrepared) << "b"
        << "EXEC";
    // When two Update elements tie for newest, the first one listed is taken.
    QTest::newRow("same newest version twice")
        << QStringList { updateXml("2.0", { sourceXml("first", contentOf("first")) }),
               updateXml("2.0", { sourceXml("second", contentOf("second")) }) }
        << "1.0" << int(Updater::UpdatePrepared) << "first"
        << "EXEC";
    // An offered 1.51 against a running 1.51.735677 gives NoUpdate, so the extra version part
    // keeps the offer from counting as newer.
    QTest::newRow("already the newest")
        << QStringList { updateXml("1.51", { sourceXml("a", contentOf("a")) }) } << "1.51.735677"
        << int(Updater::NoUpdate) << ""
        << "";
    // Sources are tried in order and the first that fits the Linux profile is used. win fails on
    // OS and dbg on binary type, so good is taken rather than later.
    QTest::newRow("first suitable source") << QStringList { updateXml("2.0",
        { sourceXml("win", contentOf("win"), other), sourceXml("dbg", contentOf("dbg"), debug),
            sourceXml("good", contentOf("good")), sourceXml("later", contentOf("later")) }) }
                                           << "1.0" << int(Updater::UpdatePrepared) << "good"
                                           << "EXEC";
    QTest::newRow("no suitable source")
        << QStringList { updateXml("2.0", { sourceXml("win", contentOf("win"), other) }) } << "1.0"
        << int(Updater::NoUpdate) << ""
        << "";
    // A source in a subfolder lands in available under its last name only.
    QTest::newRow("source in a subfolder")
        << QStringList { updateXml("2.0", { sourceXml("linux/nimbo", contentOf("linux/nimbo")) }) }
        << "1.0" << int(Updater::UpdatePrepared) << "nimbo"
        << "EXEC";
    // The install type names the marker, in upper case whatever case was given. Rows that give no
    // type get EXEC.
    QTest::newRow("install type copy")
        << QStringList { updateXml("2.0", { sourceXml("nimbo", contentOf("nimbo")) }, "copy") }
        << "1.0" << int(Updater::UpdatePrepared) << "nimbo"
        << "COPY";
    QTest::newRow("install type msi")
        << QStringList { updateXml("2.0", { sourceXml("setup", contentOf("setup")) }, "msi") }
        << "1.0" << int(Updater::UpdatePrepared) << "setup"
        << "MSI";
}

void TestUpdaterCheck::selection()
{
    QFETCH(QStringList, updates);
    QFETCH(QString, running);
    QFETCH(int, outcome);
    QFETCH(QString, prepared);
    QFETCH(QString, marker);

    // Every source that any row names is written, so the rows differ only in their description.
    for (const char *path : { "a", "b", "c", "first", "second", "win", "dbg", "good", "later",
             "linux/nimbo", "nimbo", "setup" })
        writeFile(QDir(m_server).filePath(path), contentOf(QString::fromLatin1(path)));
    const QByteArray description = descriptionXml(updates);
    publish(m_server, description, m_key);

    QCOMPARE(int(makeUpdater(running)->run()), outcome);
    // The fetched description is kept in updates as VelloxHostedUpdates.xml whatever the outcome,
    // NoUpdate included.
    QCOMPARE(readFile(QDir(m_updates).filePath("VelloxHostedUpdates.xml")), description);
    const QDir available(QDir(m_updates).filePath("available"));
    if (prepared.isEmpty()) {
        QCOMPARE(available.entryList(QDir::Files), QStringList());
        return;
    }
    // Only the subfolder row stores a file whose name differs from its source path; for that row
    // the content came from linux/nimbo.
    const QString sourcePath = prepared == "nimbo" && updates.first().contains("linux/")
        ? QStringLiteral("linux/nimbo")
        : prepared;
    QCOMPARE(readFile(available.filePath(prepared)), contentOf(sourcePath));
    // The marker holds the prepared file's name.
    QCOMPARE(readFile(available.filePath(marker)), prepared.toLatin1());
    QCOMPARE(readFile(available.filePath("VelloxUpdates.xml")), description);
    // The signature is kept beside the prepared description.
    QVERIFY(QFile::exists(available.filePath("VelloxUpdates.xml.sig")));
}

void TestUpdaterCheck::cacheRestore()
{
    const QByteArray data = contentOf("nimbo");
    // Not on the server: only the cache can provide it.
    writeFile(QDir(m_updates).filePath("cache/nimbo"), data);
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }),
        m_key);
    LogCapture log;
    QCOMPARE(makeUpdater()->checkForUpdate(), Updater::UpdatePrepared);
    QVERIFY(log.contains("Update-source was already downloaded ("));
    QVERIFY(log.contains("Restored it to "));
    QVERIFY(!log.contains("Download started"));
    QVERIFY(!QFile::exists(QDir(m_updates).filePath("cache/nimbo")));
    QCOMPARE(readFile(QDir(m_updates).filePath("available/nimbo")), data);
    QCOMPARE(readFile(QDir(m_updates).filePath("available/COPY")), QByteArray("nimbo"));
}

void TestUpdaterCheck::staleCacheIsNotRestored()
{
    // The cached bytes differ from the published digest. The cache is therefore left untouched and
    // the server's copy is fetched instead.
    const QByteArray fresh = "version two";
    writeFile(QDir(m_updates).filePath("cache/nimbo"), "version one");
    writeFile(QDir(m_server).filePath("nimbo"), fresh);
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", fresh) }, "COPY") }),
        m_key);
    QCOMPARE(makeUpdater()->checkForUpdate(), Updater::UpdatePrepared);
    QCOMPARE(readFile(QDir(m_updates).filePath("available/nimbo")), fresh);
    QCOMPARE(readFile(QDir(m_updates).filePath("cache/nimbo")), QByteArray("version one"));
}

void TestUpdaterCheck::progressSteps()
{
    Updater *updater = makeUpdater();
    LogCapture log;
    for (int percent : { 0, 1, 2, 5, 5, 7, 10 })
        updater->onDownloadProgress(percent);
    QCOMPARE(
        log.lines(), QStringList({ "1% downloaded..", "5% downloaded..", "10% downloaded.." }));
}

void TestUpdaterCheck::refused_data()
{
    // Each fault names one way the publication is bad, with text the log must then contain. Every
    // row must end in Failed with nothing prepared.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    const QList<QPair<const char *, const char *>> rows = {
        { "unsigned", "is not signed" },
        { "other key", "the signature does not match" },
        { "tampered description", "the signature does not match" },
        { "garbage signature", "the signature is malformed" },
        { "no key configured", "no update signing key is configured" },
        { "malformed key", "signing key is malformed" },
        { "wrong SHA-256", "SHA-256 " },
        { "wrong size", "larger than the 3 bytes expected" },
        { "short file", "size 11 instead of 30" },
        { "no SHA-256", "gives no SHA-256" },
        { "no Size", "gives no Size" },
        { "parent folder", "not a plain file name" },
        { "parent inside a subfolder", "not a plain file name" },
        { "absolute path", "not a plain file name" },
        { "install type path", "Refusing install type" },
        { "malformed XML", "Could not parse VelloxUpdates.xml" },
        { "wrong root", "Invalid VelloxUpdates.xml" },
        { "no description", "Could not open VelloxUpdates.xml" },
        { "missing source", "Could not find update-source nimbo for download" },
    };
    // The fault name serves both as the row tag and as the fetched value that refused branches on.
    for (const auto &row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first)
                                 << QString::fromLatin1(row.second);
}

void TestUpdaterCheck::refused()
{
    QFETCH(QString, fault);
    const QByteArray data = "the program";
    writeFile(QDir(m_server).filePath("nimbo"), data);
    // A file outside the updates folder that the path rows aim at. It must still read old
    // afterwards.
    writeFile(QDir(m_root->path()).filePath("outside"), "old");
    QString text = QStringLiteral("nimbo");
    QString sourceElement;
    QString installType = QStringLiteral("COPY");
    // These rows try to leave the download folder: through a parent folder, through a subfolder
    // and back up, by an absolute path, or through the install type that becomes the marker's
    // name.
    if (fault == "parent folder")
        text = "../outside";
    else if (fault == "parent inside a subfolder")
        text = "sub/../../outside";
    else if (fault == "absolute path")
        text = QDir(m_root->path()).filePath("outside");
    else if (fault == "install type path")
        installType = "../../EVIL";
    // wrong SHA-256 keeps the right size, so only the digest check can refuse it. wrong size
    // promises 3 bytes for the 11-byte file, and the transfer is stopped once it passes 3. short
    // file promises 30, so all 11 arrive and are refused as size 11 instead of 30.
    if (fault == "wrong SHA-256")
        sourceElement = QString("<Source OS=\"Linux\" Architecture=\"64-bit\" SHA256=\"%1\" "
                                "Size=\"%2\">%3</Source>")
                            .arg(QString::fromLatin1(sha256Hex("something else")))
                            .arg(data.size())
                            .arg(text);
    else if (fault == "wrong size")
        sourceElement
            = sourceXml(text, data).replace(QString("Size=\"%1\"").arg(data.size()), "Size=\"3\"");
    else if (fault == "short file")
        sourceElement
            = sourceXml(text, data).replace(QString("Size=\"%1\"").arg(data.size()), "Size=\"30\"");
    else if (fault == "no Size")
        sourceElement = sourceXml(text, data).remove(QString(" Size=\"%1\"").arg(data.size()));
    else if (fault == "no SHA-256")
        sourceElement
            = QString("<Source OS=\"Linux\" Architecture=\"64-bit\">%1</Source>").arg(text);
    else
        sourceElement = sourceXml(text, data);
    // Built before the signature faults below, so that those faults alter an otherwise correctly
    // signed publication.
    QByteArray description = descriptionXml({ updateXml("2.0", { sourceElement }, installType) });
    if (fault == "malformed XML")
        description = "<Updates><Update>";
    else if (fault == "wrong root")
        description = "<Versions/>";
    // Leaves VelloxUpdates.xml and its .sig in the server folder; the branches below remove or
    // overwrite them.
    publish(m_server, description, m_key);

    Updater *updater = makeUpdater();
    const QString descriptionPath = QDir(m_server).filePath("VelloxUpdates.xml");
    const QString signaturePath = QDir(m_server).filePath("VelloxUpdates.xml.sig");
    // Applied after publishing: no signature, a signature by a freshly made key, a description
    // changed after signing, bytes that are no signature, an empty public key or a malformed one,
    // a missing description, or a missing source file.
    if (fault == "unsigned") {
        QFile::remove(signaturePath);
    } else if (fault == "other key") {
        writeFile(signaturePath, SigningKey().sign(description));
    } else if (fault == "tampered description") {
        writeFile(descriptionPath, description + "<!-- -->");
    } else if (fault == "garbage signature") {
        writeFile(signaturePath, "not a signature");
    } else if (fault == "no key configured") {
        updater->setPublicKey(QByteArray());
    } else if (fault == "malformed key") {
        updater->setPublicKey("AAAA");
    } else if (fault == "no description") {
        QFile::remove(descriptionPath);
    } else if (fault == "missing source") {
        QFile::remove(QDir(m_server).filePath("nimbo"));
    }

    LogCapture log;
    QCOMPARE(updater->checkForUpdate(), Updater::Failed);
    const QDir available(QDir(m_updates).filePath("available"));
    // Hidden files count too, so no dotted temporary file may be left in available.
    QCOMPARE(available.entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(readFile(QDir(m_root->path()).filePath("outside")), QByteArray("old"));
    // The install-type row would have put EVIL two folders up from available. It must not exist.
    QVERIFY(!QFile::exists(QDir(m_root->path()).filePath("EVIL")));
    QVERIFY(!log.contains("Update now available"));
    QFETCH(QString, reason);
    QVERIFY2(log.contains(reason), qPrintable(log.lines().join('\n')));
}

void TestUpdaterCheck::earlierMarkerReplaced()
{
    // A previously prepared update left an EXEC marker. Preparing a COPY update must remove it,
    // leaving one marker that names what to install.
    writeFile(QDir(m_updates).filePath("available/old-setup"), "old");
    writeFile(QDir(m_updates).filePath("available/EXEC"), "old-setup");
    const QByteArray data = contentOf("nimbo");
    writeFile(QDir(m_server).filePath("nimbo"), data);
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }),
        m_key);
    QCOMPARE(makeUpdater()->checkForUpdate(), Updater::UpdatePrepared);
    QVERIFY(!QFile::exists(QDir(m_updates).filePath("available/EXEC")));
    QCOMPARE(readFile(QDir(m_updates).filePath("available/COPY")), QByteArray("nimbo"));
}

void TestUpdaterCheck::failedCheckKeepsEarlierUpdate()
{
    writeFile(QDir(m_updates).filePath("available/nimbo"), "prepared");
    writeFile(QDir(m_updates).filePath("available/COPY"), "nimbo");
    // Nothing is published, so the check fails. The earlier prepared file and its marker stay, and
    // no hosted description is written.
    QCOMPARE(makeUpdater()->checkForUpdate(), Updater::Failed);
    QCOMPARE(readFile(QDir(m_updates).filePath("available/nimbo")), QByteArray("prepared"));
    QCOMPARE(readFile(QDir(m_updates).filePath("available/COPY")), QByteArray("nimbo"));
    QVERIFY(!QFile::exists(QDir(m_updates).filePath("VelloxHostedUpdates.xml")));
}

void TestUpdaterCheck::signingTool()
{
    // The steps the README gives for publishing an update.
    const QString tool = QStringLiteral(UPDATER_SIGN_TOOL);
    const QString secret = m_root->filePath("signing.key");
    QProcess process;
    process.start(tool, { "keygen", secret });
    QVERIFY(process.waitForFinished(EventWaitMs));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray publicKey = process.readAllStandardOutput().trimmed();
    // The secret key file must be readable by neither its group nor others.
    QCOMPARE(QFileInfo(secret).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());

    const QByteArray data = "program bytes";
    writeFile(QDir(m_server).filePath("nimbo"), data);
    process.start(tool, { "digest", QDir(m_server).filePath("nimbo") });
    QVERIFY(process.waitForFinished(EventWaitMs));
    // digest prints the SHA256 and Size attributes ready to be put into a Source element.
    const QString attributes = QString::fromLatin1(process.readAllStandardOutput().trimmed());
    QCOMPARE(attributes,
        QStringLiteral("SHA256=\"%1\" Size=\"%2\"")
            .arg(QString::fromLatin1(sha256Hex(data)))
            .arg(data.size()));
    const QString description = QDir(m_server).filePath("VelloxUpdates.xml");
    writeFile(description,
        QStringLiteral("<Updates><Update><Version>2.0</Version><Source OS=\"Linux\" "
                       "Architecture=\"64-bit\" %1>nimbo</Source></Update></Updates>")
            .arg(attributes)
            .toUtf8());
    process.start(tool, { "sign", secret, description });
    QVERIFY(process.waitForFinished(EventWaitMs));
    QCOMPARE(process.exitCode(), 0);
    // verify takes the public key that keygen printed on its standard output.
    process.start(tool, { "verify", QString::fromLatin1(publicKey), description });
    QVERIFY(process.waitForFinished(EventWaitMs));
    QCOMPARE(process.exitCode(), 0);

    Updater *updater = makeUpdater();
    updater->setPublicKey(publicKey);
    // The key printed by keygen works as the updater's public key, so the tool's steps lead all
    // the way to a prepared update.
    QCOMPARE(updater->checkForUpdate(), Updater::UpdatePrepared);
    process.start(tool, { "keygen", secret });
    QVERIFY(process.waitForFinished(EventWaitMs));
    QVERIFY(process.exitCode() != 0); // an existing key is never overwritten
}

void TestUpdaterCheck::endlessServer_data()
{
    QTest::addColumn<QString>("path"); // the file that never ends
    QTest::addColumn<QString>("reason");
    QTest::newRow("update-source") << "/nimbo"
                                   << "Download is larger than the 11 bytes expected.";
    QTest::newRow("description")
        << "/VelloxUpdates.xml"
        << QString("was refused: Download is larger than the %1 bytes expected.")
               .arg(16 * 1024 * 1024);
}

void TestUpdaterCheck::endlessServer()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QByteArray data = "the program";
    writeFile(QDir(m_server).filePath("nimbo"), data);
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }),
        m_key);
    HttpStandIn server(m_server);
    server.setFault(path, HttpStandIn::Endless);
    makeUpdater("1.0", server.baseUrl());

    LogCapture log;
    QCOMPARE(m_updater->checkForUpdate(), Updater::Failed);
    QVERIFY2(log.contains(reason), qPrintable(log.lines().join('\n')));
    QCOMPARE(QDir(QDir(m_updates).filePath("available")).entryList(QDir::Files | QDir::Hidden),
        QStringList());
}

void TestUpdaterCheck::logFileNotFollowed_data()
{
    // What stands at the log's name, how the log names it when it sets it aside, and what is
    // then at the name it was set aside as.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("aside");
    // Shared ending of the four rows whose planted thing is not a plain file.
    const QString notOwn = ", not a plain file of the updater's own";
    QTest::newRow("link") << "link"
                          << "a link" + notOwn << "link";
    QTest::newRow("named pipe") << "pipe"
                                << "a pipe" + notOwn << "pipe";
    QTest::newRow("folder") << "folder"
                            << "a folder" + notOwn << "folder";
    QTest::newRow("socket") << "socket"
                            << "a socket" + notOwn << "socket";
    // A plain file the updater cannot write, as a run under sudo or a hand's chmod leaves it.
    const QString unwritable = QStringLiteral("a file the updater cannot write (%1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(EACCES)));
    QTest::newRow("read-only") << "read-only" << unwritable << "file";
    // Changing a file's owner needs root, so the another user's row exists only when the effective
    // user id is 0.
    if (::geteuid() == 0)
        QTest::newRow("another user's") << "another user's" << unwritable << "file";
    // Appended to, it would take the lines into the other file.
    QTest::newRow("hard link") << "hard link"
                               << "a name of another file too (a hard link)"
                               << "file";
}

void TestUpdaterCheck::logFileNotFollowed()
{
    // Never written through, nor waited on: set aside, so that the lines go on into a log of
    // the updater's own, the first of them saying so.
    QFETCH(QString, planted);
    QFETCH(QString, named);
    QFETCH(QString, aside);
    const QString folder = m_root->filePath("logs");
    QDir().mkpath(folder);
    const QString log = QDir(folder).filePath("VelloxUpdaterLog.txt");
    const QString elsewhere = m_root->filePath("elsewhere.txt");
    // elsewhere is the file that the planted link or hard link reaches. It must keep its one line
    // throughout.
    writeFile(elsewhere, "kept\n");
    QVERIFY(notplain::plant(log, planted, elsewhere));
    setLogFolder(folder);
    {
        const filepermissions::Bound bound;
        // One debug and one warning message, so both levels are shown to reach the new file.
        updaterMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("a line"));
        updaterMessageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("another line"));
    }
    setLogFolder(QString());
    QCOMPARE(readFile(elsewhere), QByteArray("kept\n"));
    // The planted thing moves to the log's name plus .damaged and keeps its kind. For plain files
    // its content moves with it.
    QCOMPARE(notplain::kindAt(log + ".damaged"), aside);
    if (aside == "file")
        QCOMPARE(readFile(log + ".damaged"), QByteArray("kept\n"));
    // A new plain file takes the log's name. Its first line names the path, what was found there
    // and where it went; the two messages follow.
    QCOMPARE(notplain::kindAt(log), QString("file"));
    QCOMPARE(QString::fromUtf8(readFile(log)),
        QStringLiteral("%1 is %2; set aside as %1.damaged.\na line\nanother line\n")
            .arg(log, named));

    // A plain file takes the lines as ever.
    QFile::remove(log);
    setLogFolder(folder);
    updaterMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("a line"));
    setLogFolder(QString());
    QCOMPARE(readFile(log), QByteArray("a line\n"));
}

void TestUpdaterCheck::logNowhereGoesToStandardError_data()
{
    // Where the log can be neither written nor replaced: what stands in the log folder, and the
    // line on the standard error that says why the lines go there (%1 the log's path).
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("why");
    // The text keeps %1 for the log's path, which is filled in later by why.arg(log).
    const auto cannot = [](int error) {
        return QStringLiteral("%1 cannot be written (%2); the updater's lines go to the standard "
                              "error.\n")
            .arg("%1", QString::fromLocal8Bit(std::strerror(error)));
    };
    // Nothing is planted and the folder is never made, so opening the log fails with ENOENT.
    QTest::newRow("no folder") << "" << cannot(ENOENT);
    // The folder exists with mode 0555, so no log can be created in it and the error is EACCES.
    QTest::newRow("folder not writable") << "locked folder" << cannot(EACCES);
    // The log exists but cannot be written, and it cannot be renamed out of the 0555 folder. So
    // two explanations come, each naming EACCES.
    QTest::newRow("read-only log in a folder not writable")
        << "read-only"
        << QStringLiteral("%1 is a file the updater cannot write (%2), and cannot be set aside: "
                          "%2.\n")
                .arg("%1", QString::fromLocal8Bit(std::strerror(EACCES)))
            + cannot(EACCES);
}

void TestUpdaterCheck::logNowhereGoesToStandardError()
{
    // The lines are never lost unsaid: the standard error takes them, after one line that says
    // why, once.
    QFETCH(QString, planted);
    QFETCH(QString, why);
    const QString folder = m_root->filePath("logs");
    const QString log = QDir(folder).filePath("VelloxUpdaterLog.txt");
    if (!planted.isEmpty()) {
        QDir().mkpath(folder);
        const QString kept = writeFile(m_root->filePath("kept"), "kept\n");
        if (planted != "locked folder")
            QVERIFY(notplain::plant(log, planted, kept));
        // Read and execute only, so nothing in the folder can be created, renamed or removed.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }
    setLogFolder(folder);
    const QString said = m_root->filePath("standard error");
    // Standard error is redirected at the descriptor level into a file for the two messages, then
    // restored from this duplicate. The test can then read exactly what reached it.
    const int standardError = ::dup(STDERR_FILENO);
    QVERIFY(standardError >= 0);
    const int sink
        = ::open(QFile::encodeName(said).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(sink >= 0);
    QVERIFY(::dup2(sink, STDERR_FILENO) == STDERR_FILENO);
    ::close(sink);
    {
        const filepermissions::Bound bound;
        updaterMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("a line"));
        updaterMessageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("another line"));
    }
    ::dup2(standardError, STDERR_FILENO);
    ::close(standardError);
    setLogFolder(QString());
    if (!planted.isEmpty())
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The explanation comes once, before the first message, and is not repeated for the second.
    QCOMPARE(QString::fromUtf8(readFile(said)), why.arg(log) + "a line\nanother line\n");
    if (planted == "read-only")
        QCOMPARE(readFile(log), QByteArray("kept\n"));
    else
        QVERIFY(!QFile::exists(log));
}

void TestUpdaterCheck::preparedNotFetchedAgain_data()
{
    // left stands for the file an earlier check prepared: identical, the same length with one byte
    // changed, or shorter.
    QTest::addColumn<QByteArray>("left"); // what an earlier check left in "available"
    QTest::addColumn<bool>("fetched");
    QTest::newRow("unchanged") << QByteArray("the program") << false;
    QTest::newRow("changed since") << QByteArray("the progrAm") << true;
    QTest::newRow("cut short") << QByteArray("the pro") << true;
}

void TestUpdaterCheck::preparedNotFetchedAgain()
{
    // An update that waits (its install failed so far) is checked at every start: the file that
    // is already there and still the promised one is not fetched a second time.
    QFETCH(QByteArray, left);
    QFETCH(bool, fetched);
    const QByteArray data = "the program";
    writeFile(QDir(m_server).filePath("nimbo"), data);
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }),
        m_key);
    HttpStandIn server(m_server);
    // Each check builds a new updater, as a new start of the program does.
    const auto check = [&] { return makeUpdater("1.0", server.baseUrl())->run(); };
    QCOMPARE(check(), Updater::UpdatePrepared);
    QCOMPARE(server.requests().count("/nimbo"), 1);
    writeFile(QDir(m_updates).filePath("available/nimbo"), left);

    LogCapture log;
    QCOMPARE(check(), Updater::UpdatePrepared);
    QCOMPARE(server.requests().count("/nimbo"), fetched ? 2 : 1);
    QCOMPARE(log.contains("was already downloaded; it is not downloaded again"), !fetched);
    QCOMPARE(readFile(QDir(m_updates).filePath("available/nimbo")), data);
    QCOMPARE(readFile(QDir(m_updates).filePath("available/COPY")), QByteArray("nimbo"));
}

void TestUpdaterCheck::logSaysWhatHappened_data()
{
    // said lists text the log must contain and notSaid text it must not contain. The prepared row
    // pins down the success lines.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("notSaid");
    // Size 3 for the 11-byte file. The source is refused before the lookup, so Could not find
    // never appears.
    QTest::newRow("source over its size")
        << "over size"
        << QStringList { "Refusing update-source nimbo: Download is larger than the 3 bytes "
                         "expected. It will not be installed.",
               "The check failed. Quitting VelloxUpdater now!" }
        << QStringList { "Could not find update-source", "All done" };
    QTest::newRow("source missing")
        << "missing" << QStringList { "Could not find update-source nimbo for download from " }
        << QStringList { "All done" };
    QTest::newRow("no server") << "no server"
                               << QStringList { "Could not download http://127.0.0.1:",
                                      "Downloading of VelloxUpdates.xml failed.",
                                      "The check failed. Quitting VelloxUpdater now!" }
                               << QStringList { "done!", "All done" };
    // A source name with newlines and spaces around it is refused rather than trimmed. The log
    // quotes it with the newlines escaped, so it stays one line.
    QTest::newRow("source on its own line")
        << "own line"
        << QStringList { "Refusing update-source \"\\n      nimbo\\n    \": it is not a plain "
                         "file name" }
        << QStringList { "All done" };
    // A quick local run reports its time in seconds, so the word minutes never appears.
    QTest::newRow("prepared") << ""
                              << QStringList { "Update was downloaded in ",
                                     "All done. Quitting VelloxUpdater now!" }
                              << QStringList { "minutes", "failed" };
}

void TestUpdaterCheck::logSaysWhatHappened()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, said);
    QFETCH(QStringList, notSaid);
    const QByteArray data = "the program";
    if (fault != "missing")
        writeFile(QDir(m_server).filePath("nimbo"), data);
    QString source = sourceXml("nimbo", data);
    if (fault == "over size")
        source.replace(QString("Size=\"%1\"").arg(data.size()), "Size=\"3\"");
    else if (fault == "own line")
        source = sourceXml("\n      nimbo\n    ", data);
    publish(m_server, descriptionXml({ updateXml("2.0", { source }, "COPY") }), m_key);
    QString url = m_server;
    if (fault == "no server") {
        // A port that was free a moment ago: nothing answers there.
        QTcpServer closed;
        // Listening on port 0 picks a free port. closed is destroyed at the end of this block, and
        // with it the listener, so nothing answers there when the updater runs.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QString("http://127.0.0.1:%1/pc").arg(closed.serverPort());
    }
    makeUpdater("1.0", url);
    LogCapture log;
    m_updater->run();
    const QString all = log.lines().join('\n');
    for (const QString &text : said)
        QVERIFY2(log.contains(text), qPrintable(text + "\n--- not in ---\n" + all));
    for (const QString &text : notSaid)
        QVERIFY2(!log.contains(text), qPrintable(text + "\n--- in ---\n" + all));
    // Every message is one line of the log.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
}

void TestUpdaterCheck::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Under a minute only seconds are shown. From 60 on, minutes and the remaining seconds are
    // shown, never rolled into hours: 3725 is 62 × 60 = 3720 plus 5, giving 62 min 5 s.
    QTest::newRow("none") << qint64(0) << "0 s";
    QTest::newRow("seconds") << qint64(8) << "8 s";
    QTest::newRow("a minute") << qint64(60) << "1 min 0 s";
    QTest::newRow("minutes") << qint64(65) << "1 min 5 s";
    QTest::newRow("long") << qint64(3725) << "62 min 5 s";
}

void TestUpdaterCheck::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(Updater::durationText(seconds), text);
}

void TestUpdaterCheck::offer_data()
{
    // What the update source says when the prepared update (version 2.0, file nimbo, COPY) is
    // about to be installed.
    QTest::addColumn<QString>("now");
    // Each row changes what the source publishes after the update was prepared. offer is the
    // answer offerOfPrepared must give.
    QTest::addColumn<int>("offer");
    QTest::newRow("still offered") << "same" << int(Updater::StillOffered);
    // The description changed and was signed again, but it still offers the same file, so the
    // answer is StillOffered.
    QTest::newRow("same file, signed again") << "re-signed" << int(Updater::StillOffered);
    // The only update left is 1.0, the running version itself.
    QTest::newRow("nothing newer") << "nothing newer" << int(Updater::Withdrawn);
    QTest::newRow("no update at all") << "empty" << int(Updater::Withdrawn);
    QTest::newRow("another build") << "other bytes" << int(Updater::Withdrawn);
    QTest::newRow("another install type") << "exec" << int(Updater::Withdrawn);
    // 2.0 is still listed, but 2.1 now comes after it, so the prepared update is no longer the
    // newest one offered.
    QTest::newRow("a newer release") << "newer" << int(Updater::Withdrawn);
    // A source that is gone or cannot be verified gives NotAnswered, not Withdrawn.
    QTest::newRow("no answer") << "gone" << int(Updater::NotAnswered);
    QTest::newRow("unsigned") << "unsigned" << int(Updater::NotAnswered);
    QTest::newRow("another key") << "other key" << int(Updater::NotAnswered);
}

void TestUpdaterCheck::offer()
{
    QFETCH(QString, now);
    QFETCH(int, offer);
    const QByteArray data = "the program";
    writeFile(QDir(m_server).filePath("nimbo"), data);
    const QByteArray description
        = descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") });
    publish(m_server, description, m_key);
    QCOMPARE(makeUpdater()->checkForUpdate(), Updater::UpdatePrepared);
    // The preparing updater is destroyed first. offerOfPrepared is called as a static member and
    // is given only the updates folder and the prepared update's details.
    m_updater.reset();

    QByteArray fresh = description;
    if (now == "re-signed")
        fresh = description + "<!-- published again -->\n";
    else if (now == "nothing newer")
        fresh = descriptionXml({ updateXml("1.0", { sourceXml("nimbo", data) }, "COPY") });
    else if (now == "empty")
        fresh = descriptionXml({});
    else if (now == "other bytes")
        fresh = descriptionXml({ updateXml("2.0", { sourceXml("nimbo", "rebuilt") }, "COPY") });
    else if (now == "exec")
        fresh = descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "EXEC") });
    else if (now == "newer")
        fresh = descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY"),
            updateXml("2.1", { sourceXml("nimbo", "newer") }, "COPY") });
    publish(m_server, fresh, m_key);
    if (now == "gone")
        QVERIFY(QDir(m_server).removeRecursively());
    else if (now == "unsigned")
        QFile::remove(QDir(m_server).filePath("VelloxUpdates.xml.sig"));
    else if (now == "other key")
        writeFile(QDir(m_server).filePath("VelloxUpdates.xml.sig"), SigningKey().sign(fresh));

    LogCapture log;
    // Asked as version 1.0 with the prepared file's name, digest and install type. The answer says
    // whether the source still offers exactly that update.
    const Updater::Offer answer = Updater::offerOfPrepared(
        QDir(m_updates), "1.0", m_key.publicKey(), "nimbo", sha256Hex(data), "COPY");
    QVERIFY2(int(answer) == offer, qPrintable(log.lines().join('\n')));
    // The withdrawn line appears only with a Withdrawn answer, not with NotAnswered.
    QCOMPARE(log.contains("The update was withdrawn"), offer == Updater::Withdrawn);
    // Asking changes nothing: the installer decides what to do with the answer.
    QCOMPARE(readFile(QDir(m_updates).filePath("available/nimbo")), data);
}

void TestUpdaterCheck::offerCheckEndsInTime_data()
{
    // The file that the source sends a byte at a time, never ending.
    QTest::addColumn<QString>("slow");
    QTest::newRow("description") << "/VelloxUpdates.xml";
    QTest::newRow("signature") << "/VelloxUpdates.xml.sig";
}

void TestUpdaterCheck::offerCheckEndsInTime()
{
    // The patron has no program while the installer asks: a source that keeps sending a little
    // (so that no transfer ever stalls) must not hold the install up beyond the time-out.
    QFETCH(QString, slow);
    const QByteArray data = "the program";
    publish(m_server, descriptionXml({ updateXml("2.0", { sourceXml("nimbo", data) }, "COPY") }),
        m_key);
    HttpStandIn server(m_server);
    server.setFault(slow, HttpStandIn::Trickle);
    // Ends the trickle if the check does not: then the check has waited for the source.
    bool waitedForTheSource = false;
    QTimer guard;
    guard.setSingleShot(true);
    // At half of EventWaitMs the guard ends any trickle still running. If endTrickles returns
    // true, the check was still waiting on the source.
    connect(&guard, &QTimer::timeout, &server, [&] { waitedForTheSource = server.endTrickles(); });
    guard.start(EventWaitMs / 2);

    Updater updater("", "1.0", server.baseUrl(), m_updates);
    updater.setPlatform(linuxProfile());
    updater.setPublicKey(m_key.publicKey());
    // The check must give up after 1000 ms, and the log must give that number.
    updater.setTimeout(1000);
    LogCapture log;
    QCOMPARE(updater.checkOffer("nimbo", sha256Hex(data), "COPY"), Updater::NotAnswered);
    QVERIFY2(!waitedForTheSource, qPrintable(log.lines().join('\n')));
    QVERIFY2(log.contains("no answer within 1000 ms"), qPrintable(log.lines().join('\n')));
    // The slow file was in fact requested, so it was the time-out that ended the check.
    QVERIFY(server.requests().contains(slow));
}

QTEST_GUILESS_MAIN(TestUpdaterCheck)
#include "tst_updater_check.moc"
