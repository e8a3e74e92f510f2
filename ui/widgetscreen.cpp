#include "widgetscreen.h"

#include "sslerrorsdialog.h"
#include "uilogging.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QWindow>

namespace {

// Without a widget application (a console run) there is nowhere to show anything.
bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// A dialog shown without being waited for (the wait dialog of a copy) is closed by the program
// when its work ends, also while a box over it waits for the patron, and would leave the box over
// no window, where a window manager may put it behind the program's window: the box opens over
// the window the dialog belongs to. Without a window manager a click in the program's window
// leaves the focus in such a dialog.
QWidget *lastingWindow(QWidget *window)
{
    while (auto *dialog = qobject_cast<QDialog *>(window)) {
        if (dialog->isModal() || !dialog->parentWidget())
            break;
        window = dialog->parentWidget()->window();
    }
    return window;
}

// Waits for the patron's answer in a box over the window. The box is no window's child: the
// program may close or delete the window while the box waits (a dialog it closes on its own, a
// window that goes with the patron's session), and would take the box with it, unanswered. The
// window system keeps it over the window all the same, and it opens centred on it.
int answer(QMessageBox &box, QWidget *over)
{
    box.setTextFormat(Qt::PlainText);
    if (over && over->windowHandle()) {
        box.winId();
        box.windowHandle()->setTransientParent(over->windowHandle());
    }
    return box.exec();
}

// Once the end is asked for from another start nobody answers: the log has what would be shown.
bool toldInTheLog(const char *what, const QString &title, const QString &text)
{
    if (!Screen::endAsked())
        return false;
    qCWarning(lcUi).noquote() << what
                              << "not shown, the program ends without waiting for an answer:"
                              << title << "-" << text;
    return true;
}

} // namespace

WidgetScreen::WidgetScreen(QObject *parent)
    : QObject(parent)
{
    if (!hasWidgets())
        return;
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &WidgetScreen::noteActiveWindow);
    noteActiveWindow(QGuiApplication::focusWindow());
}

WidgetScreen::~WidgetScreen()
{
    if (Screen::instance() == this)
        Screen::install(nullptr);
    while (m_waits > 0)
        endWait();
}

void WidgetScreen::noteActiveWindow(QWindow *window)
{
    QWidget *active = QApplication::activeWindow();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (window && widget->windowHandle() == window)
            active = widget;
    }
    m_activeWindows.removeIf([active](const QPointer<QWidget> &w) { return !w || w == active; });
    if (active)
        m_activeWindows.append(active);
    constexpr qsizetype kKept = 16;
    if (m_activeWindows.size() > kKept)
        m_activeWindows.removeFirst();
}

QWidget *WidgetScreen::boxParent() const
{
    if (QWidget *active = QApplication::activeWindow())
        return lastingWindow(active);
    for (qsizetype i = m_activeWindows.size() - 1; i >= 0; --i) {
        QWidget *window = m_activeWindows.at(i);
        if (window && window->isVisible())
            return lastingWindow(window);
    }
    return nullptr;
}

void WidgetScreen::information(const QString &title, const QString &text)
{
    if (!hasWidgets() || toldInTheLog("box", title, text))
        return;
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    answer(box, boxParent());
}

bool WidgetScreen::question(const QString &title, const QString &text)
{
    if (!hasWidgets() || toldInTheLog("question", title, text))
        return false;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    return answer(box, boxParent()) == QMessageBox::Ok;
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
    if (!hasWidgets()
        || toldInTheLog("certificate question", QStringLiteral("SSL Warnings"), warningText))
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
