/*
 * Qt Test cases that open the main window's QML dialogs and work them with real mouse and keyboard
 * input against a local test service started once for the whole run. Each test queues steps in a
 * DialogDriver, then calls a show method of the window. While that dialog is up, the driver's
 * timer finds the active modal QMLDialog, checks its object name against the next step and runs
 * the step, which may open further dialogs in nested loops. After the show call returns, the test
 * checks that every step ran and inspects the recorded titles, the message boxes the
 * RecordingScreen collected, and the requests the server logged per method name. init signs a
 * patron in and builds a fresh window for each test; going offline is simulated by pointing the
 * network probe at a port where nothing listens.
 */
#include "apptestsupport.h"
#include "windowtestsupport.h"
#include "quickitems.h"
#include "countdowntimerdialog.h"
#include "desktopstandin.h"
#include "dialogtitlebar.h"
#include "mybooks.h"
#include "notificationfeed.h"
#include "pcappwindow.h"
#include "qmldialog.h"
#include "screen.h"

#include <QDesktopServices>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTcpServer>

using namespace apptest;

namespace {

// Method names under which the test server logs requests. Tests count and search requests by them,
// and holdNotice overrides the document lookup by name.
const QString ChangeEmailMethod = QStringLiteral("WSUserMgmt.changeUserEmail");
const QString SettingsMethod = QStringLiteral("WSUserMgmt.changeUserSettingsWithValidation");
const QString MarkReadMethod = QStringLiteral("WSMessagingMgmt.markMessageRead");
const QString ArchiveMethod = QStringLiteral("WSMessagingMgmt.markMessageArchived");
const QString GetDocumentMethod = QStringLiteral("WSDocMgmt.getDocument");

QQuickItem *dialogItem(QMLDialog *dialog, const QString &name)
{
    // Looks the item up by object name beneath the dialog's QML root.
    return findItem(dialog->view()->rootObject(), name);
}

void clickItem(QMLDialog *dialog, QQuickItem *item)
{
    // A missing or hidden item fails the test here, and no input is sent.
    QVERIFY(item);
    QVERIFY(item->isVisible());
    // The item's centre in scene coordinates, which for the dialog's QQuickWidget are also the
    // widget coordinates the QTest mouse calls take.
    const QPoint centre
        = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // Moves the pointer first, then presses and releases at the same spot, with the release 20 ms
    // later, as a real click would.
    QTest::mouseMove(dialog->view(), centre);
    QTest::mousePress(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(dialog->view(), Qt::LeftButton, Qt::NoModifier, centre, 20);
}

void click(QMLDialog *dialog, const char *name)
{
    clickItem(dialog, dialogItem(dialog, QLatin1String(name)));
}

// Plays the patron's part in the dialogs that open, one step per dialog in the order they open.
// It polls from the event loop, so it also reaches dialogs opened in nested loops (a step that
// presses a button may open the next dialog before it returns).
class DialogDriver : public QObject
{
public:
    using Step = std::function<void(QMLDialog *)>;

    // Polls every 20 ms for as long as the driver lives; each test's driver is destroyed when the
    // test's scope ends.
    DialogDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
        m_timer.start(20);
    }

    // Steps are taken first in, first out, one per dialog that poll accepts.
    void expect(const QString &objectName, const Step &step)
    {
        m_steps.append({ objectName, step });
    }

    // True when every step was taken and none is still running. A step dropped because a different
    // dialog opened also counts as taken, which is why tests also check seen and titles.
    bool finished() const { return m_steps.isEmpty() && m_busy.isEmpty(); }
    // Object name and window title of every dialog that took a step, matched or not, in the order
    // taken.
    QStringList seen;
    QStringList titles;

private:
    void poll()
    {
        // Only the active modal widget is considered. A dialog still being handled, one whose QML
        // root has not loaded yet, or a poll with no step left waits for a later tick.
        auto *dialog = qobject_cast<QMLDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_busy.contains(dialog) || m_steps.isEmpty())
            return;
        if (!dialog->view()->rootObject())
            return;
        // The step is taken before the name check, so a wrong dialog uses up the step it met.
        const auto [name, step] = m_steps.takeFirst();
        seen << dialog->objectName();
        titles << dialog->windowTitle();
        if (dialog->objectName() != name) {
            qWarning() << "expected the dialog" << name << "but" << dialog->objectName()
                       << "opened";
            // Rejecting ends the wrong dialog's loop, so the show call under test can return.
            dialog->reject();
            return;
        }
        // Marked busy until the queued step ends, so later ticks do not give this same dialog the
        // next step.
        m_busy.append(dialog);
        // Not inside the timer's own call: a timer does not fire again while its last call
        // runs, and a step may wait in a nested loop for the next dialog.
        QPointer<QMLDialog> guard(dialog);
        QMetaObject::invokeMethod(
            this,
            [this, guard, raw = dialog, step = step] {
                // The dialog may be gone by the time the queued call runs; only a live one is
                // waited for and stepped.
                if (guard) {
                    if (QTest::qWaitForWindowExposed(guard, EventWaitMs))
                        step(guard);
                    else
                        QTest::qFail("The dialog was never shown", __FILE__, __LINE__);
                }
                // Removed by its raw pointer, since the guard is null once the dialog has been
                // deleted.
                m_busy.removeAll(raw);
                if (guard && guard->isVisible() && QTest::currentTestFailed()) {
                    // A step that failed part way leaves its dialog open; end it so the test
                    // goes on.
                    guard->reject();
                }
            },
            Qt::QueuedConnection);
    }

