#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "quickitems.h"
#include "mybooks.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "screen.h"
#include "twitterfeed.h"
#include "twitterstandin.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QTextDocumentFragment>

#include <functional>

using namespace apptest;

namespace {

// The QVERIFY checks return from this helper only, so a missing or hidden item records a failure
// but the caller carries on.
void clickItem(QQuickWidget *view, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    // The centre is mapped into scene coordinates of the quick widget; an 80×40 item, for example,
    // maps its point (40, 20).
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(view, centre);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre, 20);
}

// Runs `step` on the next QML dialog that opens modally (from the event loop, as the dialog's
// own loop runs), then ends it if the step left it open.
void onNextDialog(const QString &objectName, const std::function<void(QMLDialog *)> &step)
{
    // The timer has no parent and deletes itself once it finds a ready dialog; until then it
    // checks every 20 ms.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, objectName, step] {
        // The check waits until the modal widget is a QML dialog that is visible and whose root
        // object has loaded; anything else waits for the next tick.
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->view()->rootObject())
            return;
        // The timer stops before the step runs, because the step's QTRY macros spin the event loop
        // and would fire it again.
        poll->stop();
        poll->deleteLater();
        // The guard tracks whether the step deleted the dialog, so reject is only called on a
        // live, still visible one.
        QPointer<QMLDialog> guard(dialog);
        if (dialog->objectName() == objectName) {
            if (!QTest::qWaitForWindowExposed(dialog))
                qWarning() << objectName << "was never shown";
            step(dialog);
        } else {
            // A different dialog is only warned about and then rejected below, so the blocking
            // call that opened it still returns.
            qWarning() << "expected" << objectName << "but" << dialog->objectName() << "opened";
        }
        if (guard && guard->isVisible())
            guard->reject();
    });
    poll->start(20);
}

// Takes the links that the program hands to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers this object as the http and https handler, so the program's desktop link calls
    // reach open instead of a browser; the destructor unregisters both.
    LinkCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~LinkCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    // Every URL received, in arrival order.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// The settings a deployment (or the demo) gives the program in the library's settings file: the
// Twitter server, whose tweets the Message Centre shows, and the online help address.
class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void messageCentreShowsTheLibrarysTweets();
    void onlineHelpAddress_data();
    void onlineHelpAddress();

private:
    // Looks the name up under the main window's QML root.
    QQuickItem *item(const QString &name) const
    {
        return findItem(m_window->view()->rootObject(), name);
    }

    StandinFixture m_standin;
    TwitterStandin m_twitter;
    // Records message boxes; the help test expects none in any row.
    std::unique_ptr<RecordingScreen> m_boxes;
    // Created after sign-in and reset in cleanupTestCase before the box recorder.
    std::unique_ptr<PCAppWindow> m_window;
};

void TestAppSettings::initTestCase()
{
    QVERIFY(m_standin.start());
    // Sets the feed's default API base URL to an empty URL, leaving the setting written below as
    // the only Twitter address this test supplies.
    TwitterFeed::setDefaultApiBaseUrl(QUrl());
    // Four tweets per demo timeline, the count both message tests check.
    m_twitter.setDemoTimelines(4);
    QVERIFY(m_twitter.listen());
    m_boxes = std::make_unique<RecordingScreen>();
    // As the demo run writes it: the Twitter server in the library's settings.
    DigitalLibrary *account = DigitalLibrary::instance();
    account->settings()->setValue(
        QStringLiteral("Twitter/apiBaseUrl"), m_twitter.baseUrl().toString());
    QVERIFY(signInDemoPatron(account));

    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
}

void TestAppSettings::cleanupTestCase()
{
    m_window.reset();
    m_boxes.reset();
}

