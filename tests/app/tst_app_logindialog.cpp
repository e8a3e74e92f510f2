/*
 * Drives the library sign-in dialog against a scripted service: each case opens a dialog over a
 * fresh account, waits for its country list and for the network to settle, then chooses country,
 * state or province and library through the combo boxes and checks what the dialog enables, shows
 * and sends. The server is scripted per case with results, errors or faults such as a held answer
 * or a dropped connection, and its request log tells which calls the dialog made. The startup
 * cases call performStartupSignIn, which blocks, so a timer watches the top-level widgets
 * meanwhile, closing or rejecting any login dialog that appears and releasing held answers. The
 * style cases parse the login button's stylesheets and check its text contrast against each
 * gradient stop.
 */
#include "apptestsupport.h"
#include "logindialog.h"
#include "networksettled.h"
#include "screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

using namespace apptest;

namespace {

// Finds the dialog's widgets by object name once; a name not found leaves that pointer null.
struct Form
{
    QComboBox *country = nullptr;
    QComboBox *states = nullptr;
    QComboBox *libraries = nullptr;
    QLineEdit *card = nullptr;
    QLineEdit *pin = nullptr;
    QCheckBox *terms = nullptr;
    QPushButton *login = nullptr;
    // The widget named label, whose text the cascade case reads as State or Province.
    QLabel *stateCaption = nullptr;
    QLabel *message = nullptr;

    explicit Form(const QWidget *dialog)
        : country(dialog->findChild<QComboBox *>(QStringLiteral("cmbCountry")))
        , states(dialog->findChild<QComboBox *>(QStringLiteral("cmbStates")))
        , libraries(dialog->findChild<QComboBox *>(QStringLiteral("cmbLibraries")))
        , card(dialog->findChild<QLineEdit *>(QStringLiteral("txtUserName")))
        , pin(dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword")))
        , terms(dialog->findChild<QCheckBox *>(QStringLiteral("checkLegalTerms")))
        , login(dialog->findChild<QPushButton *>(QStringLiteral("cmdLogin")))
        , stateCaption(dialog->findChild<QLabel *>(QStringLiteral("label")))
        , message(dialog->findChild<QLabel *>(QStringLiteral("messageLabel")))
    { }
};

// Text of the first entry of each combo box, the empty choice; the library ids expected in the
// cascade rows show its item data is an empty string.
const QString None = QStringLiteral("-- none --");

} // namespace

// One scripted server serves the whole run; init builds a new account and a new recording screen,
// so no case sees another's sign-in or messages.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void countries();
    void cascade_data();
    void cascade();
    void libraryChoiceEnablesCardAndPin();
    void acceptOrder_data();
    void acceptOrder();
    void signInButtonDisabledWhileSigningIn();
    void refusedSignInKeepsDialogOpen();
    void buttonLook();
    void loginTextContrast_data();
    void loginTextContrast();
    void captionsReadBold();
    void startupReplaysSavedSignIn();
    void startupFailedReplayShowsDialog();
    void startupOffline();

private:
    // A dialog over a fresh account, once its countries have arrived.
    std::unique_ptr<LoginDialog> openDialog();
    // Chooses country, state and library and waits for each look-up.
    bool fillChoices(
        const Form &form, const QString &country, const QString &state, const QString &library);

    StandinFixture m_standin;
    std::unique_ptr<DigitalLibrary> m_account;
    std::unique_ptr<RecordingScreen> m_boxes;
};

void TestLoginDialog::initTestCase()
{
    QVERIFY(m_standin.start());
}

void TestLoginDialog::init()
{
    // Clears faults, the request log and any result scripted for the auth, states and branches
    // methods, so each case starts from the server's default answers.
    m_standin.server.clearFaults();
    m_standin.server.removeMethod(AuthMethod);
    m_standin.server.removeMethod(StatesMethod);
    m_standin.server.removeMethod(BranchesMethod);
    m_standin.server.clearRequests();
    m_account = std::make_unique<DigitalLibrary>();
    m_account->setAutoSaveLogin(true);
    // clearLogin drops any login an earlier case saved.
    m_account->clearLogin();
    m_boxes = std::make_unique<RecordingScreen>();
}

