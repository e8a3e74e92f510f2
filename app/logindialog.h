#pragma once

#include "dialog.h"
#include "servicerecords.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class DigitalLibrary;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Signs the patron in before the main window exists: replays the saved sign-in behind a notice,
// else shows LoginDialog while the service is reachable. True when a patron is signed in.
bool performStartupSignIn();
// The same with a given account (tests build their own).
bool performStartupSignIn(DigitalLibrary *account);
// Ends the start-up sign-in that runs, if any: its dialog and message boxes close, also those
// that come up afterwards while it ends, and it answers false.
void cancelStartupSignIn();

// The sign-in dialog: country, state or province and library, then card number and PIN.
class LoginDialog : public Dialog
{
    Q_OBJECT
public:
    // The account defaults to the program's one.
    explicit LoginDialog(QWidget *parent = nullptr, DigitalLibrary *account = nullptr);
    ~LoginDialog() override;

    // Deployment value: the nature id whose states are provinces.
    static QString canadianNatureId();
    static void setCanadianNatureId(const QString &natureId);

    // The released and pressed looks of the sign-in button.
    static QString releasedButtonStyle();
    static QString pressedButtonStyle();

    void setMessageLabelVisible(bool visible);

public slots:
    void accept() override;

signals:
    void styleChanged(const QString &styleSheet);

private slots:
    void onCountryChanged(const QString &countryText);
    void onStateChanged(const QString &stateCode);
    void onLibraryChanged();
    void onCountryNatureListChanged(const QList<WSTNature> &natures);
    void tryLogin();
    void setButtonStyle();

private:
    void information(const QString &title, const QString &text);

    struct Form
    {
        QVBoxLayout *verticalLayout = nullptr;
        QLabel *messageLabel = nullptr;
        QFormLayout *formLayout = nullptr;
        QLabel *label = nullptr;
        QLabel *label_2 = nullptr;
        QLabel *label_3 = nullptr;
        QLabel *label_4 = nullptr;
        QLabel *label_5 = nullptr;
        QComboBox *cmbCountry = nullptr;
        QComboBox *cmbStates = nullptr;
        QComboBox *cmbLibraries = nullptr;
        QLineEdit *txtUserName = nullptr;
        QLineEdit *txtPassword = nullptr;
        QLabel *labelHint = nullptr;
        QHBoxLayout *horizontalLayout_2 = nullptr;
        QCheckBox *checkLegalTerms = nullptr;
        QHBoxLayout *horizontalLayout = nullptr;
        QPushButton *cmdLogin = nullptr;
        QMap<QString, QString> countryNatures;
        bool buttonPressed = false;
    };
    void buildForm();

    Form *ui = nullptr;
    QPointer<DigitalLibrary> m_account;
    // A sign-in is running (its call waits in a nested event loop).
    bool m_signingIn = false;
};
