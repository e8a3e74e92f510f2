#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// True when the data folder holds no settings yet: no "DigitalLibrary.ini", or one that nothing
// was ever written to (the account makes the file empty, with its private mode, when it opens).
bool isFreshProfile(const QDir &dataFolder);

// Removes from the reading library every book this program fetched, with its manifest: those
// whose manifest carries the program's "documentID" mark. Stops without removing anything when a
// candidate manifest cannot be read or parsed. Only regular files inside the reading library are
// removed, never links, folders or anything outside it. Returns the files removed.
QStringList purgeOwnBooksOnFreshProfile(const QString &readingLibrary);
