/*
 * Signs the patron in at start-up and holds the sign-in dialog. performStartupSignIn first tries a
 * saved login behind a wait notice. If that fails or there is none, it shows the dialog, but only
 * when the network is available; otherwise it shows an information box and answers false.
 * StartupSignInRun lets cancelStartupSignIn, called from elsewhere, reject the dialogs of the
 * running sign-in. Inside the dialog, choosing a country looks up its states, and choosing a state
 * looks up its libraries. Each look-up blocks in a nested event loop, so every step checks
 * afterwards that the dialog still exists and that the choice still stands. accept checks the
 * fields in form order and then calls tryLogin.
 */
#include "logindialog.h"

#include "applogging.h"
#include "digitallibrary.h"
#include "externallinks.h"
#include "screen.h"
#include "networkaccessmanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The nature id whose subdivision caption reads "Province" instead of "State"; it is one value for
// all dialogs, changed through setCanadianNatureId.
QString canadianNature = QStringLiteral("nimbo-ca");

// The maker's pages of the legal terms.
const char LicenseUrl[] = "https://download.vellox.com/apps/eula.html";
const char TermsUrl[] = "https://download.vellox.com/apps/terms.html";
const char PrivacyUrl[] = "https://download.vellox.com/apps/privacy.html";

// Bold: Qt 6 reads a bare 75 as a weight below thin, which draws the captions faint grey.
const char CaptionStyle[] = "font: bold 10pt \"MS Shell Dlg 2\";";

// The start-up sign-in while it runs. Cancelled (a later start asked this one to end), it closes
// its dialog and every box, also one that a step still waiting for the service shows afterwards,
// and answers false.
class StartupSignInRun : public QObject
{
public:
    // The most recently constructed run is current until it is destroyed, which sets current back
    // to null; cancelStartupSignIn reaches only that run.
    StartupSignInRun() { s_current = this; }
    ~StartupSignInRun() override { s_current = nullptr; }

    static StartupSignInRun *current() { return s_current; }
    bool isCancelled() const { return m_cancelled; }

    // Works only once. Dialogs visible now are rejected at once, and the filter installed on the
    // whole application rejects any dialog shown later, such as a box that a step still waiting
    // for the service opens after the cancel.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        QCoreApplication::instance()->installEventFilter(this);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
                dialog->reject();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The reject is queued, so the dialog finishes being shown before it closes; returning
        // false lets every event, the Show included, go on as usual.
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static inline StartupSignInRun *s_current = nullptr;
    bool m_cancelled = false;
};

// With application name "Reader" and version "2.1" this gives "Reader 2.1".
QString applicationTitle()
{
    return QCoreApplication::translate("LoginDialog", "%1 %2")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}

} // namespace

bool performStartupSignIn()
{
    return performStartupSignIn(DigitalLibrary::instance());
}

void cancelStartupSignIn()
{
    // With no sign-in running there is nothing to cancel.
    if (StartupSignInRun *run = StartupSignInRun::current())
        run->cancel();
}

