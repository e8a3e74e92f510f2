/*
 * Tests the start-up helpers against rows of inputs and expected answers: server choice from
 * arguments, a raw argv flag, boolean options, the update URL from the environment, the build
 * number and version text, the update folder, the purge of marked books on a fresh profile, and
 * the scene-graph choice from environment and render nodes. Each `_data` slot adds named rows that
 * QFETCH hands to its slot of the same name. The purge rows only carry expected paths. `purge()`
 * builds each row's files by matching the data tag, so a tag renamed in one place must be renamed
 * in the other.
 */
#include "korvaneaccess.h"
#include "ownbooks.h"
#include "startup.h"
#include "startupoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void serverChoice_data();
    void serverChoice();
    void rawArgument_data();
    void rawArgument();
    void options();
    void updateUrl_data();
    void updateUrl();
    void buildNumber_data();
    void buildNumber();
    void versionOfThisBuild();
    void updateFolder();
    void purge_data();
    void purge();
    void sceneGraph_data();
    void sceneGraph();
    void renderNodes();

private:
    // Reference list of English month abbreviations, January at index 0; the build-number rows and
    // the check of this build's date both compare against it.
    static QStringList english();
};

void TestAppStartup::serverChoice_data()
{
    // `arguments` follow the program path; `chosen` is what chooseServerUrl returns as text;
    // `server` is what usableServerUrl makes of that choice.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("server");

    const QString live = LiveServerUrl;
    const QString qa = QaServerUrl;
    const QString dev = DevStableServerUrl;
    const QString local = "http://127.0.0.1:8765/";
    QTest::newRow("nothing") << QStringList() << live << live;
    QTest::newRow("-live") << QStringList { "-live" } << live << live;
    QTest::newRow("-qa") << QStringList { "-qa" } << qa << qa;
    QTest::newRow("-devstable") << QStringList { "-devstable" } << dev << dev;
    // Order in the list doesn't matter: -qa beats -devstable, and -live beats both even when it
    // comes last.
    QTest::newRow("-qa and -devstable") << QStringList { "-devstable", "-qa" } << qa << qa;
    QTest::newRow("-live tested first")
        << QStringList { "-devstable", "-qa", "-live" } << live << live;
    // -korvane takes the argument after it and outranks every named server; only the first
    // -korvane counts.
    QTest::newRow("-korvane outranks")
        << QStringList { "-qa", "-korvane", local, "-live" } << local << local;
    QTest::newRow("first -korvane counts")
        << QStringList { "-korvane", local, "-korvane", "http://127.0.0.1:1/" } << local << local;
    // With nothing after -korvane the chosen URL is empty, and usableServerUrl falls back to the
    // live server.
    QTest::newRow("-korvane last") << QStringList { "-qa", "-korvane" } << "" << live;
    // The next argument is taken verbatim even when it looks like an option, so "-qa" becomes the
    // URL and is then rejected for live.
    QTest::newRow("-korvane takes the next argument")
        << QStringList { "-korvane", "-qa" } << "-qa" << live;
    // An unusable choice, whether not a URL or not http, is kept as given by chooseServerUrl but
    // replaced by live in usableServerUrl.
    QTest::newRow("bad URL") << QStringList { "-korvane", "not a server" } << "not a server"
                             << live;
    QTest::newRow("not a web address")
        << QStringList { "-korvane", "ftp://127.0.0.1/" } << "ftp://127.0.0.1/" << live;
    // Options are matched exactly and case-sensitively; prefixes like "--qa" or "-qa=1" count as
    // nothing.
    QTest::newRow("case matters") << QStringList { "-QA", "-Korvane", local } << live << live;
    QTest::newRow("near miss") << QStringList { "--qa", "-qa=1" } << live << live;
}

void TestAppStartup::serverChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, chosen);
    QFETCH(QString, server);
    // The program path is never an option, whatever it is called.
    const QUrl url = chooseServerUrl(QStringList { "-devstable" } + arguments);
    QCOMPARE(url.toString(), chosen);
    QCOMPARE(KorvaneAccess::usableServerUrl(url).toString(), server);
    // fromArguments must reach the same URL, so the options struct and the direct call agree.
    QCOMPARE(StartupOptions::fromArguments(QStringList { "prog" } + arguments).serverUrl, url);
}

