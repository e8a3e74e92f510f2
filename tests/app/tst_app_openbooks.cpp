// Links, the audiobook web sign-in and the choice between the two copies of a book's bookmarks,
// with the main window signed in at the stand-in.

#include "apptestsupport.h"
#include "desktopstandin.h"
#include "ebookbookmarks.h"
#include "networksettled.h"
#include "pcappwindow.h"
#include "screen.h"
#include "standinwebpages.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace apptest;

namespace {

const QString SessionCookie = QStringLiteral("sessionid_nimbo.us_zorv_patron");

QVariantMap bookmarkMap(const QVariant &timestamp, int bookmarks)
{
    // Builds one copy of a book's bookmarks: a last position at m1:e:1:0, an optional time and a
    // given number of notes. Example: bookmarkMap(t, 2) holds the position, the time t and notes
    // at m1:e:2:0 and m1:e:3:0.
    QVariantMap map;
    // An invalid QVariant leaves the timestamp key out entirely, which is how the rows build a
    // copy with no time at all, rather than one holding a null time.
    if (timestamp.isValid())
        map.insert(QStringLiteral("lastPosition_timestamp"), timestamp);
    map.insert(QStringLiteral("lastPosition_position"), QStringLiteral("m1:e:1:0"));
    for (int i = 0; i < bookmarks; ++i) {
        // Note locations start at index 2 so none falls on the last position m1:e:1:0. With
        // bookmarks = 3 the keys are m1:e:2:0_note, m1:e:3:0_note and m1:e:4:0_note.
        map.insert(QStringLiteral("m1:e:%1:0_note").arg(i + 2), QStringLiteral("note %1").arg(i));
    }
    return map;
}

// One bookmark's five keys; without a note, the keys of a deleted bookmark.
QVariantMap bookmarkKeys(const QString &location, const QString &note, qint64 seconds)
{
    QVariantMap map;
    // Each key is inserted even when the note is empty; only its value turns into a null QVariant.
    // When such a map is joined over a copy, all five of that bookmark's keys are replaced by
    // nulls.
    const auto put = [&](const char *field, const QVariant &value) {
        map.insert(QStringLiteral("bookmark_%1_%2").arg(location, QLatin1String(field)),
            note.isEmpty() ? QVariant() : value);
    };
    put("note", note);
    put("name", QStringLiteral("Chapter"));
    put("context", QStringLiteral("words"));
    put("progress", QStringLiteral("5"));
    put("timestamp", QString::number(seconds));
    return map;
}

// The place read to and its time as decimal text. Joined after a copy's own keys, it moves that
// copy's position and time.
QVariantMap positionKeys(const QString &location, qint64 seconds)
{
    return { { QStringLiteral("lastPosition_position"), location },
        { QStringLiteral("lastPosition_timestamp"), QString::number(seconds) } };
}

// Later maps win: QVariantMap::insert(map) overwrites equal keys. Example: joined({ local,
// positionKeys("m1:e:9:0", t + 50) }) keeps local's bookmark but takes the new position and time.
QVariantMap joined(std::initializer_list<QVariantMap> maps)
{
    QVariantMap out;
    for (const QVariantMap &map : maps)
        out.insert(map);
    return out;
}

} // namespace

class TestOpenBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void newerBookmarkMap_data();
    void newerBookmarkMap();
    void mergedBookmarkMap_data();
    void mergedBookmarkMap();
    void links_data();
    void links();
    void signInAddress_data();
    void signInAddress();
    void audiobookSignIn_data();
    void audiobookSignIn();
    void audiobookAtTheDemoSite();
    void ageRestriction();

private:
    // Started once in initTestCase. Individual cases replace its path handlers while they run.
    StandinFixture m_standin;
    // Receives every http, https and mailto link that QDesktopServices is asked to open. Its list
    // is cleared before each case.
    DesktopStandin m_desktop;
    // Records the message boxes the window shows, in order. init recreates it for each case.
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
};

