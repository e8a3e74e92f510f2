#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// How long a test waits for a run of the whole program that it started as another process: its
// start, its window and its calls are many events in a row, and on a busy machine each is slower.
inline constexpr int ProgramWaitMs = 600000;

// Gathers the program's error output into log until text appears in it; false when the program
// ends or the wait runs out first.
inline bool waitForLog(
    QProcess *program, const QByteArray &text, QByteArray *log, int waitMs = ProgramWaitMs)
{
    return QTest::qWaitFor(
               [&] {
                   *log += program->readAllStandardError();
                   return log->contains(text) || program->state() == QProcess::NotRunning;
               },
               waitMs)
        && log->contains(text);
}

// Gathers the program's error output into log until it ends; false when the wait runs out first.
inline bool runToEnd(QProcess *program, QByteArray *log, int waitMs = ProgramWaitMs)
{
    const bool ended = QTest::qWaitFor(
        [&] {
            *log += program->readAllStandardError();
            return program->state() == QProcess::NotRunning;
        },
        waitMs);
    *log += program->readAllStandardError();
    return ended;
}

// Ends every process that has `entry` ("NAME=value") in its environment, and waits until they are
// gone: what a test started with a value of its own and what those started in turn (an updater
// outlives the program that started it, and works on in the test's folders). False when the
// wait runs out first.
inline bool endProcessesWithEnvironment(const QByteArray &entry, int waitMs = ProgramWaitMs)
{
    const auto endRunning = [&entry] {
        bool any = false;
        const QDir proc(QStringLiteral("/proc"));
        for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const int pid = name.toInt(&number);
            if (!number || pid == int(::getpid()))
                continue;
            QFile environment(proc.filePath(name + QStringLiteral("/environ")));
            if (environment.open(QIODevice::ReadOnly)
                && environment.readAll().split('\0').contains(entry)) {
                any = true;
                ::kill(pid_t(pid), SIGTERM);
            }
        }
        return any;
    };
    return QTest::qWaitFor([&endRunning] { return !endRunning(); }, waitMs);
}