bool performStartupSignIn(DigitalLibrary *account)
{
    // Lives for the whole call, so a cancel arriving during any nested event loop below marks this
    // run.
    StartupSignInRun run;
    const bool hadSavedLogin = account->hasSavedLogin();
    if (hadSavedLogin) {
        // The notice stays up while login runs with three empty arguments; the call blocks until
        // the service answers.
        auto notice = std::make_unique<QLabel>(
            QCoreApplication::translate("LoginDialog", "Please wait, logging in..."));
        notice->setObjectName(QStringLiteral("loginNotice"));
        notice->setWindowTitle(applicationTitle());
        QFont font = notice->font();
        font.setPointSize(11);
        notice->setFont(font);
        notice->setAlignment(Qt::AlignCenter);
        notice->resize(500, 80);
        notice->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
        notice->show();
        const bool signedIn = account->login(QString(), QString(), QString());
        // The notice is closed first. A cancel that came during the login makes the answer false
        // even when the login succeeded.
        notice.reset();
        if (run.isCancelled())
            return false;
        if (signedIn)
            return true;
    }

    // The dialog is shown only when the network is available; otherwise the patron gets the box
    // below and the answer is false.
    if (NetworkAccessManager::instance()->isNetworkAvailable()) {
        LoginDialog dialog(nullptr, account);
        dialog.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect desktop = screen->availableGeometry();
            // Centres the dialog on the primary screen's free area: with an area 1920 wide
            // starting at 0 and a dialog 500 wide, x = 960 − 250 = 710.
            dialog.move(desktop.center().x() - dialog.width() / 2,
                desktop.center().y() - dialog.height() / 2);
        }
        // The red message line is shown only when a saved login was tried and failed.
        dialog.setMessageLabelVisible(hadSavedLogin);
        qCInfo(lcApp) << "Showing the sign-in dialog";
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // A dialog accepted but cancelled meanwhile still answers false.
        return accepted && !run.isCancelled();
    }

    qCInfo(lcApp) << "The library service cannot be reached; telling the patron";
    Screen::instance()->information(applicationTitle(),
        QCoreApplication::translate("LoginDialog",
            "There is either no network connectivity or the library server is not accessible at "
            "the moment. Please try again later."));
    return false;
}

LoginDialog::LoginDialog(QWidget *parent, DigitalLibrary *account)
    : Dialog(parent)
    , ui(new Form)
    , m_account(account ? account : DigitalLibrary::instance())
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(
        tr("Login [%1 %2]")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    setDialogSize(QSize(500, 320));
    buildForm();
    // Clicking Login runs the overridden accept, which checks the fields before anything is sent.
    connect(ui->cmdLogin, &QPushButton::clicked, this, &LoginDialog::accept);

    ui->cmdLogin->setStyleSheet(releasedButtonStyle());
    ui->cmdLogin->setDefault(true);
    ui->cmdLogin->setCursor(Qt::PointingHandCursor);
    ui->messageLabel->hide();
    ui->buttonPressed = false;
    ui->labelHint->show();

    // Both pressed and released flip the same flag, so the button alternates between the two
    // styles on each press and release.
    connect(ui->cmdLogin, &QPushButton::pressed, this, &LoginDialog::setButtonStyle);
    connect(ui->cmdLogin, &QPushButton::released, this, &LoginDialog::setButtonStyle);
    connect(this, &LoginDialog::styleChanged, ui->cmdLogin, &QWidget::setStyleSheet);
    connect(m_account, &DigitalLibrary::countryNatureListChanged, this,
        &LoginDialog::onCountryNatureListChanged);
    // The country and state look-ups block in nested event loops; they run from the event loop,
    // after the box has finished its own change. The text is read now, when the index changes.
    connect(ui->cmbCountry, &QComboBox::currentIndexChanged, this, [this] {
        QMetaObject::invokeMethod(this, "onCountryChanged", Qt::QueuedConnection,
            Q_ARG(QString, ui->cmbCountry->currentText()));
    });
    connect(ui->cmbStates, &QComboBox::currentIndexChanged, this, [this] {
        QMetaObject::invokeMethod(this, "onStateChanged", Qt::QueuedConnection,
            Q_ARG(QString, ui->cmbStates->currentText()));
    });
    connect(
        ui->cmbLibraries, &QComboBox::currentIndexChanged, this, &LoginDialog::onLibraryChanged);

    // The country list does not come from this call's result; it arrives through
    // countryNatureListChanged, which fills the country box.
    m_account->requestCompany(DigitalLibrary::companyKey());
}

LoginDialog::~LoginDialog()
{
    delete ui;
}

QString LoginDialog::canadianNatureId()
{
    return canadianNature;
}

void LoginDialog::setCanadianNatureId(const QString &natureId)
{
    canadianNature = natureId;
}

QString LoginDialog::releasedButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background : qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,stop:0 "
        "#F0F0F0, stop:1 #D3D3D3);min-height: 35px; min-width: 200px;color:#5B5B5B; border: "
        "0.5px solid #ABABAB; font: bold 13pt}");
}

