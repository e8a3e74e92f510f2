#pragma once

#include <QString>

class Shots;

// The copy of a borrowed book to an e-reader: the wait dialog part-way through the copy, and the
// boxes the patron gets when another copy runs, when the reader is pulled during the copy and
// when it is write-protected. The e-readers are folders of a temporary folder that the walk
// announces as volumes; nothing else is written. bookId names an e-book loan of the signed-in
// patron, fetched here when it is not on this PC yet.
bool transferShots(Shots &shots, const QString &bookId);
