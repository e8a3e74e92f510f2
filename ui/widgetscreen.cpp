#include "widgetscreen.h"

#include "sslerrorsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Without a widget application (a console run) there is nowhere to show anything.
bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

WidgetScreen::WidgetScreen(QObject *parent)
    : QObject(parent)
{ }

WidgetScreen::~WidgetScreen()
{
    if (Screen::instance() == this)
        Screen::install(nullptr);
    while (m_waits > 0)
        endWait();
}

void WidgetScreen::information(const QString &title, const QString &text)
{
    if (!hasWidgets())
        return;
    QMessageBox box(
        QMessageBox::Information, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void WidgetScreen::beginWait()
{
    if (!hasWidgets())
        return;
    ++m_waits;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void WidgetScreen::endWait()
{
    if (m_waits == 0)
        return;
    --m_waits;
    if (hasWidgets())
        QApplication::restoreOverrideCursor();
}

void WidgetScreen::askAboutCertificates(
    const QString &warningText, const CertificateAnswered &answered)
{
    if (!hasWidgets())
        return;
    SSLErrorsDialog dialog;
    dialog.buttonBox->button(QDialogButtonBox::Ok)
        ->setText(QCoreApplication::translate("NetworkAccessManager", "Proceed"));
    dialog.buttonBox->button(QDialogButtonBox::Cancel)
        ->setText(QCoreApplication::translate("NetworkAccessManager", "Abort"));
    dialog.textEdit->setPlainText(warningText);

    // Answered when the form closes, not when exec() returns: see Screen.
    connect(&dialog, &QDialog::finished, this, [&dialog, answered](int result) {
        if (answered)
            answered({ result == QDialog::Accepted, dialog.checkBox->isChecked() });
    });

    // The arrow replaces the wait cursor of a blocking call while the patron decides.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QMetaObject::invokeMethod(
        this,
        [this, d = QPointer<SSLErrorsDialog>(&dialog)] {
            if (d)
                emit certificateFormShown(d);
        },
        Qt::QueuedConnection);
    dialog.exec();
    QApplication::restoreOverrideCursor();
}
