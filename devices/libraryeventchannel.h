#pragma once

// Library change events between the programs of one user. Every program listens on a socket of
// its own in a folder only the user can enter; a change goes to every other socket there, over
// one connection per program kept open for the next events. On the wire an event is a length (32
// bits, little-endian) followed by its frame: the tag AD 0B ED E0, the name in UTF-8, a zero byte
// and the payload in UTF-8.

#include "runtimefolder.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace devices {

// The frame of one event.
QByteArray libraryEventFrame(const QString &name, const QString &payload);
// False when the frame is shorter than 5 bytes, lacks the tag or has no zero byte after it.
bool parseLibraryEventFrame(const QByteArray &frame, QString *name, QString *payload);

class LibraryEventChannel : public QObject
{
    Q_OBJECT

public:
    // Frames above this size are refused and their connection dropped.
    static constexpr int kMaxFrameSize = 64 * 1024;
    // Bytes that may wait for one peer; a peer that lets more pile up is not reading: it is
    // dropped and left alone for a while.
    static constexpr qint64 kMaxQueuedBytes = 256 * 1024;
    static constexpr int kDroppedPeerPauseMs = 60 * 1000;

    explicit LibraryEventChannel(QObject *parent = nullptr);
    ~LibraryEventChannel() override;

    // "vellox-dplib" in the user's runtime folder.
    static QString defaultFolder();

    // Makes the folder (0700) when missing, refuses one that is not the user's own and private,
    // listens in it and becomes the process's sender of library events until it closes or
    // another channel opens. False on failure.
    bool open(const QString &folder = QString());
    void close();
    bool isOpen() const { return m_server != nullptr; }
    QString socketPath() const { return m_socketPath; }

    // Queues the event for every other program listening in the folder and returns at once:
    // a program that is slow or stopped never holds this one up. The number of programs it was
    // queued for. Each program gets the events in the order they were sent.
    int broadcast(const QString &name, const QString &payload);

    // Which payloads are taken in; by default a file under a library folder open here.
    void setPayloadFilter(std::function<bool(const QString &payload)> filter);

    // How long a peer may take to accept a connection.
    static void setPeerTimeoutMs(int ms);

signals:
    // An event was refused: bad frame, foreign peer or a payload this process does not hold.
    void eventRefused(const QString &reason);
    // A peer was given up: it let too much pile up, or it is not this user's.
    void peerDropped(const QString &socketPath);

private:
    struct Peer;
    struct Busy;

    void acceptConnections();
    // False when a handler deleted the channel meanwhile.
    bool readFrames(QLocalSocket *socket);
    void refuse(QLocalSocket *socket, const QString &reason);
    void dropConnection(QLocalSocket *socket);
    Peer *connectPeer(const QString &path);
    void peerConnected(Peer *peer);
    bool queue(Peer *peer, const QByteArray &message);
    void forgetPeer(const QString &path);
    void dropPeer(const QString &path);

    QLocalServer *m_server = nullptr;
    std::unique_ptr<PrivateFolder> m_folder;
    QString m_socketPath;
    QString m_socketName;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    QHash<QString, Peer *> m_peers;
    QHash<QString, QDeadlineTimer> m_dropped;
    std::function<bool(const QString &)> m_filter;
    int m_busy = 0; // reads and accepts under way, which may run handlers
};

} // namespace devices