    QTimer m_timer;
    // Pending steps, each pairing the expected object name with the action to run on that dialog.
    QList<QPair<QString, Step>> m_steps;
    // Dialogs whose step is queued or running. These pointers are only compared and removed, never
    // dereferenced.
    QList<QMLDialog *> m_busy;
};

} // namespace

// The dialogs of the main window and of the patron's account, driven with real input against the
// stand-in service.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aboutDialogOpens();
    void contactLibrary();
    void countDown_data();
    void countDown();
    void thankYouText_data();
    void thankYouText();
    void emailNotification_data();
    void emailNotification();
    void offerSkippedOnceChosen();
    void offerDeclined();
    void offerAccepted();
    void messageCentreTab_data();
    void messageCentreTab();
    void messageCentreArchivesAndMarksRead();
    void holdNotice_data();
    void holdNotice();
    void offline();
    void logOut_data();
    void logOut();
    void profileKeepsChoiceWhenUserUnread();

private:
    void signInAs(const QString &card, const QString &pin);
    static void goOffline();
    void goOnline();

    StandinFixture m_standin;
    std::unique_ptr<RecordingScreen> m_boxes;
    std::unique_ptr<PCAppWindow> m_window;
    QString m_card;
};

void TestDialogs::initTestCase()
{
    // The About dialog shows this as its version line, which aboutDialogOpens checks.
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51"));
    // The test service runs once for every test in this case.
    QVERIFY(m_standin.start());
}

void TestDialogs::init()
{
    // A fresh recorder for each test, so message boxes are counted per test.
    m_boxes = std::make_unique<RecordingScreen>();
    // Patron 2 of library 1001 is the default; tests that need another patron sign in again
    // themselves.
    signInAs(QStringLiteral("10010002"), QStringLiteral("2222"));
    // Requests made while signing in are not counted by the tests.
    m_standin.server.clearRequests();
    m_window = std::make_unique<PCAppWindow>();
    QVERIFY(showMainWindow(m_window.get()));
}

void TestDialogs::cleanup()
{
    // Undoes the fast tick countDown may set and any document-title override holdNotice may
    // install, so no other test sees them.
    CountDownTimerDialog::setTickInterval(1000);
    m_standin.server.removeMethod(GetDocumentMethod);
    m_window.reset();
    m_boxes.reset();
}

// Keeps an existing session when the same card is already signed in, so tests for one patron do
// not sign in again each time; otherwise it signs out first.
void TestDialogs::signInAs(const QString &card, const QString &pin)
{
    DigitalLibrary *account = DigitalLibrary::instance();
    if (account->isSignedIn() && m_card == card)
        return;
    if (account->isSignedIn())
        account->logout();
    account->setNatureName(QStringLiteral("nimbo-us"));
    // A demo card begins with its library's id.
    QVERIFY(account->login(card.left(4), card, pin));
    // Reached only after a successful login, since QVERIFY returns from this function on failure.
    // For card 10010002, the login used library 1001.
    m_card = card;
}

void TestDialogs::aboutDialogOpens()
{
    // One step reads the version, opens the licence page and checks its text is shown, then goes
    // back and closes the dialog with the title bar's close box.
    DialogDriver driver;
    QString version;
    bool eulaShown = false;
    bool backOnFirstPage = false;
    driver.expect(QStringLiteral("AboutDialog"), [&](QMLDialog *dialog) {
        version = dialogItem(dialog, QStringLiteral("versionText"))->property("text").toString();
        click(dialog, "eulaButton");
        QQuickItem *eula = dialogItem(dialog, QStringLiteral("eulaText"));
        eulaShown = eula->isVisible()
            && eula->property("html").toString().contains(QLatin1String("Affero"));
        click(dialog, "backButton");
        backOnFirstPage = dialogItem(dialog, QStringLiteral("aboutFirstPage"))->isVisible();
        // The title bar's close box ends it.
        QTest::mouseClick(dialog->titleBar(), Qt::LeftButton, Qt::NoModifier,
            dialog->titleBar()->closeRect().center());
    });
    // Returns once the About dialog has closed; the driver's step ran while it was open.
    m_window->showAboutDialog();
    QVERIFY(driver.finished());
    QCOMPARE(driver.seen.size(), 1);
    QCOMPARE(driver.titles.value(0), QStringLiteral("About Nimbo\u2122 Skyshelf PC App"));
    QCOMPARE(version, QStringLiteral("Version PC-1.51"));
    QVERIFY(eulaShown);
    QVERIFY(backOnFirstPage);
}

