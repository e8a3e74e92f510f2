#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the libraries below the window need of the screen: a message box, the wait cursor around
// a blocking wait, and the question about a server's certificate. The program installs the
// widget implementation once its application object exists; until then, and in console runs,
// nothing is shown and nobody is asked. Tests install a recording one.
class Screen
{
public:
    // The patron's answer to the certificate question.
    struct CertificateAnswer
    {
        bool proceed = false;
        bool remember = false; // "Ignore future SSL warnings" was ticked
    };
    using CertificateAnswered = std::function<void(const CertificateAnswer &answer)>;

    virtual ~Screen() = default;

    // A modal information box with one OK button over the active window. Titles and texts come
    // from the service: they are shown as plain text, never as markup.
    virtual void information(const QString &title, const QString &text) = 0;

    // A modal question box with Ok and Cancel over the active window; true for Ok. Nobody to ask
    // means no.
    virtual bool question(const QString &title, const QString &text) = 0;

    // The wait cursor from beginWait() to the matching endWait(); pairs nest.
    virtual void beginWait() = 0;
    virtual void endWait() = 0;

    // Shows the warning text of a server's certificate errors and waits, modally, until the form
    // closes. answered is called at most once, as soon as the patron answers and before this
    // returns: replies that wait for the answer in event loops nested inside the form's must be
    // able to go on first. Returning without an answer (nobody to ask, the application quitting)
    // accepts nothing.
    virtual void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered)
        = 0;

    // The program's end was asked for from another start: nobody is left to answer. From then on
    // the program's screen shows no box and asks nothing (the log has what it would tell, a
    // question is answered no, a certificate question accepts nothing), and nothing of the end
    // waits for an answer.
    static void setEndAsked(bool asked);
    static bool endAsked();

    // The screen in use: the one installed last, else one that shows nothing and asks nobody.
    static Screen *instance();
    // Installs a screen (not owned); null goes back to the silent one.
    static void install(Screen *screen);

    // The wait cursor for the life of a scope, on the screen that was in use when it began.
    class WaitCursor
    {
    public:
        WaitCursor();
        ~WaitCursor();
        WaitCursor(const WaitCursor &) = delete;
        WaitCursor &operator=(const WaitCursor &) = delete;

    private:
        Screen *m_screen;
    };
};

// Shows nothing and asks nobody: the screen of console runs and of tests that look at no screen.
class SilentScreen : public Screen
{
public:
    void information(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text) override;
    void beginWait() override { }
    void endWait() override { }
    void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered) override;
};

// Keeps every message, follows the wait cursor and answers certificate questions with a set
// answer instead of showing anything; tests install one.
class RecordingScreen : public Screen
{
public:
    struct Message
    {
        QString title;
        QString text;
    };

    RecordingScreen();
    // Installs itself on creation and steps down when it goes.
    ~RecordingScreen() override;

    void information(const QString &title, const QString &text) override;
    // Records the question and gives the answer set beforehand (Ok unless told otherwise).
    bool question(const QString &title, const QString &text) override;
    void setQuestionAnswer(bool ok) { m_questionAnswer = ok; }
    void beginWait() override;
    void endWait() override;
    void askAboutCertificates(
        const QString &warningText, const CertificateAnswered &answered) override;

    QList<Message> messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

    // Waits begun and not yet ended, and waits begun in all.
    int waitDepth() const { return m_waitDepth; }
    int waitCount() const { return m_waitCount; }

    // The warning texts asked about, and the answer given to each (none: unanswered).
    QStringList certificateQuestions() const { return m_questions; }
    void setCertificateAnswer(const std::optional<CertificateAnswer> &answer) { m_answer = answer; }

private:
    Screen *m_previous = nullptr;
    QList<Message> m_messages;
    int m_waitDepth = 0;
    int m_waitCount = 0;
    QStringList m_questions;
    std::optional<CertificateAnswer> m_answer;
    bool m_questionAnswer = true;
};
