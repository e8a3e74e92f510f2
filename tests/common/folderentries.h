#pragma once

// What lies below a folder, for tests that look at what was made there.

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

// Every entry below the folder (hidden ones too), as paths relative to it, sorted and joined by
// ", ": a failed comparison names what is there.
inline QString entriesBelow(const QString &folder)
{
    QStringList found;
    for (QDirIterator it(folder,
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
             QDirIterator::Subdirectories);
         it.hasNext();)
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found.join(QStringLiteral(", "));
}