void TestLoginDialog::cleanup()
{
    // The account is destroyed first, then the recording screen; each case's dialog is a local of
    // the test and is gone already.
    m_account.reset();
    m_boxes.reset();
}

std::unique_ptr<LoginDialog> TestLoginDialog::openDialog()
{
    // The dialog has no parent and works on the test's account.
    auto dialog = std::make_unique<LoginDialog>(nullptr, m_account.get());
    dialog->show();
    Form form(dialog.get());
    // The placeholder's own look-ups (states of no nature) end before the test chooses.
    if (!QTest::qWaitFor([&] { return form.country->count() == 3; }, EventWaitMs)
        || !waitForSettledNetwork())
        return nullptr;
    // nullptr when the three country entries (the empty one and two countries) do not arrive, or
    // the network does not settle, in time.
    return dialog;
}

bool TestLoginDialog::fillChoices(
    const Form &form, const QString &country, const QString &state, const QString &library)
{
    // Stops with success at the first empty argument, so a case can leave the later choices
    // unmade.
    if (country.isEmpty())
        return true;
    if (!chooseEntry(form.country, country))
        return false;
    // Each choice waits for the next box to fill before going on.
    if (!QTest::qWaitFor([&] { return form.states->count() > 0; }, EventWaitMs))
        return false;
    if (state.isEmpty())
        return true;
    if (!chooseEntry(form.states, state))
        return false;
    // When the named library never shows up, this counts as success only if no library was asked
    // for.
    if (!QTest::qWaitFor([&] { return form.libraries->findText(library) >= 0; }, EventWaitMs))
        return library.isEmpty();
    return library.isEmpty() || chooseEntry(form.libraries, library);
}

void TestLoginDialog::countries()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    // Freshly opened, only the country box is enabled and the message label is hidden; the title
    // is built from the application name and version that main sets.
    QCOMPARE(entries(form.country), QStringList({ None, CanadaEntry, UsEntry }));
    QVERIFY(form.country->isEnabled());
    QVERIFY(!form.states->isEnabled());
    QVERIFY(!form.libraries->isEnabled());
    QVERIFY(!form.card->isEnabled());
    QVERIFY(!form.pin->isEnabled());
    QVERIFY(form.message->isHidden());
    QCOMPARE(form.pin->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->windowTitle(),
        QStringLiteral("Login [%1 %2]")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
}

void TestLoginDialog::cascade_data()
{
    QTest::addColumn<QString>("country");
    // 0 the demo's states, 1 none, 2 the service refuses
    QTest::addColumn<int>("statesAnswer");
    QTest::addColumn<QString>("state");
    // 0 the demo's libraries, 1 the service refuses
    QTest::addColumn<int>("librariesAnswer");
    QTest::addColumn<QStringList>("expectedStates");
    QTest::addColumn<QString>("expectedCaption");
    QTest::addColumn<QStringList>("expectedLibraries");
    QTest::addColumn<QStringList>("expectedLibraryIds");

    // Expected lists start with None; a case whose answer has no entries expects an empty box, not
    // one holding only None.
    const QStringList usStates { None, "CA", "NY", "TX", "WA" };
    // Sorted by name regardless of case: lower-case elm ridge comes before Hudson, and the ids
    // follow the names, so 1002 comes before 1001.
    QTest::newRow("state with libraries, sorted by name")
        << UsEntry << 0 << "NY" << 0 << usStates << "State"
        << QStringList { None, "elm ridge community library", "Hudson Falls Public Library" }
        << QStringList { "", "1002", "1001" };
    QTest::newRow("state without libraries")
        << UsEntry << 0 << "WA" << 0 << usStates << "State" << QStringList() << QStringList();
    QTest::newRow("province") << CanadaEntry << 0 << "ON" << 0
                              << QStringList { None, "BC", "ON", "QC" } << "Province"
                              << QStringList { None, "Lakeshore Public Library" }
                              << QStringList { "", "2001" };
    // An empty states answer and a refused one both leave the state box empty and disabled, while
    // the caption still reads State.
    QTest::newRow("country without states")
        << UsEntry << 1 << "" << 0 << QStringList() << "State" << QStringList() << QStringList();
    QTest::newRow("states refused")
        << UsEntry << 2 << "" << 0 << QStringList() << "State" << QStringList() << QStringList();
    // A refused libraries answer leaves the library box empty, even though the states arrived.
    QTest::newRow("libraries refused")
        << UsEntry << 0 << "NY" << 1 << usStates << "State" << QStringList() << QStringList();
}

