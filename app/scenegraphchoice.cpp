/*
 * Picks Qt Quick's software renderer only when the environment names no backend and no render node
 * can be read and written by this user.
 */
#include "scenegraphchoice.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace startup {

bool softwareSceneGraph(const QProcessEnvironment &environment, const QStringList &renderNodes)
{
    // A non-empty value in any of these leaves the choice to Qt, whether or not a card is present.
    for (const char *name : { "QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND" }) {
        if (!environment.value(QString::fromLatin1(name)).isEmpty())
            return false;
    }
    return renderNodes.isEmpty();
}

QStringList graphicsRenderNodes(const QString &folder)
{
    QStringList nodes;
    const QDir dir(folder);
    for (const QString &name :
        dir.entryList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            nodes << path;
    }
    return nodes;
}

} // namespace startup
