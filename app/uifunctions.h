#pragma once

#include <QString>

#include <Qt>

// The pure helpers behind the main window's QML interface.
namespace uifunctions {

// A decimal count of milliseconds since 1970-01-01 00:00 UTC as the UTC time of day
// "hh:mm:ss"; a text that is no number counts as 0.
QString milliSecondsToHHMMSS(const QString &milliseconds);

// The cursor shape of that Qt name ("PointingHandCursor" ...); unknown names give the arrow.
Qt::CursorShape cursorShapeForName(const QString &name);

// The text of a file of the program's own resources (a path beginning with ":/"), read as UTF-8;
// empty for any other path and for a resource that does not exist.
QString fileContents(const QString &fileName);

} // namespace uifunctions
