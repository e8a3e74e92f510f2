#pragma once

// Which scene renderer the program picks on this machine, by its own rule: Qt Quick's software
// renderer where no graphics card's render node can be opened and nothing in its environment
// (entries "NAME=value") chooses one, else the renderer Qt picks. The benchmarks set the program
// beside the minimal Qt Quick program drawing the same way, so that both sides do the same work.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace bench {

inline bool programDrawsInSoftware(const QStringList &environment)
{
    for (const QString &entry : environment) {
        for (const char *name : { "QT_QUICK_BACKEND=", "QMLSCENE_DEVICE=", "QSG_RHI_BACKEND=" }) {
            if (entry.startsWith(QLatin1String(name)) && entry.size() > int(qstrlen(name)))
                return false;
        }
    }
    const QDir dir(QStringLiteral("/dev/dri"));
    const QStringList nodes
        = dir.entryList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files);
    for (const QString &name : nodes) {
        if (::access(QFile::encodeName(dir.filePath(name)).constData(), R_OK | W_OK) == 0)
            return false;
    }
    return true;
}

} // namespace bench
