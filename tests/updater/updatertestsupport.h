#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <utility>

class QTcpSocket;

// An Ed25519 key pair made for one test.
class SigningKey
{
public:
    SigningKey();
    QByteArray publicKey() const { return m_publicKey; }
    QByteArray sign(const QByteArray &message) const;

private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};

QString writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
QByteArray sha256Hex(const QByteArray &data);

// A Source element promising exactly these bytes.
QString sourceXml(const QString &text, const QByteArray &data,
    const QString &attributes = QStringLiteral("OS=\"Linux\" Architecture=\"64-bit\""));
QString updateXml(
    const QString &version, const QStringList &sources, const QString &installType = QString());
QByteArray descriptionXml(const QStringList &updates);

// Writes VelloxUpdates.xml and its signature into a folder.
void publish(const QString &folder, const QByteArray &description, const SigningKey &key);

// Collects the updater's log lines while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
    void clear();
};

// Unfinished downloads, by path: in the system temporary folder (where downloaders wrote them
// before they were given a folder) and in the folders given.
QStringList partialDownloads(const QStringList &folders = QStringList());
// Removes them: a case that left one fails alone, not every case after it, and a run that was cut
// off leaves nothing for the next run to find.
void removePartialDownloads(const QStringList &folders = QStringList());

// The update server stand-in over HTTP on 127.0.0.1: serves a folder; per-path faults.
class HttpStandIn : public QTcpServer
{
    Q_OBJECT
public:
    // Endless: an answer without a length that never ends. Trickle: an answer without a length
    // that sends one byte every 100 ms until endTrickles(). Held: no answer until releaseHeld(),
    // then the whole file.
    enum Fault { None, NotFound, Drop, Stall, Endless, Trickle, Held };
    explicit HttpStandIn(const QString &folder, QObject *parent = nullptr);
    ~HttpStandIn() override;
    QString baseUrl() const;
    void setFault(const QString &path, Fault fault) { m_faults.insert(path, fault); }
    QStringList requests() const { return m_requests; }
    // Closes the answers that trickle; true when there was one still open.
    bool endTrickles();
    // Answers the requests held so far, and those to come, as if there were no fault.
    void releaseHeld();

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path, Fault fault);

    QString m_folder;
    QHash<QString, Fault> m_faults;
    QStringList m_requests;
    QList<QPointer<QTcpSocket>> m_stalled;
    QList<QPointer<QTcpSocket>> m_trickling;
    QList<std::pair<QPointer<QTcpSocket>, QString>> m_held;
};

// An anonymous FTP server (pyftpdlib) on 127.0.0.1 serving a folder, optionally throttled.
class FtpStandIn
{
public:
    FtpStandIn(const QString &folder, int bytesPerSecond = 0);
    ~FtpStandIn();
    bool isReady() const { return m_ready; }
    QString baseUrl() const;
    void kill();

private:
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};