void TestLoginDialog::cascade()
{
    QFETCH(QString, country);
    QFETCH(int, statesAnswer);
    QFETCH(QString, state);
    QFETCH(int, librariesAnswer);
    QFETCH(QStringList, expectedStates);
    QFETCH(QString, expectedCaption);
    QFETCH(QStringList, expectedLibraries);
    QFETCH(QStringList, expectedLibraryIds);

    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    // Scripted only after the dialog opened, so the look-ups in openDialog still got the default
    // answers.
    if (statesAnswer == 1)
        m_standin.server.setResult(StatesMethod, QVariantList());
    else if (statesAnswer == 2)
        m_standin.server.setError(StatesMethod, 500, QStringLiteral("refused"));
    if (librariesAnswer == 1)
        m_standin.server.setError(BranchesMethod, 500, QStringLiteral("refused"));
    // Cleared here so the QTRY below can only see the look-up this choice causes.
    m_standin.server.clearRequests();

    QVERIFY(chooseEntry(form.country, country));
    QTRY_VERIFY(!m_standin.server.requestsFor(StatesMethod).isEmpty());
    // The request being seen is not enough; the network settling lets its answer reach the box
    // before it is read.
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(entries(form.states), expectedStates);
    QCOMPARE(form.states->isEnabled(), !expectedStates.isEmpty());
    QCOMPARE(form.stateCaption->text(), expectedCaption);
    // Choosing the country also sets the account's nature name, a different one for the Canadian
    // entry than for the other.
    QCOMPARE(m_account->natureName(),
        country == CanadaEntry ? QStringLiteral("nimbo-ca") : QStringLiteral("nimbo-us"));
    // Rows with no state stop after the state box check.
    if (state.isEmpty())
        return;

    m_standin.server.clearRequests();
    QVERIFY(chooseEntry(form.states, state));
    QTRY_VERIFY(!m_standin.server.requestsFor(BranchesMethod).isEmpty());
    QVERIFY(waitForSettledNetwork());
    QCOMPARE(entries(form.libraries), expectedLibraries);
    QCOMPARE(form.libraries->isEnabled(), !expectedLibraries.isEmpty());
    // Item data holds each library's id; the None entry's is empty.
    QStringList ids;
    for (int i = 0; i < form.libraries->count(); ++i)
        ids << form.libraries->itemData(i).toString();
    QCOMPARE(ids, expectedLibraryIds);
}

void TestLoginDialog::libraryChoiceEnablesCardAndPin()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    // The card and PIN fields follow the library choice in both directions: enabled by a library,
    // disabled again by None.
    QVERIFY(fillChoices(
        form, UsEntry, QStringLiteral("NY"), QStringLiteral("Hudson Falls Public Library")));
    QVERIFY(form.card->isEnabled());
    QVERIFY(form.pin->isEnabled());
    QVERIFY(chooseEntry(form.libraries, None));
    QVERIFY(!form.card->isEnabled());
    QVERIFY(!form.pin->isEnabled());
}

