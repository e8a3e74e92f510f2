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
#include <QWindow>

namespace {

// Without a widget application (a console run) there is nowhere to show anything.
bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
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
        return active;
    for (qsizetype i = m_activeWindows.size() - 1; i >= 0; --i) {
        QWidget *window = m_activeWindows.at(i);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

void WidgetScreen::information(const QString &title, const QString &text)
{
    if (!hasWidgets())
        return;
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, boxParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool WidgetScreen::question(const QString &title, const QString &text)
{
    if (!hasWidgets())
        return false;
    QMessageBox box(
        QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, boxParent());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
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
