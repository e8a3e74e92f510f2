#pragma once

// The program's choice of scene graph renderer, apart from the rest of its start so that the
// benchmarks that set the program beside another Qt Quick program can ask it too.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace startup {

// Whether the windows' QML is drawn by Qt Quick's own software renderer. Without a graphics card
// OpenGL runs on a software rasteriser that compiles its shaders at every start, keeps a large
// compiler in memory and redraws and copies the whole window at every frame; the software
// renderer starts at once and redraws only what changed. With a card the default stays. A choice
// made in the environment ("QT_QUICK_BACKEND", its old name "QMLSCENE_DEVICE", "QSG_RHI_BACKEND")
// is always left to Qt.
bool softwareSceneGraph(const QProcessEnvironment &environment, const QStringList &renderNodes);

// The graphics cards' render nodes in FOLDER ("renderD*") this user may open for reading and
// writing, sorted by name.
QStringList graphicsRenderNodes(const QString &folder = QStringLiteral("/dev/dri"));

} // namespace startup