void TestOpenBooks::initTestCase()
{
    QVERIFY(m_standin.start());
    DigitalLibrary *account = DigitalLibrary::instance();
    QVERIFY(signInDemoPatron(account));
}

void TestOpenBooks::init()
{
    // The recorder is made before the window, and cleanup destroys them in the reverse order.
    m_boxes = std::make_unique<RecordingScreen>();
    m_window = std::make_unique<PCAppWindow>();
    m_desktop.opened.clear();
    // Routes the three schemes to m_desktop's open slot, so no real browser or mail program is
    // started. links may point mailto elsewhere, and this loop restores the handler before the
    // next case.
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_desktop, "open");
}

void TestOpenBooks::cleanup()
{
    // The window is destroyed first, the reverse of the order in which init made the two objects.
    m_window.reset();
    m_boxes.reset();
}

void TestOpenBooks::cleanupTestCase()
{
    // Once the handlers are unset, QDesktopServices holds no pointer to m_desktop after the test
    // object is gone.
    for (const char *scheme : { "http", "https", "mailto" })
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestOpenBooks::newerBookmarkMap_data()
{
    QTest::addColumn<QVariantMap>("server");
    QTest::addColumn<QVariantMap>("local");
    QTest::addColumn<QString>("winner"); // "server", "local" or "none"

    // Base time in seconds. The rows move it by a second, five seconds or a minute to probe the
    // comparison.
    const qint64 t = 1700000000;
    // When only one side has a copy, that copy wins whole. When both are empty, the result is
    // empty.
    QTest::newRow("local only") << QVariantMap() << bookmarkMap(t, 2) << "local";
    QTest::newRow("service only") << bookmarkMap(t, 1) << QVariantMap() << "server";
    QTest::newRow("both empty") << QVariantMap() << QVariantMap() << "none";
    QTest::newRow("service one second newer")
        << bookmarkMap(t + 1, 1) << bookmarkMap(t, 3) << "server";
    QTest::newRow("local one second newer")
        << bookmarkMap(t - 1, 1) << bookmarkMap(t, 3) << "local";
    // A tie goes to the service copy, even though the local copy holds more bookmarks.
    QTest::newRow("same second") << bookmarkMap(t, 1) << bookmarkMap(t, 3) << "server";
    // Times held as text are compared as numbers, so the local copy at t + 60 beats the service
    // copy at t.
    QTest::newRow("times as text")
        << bookmarkMap(QString::number(t), 1) << bookmarkMap(QString::number(t + 60), 0) << "local";
    // A copy without a time loses to a timed one whatever its bookmark count. When neither copy
    // has a time, the service copy wins.
    QTest::newRow("local without a time, more bookmarks")
        << bookmarkMap(t, 0) << bookmarkMap(QVariant(), 5) << "server";
    QTest::newRow("neither has a time")
        << bookmarkMap(QVariant(), 1) << bookmarkMap(QVariant(), 2) << "server";
    // A later time beats a larger number of bookmarks, so a bookmark deleted locally stays
    // deleted.
    QTest::newRow("a bookmark deleted locally later")
        << bookmarkMap(t, 3) << bookmarkMap(t + 5, 2) << "local";
    // A service time that is not a number loses to a numeric local time.
    QTest::newRow("damaged service time")
        << bookmarkMap(QStringLiteral("yesterday"), 4) << bookmarkMap(t, 1) << "local";
    // The times must compare as 64-bit values: 5000000000 beats 4999999999 by one second.
    QTest::newRow("times past 32 bits")
        << bookmarkMap(qint64(5000000000), 1) << bookmarkMap(qint64(4999999999), 1) << "server";
}

void TestOpenBooks::newerBookmarkMap()
{
    QFETCH(QVariantMap, server);
    QFETCH(QVariantMap, local);
    QFETCH(QString, winner);
    // The :: picks the free function, which has the same name as this slot.
    const QVariantMap result = ::newerBookmarkMap(server, local);
    // The winner must be returned whole, equal to one of the inputs, never a mix of the two.
    if (winner == QLatin1String("server"))
        QCOMPARE(result, server);
    else if (winner == QLatin1String("local"))
        QCOMPARE(result, local);
    else
        QVERIFY(result.isEmpty());
}

void TestOpenBooks::mergedBookmarkMap_data()
{
    QTest::addColumn<QVariantMap>("server");
    QTest::addColumn<QVariantMap>("local");
    QTest::addColumn<QVariantMap>("merged");
    QTest::addColumn<bool>("changes"); // the local copy held changes not merged yet

    // The service copy has a bookmark and its position at m1:e:1:0, both at t. The local copy has
    // a bookmark and position at m1:e:0:5, 100 seconds older.
    const qint64 t = 1700000000;
    const QVariantMap server
        = joined({ bookmarkKeys("m1:e:1:0", "on the service", t), positionKeys("m1:e:1:0", t) });
    const QVariantMap local
        = joined({ bookmarkKeys("m1:e:0:5", "here", t - 100), positionKeys("m1:e:0:5", t - 100) });
    // The time from which the local copy holds changes not yet merged.
    const QVariantMap since { { "unmerged_since", QString::number(t - 100) } };
    // Marks the local place read to as not merged yet.
    const QVariantMap position { { "unmerged_position", "1" } };
    // unmerged_bookmarks holds the locations as JSON array text. Example: marked("m1:e:3:0") gives
    // ["m1:e:3:0"].
    const auto marked = [](const QString &location) {
        return QVariantMap { { "unmerged_bookmarks", QStringLiteral("[\"%1\"]").arg(location) } };
    };

    // The local copy with its position moved to m1:e:9:0 at t + 50, later than the service's time
    // t.
    const QVariantMap newerLocal = joined({ local, positionKeys("m1:e:9:0", t + 50) });
    // With no unmerged keys, the newer copy comes back unchanged and no changes are reported.
    QTest::newRow("nothing unmerged: the newer copy, whole")
        << server << newerLocal << newerLocal << false;
    // The unmerged position is later than the service's, so the result is the service copy with
    // the local position laid over it. The flag keys never appear in the result.
    QTest::newRow("place read to, later than the service's")
        << server << joined({ newerLocal, position, since })
        << joined({ server, positionKeys("m1:e:9:0", t + 50) }) << true;
    // The unmerged position at t - 10 is older than the service's at t, so the service copy comes
    // back whole. The changes are still reported as found.
    QTest::newRow("place read to, earlier than the service's")
        << server << joined({ local, positionKeys("m1:e:9:0", t - 10), position, since }) << server
        << true;
    const QVariantMap added = bookmarkKeys("m1:e:3:0", "added", t - 50);
    // A marked bookmark added locally is laid onto the service copy.
    QTest::newRow("bookmark added") << server << joined({ local, added, marked("m1:e:3:0"), since })
                                    << joined({ server, added }) << true;
    const QVariantMap deleted = bookmarkKeys("m1:e:1:0", QString(), 0);
    // A marked deletion turns the service bookmark's five keys into nulls in the result.
    QTest::newRow("bookmark deleted")
        << server << joined({ local, deleted, marked("m1:e:1:0"), since })
        << joined({ server, deleted }) << true;
    // The local edit at t - 5 is older than the service's bookmark at t, so the service copy wins.
    QTest::newRow("bookmark changed later on the service")
        << server
        << joined({ local, bookmarkKeys("m1:e:1:0", "older", t - 5), marked("m1:e:1:0"), since })
        << server << true;
    // The local copy (position at t + 50) is the base here rather than the service copy, and the
    // added bookmark goes onto it.
    QTest::newRow("local copy newer before the changes")
        << server
        << joined({ newerLocal, added, marked("m1:e:3:0"), position,
               QVariantMap { { "unmerged_since", QString::number(t + 10) } } })
        << joined({ newerLocal, added }) << true;
    // Only the position flag is set and there is no unmerged_since. The result equals the row with
    // a later place read to.
    QTest::newRow("local copy without a time before the changes")
        << server << joined({ newerLocal, position })
        << joined({ server, positionKeys("m1:e:9:0", t + 50) }) << true;
    // With an empty service copy the result is the newer local copy, without its flag keys.
    QTest::newRow("empty service copy")
        << QVariantMap() << joined({ newerLocal, position, since }) << newerLocal << true;
}

// What the local copy kept while the service's copy was unknown goes onto the newer copy.
void TestOpenBooks::mergedBookmarkMap()
{
    QFETCH(QVariantMap, server);
    QFETCH(QVariantMap, local);
    QFETCH(QVariantMap, merged);
    QFETCH(bool, changes);
    // found starts at the opposite of the expected value, so the comparison below proves that the
    // function wrote it rather than left it alone.
    bool found = !changes;
    QCOMPARE(::mergedBookmarkMap(server, local, &found), merged);
    QCOMPARE(found, changes);
}

void TestOpenBooks::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("refuseMail"); // the desktop has no mail program
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("boxTitle"); // empty: no box

    // A link that opens must reach the desktop exactly as written, with no box shown.
    QTest::newRow("https") << "https://library.example/help" << false << true << "";
    QTest::newRow("http") << "http://library.example/" << false << true << "";
    QTest::newRow("mail") << "mailto:help@library.example" << false << true << "";
    // A subject with spaces is passed on as written.
    QTest::newRow("mail with a subject as written")
        << "mailto:help@library.example?subject=Nimbo Skyshelf Feedback" << false << true << "";
    // Each of these two rows has no mail program. Only the link differs between them, and each
    // expects its own box title.
    QTest::newRow("mail without a program")
        << "mailto:help@library.example" << true << false << "Error in sending feedback.";
    QTest::newRow("mailto without @, no program")
        << "mailto:" << true << false << "Default browser not set.";
    // A file, script or data link, an unparsable link and an empty link never reach the desktop.
    // Each shows the same error box.
    QTest::newRow("file") << "file:///etc/passwd" << false << false << "Error opening link.";
    QTest::newRow("script") << "javascript:alert(1)" << false << false << "Error opening link.";
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false << false << "Error opening link.";
    QTest::newRow("unparsable") << "http://exa mple.com/%%" << false << false
                                << "Error opening link.";
    QTest::newRow("empty") << "" << false << false << "Error opening link.";
}

