/*
 * Provides an HTTPS server on the loopback address for tests. TestCertificate::make runs the
 * openssl command to write an EC key and a self-signed certificate into a folder, then loads both
 * back. TlsStandin listens on a port the system picks and wraps each connection in a QSslSocket
 * that presents that pair. It collects request bytes per socket until the headers and any
 * Content-Length body have arrived, then writes the public body field, increments answered and
 * disconnects.
 */
#pragma once

// A tiny HTTPS server on 127.0.0.1 for tests, with a self-signed certificate made by the openssl
// command at test time. Answers every request with 200 and a fixed body, then closes.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
    // A certificate without its key, or a key without its certificate, cannot serve TLS, so either
    // one missing makes the pair null.
    bool isNull() const { return certificate.isNull() || key.isNull(); }

    // An EC key and certificate for commonName, written to folder and read back.
    static TestCertificate make(
        const QString &folder, const QString &name, const QString &commonName)
    {
        const QString keyPath = folder + QLatin1Char('/') + name + QLatin1String(".key");
        const QString certPath = folder + QLatin1Char('/') + name + QLatin1String(".crt");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=" + commonName });
        TestCertificate made;
        // If openssl cannot start, times out or exits nonzero, an empty pair is returned, which
        // isNull then reports; callers must check it.
        if (!openssl.waitForFinished(EventWaitMs) || openssl.exitCode() != 0)
            return made;
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return made;
        made.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        made.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        return made;
    }
};

class TlsStandin : public QTcpServer
{
public:
    explicit TlsStandin(const TestCertificate &certificate, QObject *parent = nullptr)
        : QTcpServer(parent)
        , m_certificate(certificate)
    { }

    // Port 0 lets the system choose a free port, which url() later reads back through
    // serverPort().
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2/").arg(host).arg(serverPort());
    }

    QByteArray body = "{\"result\":\"ok\"}";
    int answered = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate.certificate);
        socket->setPrivateKey(m_certificate.key);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            // operator[] creates an empty buffer on a socket's first read. Decrypted bytes may
            // come in several pieces, so they accumulate here across readyRead calls.
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Waits for the whole body. For example, headers ending at index 100 with
            // Content-Length 5 need at least 100 + 4 + 5 = 109 bytes.
            if (buffer.size() < end + 4 + length)
                return;
            // The buffer is dropped once the request is complete, so only this one request per
            // connection is answered.
            m_buffers.remove(socket);
            ++answered;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                          "Content-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        // A socket destroyed before its request completed leaves no stale pointer key behind in
        // m_buffers.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        // Starts the server-side handshake with the certificate and key set above. Afterwards
        // readyRead delivers only decrypted request bytes.
        socket->startServerEncryption();
    }

private:
    TestCertificate m_certificate;
    QHash<QSslSocket *, QByteArray> m_buffers;
};
