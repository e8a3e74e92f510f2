#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every message box that the account and the models show goes through one presenter, so that
// the program shows real modal boxes and tests record them without blocking.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // A modal information box with one OK button over the active window.
    virtual void information(const QString &title, const QString &text) = 0;
    // A modal question box with Ok and Cancel over the active window; true for Ok.
    virtual bool question(const QString &title, const QString &text);

    // The presenter in use: the one installed last, else one that shows real boxes.
    static MessageBoxes *instance();
    // Installs a presenter (not owned); null goes back to real boxes.
    static void setInstance(MessageBoxes *presenter);
};

// Shows each message as a QMessageBox.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    void information(const QString &title, const QString &text) override;
};

// Keeps every message instead of showing it; tests install one.
class RecordingMessageBoxes : public MessageBoxes
{
public:
    struct Message
    {
        QString title;
        QString text;
    };

    RecordingMessageBoxes();
    // Installs itself on creation and steps down when it goes.
    ~RecordingMessageBoxes() override;

    void information(const QString &title, const QString &text) override;
    // Records the question and gives the answer set beforehand (Ok unless told otherwise).
    bool question(const QString &title, const QString &text) override;
    void setQuestionAnswer(bool ok) { m_questionAnswer = ok; }

    QList<Message> messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

private:
    MessageBoxes *m_previous = nullptr;
    QList<Message> m_messages;
    bool m_questionAnswer = true;
};