void TestOpenBooks::links()
{
    QFETCH(QString, link);
    QFETCH(bool, refuseMail);
    QFETCH(bool, opened);
    QFETCH(QString, boxTitle);

    // noSuchProgram names no slot of m_desktop, so handing the mailto link over fails, as it would
    // with no mail program set. init restores the handler for the next row.
    if (refuseMail)
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_desktop, "noSuchProgram");
    m_window->openUrl(link);
    // An opening row expects exactly one link opened; every other row expects none.
    QCOMPARE(m_desktop.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_desktop.opened.constFirst(), QUrl(link));
    if (boxTitle.isEmpty()) {
        QVERIFY(m_boxes->messages().isEmpty());
    } else {
        QCOMPARE(m_boxes->messages().size(), 1);
        QCOMPARE(m_boxes->messages().constFirst().title, boxTitle);
        // The generic error's text is checked by its length only.
        if (boxTitle == QLatin1String("Error opening link."))
            QCOMPARE(m_boxes->messages().constFirst().text.size(), 42);
    }
}

void TestOpenBooks::signInAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("safe");
    // https to any host is accepted, but plain http only to loopback names and addresses. A
    // private address, another scheme or a missing host is refused.
    QTest::newRow("https") << "https://nimbo.example/library/x/login/" << true;
    QTest::newRow("loopback http") << "http://127.0.0.1:8080/library/x/login/" << true;
    QTest::newRow("localhost http") << "http://localhost/library/x/login/" << true;
    QTest::newRow("loopback v6") << "http://[::1]:8080/library/x/login/" << true;
    QTest::newRow("plain http elsewhere") << "http://nimbo.example/library/x/login/" << false;
    QTest::newRow("http private address") << "http://10.1.2.3/library/x/login/" << false;
    QTest::newRow("ftp") << "ftp://nimbo.example/" << false;
    QTest::newRow("no host") << "https:///library/" << false;
}