QString LoginDialog::pressedButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background : qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,stop:0 "
        "#D3D3D3, stop:1 #F0F0F0);min-height: 35px; min-width: 200px;color:#5B5B5B; border: "
        "0.5px solid #ABABAB; font: bold 13pt}");
}

void LoginDialog::setMessageLabelVisible(bool visible)
{
    ui->messageLabel->setVisible(visible);
}

void LoginDialog::buildForm()
{
    // Builds every widget in code, in form rows 0 and 2 to 5. All fields but the country start
    // disabled and are enabled as the choice before them is made.
    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    ui->messageLabel = new QLabel(this);
    ui->messageLabel->setObjectName(QStringLiteral("messageLabel"));
    ui->messageLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);\n"));
    ui->messageLabel->setAlignment(Qt::AlignCenter);
    ui->messageLabel->setMargin(5);
    ui->messageLabel->setMaximumHeight(20);
    ui->verticalLayout->addWidget(ui->messageLabel);

    ui->formLayout = new QFormLayout();
    ui->formLayout->setObjectName(QStringLiteral("formLayout"));
    ui->formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    ui->label_5 = new QLabel(tr("Country"), this);
    ui->label_5->setObjectName(QStringLiteral("label_5"));
    QFont captionFont = ui->label_5->font();
    captionFont.setPointSize(10);
    ui->label_5->setFont(captionFont);
    ui->cmbCountry = new QComboBox(this);
    ui->cmbCountry->setObjectName(QStringLiteral("cmbCountry"));
    ui->formLayout->setWidget(0, QFormLayout::LabelRole, ui->label_5);
    ui->formLayout->setWidget(0, QFormLayout::FieldRole, ui->cmbCountry);

    ui->label = new QLabel(tr("State"), this);
    ui->label->setObjectName(QStringLiteral("label"));
    ui->cmbStates = new QComboBox(this);
    ui->cmbStates->setObjectName(QStringLiteral("cmbStates"));
    ui->cmbStates->setEnabled(false);
    ui->formLayout->setWidget(2, QFormLayout::LabelRole, ui->label);
    ui->formLayout->setWidget(2, QFormLayout::FieldRole, ui->cmbStates);

    ui->label_2 = new QLabel(tr("Library"), this);
    ui->label_2->setObjectName(QStringLiteral("label_2"));
    ui->cmbLibraries = new QComboBox(this);
    ui->cmbLibraries->setObjectName(QStringLiteral("cmbLibraries"));
    ui->cmbLibraries->setEnabled(false);
    ui->formLayout->setWidget(3, QFormLayout::LabelRole, ui->label_2);
    ui->formLayout->setWidget(3, QFormLayout::FieldRole, ui->cmbLibraries);

    ui->label_3 = new QLabel(tr("Library Card ID"), this);
    ui->label_3->setObjectName(QStringLiteral("label_3"));
    ui->txtUserName = new QLineEdit(this);
    ui->txtUserName->setObjectName(QStringLiteral("txtUserName"));
    ui->txtUserName->setEnabled(false);
    ui->formLayout->setWidget(4, QFormLayout::LabelRole, ui->label_3);
    ui->formLayout->setWidget(4, QFormLayout::FieldRole, ui->txtUserName);

    ui->label_4 = new QLabel(tr("Pin/Password"), this);
    ui->label_4->setObjectName(QStringLiteral("label_4"));
    ui->txtPassword = new QLineEdit(this);
    ui->txtPassword->setObjectName(QStringLiteral("txtPassword"));
    ui->txtPassword->setEnabled(false);
    ui->txtPassword->setEchoMode(QLineEdit::Password);
    ui->txtPassword->setPlaceholderText(tr("If you don't have a password, leave this field blank"));
    ui->formLayout->setWidget(5, QFormLayout::LabelRole, ui->label_4);
    ui->formLayout->setWidget(5, QFormLayout::FieldRole, ui->txtPassword);

    // The country caption is left out here and keeps the 10 pt font set on it above.
    for (QLabel *caption : { ui->label, ui->label_2, ui->label_3, ui->label_4 })
        caption->setStyleSheet(QLatin1String(CaptionStyle));
    ui->verticalLayout->addLayout(ui->formLayout);

    ui->labelHint = new QLabel(this);
    ui->labelHint->setObjectName(QStringLiteral("labelHint"));
    ui->labelHint->setAlignment(Qt::AlignCenter);
    ui->labelHint->setWordWrap(true);
    ui->labelHint->setTextFormat(Qt::RichText);
    ui->labelHint->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Links open through the program's one opener, which lets out only web and mail links.
    ui->labelHint->setOpenExternalLinks(false);
    connect(ui->labelHint, &QLabel::linkActivated, this,
        [](const QString &link) { openExternalLink(QUrl(link)); });
    ui->labelHint->setText(
        tr("<html><head/><body><p><span style=\" font-family:'MS Shell Dlg 2'; font-size:8pt;\">"
           "<span style=\" font-size:10pt;\">By accepting you are agreeing to the following: "
           "<a href=\"%1\">End User License</a>, <a href=\"%2\">Terms of Use</a> and "
           "<a href=\"%3\">Privacy Policy</a>.</span></span></p></body></html>")
            .arg(QLatin1String(LicenseUrl), QLatin1String(TermsUrl), QLatin1String(PrivacyUrl)));
    ui->verticalLayout->addWidget(ui->labelHint);

    ui->horizontalLayout_2 = new QHBoxLayout();
    ui->horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ui->horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->checkLegalTerms = new QCheckBox(tr("I accept the legal terms above"), this);
    ui->checkLegalTerms->setObjectName(QStringLiteral("checkLegalTerms"));
    ui->horizontalLayout_2->addWidget(ui->checkLegalTerms);
    ui->horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->verticalLayout->addLayout(ui->horizontalLayout_2);

    ui->horizontalLayout = new QHBoxLayout();
    ui->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui->horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->cmdLogin = new QPushButton(tr("Login"), this);
    ui->cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    ui->horizontalLayout->addWidget(ui->cmdLogin);
    ui->horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->verticalLayout->addLayout(ui->horizontalLayout);
}

