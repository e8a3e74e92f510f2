#pragma once

#include "screen.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;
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
    bool question(const QString &title, const QString &text) override;
    void beginWait() override;
    void endWait() override;
    void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered) override;

signals:
    // The certificate form is on screen; tests answer it.
    void certificateFormShown(SSLErrorsDialog *dialog);

private:
    // The window a box opens over: the active one, else the one active last that is still on
    // screen; for a dialog that the program closes on its own, the window it belongs to. A dialog
    // that has just closed leaves no window active until the window system gives the focus back;
    // a box over no window then stands on its own, and may open behind the program's window,
    // where the patron never sees it.
    QWidget *boxParent() const;
    void noteActiveWindow(QWindow *window);

    int m_waits = 0;
    // The windows that were active, the last one last.
    QList<QPointer<QWidget>> m_activeWindows;
};