// The About dialog's feedback button writes to the library's support address with the
// program's subject, through the desktop's mail program.
void TestDialogs::contactLibrary()
{
    DesktopStandin desktop;
    // Routes mailto links to the desktop object's open slot, so no real mail program starts. The
    // scope guard removes the handler even when a check fails.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "open");
    const auto unset
        = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); });
    DialogDriver driver;
    driver.expect(QStringLiteral("AboutDialog"), [&](QMLDialog *dialog) {
        click(dialog, "contactLibraryButton");
        dialog->reject();
    });
    m_window->showAboutDialog();
    QVERIFY(driver.finished());
    // The button hands the mail link to the desktop directly; no message box comes up.
    QCOMPARE(m_boxes->messages().size(), 0);
    QCOMPARE(desktop.opened.size(), 1);
    const QUrl mail = desktop.opened.constFirst();
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    // The address is the account's support address, and the subject is percent-encoded, with
    // spaces as %20.
    QCOMPARE(mail.path(), DigitalLibrary::instance()->librarySupportEMail());
    QVERIFY(mail.path().contains(QLatin1Char('@')));
    QCOMPARE(mail.query(QUrl::FullyEncoded), QStringLiteral("subject=Nimbo%20Skyshelf%20Feedback"));
}

void TestDialogs::countDown_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("ends on time") << false;
    QTest::newRow("cancelled") << true;
}

void TestDialogs::countDown()
{
    QFETCH(bool, cancel);
    // At 50 ms a tick, the countdown ends by itself quickly. The cancel row keeps the one-second
    // tick, so the dialog is still counting when the window closes its child windows.
    CountDownTimerDialog::setTickInterval(cancel ? 1000 : 50);
    DialogDriver driver;
    int result = -1;
    bool closeButtonShown = true;
    QString text;
    QPointer<QMLDialog> shown;
    driver.expect(QStringLiteral("CountDownTimerDialog"), [&](QMLDialog *dialog) {
        shown = dialog;
        closeButtonShown = dialog->closeButtonVisible();
        text = dialogItem(dialog, QStringLiteral("countDownText"))->property("text").toString();
        // With the dialog as context, the connection ends with it. The finished code tells whether
        // the dialog ran out (Accepted) or was closed from outside (Rejected).
        connect(dialog, &QDialog::finished, dialog, [&](int code) { result = code; });
        // The reader closes every window above it when its book goes.
        if (cancel) {
            // The dialog must be active before the window closes its children, so it is among the
            // windows closed.
            QVERIFY(QTest::qWaitForWindowActive(dialog, EventWaitMs));
            m_window->closeAllChildWindows();
        }
    });
    m_window->showCountDownDialog();
    QVERIFY(driver.finished());
    QCOMPARE(driver.titles.value(0), QStringLiteral("Book Expired."));
    QVERIFY(!closeButtonShown);
    QVERIFY2(text.startsWith(QLatin1String("The book will be closed automatically in ")),
        qPrintable(text));
    QVERIFY(text.contains(QLatin1String("because its loan duration has expired.")));
    QCOMPARE(result, cancel ? int(QDialog::Rejected) : int(QDialog::Accepted));
}

void TestDialogs::thankYouText_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expected");
    // A null context calls the overload without an argument, which shows the same text as a new
    // address; only "Old email registered" gives the saved text.
    QTest::newRow("no argument") << QString()
                                 << "Please check your inbox and click on the confirmation link "
                                    "to verify your email.";
    QTest::newRow("old address") << "Old email registered"
                                 << "Your settings were successfully saved.";
    QTest::newRow("new address") << "New email registered"
                                 << "Please check your inbox and click on the confirmation link "
                                    "to verify your email.";
}

void TestDialogs::thankYouText()
{
    QFETCH(QString, context);
    QFETCH(QString, expected);
    DialogDriver driver;
    QString shown;
    driver.expect(QStringLiteral("ThankYouDialog"), [&](QMLDialog *dialog) {
        shown = dialogItem(dialog, QStringLiteral("thankYouMessage"))->property("text").toString();
        click(dialog, "okButton");
    });
    // isNull, not isEmpty, chooses the overload, so only the row built with QString() calls it
    // without an argument.
    const bool accepted
        = context.isNull() ? m_window->showThankYouDialog() : m_window->showThankYouDialog(context);
    QVERIFY(driver.finished());
    QVERIFY(accepted);
    QCOMPARE(driver.titles.value(0), QStringLiteral("Thank You"));
    QCOMPARE(shown, expected);
}

