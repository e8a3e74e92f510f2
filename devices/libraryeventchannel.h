#pragma once

// Library change events between the programs of one user. Every program listens on a socket of
// its own in a folder only the user can enter; a change goes to every other socket there. On
// the wire an event is a length (32 bits, little-endian) followed by its frame: the tag
// AD 0B ED E0, the name in UTF-8, a zero byte and the payload in UTF-8.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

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

    // Sends to every other program listening in the folder; the number reached.
    int broadcast(const QString &name, const QString &payload);

    // Which payloads are taken in; by default a file under a library folder open here.
    void setPayloadFilter(std::function<bool(const QString &payload)> filter);

    // How long a peer may take to accept or to read an event.
    static void setPeerTimeoutMs(int ms);

signals:
    // An event was refused: bad frame, foreign peer or a payload this process does not hold.
    void eventRefused(const QString &reason);

private:
    void acceptConnections();
    void readFrames(QLocalSocket *socket);
    void refuse(QLocalSocket *socket, const QString &reason);

    QLocalServer *m_server = nullptr;
    QString m_folder;
    QString m_socketPath;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    std::function<bool(const QString &)> m_filter;
};

} // namespace devices
