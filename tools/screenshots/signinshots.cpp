/*
 * Drives the sign-in dialog and the main window with simulated clicks and keys, saving each stage
 * and each message box they raise. signInShots goes through the dialog in a fixed order: the empty
 * form, the box for a missing country, then country, state and library choices, card and PIN, the
 * legal-terms box, a refused PIN, the filled form, and finally a real sign-in. The order matters
 * because the box the login button raises depends on what has been filled in so far.
 * updateNoticeShots raises three notice boxes over a 1280x800 main window.
 */
#include "signinshots.h"

#include "logindialog.h"
#include "pcappwindow.h"
#include "screen.h"
#include "shotsupport.h"
#include "startup.h"
#include "updatenotifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Moves the combo box with arrow keys, as a user would, instead of setting the index directly. The
// loop is capped at count() presses. For example, going from index 0 to target 3 takes three
// Key_Down presses. It returns false if the keys did not reach the target.
bool choose(QComboBox *box, const QString &text)
{
    // The entry may not be listed yet, because the choices fill in as earlier choices are made.
    if (!waitFor([&] { return box->findText(text) >= 0; }, "a choice of the sign-in dialog"))
        return false;
    const int target = box->findText(text);
    for (int step = 0; step < box->count() && box->currentIndex() != target; ++step)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == target;
}

} // namespace

bool signInShots(Shots &shots)
{
    LoginDialog dialog;
    dialog.show();
    auto *country = dialog.findChild<QComboBox *>(QStringLiteral("cmbCountry"));
    // Waits for more than one country before the first shot, so the empty form shows a filled
    // list.
    if (!waitFor([&] { return country->count() > 1; }, "the countries"))
        return false;
    if (!shots.save(&dialog, QStringLiteral("signin-empty")))
        return false;
    auto *login = dialog.findChild<QPushButton *>(QStringLiteral("cmdLogin"));
    // The same press serves as the trigger for every box and for the final sign-in.
    const auto pressLogin = [login] { QTest::mouseClick(login, Qt::LeftButton); };
    if (!boxShot(shots, QStringLiteral("signin-box-no-country"),
            QStringLiteral("Please select a Country"), pressLogin))
        return false;
    if (!choose(country, QStringLiteral("(US) United States"))
        || !choose(dialog.findChild<QComboBox *>(QStringLiteral("cmbStates")), QStringLiteral("NY"))
        || !choose(dialog.findChild<QComboBox *>(QStringLiteral("cmbLibraries")),
            QStringLiteral("Hudson Falls Public Library")))
        return false;
    QTest::keyClicks(
        dialog.findChild<QLineEdit *>(QStringLiteral("txtUserName")), QStringLiteral("10010002"));
    auto *pin = dialog.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
    QTest::keyClicks(pin, QStringLiteral("9999"));
    if (!boxShot(shots, QStringLiteral("signin-box-legal-terms"),
            QStringLiteral("Please accept legal terms, prior to login."), pressLogin))
        return false;
    QTest::mouseClick(
        dialog.findChild<QCheckBox *>(QStringLiteral("checkLegalTerms")), Qt::LeftButton);
    // With the legal terms now accepted, the card and PIN 9999 are expected to be turned down.
    if (!boxShot(shots, QStringLiteral("signin-box-refused"),
            QStringLiteral("Invalid id or Password."), pressLogin))
        return false;
    // Clears only the PIN; the card typed earlier stays in place.
    pin->clear();
    QTest::keyClicks(pin, QStringLiteral("2222"));
    if (!shots.save(&dialog, QStringLiteral("signin-filled")))
        return false;
    pressLogin();
    // The dialog is only accepted once the sign-in goes through with PIN 2222.
    return waitFor([&] { return dialog.result() == QDialog::Accepted; }, "the sign-in");
}

bool updateNoticeShots(Shots &shots)
{
    PCAppWindow window;
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    if (!boxShot(shots, QStringLiteral("update-available"),
            QStringLiteral("An update for this application is available. It will be automatically "
                           "installed when you restart the application."),
            [&] { window.slotUpdateIsAvailable(); }))
        return false;
    // As the start tells it once, after the tries to install an update have run out.
    if (!boxShot(shots, QStringLiteral("update-install-failed"),
            vellox::UpdateNotifier::installFailureText(), [] {
                // Inside boxShot, Screen::instance() is the WidgetScreen that boxShot installed,
                // so this shows a real box.
                Screen::instance()->information(QCoreApplication::applicationName(),
                    vellox::UpdateNotifier::installFailureText());
            }))
        return false;
    // A later start whose running copy does not answer, with a lock file's usual place.
    return boxShot(shots, QStringLiteral("program-not-answering"), QString(), [] {
        // The expected text is empty, so any box with a non-empty message counts.
        startup::tellNotAnswering(QStringLiteral("/run/user/1000/nimbo-5d1c0e7a92b34f68.lock"));
    });
}
