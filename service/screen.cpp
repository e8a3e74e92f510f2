/*
 * Keeps the screen in use and the end-asked flag in file-level variables, falling back to a
 * function-static silent screen when nothing is installed. A wait cursor remembers the screen it
 * began on, so its end goes to that same screen. A recording screen installs itself on
 * construction and puts back whatever was installed before it when it goes.
 */
#include "screen.h"

#include "servicelogging.h"

namespace {

Screen *installed = nullptr;
bool endIsAsked = false;

} // namespace

void Screen::setEndAsked(bool asked)
{
    endIsAsked = asked;
}

bool Screen::endAsked()
{
    return endIsAsked;
}

Screen *Screen::instance()
{
    static SilentScreen silent;
    return installed ? installed : &silent;
}

void Screen::install(Screen *screen)
{
    installed = screen;
}

Screen::WaitCursor::WaitCursor()
    : m_screen(Screen::instance())
{
    m_screen->beginWait();
}

Screen::WaitCursor::~WaitCursor()
{
    // A screen that stepped down meanwhile has ended its waits with it.
    if (m_screen == Screen::instance())
        m_screen->endWait();
}

void SilentScreen::information(const QString &title, const QString &)
{
    qCInfo(lcService) << "Message not shown, no screen:" << title;
}

bool SilentScreen::question(const QString &title, const QString &)
{
    qCInfo(lcService) << "Question not asked, no screen:" << title;
    return false;
}

void SilentScreen::askAboutCertificates(const QString &, const CertificateAnswered &)
{
    qCWarning(lcService) << "Certificate errors and no one to ask";
}

RecordingScreen::RecordingScreen()
    : m_previous(installed)
{
    Screen::install(this);
}

// The previous screen is put back only while this one is still the installed screen, so a screen
// installed later by someone else is not undone by this one going.
RecordingScreen::~RecordingScreen()
{
    if (installed == this)
        Screen::install(m_previous);
}

void RecordingScreen::information(const QString &title, const QString &text)
{
    m_messages.append({ title, text });
}

bool RecordingScreen::question(const QString &title, const QString &text)
{
    m_messages.append({ title, text });
    return m_questionAnswer;
}

void RecordingScreen::beginWait()
{
    ++m_waitDepth;
    ++m_waitCount;
}

void RecordingScreen::endWait()
{
    --m_waitDepth;
}

void RecordingScreen::askAboutCertificates(
    const QString &warningText, const CertificateAnswered &answered)
{
    m_questions.append(warningText);
    // With no answer set, or an empty callback, nothing is called, which is how a screen that
    // returns without an answer behaves.
    if (m_answer && answered)
        answered(*m_answer);
}

QStringList RecordingScreen::texts() const
{
    QStringList list;
    for (const Message &m : m_messages)
        list << m.text;
    return list;
}
