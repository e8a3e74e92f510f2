#pragma once

#include <QPoint>

#include <optional>

class QWindow;

// Where the window system has the window's top-left corner now, in the program's coordinates,
// asked from the window system itself. Only an X server answers; elsewhere nothing.
std::optional<QPoint> windowSystemPosition(QWindow *window);
