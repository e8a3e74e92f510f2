/*
 * Tests for the private runtime folder. A PrivateFolder opened through a path must keep putting
 * its entries in the folder it checked, even after a link on that path is pointed somewhere else.
 * With no XDG_RUNTIME_DIR set, userRuntimeFolder must build its folder under APPDATA and accept or
 * refuse it depending on links and permissions. Each test function gets a fresh QTemporaryDir from
 * init, and the at and makeFolder helpers build every path and folder inside it. dataFolder
 * changes three environment variables and puts them back through a scope guard when it returns.
 */
#include "runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace devices;

class TestDevicesRuntimeFolder : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and before every data row, so each row starts
    // in an empty folder; replacing the unique_ptr deletes the previous temporary folder.
    void init();
    void entriesLieWhereTheFolderWasChecked();
    void dataFolder_data();
    void dataFolder();

private:
    // Every path a test uses goes through here, so nothing is ever made outside the temporary
    // folder.
    QString at(const QString &relative) const { return m_dir->filePath(relative); }
    // Gives false if the path cannot be made or its permissions cannot be set. Only the last
    // folder of the path gets the permissions; any parents made on the way keep the process
    // defaults.
    bool makeFolder(const QString &relative, QFile::Permissions permissions) const
    {
        return QDir().mkpath(at(relative)) && QFile::setPermissions(at(relative), permissions);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Owner read, write and execute only, with nothing for group or others.
const auto Private = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// In QFile::Permissions this value sets every read, write and execute flag for owner, user, group
// and others, so anyone may change the folder.
const auto OpenToAll = QFile::Permissions(0x7777);

} // namespace

void TestDevicesRuntimeFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDevicesRuntimeFolder::entriesLieWhereTheFolderWasChecked()
{
    // The private folder is reached through a link in a folder anybody may change: by the time
    // an entry is used, the link may lead to another folder.
    QVERIFY(makeFolder("mine/run", Private));
    QVERIFY(makeFolder("theirs/run", OpenToAll));
    QVERIFY(makeFolder("open", OpenToAll));
    QVERIFY(QFile::link(at("mine"), at("open/link")));
    const PrivateFolder folder(at("open/link/run"), false);
    QVERIFY2(folder.isValid(), qPrintable(folder.refusal()));

    // The link now leads to a folder anybody may change, while the PrivateFolder made earlier is
    // still in use.
    QVERIFY(QFile::remove(at("open/link")));
    QVERIFY(QFile::link(at("theirs"), at("open/link")));
    const QString entry = folder.entryPath("nimbo.sock");
    // The entry must not be spelled through the shared open folder, where the link could be
    // swapped again before the path is used.
    QVERIFY2(!entry.startsWith(at("open")), qPrintable(entry));
    QLocalServer server;
    // Listening creates the socket file, so the two checks below show which folder the path really
    // reached.
    QVERIFY2(server.listen(entry), qPrintable(server.errorString()));
    QVERIFY(QFileInfo::exists(at("mine/run/nimbo.sock")));
    QVERIFY(!QFileInfo::exists(at("theirs/run/nimbo.sock")));
}

void TestDevicesRuntimeFolder::dataFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("usable");
    QTest::newRow("made on first use") << "fresh" << true;
    QTest::newRow("data folder is a link to a folder of the user") << "linked data" << true;
    QTest::newRow("data folder open to others") << "open data" << false;
    QTest::newRow("run folder is a link") << "linked run" << false;
    QTest::newRow("run folder open to the group") << "group run" << false;
}

void TestDevicesRuntimeFolder::dataFolder()
{
    QFETCH(QString, setup);
    QFETCH(bool, usable);
    // No runtime folder from the session (as after su or over ssh): the data folder holds it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray appData = qgetenv("APPDATA");
    const QByteArray temporary = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("APPDATA", appData);
        qputenv("TMPDIR", temporary);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(makeFolder("appdata", Private));
    qputenv("APPDATA", QFile::encodeName(at("appdata")));
    // TMPDIR points at a folder open to all, so the empty-listing check after the call catches any
    // fallback into it.
    QVERIFY(makeFolder("tmp", OpenToAll));
    qputenv("TMPDIR", QFile::encodeName(at("tmp")));
    // This is where the run folder is expected; the linked data row moves it to the link's target.
    QString where = at("appdata/NimboSkyshelf/PC/run");
    if (setup == "linked data") {
        QVERIFY(makeFolder("elsewhere/PC", Private));
        // The application's folder under APPDATA becomes a link to a private folder the user owns,
        // which must be accepted.
        QVERIFY(QFile::link(at("elsewhere"), at("appdata/NimboSkyshelf")));
        where = at("elsewhere/PC/run");
    } else if (setup == "open data") {
        // The folder that will hold run is open to everybody, which must be refused.
        QVERIFY(makeFolder("appdata/NimboSkyshelf/PC", OpenToAll));
    } else if (setup == "linked run") {
        QVERIFY(makeFolder("appdata/NimboSkyshelf/PC", Private));
        QVERIFY(makeFolder("elsewhere", Private));
        // The run folder itself is a link, even though it points at a private folder, and must be
        // refused.
        QVERIFY(QFile::link(at("elsewhere"), where));
    } else if (setup == "group run") {
        // The run folder grants the group read, write and execute, which must be refused.
        QVERIFY(makeFolder("appdata/NimboSkyshelf/PC/run",
            Private | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
    }

    const QString folder = userRuntimeFolder();
    // An empty path means the folder was refused.
    QCOMPARE(!folder.isEmpty(), usable);
    // Never the temporary folder instead.
    QCOMPARE(QDir(at("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    if (!usable)
        return;
    const PrivateFolder opened(folder);
    QVERIFY2(opened.isValid(), qPrintable(opened.refusal()));
    // The parent of an entry, with links resolved, must be the expected run folder. This is true
    // in the linked data row as well.
    QCOMPARE(QFileInfo(QFileInfo(opened.entryPath("probe")).path()).canonicalFilePath(),
        QFileInfo(where).canonicalFilePath());
    // The mask 0x0077 keeps only the group and other bits, so the folder made must be open to its
    // owner alone.
    QCOMPARE(int(QFileInfo(where).permissions() & 0x0077), 0);
}

QTEST_GUILESS_MAIN(TestDevicesRuntimeFolder)
#include "tst_devices_runtimefolder.moc"