void TestDialogs::emailNotification_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("choice"); // the radio choice pressed, or empty
    QTest::addColumn<bool>("edit"); // press "Edit" first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedMessage"); // an information box, or empty
    QTest::addColumn<int>("emailChanges");
    QTest::addColumn<int>("settingsChanges");
    QTest::addColumn<bool>("thankYou");

    // Patron 4 never chose and has no address; patron 3 switched notices off; patron 1 has them
    // on with a verified address.
    QTest::newRow("valid") << "10010004"
                           << "4444"
                           << "yesChoice" << false << "new.reader@patrons.example" << QString() << 1
                           << 1 << true;
    // An invalid address is refused with an information box, and neither request is sent.
    QTest::newRow("invalid") << "10010003"
                             << "3333"
                             << "yesChoice" << false << "not-an-address"
                             << "Please enter valid Email ID." << 0 << 0 << false;
    // Pressing Edit and saving without typing shows an information box and sends nothing.
    QTest::newRow("unchanged") << "10010001"
                               << "1111"
                               << "" << true << ""
                               << "This Email ID has already been saved." << 0 << 0 << false;
    // Choosing No sends one settings request and no address change.
    QTest::newRow("no") << "10010001"
                        << "1111"
                        << "noChoice" << false << "" << QString() << 0 << 1 << false;
}

void TestDialogs::emailNotification()
{
    QFETCH(QString, card);
    QFETCH(QString, pin);
    QFETCH(QString, choice);
    QFETCH(bool, edit);
    QFETCH(QString, typed);
    QFETCH(QString, expectedMessage);
    QFETCH(int, emailChanges);
    QFETCH(int, settingsChanges);
    QFETCH(bool, thankYou);

    signInAs(card, pin);
    m_standin.server.clearRequests();
    DialogDriver driver;
    bool saveEnabledBefore = true;
    driver.expect(QStringLiteral("AccountProfileDialog"), [&](QMLDialog *dialog) {
        // The tab button that brings up the email notification page.
        QQuickItem *tab = dialogItem(dialog, QStringLiteral("tabButtonArea_1"));
        QTRY_VERIFY(tab);
        clickItem(dialog, tab);
        // The tab area slides to the page; press nothing before it stands.
        QQuickItem *page = dialogItem(dialog, QStringLiteral("emailNotificationTab"));
        QQuickItem *tabs = dialogItem(dialog, QStringLiteral("profileTabs"));
        // The page has come to rest when its left edge is within 20 px of the tab area's.
        QTRY_VERIFY(qAbs(page->mapToScene(QPointF()).x() - tabs->mapToScene(QPointF()).x()) < 20);
        QQuickItem *save = dialogItem(dialog, QStringLiteral("saveButton"));
        saveEnabledBefore = save->isEnabled();
        if (!choice.isEmpty())
            click(dialog, qPrintable(choice));
        if (edit)
            click(dialog, "editButton");
        if (!typed.isEmpty()) {
            QQuickItem *field = dialogItem(dialog, QStringLiteral("emailField"));
            QVERIFY(field->isEnabled());
            clickItem(dialog, field);
            QTest::keyClicks(dialog->view(), typed);
            // Comparing the text proves the click gave the field focus and every key reached it.
            QCOMPARE(field->property("text").toString(), typed);
        }
        // Save may enable only after bindings react to the last input, so the test waits for it
        // rather than checking once.
        QTRY_VERIFY(save->isEnabled());
        clickItem(dialog, save);
        // The profile stays open after a save.
        QVERIFY(dialog->isVisible());
        // Rejecting closes the profile, so the show call returns false.
        dialog->reject();
    });
    // Only a saved new address brings a thank-you dialog, opened by Save while the profile step is
    // still running.
    if (thankYou) {
        driver.expect(
            QStringLiteral("ThankYouDialog"), [](QMLDialog *dialog) { click(dialog, "okButton"); });
    }
    QVERIFY(!m_window->showAccountProfileDialog());
    QVERIFY(driver.finished());
    QCOMPARE(driver.titles.value(0), QStringLiteral("Account Profile"));
    QCOMPARE(driver.seen.size(), thankYou ? 2 : 1);

    // Only one choice is open at a time: the ones that need a choice or an edit start disabled.
    QVERIFY(!saveEnabledBefore);
    if (expectedMessage.isEmpty()) {
        QCOMPARE(m_boxes->messages().size(), 0);
    } else {
        QCOMPARE(m_boxes->messages().size(), 1);
        QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Information"));
        QCOMPARE(m_boxes->messages().first().text, expectedMessage);
    }
    const QList<StandinRequest> emails = m_standin.server.requestsFor(ChangeEmailMethod);
    QCOMPARE(emails.size(), emailChanges);
    // The change request must carry the typed address in its body.
    if (emailChanges > 0)
        QVERIFY(emails.first().body.contains(typed.toUtf8()));
    const QList<StandinRequest> settings = m_standin.server.requestsFor(SettingsMethod);
    QCOMPARE(settings.size(), settingsChanges);
    if (choice == QLatin1String("noChoice")) {
        // Switching off sends no address at all.
        QVERIFY(!settings.first().body.contains("@"));
        QVERIFY(!DigitalLibrary::instance()->notificatonStatus());
    }
    if (thankYou)
        QVERIFY(DigitalLibrary::instance()->notificatonStatus());
}

