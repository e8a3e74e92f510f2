#include "messageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

namespace {

MessageBoxes *installed = nullptr;

} // namespace

MessageBoxes *MessageBoxes::instance()
{
    static WidgetMessageBoxes widgets;
    return installed ? installed : &widgets;
}

void MessageBoxes::setInstance(MessageBoxes *presenter)
{
    installed = presenter;
}

void WidgetMessageBoxes::information(const QString &title, const QString &text)
{
    // Without a widget application (a console run) there is nowhere to show the box.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The texts carry titles and messages as the service stores them; show them as plain text so
    // that markup in them is never interpreted.
    QMessageBox box(
        QMessageBox::Information, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBoxes::question(const QString &title, const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
        QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}

RecordingMessageBoxes::RecordingMessageBoxes()
    : m_previous(installed)
{
    MessageBoxes::setInstance(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes()
{
    if (installed == this)
        MessageBoxes::setInstance(m_previous);
}

void RecordingMessageBoxes::information(const QString &title, const QString &text)
{
    m_messages.append({ title, text });
}

bool RecordingMessageBoxes::question(const QString &title, const QString &text)
{
    m_messages.append({ title, text });
    return m_questionAnswer;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList list;
    for (const Message &m : m_messages)
        list << m.text;
    return list;
}