void TestAppStartup::rawArgument_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<bool>("found");
    QTest::newRow("given") << QByteArrayList { "prog", "-x", "-printDebugOutput" } << true;
    // Here the flag sits at argv[0], the program path, so it is not found.
    QTest::newRow("program path only") << QByteArrayList { "-printDebugOutput" } << false;
    // The match is exact and case-sensitive: no lower-case form, no longer name with the flag as
    // prefix.
    QTest::newRow("other case") << QByteArrayList { "prog", "-printdebugoutput" } << false;
    QTest::newRow("longer") << QByteArrayList { "prog", "-printDebugOutput2" } << false;
    QTest::newRow("none") << QByteArrayList { "prog" } << false;
}

void TestAppStartup::rawArgument()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(bool, found);
    // The pointers borrow from the QByteArrays in `arguments`, which stay alive until
    // hasRawArgument returns; argc is the vector size.
    std::vector<const char *> argv;
    for (const QByteArray &a : arguments)
        argv.push_back(a.constData());
    QCOMPARE(hasRawArgument(int(argv.size()), argv.data(), "-printDebugOutput"), found);
}

void TestAppStartup::options()
{
    StartupOptions o = StartupOptions::fromArguments({ "prog", "-jsonLog", "-shutdown" });
    QVERIFY(o.jsonLog);
    QVERIFY(o.shutdown);
    // "-shutdown" is argv[0] here and is skipped; the other two differ in case, so both flags stay
    // false.
    o = StartupOptions::fromArguments({ "-shutdown", "-JSONLOG", "-Shutdown" });
    QVERIFY(!o.jsonLog);
    QVERIFY(!o.shutdown);
}

void TestAppStartup::updateUrl_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("url");
    // Unset and empty both give the default server followed by "/pc".
    QTest::newRow("unset") << QString() << QString(DefaultUpdateServer) + "/pc";
    QTest::newRow("empty") << "" << QString(DefaultUpdateServer) + "/pc";
    QTest::newRow("given") << "http://127.0.0.1:9000/apps"
                           << "http://127.0.0.1:9000/apps/pc";
    // The value isn't trimmed: a trailing slash yields a doubled slash.
    QTest::newRow("trailing slash doubles") << "http://127.0.0.1:9000/apps/"
                                            << "http://127.0.0.1:9000/apps//pc";
}

void TestAppStartup::updateUrl()
{
    QFETCH(QString, environment);
    QFETCH(QString, url);
    // A null QString stands for "unset" and an empty one for "set to nothing"; the two rows rely
    // on this split.
    if (environment.isNull())
        qunsetenv("VELLOX_UPDATE_SERVER");
    else
        qputenv("VELLOX_UPDATE_SERVER", environment.toUtf8());
    QCOMPARE(updateUrlFromEnvironment(), url);
    // Unset again so later rows and tests don't inherit the value.
    qunsetenv("VELLOX_UPDATE_SERVER");
}

QStringList TestAppStartup::english()
{
    return { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
}

void TestAppStartup::buildNumber_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<int>("number");

    QStringList german = english();
    // Index 6 is July; once it's replaced, "Jul" is no longer in the list.
    german[6] = "Juli";
    QTest::newRow("delivered build") << "Jul 16 2015" << english() << 735677;
    QTest::newRow("January counts 0") << "Jan  1 2000" << english() << 730001;
    QTest::newRow("December") << "Dec 31 2026" << english() << 739862;
    // This row and the unknown-month row expect the same number, so a month missing from the list
    // is handled alike whatever the reason.
    QTest::newRow("translated month") << "Jul 16 2015" << german << 735460;
    QTest::newRow("unknown month") << "Xyz 16 2015" << english() << 735460;
    // Runs of blanks around and between the parts are tolerated, so the parser splits on runs of
    // blanks, not on single ones.
    QTest::newRow("blanks around") << "  Jul   16  2015 " << english() << 735677;
}

void TestAppStartup::buildNumber()
{
    QFETCH(QString, date);
    QFETCH(QStringList, months);
    QFETCH(int, number);
    QCOMPARE(::buildNumber(date, months), number);
    // The version text is "PC-1.51." followed by the number.
    QCOMPARE(applicationVersionText(number), QString("PC-1.51.%1").arg(number));
}

void TestAppStartup::versionOfThisBuild()
{
    const QString date = programBuildDate();
    // The first word of this build's date must be one of the English abbreviations.
    QVERIFY(english().contains(date.split(' ', Qt::SkipEmptyParts).value(0)));
    // The one-argument form must match the English list, so English is its default month list.
    QCOMPARE(::buildNumber(date), ::buildNumber(date, english()));
    QCOMPARE(applicationNameText(), QString::fromUtf8("Nimbo\u2122 Skyshelf PC App"));
}