void TestDialogs::offerSkippedOnceChosen()
{
    // Patron 3 chose "No" long ago.
    signInAs(QStringLiteral("10010003"), QStringLiteral("3333"));
    // isUserNotified being true means a choice is on record, so the offer is not shown at all.
    QVERIFY(DigitalLibrary::instance()->isUserNotified());
    // An unchanged open-dialog count shows that no dialog was created, not just that none was
    // seen.
    const int dialogsBefore = QMLDialog::openDialogCount();
    QVERIFY(!m_window->showEnableEmailNotification());
    QCOMPARE(QMLDialog::openDialogCount(), dialogsBefore);
    QCOMPARE(m_boxes->messages().size(), 0);
}

void TestDialogs::offerDeclined()
{
    signInAs(QStringLiteral("10010002"), QStringLiteral("2222"));
    QVERIFY(!DigitalLibrary::instance()->isUserNotified());
    m_standin.server.clearRequests();
    DialogDriver driver;
    QString question;
    qreal questionWidth = 0;
    QFont questionFont;
    driver.expect(QStringLiteral("EnableEmailNotificationDialog"), [&](QMLDialog *dialog) {
        QQuickItem *text = dialogItem(dialog, QStringLiteral("offerQuestion"));
        question = text->property("text").toString();
        // implicitWidth is the width the text wants on one line, used below to measure the run of
        // blanks.
        questionWidth = text->implicitWidth();
        questionFont = text->property("font").value<QFont>();
        click(dialog, "noButton");
    });
    QVERIFY(!m_window->showEnableEmailNotification());
    QVERIFY(driver.finished());
    QCOMPARE(driver.seen, QStringList { QStringLiteral("EnableEmailNotificationDialog") });
    // The question's run of blanks reads as one blank, not as a hole in the sentence.
    QCOMPARE(question,
        QStringLiteral("Would you like to receive an email noti\uFB01cation when the digital books"
                       "               you've placed on hold become available to borrow ?"));
    // The question may be at most three blanks wider than the same text with each run of blanks
    // collapsed by simplified(). With a 400 px collapsed advance and a 4 px blank, a width of 411
    // passes and 412 fails.
    const QFontMetricsF metrics(questionFont);
    const qreal flowing = metrics.horizontalAdvance(question.simplified());
    QVERIFY2(questionWidth < flowing + 3 * metrics.horizontalAdvance(QLatin1Char(' ')),
        qPrintable(QStringLiteral("%1 against %2").arg(questionWidth).arg(flowing)));
    QCOMPARE(driver.titles.value(0), QStringLiteral("Enable Email Notification"));
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().text,
        QStringLiteral(" The choice for email notification can be changed from Account Profile "
                       "later."));
    // Declining records the choice with one settings request and no address change: the patron
    // counts as notified, with notices off.
    QCOMPARE(m_standin.server.requestsFor(ChangeEmailMethod).size(), 0);
    QCOMPARE(m_standin.server.requestsFor(SettingsMethod).size(), 1);
    QVERIFY(DigitalLibrary::instance()->isUserNotified());
    QVERIFY(!DigitalLibrary::instance()->notificatonStatus());
}

void TestDialogs::offerAccepted()
{
    // Patron 2 of the second library has an unverified address and never chose.
    signInAs(QStringLiteral("10020002"), QStringLiteral("2222"));
    // Not yet notified, so the offer appears.
    QVERIFY(!DigitalLibrary::instance()->isUserNotified());
    m_standin.server.clearRequests();
    DialogDriver driver;
    driver.expect(QStringLiteral("EnableEmailNotificationDialog"),
        [](QMLDialog *dialog) { click(dialog, "yesButton"); });
    driver.expect(QStringLiteral("EmailRequestDialog"), [](QMLDialog *dialog) {
        QQuickItem *field = dialogItem(dialog, QStringLiteral("emailField"));
        QVERIFY(field->isEnabled());
        QCOMPARE(field->property("text").toString(), QString());
        clickItem(dialog, field);
        QTest::keyClicks(dialog->view(), QStringLiteral("holds@patrons.example"));
        // Saving opens the thank-you dialog, which the third step takes.
        click(dialog, "saveButton");
    });
    driver.expect(
        QStringLiteral("ThankYouDialog"), [](QMLDialog *dialog) { click(dialog, "okButton"); });
    // The request closes itself rejected even when the address was saved.
    QVERIFY(!m_window->showEnableEmailNotification());
    QVERIFY(driver.finished());
    // Offer, address request and thank-you: three dialogs, in that order.
    QCOMPARE(driver.seen.size(), 3);
    // The second dialog, the address request, carries the offer's title.
    QCOMPARE(driver.titles.value(1), QStringLiteral("Enable Email Notification"));
    const QList<StandinRequest> emails = m_standin.server.requestsFor(ChangeEmailMethod);
    QCOMPARE(emails.size(), 1);
    QVERIFY(emails.first().body.contains("holds@patrons.example"));
    QVERIFY(DigitalLibrary::instance()->notificatonStatus());
}

void TestDialogs::messageCentreTab_data()
{
    QTest::addColumn<QString>("tabName");
    QTest::addColumn<int>("expectedTab");
    // The feed tab's name selects tab 1; "Messages" and any unknown name select tab 0.
    QTest::newRow("twitter feed") << "Twitter Feed" << 1;
    QTest::newRow("messages") << "Messages" << 0;
    QTest::newRow("anything else") << "Shelf" << 0;
}

