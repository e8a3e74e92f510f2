/*
 * Finds the user's documents folder, falling back to the home folder plus "/Documents" when Qt
 * gives none, and puts the reading library inside it.
 */
#include "documentsfolder.h"

#include <QDir>
#include <QStandardPaths>

QString userDocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    // Trailing slashes go, but a lone "/" is kept: "/home/u/Documents/" becomes
    // "/home/u/Documents", and "///" becomes "/".
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/')))
        documents.chop(1);
    return documents;
}

QString readingLibraryFolder()
{
    return userDocumentsFolder() + QStringLiteral("/My Digital Editions");
}
