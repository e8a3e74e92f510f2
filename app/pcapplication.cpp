/*
 * Wraps QApplication around a single-instance peer, which decides whether another process of this
 * user runs, carries text messages between starts and is released before a restart. The peer's
 * messages are re-emitted as this object's messageReceived. On that signal the SHUTDOWN flag is
 * set first, and an optional connection raises the activation window.
 */
#include "pcapplication.h"

#include "relaunch.h"
#include "screen.h"
#include "singleinstancepeer.h"
#include "translations.h"

#include <QWidget>

PCApplication::PCApplication(const QString &applicationId, int &argc, char **argv)
    : QApplication(argc, argv)
    , m_id(applicationId)
{
    // Parented to the application so it lives as long as it; every method that uses it checks it
    // for null first.
    m_peer = new SingleInstancePeer(applicationId, QString(), this);
    // Known before any receiver of the message runs: what it starts may tell the patron
    // something, and nobody will answer.
    connect(this, &PCApplication::messageReceived, this, [](const QString &message) {
        if (message == QLatin1String("SHUTDOWN"))
            Screen::setEndAsked(true);
    });
    connect(m_peer, &SingleInstancePeer::messageReceived, this, &PCApplication::messageReceived);
    // Read only by the destructor, so the program restarts itself only when something sets it to
    // true during the run.
    setProperty("Restart", false);
    installTranslations(QStringLiteral("NimboPCTS"));
}

PCApplication::~PCApplication()
{
    if (property("Restart").toBool()) {
        // The instance is released before the new process starts, or that process would find this
        // one still running and hand its start over.
        releaseInstance();
        relaunchApplication(arguments().mid(1));
    }
}

bool PCApplication::isRunning() const
{
    return m_peer && m_peer->isRunning();
}

bool PCApplication::sendMessage(const QString &message, int timeoutMs)
{
    return m_peer && m_peer->sendMessage(message, timeoutMs);
}

QString PCApplication::lockFilePath() const
{
    return m_peer ? m_peer->lockFilePath() : QString();
}

void PCApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    m_activationWindow = window;
    // Dropping the previous connection first keeps repeated calls from activating the window twice
    // per message.
    disconnect(m_activateConnection);
    if (activateOnMessage)
        m_activateConnection
            = connect(this, &PCApplication::messageReceived, this, &PCApplication::activateWindow);
}

QWidget *PCApplication::activationWindow() const
{
    return m_activationWindow;
}

void PCApplication::releaseInstance()
{
    if (m_peer)
        m_peer->release();
}

void PCApplication::activateWindow()
{
    if (!m_activationWindow)
        return;
    // Only the minimized bit is cleared, so a maximized or full-screen window keeps that state.
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->raise();
    m_activationWindow->activateWindow();
}
