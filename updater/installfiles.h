#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace vellox::installfiles {

// The installer's copies beside the program while it is replaced: hidden, and marked so that no
// file a person writes there is ever taken for one (".NimboSkyshelf-PC.vellox-copy-1a2b3c4d").
QString markedCopyName(const QString &name);
// The file name a marked copy is of, exactly as the installer writes it (lower-case hex digits);
// empty for any other entry.
QString nameOfMarkedCopy(const QString &entry);

// The journal of an install of the file of this name lies beside it under a hidden name.
QString journalNameOf(const QString &name);
// The file name a journal is about; empty for any other entry.
QString nameOfJournal(const QString &entry);

// A plain file of this user right in the folder (given canonical), not reached through a link.
bool isOwnFileIn(const QFileInfo &entry, const QString &canonicalFolder);
QString canonicalFolderOf(const QDir &folder);
// What a plain file of this user in the folder holds, as its SHA-256; empty for anything else.
QByteArray ownFileDigest(const QDir &folder, const QString &name);
// The copies of the program that installs cut off left: only plain files of this user in the
// folder itself, never through a link, and only under a marked name of the program's.
void removeLeftovers(const QDir &folder, const QString &program);

} // namespace vellox::installfiles