void TestAppSettings::messageCentreShowsTheLibrarysTweets()
{
    // Builds the expected texts from the same demo timeline JSON, with entities decoded by the
    // feed's own function, so they match the plain text the rows show.
    const QList<QByteArray> expected = [] {
        QList<QByteArray> texts;
        const QJsonArray timeline = QJsonDocument::fromJson(
            TwitterStandin::demoTimeline(QStringLiteral("hudsonfallslibrary"), 4))
                                        .array();
        for (const QJsonValue &tweet : timeline)
            texts << TwitterFeed::decodeEntities(tweet[QLatin1String("text")].toString()).toUtf8();
        return texts;
    }();
    QCOMPARE(expected.size(), 4);

    clickItem(m_window->view(), item(QStringLiteral("myBooksTab")));
    QTRY_COMPARE(m_window->currentTabName(), QStringLiteral("MyBooks"));
    QQuickItem *messages = item(QStringLiteral("messageCenterButton"));
    QVERIFY(messages);
    // Waits up to 60 s for the feed to load, e.g. a count text ending ", 4 tweets".
    QTRY_VERIFY_WITH_TIMEOUT(
        messages->property("countText").toString().endsWith(QLatin1String(", 4 tweets")), 60000);
    QVERIFY(!m_twitter.requests().isEmpty());
    // The first request asks for the library's screen name, 40 tweets, first page.
    QCOMPARE(m_twitter.requests().first().query,
        QByteArray("screen_name=hudsonfallslibrary&count=40&page=1"));

    QStringList shown;
    bool onFeedTab = false;
    // Armed before the button click below, which blocks while the dialog runs.
    onNextDialog(QStringLiteral("MessageCenterDialog"), [&](QMLDialog *dialog) {
        QQuickItem *root = dialog->view()->rootObject();
        // Tab button 1 switches to the tweet list.
        clickItem(dialog->view(), findItem(root, QStringLiteral("tabButtonArea_1")));
        QTRY_VERIFY(findItem(root, QStringLiteral("tweetList")));
        onFeedTab = findItem(root, QStringLiteral("tweetList"))->isVisible();
        QTRY_VERIFY(findItem(root, QStringLiteral("tweetRow_3")));
        // A missing or hidden message in rows 0 to 3 adds nothing, so the size check after the
        // dialog fails.
        for (int row = 0; row < 4; ++row) {
            QQuickItem *rowItem = findItem(root, QStringLiteral("tweetRow_%1").arg(row));
            QQuickItem *message = findItem(rowItem, QStringLiteral("tweetMessage"));
            // The label shows its text as rich text (links made clickable): read what it shows.
            if (message && message->isVisible()) {
                shown << QTextDocumentFragment::fromHtml(message->property("text").toString())
                             .toPlainText();
            }
        }
        // Escape closes the dialog; if it did not, onNextDialog rejects it.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    clickItem(m_window->view(), messages);
    // No modal widget remains once the dialog's loop has ended.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(onFeedTab);
    QCOMPARE(shown.size(), 4);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(shown.at(row).toUtf8(), expected.at(row));
}

void TestAppSettings::onlineHelpAddress_data()
{
    // An invalid setting means the key is removed; opened is the single URL expected at the link
    // handler.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QUrl>("opened");
    const QUrl builtIn(QStringLiteral("https://help.vellox.example/skyshelf/pc/"));
    QTest::newRow("built in") << QVariant() << builtIn;
    QTest::newRow("set") << QVariant(QStringLiteral("http://127.0.0.1:9/help/index.html"))
                         << QUrl(QStringLiteral("http://127.0.0.1:9/help/index.html"));
    // Only a web address is opened for help.
    QTest::newRow("not a web address")
        << QVariant(QStringLiteral("file:///etc/passwd")) << builtIn;
    // An empty string falls back to the built-in address like a missing key.
    QTest::newRow("empty") << QVariant(QString()) << builtIn;
}

void TestAppSettings::onlineHelpAddress()
{
    QFETCH(QVariant, setting);
    QFETCH(QUrl, opened);
    QSettings *settings = DigitalLibrary::instance()->settings();
    // Removing the key lets the built-in row run without a value left by an earlier row.
    if (setting.isValid())
        settings->setValue(QStringLiteral("Help/onlineHelpUrl"), setting);
    else
        settings->remove(QStringLiteral("Help/onlineHelpUrl"));

    // Lives for this row only; its destructor hands the links back.
    LinkCatcher links;
    onNextDialog(QStringLiteral("AboutDialog"), [&](QMLDialog *dialog) {
        clickItem(dialog->view(),
            findItem(dialog->view()->rootObject(), QStringLiteral("onlineHelpButton")));
    });
    // Blocks while About runs; the armed step clicks the help button, then the dialog is rejected
    // if still open.
    m_window->showAboutDialog();
    // Exactly one link is opened per row, including the fallback rows.
    QCOMPARE(links.opened, QList<QUrl> { opened });
    QCOMPARE(m_boxes->messages().size(), 0);
    // Removed again so later tests start without the key.
    settings->remove(QStringLiteral("Help/onlineHelpUrl"));
}

QTEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
