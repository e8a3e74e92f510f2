#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTest>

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