void LoginDialog::onCountryNatureListChanged(const QList<WSTNature> &natures)
{
    // Each entry's text maps to its nature name in countryNatures, which later turns the chosen
    // text back into a nature id. For example, "US" named "United States" shows as "(US) United
    // States".
    ui->cmbCountry->addItem(tr("-- none --"));
    for (const WSTNature &nature : natures) {
        const QString entry
            = QStringLiteral("(%1) %2").arg(nature.homeCountry(), nature.homeCountryName());
        ui->countryNatures.insert(entry, nature.name());
        ui->cmbCountry->addItem(entry);
    }
}

void LoginDialog::onCountryChanged(const QString &countryText)
{
    // A cleared box reports empty text, and nothing is looked up for it.
    if (countryText.isEmpty() || !m_account)
        return;
    ui->cmbStates->clear();
    // Text with no nature, such as "-- none --", maps to an empty id; an empty id keeps the
    // caption "State" and is passed on as it is.
    if (!ui->countryNatures.contains(countryText))
        ui->countryNatures.insert(countryText, QString());
    const QString natureId = ui->countryNatures.value(countryText);
    ui->label->setText(natureId == canadianNature && !natureId.isEmpty()
            ? QStringLiteral("Province")
            : QStringLiteral("State"));
    m_account->setNatureName(natureId);

    // stateCodes blocks in a nested event loop, during which the dialog or the account may be
    // deleted; the guard is checked before any member is touched again.
    QPointer<LoginDialog> self(this);
    const QStringList codes = m_account->stateCodes(natureId);
    if (!self || !m_account)
        return;
    // Another country was chosen while this look-up waited; its own look-up fills the box.
    if (ui->cmbCountry->currentText() != countryText)
        return;
    // The box was also cleared before the look-up, so stale states could not be chosen while it
    // waited; it is cleared again because events during the wait may have filled it.
    ui->cmbStates->clear();
    // With no codes the box stays empty and disabled; otherwise "-- none --" comes first, so index
    // 0 never stands for a state.
    if (!codes.isEmpty()) {
        ui->cmbStates->addItem(tr("-- none --"));
        ui->cmbStates->addItems(codes);
    }
    ui->cmbStates->setEnabled(ui->cmbStates->count() > 0);
}

