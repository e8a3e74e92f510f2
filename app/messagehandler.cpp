/*
 * A Qt message handler that stays silent unless a message is fatal.
 */
#include "messagehandler.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

void fatalOnlyMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "Fatal Error: %s\n", message.toLocal8Bit().constData());
    // abort does not flush stdio, so the message is flushed here first.
    std::fflush(stderr);
    std::abort();
}
