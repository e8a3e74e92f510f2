#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class QWidget;
class SingleInstancePeer;

// The program's application object: one running instance per user, short text messages from a
// later start to the running one ("ACTIVATE", "SHUTDOWN"), and the user-interface translation
// installed before any window exists. Setting the dynamic property "Restart" to true makes the
// destructor start the program again, with the arguments of this run.
class PCApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr const char *ApplicationId = "1d9e6d37-ae3e-4944-8626-4592037087fb";

    PCApplication(const QString &applicationId, int &argc, char **argv);
    ~PCApplication() override;

    QString id() const { return m_id; }
    // True when another process of this user runs the program.
    bool isRunning() const;
    // From a second start: hands the message to the running instance, waiting at most timeoutMs.
    bool sendMessage(const QString &message, int timeoutMs = 5000);
    // The lock file of the running instance; empty where there is none.
    QString lockFilePath() const;

    // The window raised and activated when a message arrives (with activateOnMessage).
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const;

    // Lets the next start become the running instance; done before the program starts itself
    // again.
    void releaseInstance();

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    QString m_id;
    SingleInstancePeer *m_peer = nullptr;
    QPointer<QWidget> m_activationWindow;
    QMetaObject::Connection m_activateConnection;
};
