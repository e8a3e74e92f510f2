#pragma once

// Syncs of files to the disk (fsync, fdatasync) made by the program's own thread that the test
// watches, noted with the file's path: each waits until the disk has the file, which on a busy
// disk takes any time. Link disksyncs.cpp into the test program: it stands in for both calls
// and passes them on.

#include <QStringList>

#include <pthread.h>

namespace disksyncs {

// From now on the syncs made on the calling thread are noted.
void watchThisThread();
// The paths of the files synced on the watched thread since the last call (or since watching
// began), in order; the notes are forgotten.
QStringList take();

} // namespace disksyncs
