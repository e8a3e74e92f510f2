#pragma once

// Which scene renderer the program picks on this machine when started with an environment of
// entries "NAME=value", asked of the program's own rule. The benchmarks set the program beside
// the minimal Qt Quick program drawing the same way, so that both sides do the same work.

#include "scenegraphchoice.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace bench {

inline bool programDrawsInSoftware(const QStringList &environment)
{
    QProcessEnvironment variables;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return startup::softwareSceneGraph(variables, startup::graphicsRenderNodes());
}

} // namespace bench
