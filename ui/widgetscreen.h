#pragma once

#include "screen.h"

#include <QObject>

class SSLErrorsDialog;

// The screen of the program: real message boxes, the application's override cursor and the
// certificate warning form. The program installs one once its QApplication exists:
//     Screen::install(new WidgetScreen(&application));
class WidgetScreen : public QObject, public Screen
{
    Q_OBJECT
public:
    explicit WidgetScreen(QObject *parent = nullptr);
    // Steps down when it is the screen in use.
    ~WidgetScreen() override;

    void information(const QString &title, const QString &text) override;
    void beginWait() override;
    void endWait() override;
    void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered) override;

signals:
    // The certificate form is on screen; tests answer it.
    void certificateFormShown(SSLErrorsDialog *dialog);

private:
    int m_waits = 0;
};
