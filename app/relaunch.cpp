/*
 * Starts the program's own file again as a detached process, logging a warning when the start
 * fails.
 */
#include "relaunch.h"

#include "applogging.h"

#include <QCoreApplication>
#include <QProcess>

bool relaunchApplication(const QStringList &arguments)
{
    const bool started
        = QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    if (!started)
        qCWarning(lcApp) << "Could not start the program again";
    return started;
}