void TestAppStartup::updateFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir first = startup::prepareUpdateFolder(QDir(dir.path()));
    // The folder is made directly under the given directory.
    QCOMPARE(first.absolutePath(), dir.filePath("qml_pc_updates"));
    QVERIFY(QFileInfo(first.absolutePath()).isDir());
    // Again, with the folder there.
    QCOMPARE(startup::prepareUpdateFolder(QDir(dir.path())).absolutePath(), first.absolutePath());
    // A data folder that went missing is made whole again.
    const QDir gone(dir.filePath("gone/away"));
    // The parents "gone/away" don't exist beforehand; the folder exists afterwards, so missing
    // parents are created.
    QVERIFY(QFileInfo(startup::prepareUpdateFolder(gone).absolutePath()).isDir());
}

namespace {

// Makes the parent folders first. A failed QVERIFY2 returns only from this helper, not from the
// calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// `mark` becomes the namespace of documentID, which the purge rows use to tell own books (exactly
// the own mark) from others. With `prefixed` false the same record uses a default namespace
// instead of the dp: prefix.
QByteArray manifest(const QByteArray &mark, bool prefixed = true)
{
    if (prefixed) {
        return "<?xml version=\"1.0\"?>\n<dp:contentRecord xmlns:dp=\"urn:test:library\">"
               "<dp:addDate>2015-07-16T10:00:00Z</dp:addDate><dp:privateData>"
               "<documentID xmlns=\""
            + mark + "\">doc-1</documentID></dp:privateData></dp:contentRecord>\n";
    }
    return "<?xml version=\"1.0\"?>\n<contentRecord xmlns=\"urn:test:library\"><privateData>"
           "<documentID xmlns=\""
        + mark + "\">doc-1</documentID></privateData></contentRecord>\n";
}

} // namespace

void TestAppStartup::purge_data()
{
    // `removed` are library-relative paths the purge must return in this order and delete; `kept`
    // must still exist afterwards.
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("kept");

    // c.epub carries a longer mark that only begins with the own one, and is kept: the mark must
    // match exactly.
    QTest::newRow("own mark") << QStringList { "Manifest/a.epub.xml", "a.epub",
        "Manifest/B.pdf.xml", "B.pdf" }
                              << QStringList { "Manifest/c.epub.xml", "c.epub" };
    QTest::newRow("own mark, default namespace")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList();
    QTest::newRow("foreign mark") << QStringList()
                                  << QStringList { "Manifest/c.epub.xml", "c.epub" };
    // One manifest that can't be read stops the whole removal, own books included.
    QTest::newRow("unreadable manifest")
        << QStringList() << QStringList { "Manifest/a.epub.xml", "a.epub", "Manifest/B.pdf.xml" };
    QTest::newRow("manifest over the size limit")
        << QStringList()
        << QStringList { "Manifest/a.epub.xml", "a.epub", "Manifest/h.epub.xml", "h.epub" };
    QTest::newRow("manifest nested too deep")
        << QStringList()
        << QStringList { "Manifest/a.epub.xml", "a.epub", "Manifest/n.epub.xml", "n.epub" };
    QTest::newRow("broken XML") << QStringList()
                                << QStringList { "Manifest/a.epub.xml", "a.epub",
                                       "Manifest/z.xml" };
    // A book that is a link: its manifest goes, but the link and the file it points to stay.
    QTest::newRow("book is a link to a file outside")
        << QStringList { "Manifest/l.epub.xml" } << QStringList { "l.epub" };
    // A manifest that is a link: the book goes, but the link stays.
    QTest::newRow("manifest is a link to a file outside")
        << QStringList { "m.epub" } << QStringList { "Manifest/m.epub.xml" };
    QTest::newRow("book is a folder")
        << QStringList { "Manifest/f.epub.xml" } << QStringList { "f.epub" };
    // Pipes, sockets and folders with manifest names are passed over without blocking the removal
    // of the others.
    QTest::newRow("a pipe named like a manifest")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList { "Manifest/p.epub.xml" };
    QTest::newRow("a socket named like a manifest")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList { "Manifest/s.xml" };
    QTest::newRow("a folder named like a manifest")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList { "Manifest/d.xml" };
    QTest::newRow("a link to a pipe named like a manifest")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList { "Manifest/q.epub.xml" };
    // The ".xml" suffix is matched case-sensitively.
    QTest::newRow("upper-case extension is no manifest")
        << QStringList() << QStringList { "Manifest/a.epub.XML", "a.epub" };
    // A settings file with content means the profile isn't fresh, so nothing goes; an empty one
    // still counts as fresh.
    QTest::newRow("settings present")
        << QStringList() << QStringList { "Manifest/a.epub.xml", "a.epub" };
    QTest::newRow("settings file empty")
        << QStringList { "Manifest/a.epub.xml", "a.epub" } << QStringList();
}