void TestDialogs::messageCentreTab()
{
    QFETCH(QString, tabName);
    QFETCH(int, expectedTab);
    DialogDriver driver;
    int shownTab = -1;
    driver.expect(QStringLiteral("MessageCenterDialog"), [&](QMLDialog *dialog) {
        shownTab = dialogItem(dialog, QStringLiteral("messageCenterTabs"))
                       ->property("currentTab")
                       .toInt();
        // Escape closes the centre, so the show call returns false.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(!m_window->showMessageCenterDialog(tabName));
    QVERIFY(driver.finished());
    QCOMPARE(driver.titles.value(0), QStringLiteral("Message Center"));
    QCOMPARE(shownTab, expectedTab);
}

void TestDialogs::messageCentreArchivesAndMarksRead()
{
    signInAs(QStringLiteral("10010001"), QStringLiteral("1111"));
    NotificationFeed *feed = DigitalLibrary::instance()->myBooks()->notificationFeed();
    // Reloads from the test service and waits until messages arrive before reading the first one.
    feed->reload();
    QTRY_VERIFY(feed->size() > 0);
    const int before = feed->size();
    // The first message's id and subject are read before the centre opens. The archive and read
    // requests and the description's title must match them.
    const QString firstId = feed->data(feed->index(0), NotificationFeed::MessageIDRole).toString();
    const QString subject
        = feed->data(feed->index(0), NotificationFeed::MessageSubjectRole).toString();
    m_standin.server.clearRequests();

    DialogDriver driver;
    QString shownTitle;
    driver.expect(QStringLiteral("MessageCenterDialog"), [&](QMLDialog *dialog) {
        QQuickItem *row = nullptr;
        // The assignment inside QTRY_VERIFY repeats the lookup until the first row exists.
        QTRY_VERIFY((row = dialogItem(dialog, QStringLiteral("messageRow_0"))));
        // The click opens the description dialog in a nested loop, where the second step deletes
        // the message; this step resumes once that dialog has closed.
        clickItem(dialog, row);
        // Back from the description: the message is gone from the list.
        QTRY_COMPARE(feed->size(), before - 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    driver.expect(QStringLiteral("MessageDescriptionDialog"), [&](QMLDialog *dialog) {
        shownTitle
            = dialogItem(dialog, QStringLiteral("messageTitle"))->property("text").toString();
        // Delete archives the message; the description then closes, and control returns to the
        // centre's step.
        click(dialog, "deleteButton");
    });
    QVERIFY(!m_window->showMessageCenterDialog(QStringLiteral("Messages")));
    QVERIFY(driver.finished());
    QCOMPARE(driver.seen.size(), 2);
    QCOMPARE(shownTitle, subject);
    QCOMPARE(driver.titles.value(1), QStringLiteral("Message"));

    const QList<StandinRequest> archived = m_standin.server.requestsFor(ArchiveMethod);
    QCOMPARE(archived.size(), 1);
    QVERIFY(archived.first().body.contains(firstId.toUtf8()));
    // Closing the centre marks what was shown as read.
    const QList<StandinRequest> read = m_standin.server.requestsFor(MarkReadMethod);
    QCOMPARE(read.size(), 1);
    QVERIFY(read.first().body.contains(firstId.toUtf8()));
    // Only the first message was shown, so only its id is recorded.
    QCOMPARE(m_window->shownMessageIds(), QStringList { firstId });
    // No busy cursor is left set after the dialogs close.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestDialogs::holdNotice_data()
{
    QTest::addColumn<int>("daysFromNow");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("knownBook");
    QTest::addColumn<QString>("serviceTitle"); // the title the service gives, or its own
    // The rewritten text always says 2 day(s): with the due date two days back, the count is still
    // 2, not -2.
    QTest::newRow("due in two days")
        << 2 << "Digital book availability." << true << true << QString();
    QTest::newRow("due two days ago")
        << -2 << "Digital book availability." << true << true << QString();
    // An unknown book id makes the text name "A book".
    QTest::newRow("book unknown") << 2 << "Digital book availability." << true << false
                                  << QString();
    // Any other title leaves the service's text as it is.
    QTest::newRow("other message") << 2 << "Library news" << false << true << QString();
    // Place markers in a title are the title's own text, not places for the day count.
    QTest::newRow("title with place markers")
        << 2 << "Digital book availability." << true << true << "Save 50%1 on \"%2\" Days";
}

void TestDialogs::holdNotice()
{
    QFETCH(int, daysFromNow);
    QFETCH(QString, title);
    QFETCH(bool, rewritten);
    QFETCH(bool, knownBook);
    QFETCH(QString, serviceTitle);
    // The first demo document supplies the known book's id and title.
    const auto &document = m_standin.demo.data().documents.first();
    if (!serviceTitle.isNull()) {
        // Wraps the normal answer and replaces only the title attribute; cleanup removes this
        // handler again.
        m_standin.server.setMethodHandler(GetDocumentMethod, [&](const StandinRequest &request) {
            QVariantMap result
                = m_standin.demo.answer(request.rpcMethod, request.params).value("result").toMap();
            QVariantMap attributes = result.value(QStringLiteral("attributes")).toMap();
            attributes.insert(QLatin1String(demo::attr::Title), serviceTitle);
            result.insert(QStringLiteral("attributes"), attributes);
            return StandinReply::result(result);
        });
    }
    // The notice's properties: the book id, then its due date and time.
    const QVariantList properties { knownBook ? document.id : QStringLiteral("no-such-book"),
        // Noon of the day, so that the day count is the same whenever the test runs.
        QDateTime(QDate::currentDate().addDays(daysFromNow), QTime(12, 0)) };

    DialogDriver driver;
    QString shownText;
    // The same message is shown twice, so two steps are queued.
    for (int i = 0; i < 2; ++i) {
        driver.expect(QStringLiteral("MessageDescriptionDialog"), [&](QMLDialog *dialog) {
            shownText
                = dialogItem(dialog, QStringLiteral("messageText"))->property("text").toString();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    }
    const QString body = QStringLiteral("See <b>this</b> at https://lib.example/holds");
    QVERIFY(!m_window->showMessageDescriptionDialog(
        QStringLiteral("msg-hold"), title, body, properties));
    QVERIFY(!m_window->showMessageDescriptionDialog(
        QStringLiteral("msg-hold"), title, body, properties));
    QVERIFY(driver.finished());
    // Showing the message twice records its id only once.
    QCOMPARE(m_window->shownMessageIds(), QStringList { QStringLiteral("msg-hold") });
    if (rewritten) {
        // The expected title is "A book" for an unknown id, otherwise the service's override or
        // the document's own title; double quotes are dropped.
        QString bookTitle = !knownBook ? QStringLiteral("A book")
            : serviceTitle.isNull()    ? document.title
                                       : serviceTitle;
        bookTitle.remove(QLatin1Char('"'));
        // arg fills the template's single %1 in one pass, so %1 and %2 inside the title stay as
        // text. The whole expected string is then HTML-escaped, as the dialog shows it.
        const QString expected = QStringLiteral("\"%1\" in your hold list is now available to "
                                                "borrow, you have 2 day(s) to borrow this book "
                                                "before it will expire.")
                                     .arg(bookTitle);
        QCOMPARE(shownText, expected.toHtmlEscaped());
    } else {
        // The service's text is shown as text: its markup escaped, its address a link.
        QVERIFY2(shownText.contains(QLatin1String("&lt;b&gt;")), qPrintable(shownText));
        QVERIFY(shownText.contains(QLatin1String("<a href=\"https://lib.example/holds\">")));
    }
}

void TestDialogs::offline()
{
    // The probe goes to a port where nobody listens until the window hears the server is gone.
    quint16 closedPort = 0;
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        closedPort = listener.serverPort();
    }
    NetworkAccessManager *network = NetworkAccessManager::instance();
    NetworkAccessManager::setProbePort(closedPort);
    // Probing every 50 ms lets the offline state be noticed well within the test's wait.
    NetworkAccessManager::setProbeIntervals(50, 50);
    QTRY_VERIFY(!network->isNetworkAvailable());
    m_boxes->clear();
    m_standin.server.clearRequests();

    // The message centre does not open.
    const int dialogsBefore = QMLDialog::openDialogCount();
    // The centre refuses to open while offline and says so in one message box.
    QVERIFY(!m_window->showMessageCenterDialog(QStringLiteral("Messages")));
    QCOMPARE(QMLDialog::openDialogCount(), dialogsBefore);
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().title, QStringLiteral("Network Error!"));
    QCOMPARE(m_boxes->messages().first().text,
        QStringLiteral("You are currently offline. Please try this feature again when you are "
                       "online."));

    // The profile's "Save" tells and sends nothing.
    m_boxes->clear();
    DialogDriver driver;
    driver.expect(QStringLiteral("AccountProfileDialog"), [&](QMLDialog *dialog) {
        QQuickItem *tab = nullptr;
        QTRY_VERIFY((tab = dialogItem(dialog, QStringLiteral("tabButtonArea_1"))));
        clickItem(dialog, tab);
        QQuickItem *page = dialogItem(dialog, QStringLiteral("emailNotificationTab"));
        QQuickItem *tabs = dialogItem(dialog, QStringLiteral("profileTabs"));
        QTRY_VERIFY(qAbs(page->mapToScene(QPointF()).x() - tabs->mapToScene(QPointF()).x()) < 20);
        click(dialog, "yesChoice");
        clickItem(dialog, dialogItem(dialog, QStringLiteral("emailField")));
        QTest::keyClicks(dialog->view(), QStringLiteral("offline@patrons.example"));
        click(dialog, "saveButton");
        // Rejecting closes the profile once Save has been refused.
        dialog->reject();
    });
    m_window->showAccountProfileDialog();
    QVERIFY(driver.finished());
    QCOMPARE(m_boxes->texts(),
        QStringList { QStringLiteral("You are currently offline. Please try this feature again "
                                     "when you are online.") });
    QCOMPARE(m_standin.server.requestsFor(ChangeEmailMethod).size(), 0);
    QCOMPARE(m_standin.server.requestsFor(SettingsMethod).size(), 0);

    // Restores the real probe port, waits to be online, then returns the probe to its default
    // intervals.
    NetworkAccessManager::setProbePort(m_standin.server.probePort());
    QTRY_VERIFY(network->isNetworkAvailable());
    NetworkAccessManager::setProbeIntervals(
        NetworkAccessManager::DefaultProbeInterval, NetworkAccessManager::DefaultProbeInterval);
}

// The probe goes to a port where nobody listens until the window hears the server is gone.
void TestDialogs::goOffline()
{
    quint16 closedPort = 0;
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        closedPort = listener.serverPort();
    }
    NetworkAccessManager::setProbePort(closedPort);
    NetworkAccessManager::setProbeIntervals(50, 50);
    QTRY_VERIFY(!NetworkAccessManager::instance()->isNetworkAvailable());
}

// Undoes goOffline: back to the test service's probe port, online again, with the default probe
// intervals.
void TestDialogs::goOnline()
{
    NetworkAccessManager::setProbePort(m_standin.server.probePort());
    QTRY_VERIFY(NetworkAccessManager::instance()->isNetworkAvailable());
    NetworkAccessManager::setProbeIntervals(
        NetworkAccessManager::DefaultProbeInterval, NetworkAccessManager::DefaultProbeInterval);
}

void TestDialogs::logOut_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("online: signs out") << true;
    QTest::newRow("offline: the patron stays") << false;
}

void TestDialogs::logOut()
{
    QFETCH(bool, online);
    if (!online) {
        goOffline();
        // The patron answers "no" to signing out while offline.
        m_boxes->setQuestionAnswer(false);
    }
    DialogDriver driver;
    bool openAfter = false;
    driver.expect(QStringLiteral("AccountProfileDialog"), [&](QMLDialog *dialog) {
        // The first tab shows once the tab area has placed its page.
        QQuickItem *button = dialogItem(dialog, QStringLiteral("logOutButton"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        clickItem(dialog, button);
        // Offline, with the answer No, the profile stays open after the log-out button.
        openAfter = dialog->isVisible();
        dialog->reject();
    });
    m_window->showAccountProfileDialog();
    QVERIFY(driver.finished());
    // Back online before the checks below, so a failing check does not leave later tests offline.
    if (!online)
        goOnline();
    // Signing out while online sets the application's Restart property. It is read and then
    // cleared so later tests do not see it.
    const bool restarting = qApp->property("Restart").toBool();
    qApp->setProperty("Restart", QVariant());
    QCOMPARE(openAfter, !online);
    QCOMPARE(DigitalLibrary::instance()->isSignedIn(), !online);
    // Once signed out, the main window is hidden; when the patron stays, it stays visible.
    QCOMPARE(m_window->isVisible(), !online);
    QCOMPARE(restarting, online);
}

void TestDialogs::profileKeepsChoiceWhenUserUnread()
{
    // Patron 1 of a library no other case touches has notices on with a verified address; the
    // tab reads the user again and gets no answer.
    signInAs(QStringLiteral("10030001"), QStringLiteral("1111"));
    DigitalLibrary *account = DigitalLibrary::instance();
    // Reads the user while the service still answers, to have the choice and address to compare
    // with.
    account->updateUserInformation();
    QVERIFY(account->isUserNotified());
    QVERIFY(account->notificatonStatus());
    const QString address = account->userEmail();
    QVERIFY(!address.isEmpty());
    // Every getUser call now fails with status 500 until the method is removed.
    m_standin.server.setError(
        QStringLiteral("WSUserMgmt.getUser"), 500, QStringLiteral("The user service is down"));

    DialogDriver driver;
    bool yesChecked = false;
    QString shownAddress;
    driver.expect(QStringLiteral("AccountProfileDialog"), [&](QMLDialog *dialog) {
        yesChecked = dialogItem(dialog, QStringLiteral("yesChoice"))->property("checked").toBool();
        shownAddress
            = dialogItem(dialog, QStringLiteral("emailField"))->property("text").toString();
        dialog->reject();
    });
    m_window->showAccountProfileDialog();
    // Removed as soon as the profile has closed, so no later test meets the failing service.
    m_standin.server.removeMethod(QStringLiteral("WSUserMgmt.getUser"));
    QVERIFY(driver.finished());
    QVERIFY(yesChecked);
    QCOMPARE(shownAddress, address);
    // Nor does the account forget that the patron chose: the offer is not made again.
    QVERIFY(account->isUserNotified());
    // With the choice remembered, the offer shows nothing and returns false.
    QVERIFY(!m_window->showEnableEmailNotification());
}

QTEST_MAIN(TestDialogs)
#include "tst_app_dialogs.moc"