void LoginDialog::onStateChanged(const QString &stateCode)
{
    if (stateCode.isEmpty() || !m_account)
        return;
    ui->cmbLibraries->clear();

    QPointer<LoginDialog> self(this);
    // Blocks in the same way as the state look-up, with the same checks after it.
    const QList<QPair<QString, QString>> libraries = m_account->librariesInState(stateCode);
    if (!self || !m_account)
        return;
    if (ui->cmbStates->currentText() != stateCode)
        return;
    ui->cmbLibraries->clear();
    if (!libraries.isEmpty()) {
        // Each library's data is its id, which tryLogin sends; the "-- none --" entry carries an
        // empty id.
        ui->cmbLibraries->addItem(tr("-- none --"), QString());
        for (const auto &library : libraries)
            ui->cmbLibraries->addItem(library.first, library.second);
    }
    ui->cmbLibraries->setEnabled(ui->cmbLibraries->count() > 0);
}

void LoginDialog::onLibraryChanged()
{
    // Index 0 is the "-- none --" entry. Any other choice enables the card and password fields,
    // and going back to it disables them.
    const bool chosen = ui->cmbLibraries->currentIndex() != 0;
    ui->txtUserName->setEnabled(chosen);
    ui->txtPassword->setEnabled(chosen);
}

void LoginDialog::setButtonStyle()
{
    if (ui->buttonPressed) {
        emit styleChanged(releasedButtonStyle());
        ui->buttonPressed = false;
    } else {
        emit styleChanged(pressedButtonStyle());
        ui->buttonPressed = true;
    }
}

void LoginDialog::information(const QString &title, const QString &text)
{
    Screen::instance()->information(title, text);
}

void LoginDialog::accept()
{
    // While a login waits in its nested event loop, another accept, for example from Enter, is
    // ignored.
    if (m_signingIn)
        return;
    ui->messageLabel->hide();

    // Compared with the translated placeholder, so "-- none --" counts as no choice in every
    // language.
    const QString none = tr("-- none --");
    auto missing = [&none](const QComboBox *box) {
        return box->currentText().isEmpty() || box->currentText() == none;
    };
    const QString parameters = tr("Insufficient login parameters");
    // Checks run in form order and stop at the first gap; the password may be empty.
    if (missing(ui->cmbCountry)) {
        information(parameters, tr("Please select a Country"));
        return;
    }
    if (missing(ui->cmbStates)) {
        // The prompt follows the chosen country text: text containing "Canada" asks for a
        // province.
        information(parameters,
            ui->cmbCountry->currentText().contains(QLatin1String("Canada"))
                ? tr("Please select a Province")
                : tr("Please select a State"));
        return;
    }
    if (missing(ui->cmbLibraries)) {
        information(parameters, tr("Please select a Library"));
        return;
    }
    if (ui->txtUserName->text().isEmpty()) {
        information(parameters, tr("Please provide a Library Card ID"));
        return;
    }
    if (!ui->checkLegalTerms->isChecked()) {
        information(tr("Legal terms"), tr("Please accept legal terms, prior to login."));
        return;
    }
    ui->cmdLogin->setEnabled(false);
    tryLogin();
}

void LoginDialog::tryLogin()
{
    if (m_signingIn || !m_account)
        return;
    m_signingIn = true;
    ui->cmdLogin->setEnabled(false);
    const QString libraryId = ui->cmbLibraries->currentData().toString();
    QPointer<LoginDialog> self(this);
    // login blocks in a nested event loop; if the dialog is deleted meanwhile, the method returns
    // without touching any member.
    const bool signedIn
        = m_account->login(libraryId, ui->txtUserName->text(), ui->txtPassword->text());
    if (!self)
        return;
    m_signingIn = false;
    if (signedIn) {
        // The base class's accept closes the dialog as accepted without running the field checks
        // again.
        Dialog::accept();
        return;
    }
    // A failed login lets the patron change the fields and try again.
    ui->cmdLogin->setEnabled(true);
}