void TestAppStartup::purge()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, kept);
    // Chooses the setup branch below; it must equal a row name in purge_data exactly.
    const QString tag = QTest::currentDataTag();

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir data(tmp.filePath("data"));
    QVERIFY(QDir().mkpath(data.path()));
    const QString library = tmp.filePath("Documents/My Digital Editions");
    const QString outside = tmp.filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    // Turns a library-relative path into the absolute one the purge returns.
    const auto at = [&](const QString &relative) { return library + '/' + relative; };
    // Writes a manifest with the own mark and a book beside it.
    const auto own = [&](const QString &book, bool prefixed = true) {
        writeFile(at("Manifest/" + book + ".xml"), manifest("vellox", prefixed));
        writeFile(at(book), "book");
    };

    // Declared outside the branches so the socket file exists until the purge has run.
    QLocalServer socketServer;
    if (tag == "own mark") {
        own("a.epub");
        own("B.pdf");
        writeFile(at("Manifest/c.epub.xml"), manifest("vellox-PC"));
        writeFile(at("c.epub"), "book");
    } else if (tag == "own mark, default namespace") {
        own("a.epub", false);
    } else if (tag == "foreign mark") {
        writeFile(at("Manifest/c.epub.xml"), manifest("other"));
        writeFile(at("c.epub"), "book");
    } else if (tag == "unreadable manifest") {
        own("a.epub");
        // Sorted after the books: the whole removal still stops.
        QVERIFY(QFile::link(outside + "/missing.xml", at("Manifest/B.pdf.xml")));
    } else if (tag == "manifest over the size limit") {
        own("a.epub");
        // Well-formed and marked, but larger than any manifest: not read, so nothing goes.
        writeFile(at("Manifest/h.epub.xml"), manifest("vellox").leftJustified(1 << 21, ' '));
        writeFile(at("h.epub"), "book");
    } else if (tag == "manifest nested too deep") {
        own("a.epub");
        // Well-formed and marked, but of a shape no manifest has: not read, so nothing goes.
        writeFile(at("Manifest/n.epub.xml"),
            manifest("vellox").replace("</dp:contentRecord>",
                QByteArray("<x>").repeated(100) + QByteArray("</x>").repeated(100)
                    + "</dp:contentRecord>"));
        writeFile(at("n.epub"), "book");
    } else if (tag == "broken XML") {
        own("a.epub");
        // Elements left unclosed: the file doesn't parse.
        writeFile(at("Manifest/z.xml"), "<contentRecord><privateData>");
    } else if (tag == "book is a link to a file outside") {
        writeFile(at("Manifest/l.epub.xml"), manifest("vellox"));
        writeFile(outside + "/l.epub", "someone else's");
        QVERIFY(QFile::link(outside + "/l.epub", at("l.epub")));
    } else if (tag == "manifest is a link to a file outside") {
        writeFile(outside + "/m.epub.xml", manifest("vellox"));
        QDir().mkpath(at("Manifest"));
        QVERIFY(QFile::link(outside + "/m.epub.xml", at("Manifest/m.epub.xml")));
        writeFile(at("m.epub"), "book");
    } else if (tag == "book is a folder") {
        writeFile(at("Manifest/f.epub.xml"), manifest("vellox"));
        QVERIFY(QDir().mkpath(at("f.epub")));
    } else if (tag == "a pipe named like a manifest") {
        own("a.epub");
        // Nobody ever writes to it: reading it would wait for good.
        QCOMPARE(::mkfifo(QFile::encodeName(at("Manifest/p.epub.xml")).constData(), 0600), 0);
    } else if (tag == "a socket named like a manifest") {
        own("a.epub");
        QVERIFY(socketServer.listen(at("Manifest/s.xml")));
    } else if (tag == "a folder named like a manifest") {
        own("a.epub");
        QVERIFY(QDir().mkpath(at("Manifest/d.xml")));
    } else if (tag == "a link to a pipe named like a manifest") {
        own("a.epub");
        QCOMPARE(::mkfifo(QFile::encodeName(outside + "/pipe").constData(), 0600), 0);
        QVERIFY(QFile::link(outside + "/pipe", at("Manifest/q.epub.xml")));
    } else if (tag == "upper-case extension is no manifest") {
        writeFile(at("Manifest/a.epub.XML"), manifest("vellox"));
        writeFile(at("a.epub"), "book");
    } else if (tag == "settings present") {
        own("a.epub");
        writeFile(data.filePath("DigitalLibrary.ini"), "[login]\nlibraryID=1001\n");
    } else if (tag == "settings file empty") {
        own("a.epub");
        writeFile(data.filePath("DigitalLibrary.ini"), "");
    }

    QStringList expected;
    for (const QString &r : std::as_const(removed))
        expected << at(r);
    // Only the data folder and the library path are passed; the settings file's presence in `data`
    // decides freshness.
    QCOMPARE(startup::removeOwnBooksIfFreshProfile(data, library), expected);
    for (const QString &r : std::as_const(removed))
        QVERIFY2(!QFileInfo(at(r)).exists() && !QFileInfo(at(r)).isSymLink(), qPrintable(r));
    for (const QString &k : std::as_const(kept))
        QVERIFY2(QFileInfo(at(k)).exists() || QFileInfo(at(k)).isSymLink(), qPrintable(k));
    // Nothing outside the library is ever touched.
    const QStringList outsideFiles = QDir(outside).entryList(QDir::Files);
    // The files the links point to are still there.
    if (tag == "book is a link to a file outside")
        QCOMPARE(outsideFiles, QStringList { "l.epub" });
    if (tag == "manifest is a link to a file outside")
        QCOMPARE(outsideFiles, QStringList { "m.epub.xml" });
}

