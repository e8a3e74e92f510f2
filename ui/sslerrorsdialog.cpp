/*
 * Builds the certificate warning form in code: a wrapped label, a frameless read-only text box for
 * the warnings, the checkbox and an OK/Cancel button box stacked vertically, with every visible
 * text set in retranslateUi. The widgets are public members, reachable by any code holding the
 * dialog.
 */
#include "sslerrorsdialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

SSLErrorsDialog::SSLErrorsDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
}

void SSLErrorsDialog::setupUi()
{
    // A name given before setup is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SSLErrorsDialog"));
    resize(490, 302);

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    verticalLayout->addWidget(label);

    textEdit = new QTextEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setFrameShape(QFrame::NoFrame);
    textEdit->setFrameShadow(QFrame::Plain);
    textEdit->setReadOnly(true);
    verticalLayout->addWidget(textEdit);

    // Left unticked: accepting a certificate for good must be the patron's own choice.
    checkBox = new QCheckBox(this);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    checkBox->setChecked(false);
    verticalLayout->addWidget(checkBox);

    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    verticalLayout->addWidget(buttonBox);

    // Runs after the label and checkbox exist, since it writes their texts.
    retranslateUi();
    // OK makes exec return QDialog::Accepted, Cancel QDialog::Rejected.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connects any slot named on_<objectName>_<signal>, which the object names set above make
    // possible.
    QMetaObject::connectSlotsByName(this);
}

void SSLErrorsDialog::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("SSLErrorsDialog", "SSL Warnings"));
    label->setText(QCoreApplication::translate("SSLErrorsDialog",
        "The following SSL warnings were encountered. Do you want to Continue or Abort?"));
    checkBox->setText(QCoreApplication::translate("SSLErrorsDialog", "Ignore future SSL warnings"));
}
