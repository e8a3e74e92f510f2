#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace devices {
class PrivateFolder;
}

// One running instance per application id and user. The first process takes a lock file in the
// user's runtime folder (a folder of this user alone, never a shared one) and listens on a local
// socket beside it; a later process finds the lock held and hands its short text message to the
// first over the socket, after making sure both socket and listener are this user's. A lock left
// by a process that died does not count (also where a full disk keeps QLockFile from clearing
// it), nor one that names no process and is held by none; one that names a process of another
// host does. Whatever else stands at the lock's name is set aside. Without a private folder, or
// where the lock can neither be made nor cleared (a full disk), the process runs on its own.
class SingleInstancePeer : public QObject
{
    Q_OBJECT
public:
    // The folder defaults to the user's runtime folder; tests give one of their own. It must be
    // private to the user (see devices::PrivateFolder).
    explicit SingleInstancePeer(
        const QString &applicationId, const QString &folder = QString(), QObject *parent = nullptr);
    ~SingleInstancePeer() override;

    // True when another live process is the running instance, or one of another host that holds
    // the lock (which cannot be looked at from here).
    bool isRunning() const { return !m_primary; }

    // From a second instance: delivers the message to the running one, waiting at most timeoutMs
    // to hand it over; one that has it is given at least 30 s to take it (a busy one takes it once
    // its event loop turns). False when nobody took it.
    bool sendMessage(const QString &message, int timeoutMs) const;

    // Gives up the running instance: the next start becomes it (before a restart).
    void release();

    QString lockFilePath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

    // Longest message taken, in bytes of UTF-8.
    static constexpr int MaxMessageSize = 4096;

signals:
    void messageReceived(const QString &message);

private:
    // True when this process is the running instance, with the lock or, where none can be made,
    // without one (m_lock empty).
    bool takeLock();
    // Logs why (and that the process runs without a lock) and drops the lock; true.
    bool startWithoutLock(const QString &why);
    void listen();
    void onNewConnection();
    void readMessage(QLocalSocket *socket);

    std::unique_ptr<devices::PrivateFolder> m_folder;
    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
};