// Provides main() with a QCoreApplication and no GUI; the member definitions below are declared in
// the class, so their place after it doesn't matter.
QTEST_GUILESS_MAIN(TestAppStartup)
void TestAppStartup::sceneGraph_data()
{
    // `environment` holds NAME=VALUE entries; `renderNodes` is the device list given to the
    // helper.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("renderNodes");
    QTest::addColumn<bool>("software");

    const QStringList card { "/dev/dri/renderD128" };
    // With no backend chosen, any render node means hardware rendering and none means software.
    QTest::newRow("graphics card") << QStringList {} << card << false;
    QTest::newRow("no graphics card") << QStringList {} << QStringList {} << true;
    QTest::newRow("two cards") << QStringList {}
                               << QStringList { "/dev/dri/renderD128", "/dev/dri/renderD129" }
                               << false;
    // A choice made in the environment is Qt's to carry out, with or without a card.
    QTest::newRow("backend asked for, no card")
        << QStringList { "QT_QUICK_BACKEND=rhi" } << QStringList {} << false;
    QTest::newRow("software asked for, card")
        << QStringList { "QT_QUICK_BACKEND=software" } << card << false;
    QTest::newRow("old name of the choice, no card")
        << QStringList { "QMLSCENE_DEVICE=rhi" } << QStringList {} << false;
    QTest::newRow("graphics interface asked for, no card")
        << QStringList { "QSG_RHI_BACKEND=opengl" } << QStringList {} << false;
    // Variables set to an empty value count as not set.
    QTest::newRow("empty choice counts as none")
        << QStringList { "QT_QUICK_BACKEND=", "QSG_RHI_BACKEND=" } << QStringList {} << true;
    QTest::newRow("other settings change nothing")
        << QStringList { "QT_QPA_PLATFORM=xcb", "DISPLAY=:0" } << QStringList {} << true;
}

void TestAppStartup::sceneGraph()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, renderNodes);
    QFETCH(bool, software);
    // Starts empty, so the host's own environment can't change the answer.
    QProcessEnvironment env;
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QCOMPARE(startup::softwareSceneGraph(env, renderNodes), software);
}

void TestAppStartup::renderNodes()
{
    // Only render nodes this user may open count; primary nodes and other devices do not.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Empty files stand in for device nodes; only the render node names are expected back.
    for (const char *name : { "card0", "renderD128", "renderD129", "controlD64" })
        writeFile(dir.filePath(QString::fromLatin1(name)), QByteArray());
    // Owner read-only: a non-root user loses this node, so the helper's check needs more than read
    // access.
    QVERIFY(QFile::setPermissions(dir.filePath("renderD129"), QFileDevice::ReadOwner));
    // Root passes the permission check anyway, so renderD129 is expected too.
    const bool root = ::geteuid() == 0; // root opens every file whatever its permissions say
    QStringList expected { dir.filePath("renderD128") };
    if (root)
        expected << dir.filePath("renderD129");
    // The answer lists full paths in name order.
    QCOMPARE(startup::graphicsRenderNodes(dir.path()), expected);
    // A missing folder answers an empty list rather than failing.
    QCOMPARE(startup::graphicsRenderNodes(dir.filePath("missing")), QStringList {});
}

#include "tst_app_startup.moc"
