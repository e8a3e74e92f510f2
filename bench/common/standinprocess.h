#pragma once

// The stand-in programs (the library service, Twitter) as processes of their own beside a
// benchmark, on free ports of 127.0.0.1, so that the program measured talks to nothing else.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// Starts PROGRAM with ARGUMENTS and gives the address it prints on its first line
// ("... http://127.0.0.1:PORT..."), or an empty string when it did not start.
inline QString startStandin(
    QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    const QDeadlineTimer deadline(60000);
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    const qsizetype at = line.indexOf(QLatin1String("http://"));
    return at < 0 ? QString() : line.mid(at).section(QLatin1Char(' '), 0, 0);
}

// The Twitter stand-in with its demo tweets, its address written into the program's settings
// file SETTINGS (the library feed asks it, never the real server). False when it did not start.
inline bool startTwitterStandin(QProcess &process, const QString &settings)
{
    return !startStandin(process, QStringLiteral(TWITTER_STANDIN_PATH),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--demo"),
            QStringLiteral("--settings"), settings })
                .isEmpty();
}

inline void stopStandin(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
}

} // namespace bench