void TestOpenBooks::signInAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, safe);
    // Called on the class, without a window instance.
    QCOMPARE(PCAppWindow::isSafeSignInAddress(QUrl(address)), safe);
}

void TestOpenBooks::audiobookSignIn_data()
{
    QTest::addColumn<int>("formStatus"); // the sign-in page's answer to the GET
    QTest::addColumn<int>("signInStatus"); // its answer to the form
    // Whether the answer to the form sets the session cookie.
    QTest::addColumn<bool>("giveSession");
    // Whether the audiobook page is expected to open in the browser; otherwise exactly one box is
    // expected.
    QTest::addColumn<bool>("browser");

    // A redirect and a 200 page both count as signed in when the session cookie comes back.
    QTest::newRow("signed in") << 200 << 302 << true << true;
    QTest::newRow("signed in, page answer") << 200 << 200 << true << true;
    // A 403 fails even with a cookie, and a redirect without a session fails too. When the sign-in
    // page itself answers 500, no form is posted.
    QTest::newRow("form refused") << 200 << 403 << false << false;
    QTest::newRow("refused with a cookie") << 200 << 403 << true << false;
    QTest::newRow("no session made") << 200 << 302 << false << false;
    QTest::newRow("sign-in page down") << 500 << 302 << true << false;
}