void TestLoginDialog::acceptOrder_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("terms");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("expectedAccepted");

    // Rows follow the dialog's checks in order, each one supplying what the row before lacked, so
    // the first missing piece names the message; the terms check comes after the card check.
    const QString params = QStringLiteral("Insufficient login parameters");
    const QString hudson = QStringLiteral("Hudson Falls Public Library");
    QTest::newRow("nothing chosen")
        << ""
        << ""
        << ""
        << "10010002"
        << "2222" << true << params << "Please select a Country" << false;
    QTest::newRow("no state") << UsEntry << ""
                              << ""
                              << "10010002"
                              << "2222" << true << params << "Please select a State" << false;
    QTest::newRow("no province") << CanadaEntry << ""
                                 << ""
                                 << "20010002"
                                 << "2222" << true << params << "Please select a Province" << false;
    QTest::newRow("no library") << UsEntry << "NY"
                                << ""
                                << "10010002"
                                << "2222" << true << params << "Please select a Library" << false;
    QTest::newRow("no card") << UsEntry << "NY" << hudson << ""
                             << "2222" << true << params << "Please provide a Library Card ID"
                             << false;
    QTest::newRow("terms not ticked") << UsEntry << "NY" << hudson << "10010002"
                                      << "2222" << false << "Legal terms"
                                      << "Please accept legal terms, prior to login." << false;
    QTest::newRow("wrong PIN") << UsEntry << "NY" << hudson << "10010002"
                               << "1111" << true << "Unable to Login"
                               << "Invalid id or Password." << false;
    QTest::newRow("signed in") << UsEntry << "NY" << hudson << "10010002"
                               << "2222" << true << ""
                               << "" << true;
    // A library chosen under TX signs in with an empty PIN, which is sent as the third parameter.
    QTest::newRow("no PIN needed, empty PIN") << UsEntry << "TX"
                                              << "Pecos Bend Free Library"
                                              << "10040001"
                                              << "" << true << ""
                                              << "" << true;
}

void TestLoginDialog::acceptOrder()
{
    QFETCH(QString, country);
    QFETCH(QString, state);
    QFETCH(QString, library);
    QFETCH(QString, card);
    QFETCH(QString, pin);
    QFETCH(bool, terms);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedText);
    QFETCH(bool, expectedAccepted);

    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    QVERIFY(fillChoices(form, country, state, library));
    QTest::keyClicks(form.card, card);
    QTest::keyClicks(form.pin, pin);
    // The box starts unticked, so one click ticks it; the compare below confirms it.
    if (terms)
        QTest::mouseClick(form.terms, Qt::LeftButton);
    QCOMPARE(form.terms->isChecked(), terms);
    // Cleared here so the request count below covers only the click on the login button.
    m_standin.server.clearRequests();
    m_boxes->clear();

    QTest::mouseClick(form.login, Qt::LeftButton);
    // Waits for either outcome: acceptance or a message box.
    QTRY_VERIFY(dialog->result() == QDialog::Accepted || !m_boxes->messages().isEmpty());

    // Every check the dialog makes before calling the service gives a text starting with Please;
    // the service's answers do not, e.g. Invalid id or Password, so only the last three rows reach
    // it.
    const bool reachedService = !expectedText.startsWith(QLatin1String("Please"));
    QCOMPARE(m_standin.server.requestsFor(AuthMethod).size(), reachedService ? 1 : 0);
    if (reachedService) {
        // The first three parameters are the chosen library's id, the card and the PIN, in that
        // order.
        const QVariantList params = m_standin.server.requestsFor(AuthMethod).first().params;
        QVERIFY(params.size() >= 3);
        // The expected id is looked up in the demo data from the chosen entry's item data.
        QCOMPARE(params.at(0).toString(),
            m_standin.demo.data()
                .libraries
                .at(m_standin.demo.data().libraryIndex(form.libraries->currentData().toString()))
                .id);
        QCOMPARE(params.at(1).toString(), card);
        QCOMPARE(params.at(2).toString(), pin);
    }
    QCOMPARE(dialog->result() == QDialog::Accepted, expectedAccepted);
    QCOMPARE(m_account->isSignedIn(), expectedAccepted);
    if (expectedAccepted) {
        QVERIFY(m_boxes->messages().isEmpty());
    } else {
        QCOMPARE(m_boxes->messages().size(), 1);
        QCOMPARE(m_boxes->messages().first().title, expectedTitle);
        QCOMPARE(m_boxes->messages().first().text, expectedText);
        // A refusal keeps the dialog open with the button usable again.
        QVERIFY(dialog->isVisible());
        QVERIFY(form.login->isEnabled());
    }
}

