#pragma once

#include "transferwatchdog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

// The HTTP server of pacedhttp.py beside this header, in a process of its own, so that what it
// sends does not wait for the test's event loop: replies that trickle, stall, come slowly or
// come at once, chosen by the request (see the script). Ended with the object.
class PacedHttpServer
{
public:
    PacedHttpServer() = default;
    ~PacedHttpServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(EventWaitMs);
        }
    }

    // Starts the server and reads its port; false when it did not come up. A file given is the
    // one whose first half the "part" and "cut" answers send.
    bool start(const QString &partFile = QString())
    {
        // Copied to the build's test folder, above the folders of the test programs.
        const QString script = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral("../pacedhttp.py"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { script };
        if (!partFile.isEmpty())
            arguments << QStringLiteral("600") << partFile;
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted(EventWaitMs))
            return false;
        // Python starts slowly on a busy machine.
        const QDeadlineTimer deadline(EventWaitMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()
            && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_port = m_process.canReadLine() ? m_process.readLine().trimmed().toUShort() : 0;
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // Connections of a kind ("stall", "trickle", "slow", "image") that the server has seen end,
    // with the body bytes it wrote to each.
    QList<qint64> closed(const QString &kind)
    {
        while (m_process.canReadLine()) {
            const QStringList words
                = QString::fromLatin1(m_process.readLine().trimmed()).split(QLatin1Char(' '));
            if (words.size() == 3 && words.at(0) == QLatin1String("closed"))
                m_closed.append({ words.at(1), words.at(2).toLongLong() });
        }
        QList<qint64> sent;
        for (const auto &entry : std::as_const(m_closed)) {
            if (entry.first == kind)
                sent.append(entry.second);
        }
        return sent;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QList<QPair<QString, qint64>> m_closed;
};

// Shortens the time a transfer may go without progress while the object lives.
class ShortTransferTimeout
{
public:
    explicit ShortTransferTimeout(int ms)
        : m_ms(ms)
        , m_previous(TransferWatchdog::timeout())
    {
        TransferWatchdog::setTimeout(ms);
    }
    ~ShortTransferTimeout() { TransferWatchdog::setTimeout(m_previous); }
    ShortTransferTimeout(const ShortTransferTimeout &) = delete;
    ShortTransferTimeout &operator=(const ShortTransferTimeout &) = delete;

    // The log line of a transfer of the URL given up for making no progress.
    QRegularExpression givenUp(const QUrl &url) const
    {
        return QRegularExpression(
            QStringLiteral("^No data for %1 ms; transfer given up: %2$")
                .arg(m_ms)
                .arg(QRegularExpression::escape(url.toString(QUrl::RemoveQuery))));
    }

private:
    int m_ms;
    int m_previous;
};
