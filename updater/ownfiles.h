#pragma once

// The updater's own files (the notes and markers of the update folder, the files a check
// prepares there, the install journal beside the program) are read only as a plain file at the
// name itself: never through a link, never waiting on a pipe or a device there. They are written
// as a new file renamed over the name, so that a link there is never written through. Whatever
// else stands at such a name is set aside, and the log says so.

#include <QByteArray>
#include <QString>

namespace vellox::ownfiles {

enum class Read { Done, Missing, NotPlain, Failed };

// The plain file at the path, open for reading: its descriptor, or -1. Nothing is set aside.
int openPlain(const QString &path);

// Up to `limit` bytes of the plain file at the path; empty unless Done. What else stands there
// is set aside (NotPlain); Failed when the file is there but cannot be read.
QByteArray read(const QString &path, qint64 limit, Read *status = nullptr);

// Moves what stands at the path out of the way when it is not a plain file (itself, never what a
// link there leads to) to the first free name of "path.damaged", "path.damaged-2" ..., and logs
// it. True when the name holds a plain file or nothing now.
bool setAsideUnlessPlain(const QString &path);
// The same for the log itself, which cannot log: the line that tells of it is put in `told`
// (empty when nothing was set aside) instead.
bool setAsideUnlessPlain(const QString &path, QString *told);
// Moves what stands at the path out of the way whatever it is, as above; `what` says what it is in
// the line put in `told`. True when it was moved.
bool setAside(const QString &path, const QString &what, QString *told);

// Whether a plain file is at the path, its last step not followed.
bool isPlainFile(const QString &path);

// Frees the name: a plain file there is removed, anything else set aside. True when it is free.
bool clear(const QString &path);

// Writes the file whole under the path. False when it could not.
bool write(const QString &path, const QByteArray &data);

// Writes all of the data to the open file; false when the system took less.
bool writeAll(int fd, const QByteArray &data);

} // namespace vellox::ownfiles