void TestLoginDialog::signInButtonDisabledWhileSigningIn()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    QVERIFY(fillChoices(
        form, UsEntry, QStringLiteral("NY"), QStringLiteral("Hudson Falls Public Library")));
    QTest::keyClicks(form.card, QStringLiteral("10010002"));
    QTest::keyClicks(form.pin, QStringLiteral("2222"));
    QTest::mouseClick(form.terms, Qt::LeftButton);
    // The answer waits until the test has tried again.
    StandinFault held;
    held.kind = StandinFault::Hold;
    m_standin.server.setFault(AuthMethod, held);
    m_standin.server.clearRequests();

    // The timer polls every 10 ms until the held sign-in request is seen, then tries a click,
    // Enter and a direct accept once each before releasing the answer.
    bool disabledWhileWaiting = false;
    int secondClicks = 0;
    QTimer during;
    connect(&during, &QTimer::timeout, this, [&] {
        if (m_standin.server.requestsFor(AuthMethod).isEmpty())
            return;
        during.stop();
        disabledWhileWaiting = !form.login->isEnabled();
        // A second click and the Enter key while the first sign-in waits.
        QTest::mouseClick(form.login, Qt::LeftButton);
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        QMetaObject::invokeMethod(dialog.get(), "accept");
        ++secondClicks;
        m_standin.server.releaseHeld();
    });
    during.start(10);
    QTest::mouseClick(form.login, Qt::LeftButton);
    // One auth request and no message box show that the later attempts did nothing while the first
    // was pending.
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(secondClicks, 1);
    QVERIFY(disabledWhileWaiting);
    QCOMPARE(m_standin.server.requestsFor(AuthMethod).size(), 1);
    QVERIFY(m_boxes->messages().isEmpty());
}

void TestLoginDialog::refusedSignInKeepsDialogOpen()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    QVERIFY(fillChoices(
        form, UsEntry, QStringLiteral("NY"), QStringLiteral("Hudson Falls Public Library")));
    QTest::keyClicks(form.card, QStringLiteral("10010002"));
    QTest::keyClicks(form.pin, QStringLiteral("2222"));
    QTest::mouseClick(form.terms, Qt::LeftButton);
    StandinFault down;
    // The auth request's connection is dropped without an answer.
    down.kind = StandinFault::DropConnection;
    m_standin.server.setFault(AuthMethod, down);
    QTest::mouseClick(form.login, Qt::LeftButton);
    QTRY_COMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().text, QStringLiteral("Please try again."));
    QVERIFY(form.login->isEnabled());
    QVERIFY(dialog->isVisible());
    QVERIFY(!m_account->isSignedIn());

    // The second try, with the service back, signs in.
    m_standin.server.clearFaults();
    QTest::mouseClick(form.login, Qt::LeftButton);
    // Waits for either outcome, so a second message box would not be waited out.
    QTRY_VERIFY(dialog->result() == QDialog::Accepted || m_boxes->messages().size() > 1);
    // Still only the first message, so the retry showed none.
    QCOMPARE(m_boxes->texts(), QStringList { QStringLiteral("Please try again.") });
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(m_account->isSignedIn());
}