void TestOpenBooks::audiobookSignIn()
{
    QFETCH(int, formStatus);
    QFETCH(int, signInStatus);
    QFETCH(bool, giveSession);
    QFETCH(bool, browser);

    DigitalLibrary *account = DigitalLibrary::instance();
    const QString base = QStringLiteral("/library/%1").arg(account->libraryUrlName());
    QList<StandinRequest> posts;
    int gets = 0;
    // A GET gets an empty form and a csrftoken cookie. Any other request is recorded as the form
    // post and answered with signInStatus.
    m_standin.server.setPathHandler(base + "/login/", [&](const StandinRequest &r) {
        if (r.httpMethod == "GET") {
            ++gets;
            StandinReply page = StandinReply::raw("<form></form>", "text/html", formStatus);
            page.headers.append(
                qMakePair(QByteArray("Set-Cookie"), QByteArray("csrftoken=form-token-1; Path=/")));
            return page;
        }
        posts << r;
        StandinReply reply = StandinReply::raw("", "text/html", signInStatus);
        // A Location header only with a 302, so the 200 row gets a plain page answer.
        if (signInStatus == 302)
            reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/library/")));
        if (giveSession)
            reply.headers.append(qMakePair(
                QByteArray("Set-Cookie"), SessionCookie.toLatin1() + "=s3ss+ion; Path=/"));
        return reply;
    });

    // The call returns once the sign-in has started; the exchange itself completes later, hence
    // the waits below.
    QVERIFY(m_window->openBookForListening(QStringLiteral("doc-0042")));
    // The handler runs in the stand-in's thread.
    QTRY_VERIFY(m_standin.server.locked(
        [&] { return gets == 1 && (formStatus != 200 || posts.size() == 1); }));
    // Each row ends either with a browser opening or with a box.
    QTRY_VERIFY(!m_desktop.opened.isEmpty() || !m_boxes->messages().isEmpty());
    // Lets outstanding requests finish before posts is read and before the handler is replaced at
    // the end.
    QVERIFY(waitForSettledNetwork());

    // Only a 200 form page leads to a post.
    if (formStatus == 200) {
        // Card number and PIN only in the form body, never in the address.
        const StandinRequest &post = posts.constFirst();
        QVERIFY(post.query.isEmpty());
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The form body is urlencoded, so it parses as a URL query.
        const QUrlQuery form(QString::fromUtf8(post.body));
        QCOMPARE(
            form.queryItemValue("username", QUrl::FullyDecoded), account->authenticatedUserName());
        QCOMPARE(form.queryItemValue("password", QUrl::FullyDecoded), QStringLiteral("2222"));
        QCOMPARE(form.queryItemValue("csrfmiddlewaretoken", QUrl::FullyDecoded),
            QStringLiteral("form-token-1"));
        QCOMPARE(form.queryItemValue("library_id", QUrl::FullyDecoded), QStringLiteral("1001"));
        QCOMPARE(form.queryItemValue("eula", QUrl::FullyDecoded), QStringLiteral("eula"));
        QCOMPARE(form.queryItemValue("login_form", QUrl::FullyDecoded), QStringLiteral("True"));
        // The form token goes back both in the body and as the cookie the form page set.
        QVERIFY(post.header("Cookie").contains("csrftoken=form-token-1"));
    } else {
        QVERIFY(posts.isEmpty());
    }

    QCOMPARE(m_desktop.opened.size(), browser ? 1 : 0);
    QCOMPARE(m_boxes->messages().size(), browser ? 0 : 1);
    if (browser) {
        const QUrl opened = m_desktop.opened.constFirst();
        QCOMPARE(opened.path(), base + "/audiobooks/doc-0042/");
        QCOMPARE(opened.host(), m_standin.server.url().host());
        const QUrlQuery query(opened);
        QCOMPARE(
            query.queryItemValue("auth_cookie", QUrl::FullyDecoded), QStringLiteral("s3ss+ion"));
        QCOMPARE(query.queryItemValue("popup"), QStringLiteral("y"));
        // The password posted in the form must not appear anywhere in the opened link.
        QVERIFY(!opened.toString().contains(QLatin1String("2222")));
    }
    // The old handler captures this case's locals by reference. Replacing it with a 404 answer
    // keeps later requests from touching them after the case returns.
    m_standin.server.setPathHandler(base + "/login/",
        [](const StandinRequest &) { return StandinReply::raw("", "text/plain", 404); });
}

