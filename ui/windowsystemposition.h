#pragma once

#include <QPoint>

#include <optional>

class QWidget;
class QWindow;

// Where the window system has the window's top-left corner now, in the program's coordinates,
// asked from the window system itself. Only an X server answers; elsewhere nothing.
std::optional<QPoint> windowSystemPosition(QWindow *window);

// Moves a top-level widget to where the window system has it, when Qt believes another place. A
// window manager frames a window first wherever it creates the frame and then moves the frame
// where the window asked to be; Qt may read the position in between and hear nothing of the
// move, and the widget's pop-ups and message boxes would open where that stale position says.
// Called when the widget is exposed or activated; not during a drag of its own, whose moves the
// window system may not all have carried out yet.
void followWindowSystemPosition(QWidget *topLevel);