void TestLoginDialog::buttonLook()
{
    auto dialog = openDialog();
    QVERIFY(dialog);
    Form form(dialog.get());
    // A press and a release each swap the stylesheet and emit styleChanged, two emissions in all.
    QSignalSpy styles(dialog.get(), &LoginDialog::styleChanged);
    QCOMPARE(form.login->styleSheet(), LoginDialog::releasedButtonStyle());
    QTest::mousePress(form.login, Qt::LeftButton);
    QCOMPARE(form.login->styleSheet(), LoginDialog::pressedButtonStyle());
    QTest::mouseRelease(form.login, Qt::LeftButton);
    QCOMPARE(form.login->styleSheet(), LoginDialog::releasedButtonStyle());
    QCOMPARE(styles.size(), 2);
    // The click's check found no country.
    QCOMPARE(m_boxes->texts(), QStringList { QStringLiteral("Please select a Country") });
}

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor &colour)
{
    // Turns an sRGB channel in 0..1 into linear light: values up to 0.03928 are divided by 12.92,
    // higher ones raised to the power 2.4.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The red, green and blue weights sum to 1, so white gives 1 and black 0.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, each plus 0.05, so the ratio runs from 1 for equal colours to 21 for
    // black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestLoginDialog::loginTextContrast_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("stop");
    // Each style is checked at both gradient stops, 0 and 1.
    QTest::newRow("released, top") << LoginDialog::releasedButtonStyle() << 0;
    QTest::newRow("released, bottom") << LoginDialog::releasedButtonStyle() << 1;
    QTest::newRow("pressed, top") << LoginDialog::pressedButtonStyle() << 0;
    QTest::newRow("pressed, bottom") << LoginDialog::pressedButtonStyle() << 1;
}

void TestLoginDialog::loginTextContrast()
{
    // The button's text is read against every shade of its gradient.
    QFETCH(QString, style);
    QFETCH(int, stop);
    // The text colour is the first ;color: followed by six hex digits; the leading semicolon keeps
    // background-color from matching.
    const QRegularExpressionMatch text
        = QRegularExpression(QStringLiteral(";color:(#[0-9A-Fa-f]{6})")).match(style);
    // The shade is the colour after stop:0 or stop:1; a style without it fails the check below.
    const QRegularExpressionMatch shade
        = QRegularExpression(QStringLiteral("stop:%1 (#[0-9A-Fa-f]{6})").arg(stop)).match(style);
    QVERIFY(text.hasMatch() && shade.hasMatch());
    const double ratio = contrast(QColor(text.captured(1)), QColor(shade.captured(1)));
    // 4.5 to 1 is the level required; on failure the message shows the ratio found.
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

void TestLoginDialog::captionsReadBold()
{
    // Enabled captions read as firmly as "Country" does, not faint.
    auto dialog = openDialog();
    QVERIFY(dialog);
    for (const char *name : { "label", "label_2", "label_3", "label_4" }) {
        auto *caption = dialog->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(caption);
        // ensurePolished applies the style before the font is read, so font() reports the styled
        // weight.
        caption->ensurePolished();
        QVERIFY2(caption->font().weight() >= QFont::Bold, name);
    }
}

void TestLoginDialog::startupReplaysSavedSignIn()
{
    // deAuthenticate is scripted to answer true, ahead of the close below.
    m_standin.server.setResult(QStringLiteral("WSAuth.deAuthenticate"), true);
    m_account->setNatureName(QStringLiteral("nimbo-us"));
    QVERIFY(m_account->login(
        QStringLiteral("1001"), QStringLiteral("10010002"), QStringLiteral("2222")));
    QVERIFY(m_account->close(false));
    // After login and close, a saved login must remain for the startup call to replay.
    QVERIFY(m_account->hasSavedLogin());

    // The answer waits until the notice has been seen.
    StandinFault held;
    held.kind = StandinFault::Hold;
    m_standin.server.setFault(AuthMethod, held);
    m_standin.server.clearRequests();
    QString noticeText;
    QString noticeTitle;
    bool dialogSeen = false;
    bool released = false;
    QTimer watch;
    // The startup call blocks, so every 20 ms the timer records the notice's text and title,
    // closes any login dialog it sees, and releases the held answer once both the notice and the
    // auth request have been seen.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("loginNotice") && w->isVisible()) {
                noticeText = static_cast<QLabel *>(w)->text();
                noticeTitle = w->windowTitle();
            }
            if (qobject_cast<LoginDialog *>(w) && w->isVisible()) {
                dialogSeen = true;
                w->close();
            }
        }
        if (!released && !noticeText.isEmpty()
            && !m_standin.server.requestsFor(AuthMethod).isEmpty()) {
            released = true;
            m_standin.server.releaseHeld();
        }
    });
    watch.start(20);
    QVERIFY(performStartupSignIn(m_account.get()));
    watch.stop();
    QCOMPARE(noticeText, QStringLiteral("Please wait, logging in..."));
    QCOMPARE(noticeTitle,
        QStringLiteral("%1 %2").arg(
            QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    // No dialog: the replay signed in without asking.
    QVERIFY(!dialogSeen);
    QVERIFY(m_account->isSignedIn());
    // The notice is gone with the call.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(w->objectName() != QLatin1String("loginNotice"));
}

void TestLoginDialog::startupFailedReplayShowsDialog()
{
    m_account->setNatureName(QStringLiteral("nimbo-us"));
    QVERIFY(m_account->login(
        QStringLiteral("1001"), QStringLiteral("10010002"), QStringLiteral("2222")));
    QVERIFY(m_account->close(false));
    // The auth answer's result code names a failure, so the replayed sign-in fails.
    m_standin.server.setResult(AuthMethod,
        QVariantMap { { QStringLiteral("patronAuthResultCode"),
            QVariantMap {
                { QStringLiteral("name"), QStringLiteral("AUTHENTICATION_FAILURE") } } } });

    bool messageShown = false;
    bool dialogSeen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Only the first sighting is handled; reject is queued so it runs after this timer
            // slot returns.
            if (qobject_cast<LoginDialog *>(w) && w->isVisible() && !dialogSeen) {
                dialogSeen = true;
                // The dialog's message label is already visible when the dialog first appears.
                messageShown = w->findChild<QLabel *>(QStringLiteral("messageLabel"))->isVisible();
                QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            }
        }
    });
    watch.start(20);
    QVERIFY(!performStartupSignIn(m_account.get()));
    watch.stop();
    QVERIFY(dialogSeen);
    QVERIFY(messageShown);
    // The failure's text also reached the screen as a message box.
    QCOMPARE(m_boxes->texts(), QStringList { QStringLiteral("Invalid id or Password.") });
}