void TestOpenBooks::audiobookAtTheDemoSite()
{
    standinweb::serveAudiobookPages(m_standin.server, m_standin.demo);
    QString audiobook;
    // Takes the first audiobook among the demo documents.
    for (const demo::Document &d : m_standin.demo.data().documents) {
        if (d.isAudiobook() && audiobook.isEmpty())
            audiobook = d.id;
    }
    QVERIFY(!audiobook.isEmpty());

    QVERIFY(m_window->openBookForListening(audiobook));
    // The opening happens asynchronously after the sign-in exchange.
    QTRY_COMPARE(m_desktop.opened.size(), 1);
    QVERIFY(m_boxes->messages().isEmpty());

    // The page opened in the browser lets the patron in; a made-up session does not.
    QNetworkAccessManager browser;
    // A separate QNetworkAccessManager with its own empty cookie jar, so only the link's query can
    // let it in.
    const auto status = [&browser](const QUrl &url) {
        QNetworkReply *reply = browser.get(QNetworkRequest(url));
        QSignalSpy done(reply, &QNetworkReply::finished);
        // If finished does not come within EventWaitMs, the status attribute is missing and toInt
        // gives 0, which fails both comparisons.
        done.wait(EventWaitMs);
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return code;
    };
    const QUrl opened = m_desktop.opened.constFirst();
    QCOMPARE(status(opened), 200);
    QUrl forged = opened;
    // The same page with a made-up auth_cookie must be refused with 403.
    forged.setQuery(QStringLiteral("auth_cookie=guess&popup=y"));
    QCOMPARE(status(forged), 403);
}

void TestOpenBooks::ageRestriction()
{
    // The box must show the book's name in quotes inside the fixed sentence.
    m_window->showAgeRestrictionErrorDialog(QStringLiteral("Night Garden"));
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(
        m_boxes->messages().constFirst().title, QStringLiteral("Sorry, book is not available."));
    QCOMPARE(m_boxes->messages().constFirst().text,
        QStringLiteral("\"Night Garden\" is not available for your age group."));
}

QTEST_MAIN(TestOpenBooks)
#include "tst_app_openbooks.moc"