void TestLoginDialog::startupOffline()
{
    NetworkAccessManager *network = NetworkAccessManager::instance();
    QSignalSpy lost(network, &NetworkAccessManager::networkNotAvailable);
    // Short probe intervals let the loss and the return of the network be noticed quickly; they
    // are set back to 10000 after the call.
    NetworkAccessManager::setProbeIntervals(50, 50);
    // The server stops accepting probes, so the network reads as unavailable.
    QVERIFY(m_standin.server.setProbeAccepting(false));
    QTRY_VERIFY(!network->isNetworkAvailable());

    bool dialogSeen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<LoginDialog *>(w) && w->isVisible()) {
                dialogSeen = true;
                w->close();
            }
        }
    });
    watch.start(20);
    const bool signedIn = performStartupSignIn(m_account.get());
    watch.stop();
    QVERIFY(m_standin.server.setProbeAccepting(true));
    QTRY_VERIFY(network->isNetworkAvailable());
    NetworkAccessManager::setProbeIntervals(10000, 10000);

    // Offline, the call fails without showing the dialog, and exactly one message box explains
    // why.
    QVERIFY(!signedIn);
    QVERIFY(!dialogSeen);
    QCOMPARE(m_boxes->messages().size(), 1);
    QCOMPARE(m_boxes->messages().first().title,
        QStringLiteral("%1 %2").arg(
            QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    QCOMPARE(m_boxes->messages().first().text,
        QStringLiteral("There is either no network connectivity or the library server is not "
                       "accessible at the moment. Please try again later."));
}

// A hand-written main, in place of QTEST_MAIN, sets the application name and version that the
// window-title, notice and message-title checks expect.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo\u2122 Skyshelf PC App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("PC-1.51.1"));
    TestLoginDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_logindialog.moc"
