// The names the installer gives its files beside the program, and which files there are its own.
#include "installfiles.h"

#include "updaterlog.h"
#include "verification.h"

#include <QFile>
#include <QRandomGenerator>

#include <unistd.h>

namespace vellox::installfiles {

namespace {

// Each marked name is a dot, the file name, this mark and then kCopyDigits hex digits.
const QLatin1String kCopyMark(".vellox-copy-");
constexpr int kCopyDigits = 8;
const QLatin1String kJournalSuffix(".install-journal");

} // namespace

QString markedCopyName(const QString &name)
{
    // The 32-bit random value is padded to 8 lower-case hex digits. For "app" this gives
    // ".app.vellox-copy-" followed by 8 digits, 25 characters in all.
    return QLatin1Char('.') + name + kCopyMark
        + QStringLiteral("%1").arg(
            QRandomGenerator::system()->generate(), kCopyDigits, 16, QLatin1Char('0'));
}

QString nameOfMarkedCopy(const QString &entry)
{
    // For a 25-character entry, mark is 25 - 8 - 13 = 4. The mark must then sit at positions 4 to
    // 16. Below 2, the name before it would be empty.
    const qsizetype mark = entry.size() - kCopyDigits - kCopyMark.size();
    if (mark < 2 || !entry.startsWith(QLatin1Char('.'))
        || entry.mid(mark, kCopyMark.size()) != kCopyMark)
        return QString();
    for (qsizetype i = mark + kCopyMark.size(); i < entry.size(); ++i) {
        const char16_t c = entry.at(i).unicode();
        // Only the lower-case digits that markedCopyName writes count. Upper-case hex makes the
        // entry foreign.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return QString();
    }
    // Drops the leading dot and keeps what precedes the mark: "app" in the example.
    const QString name = entry.mid(1, mark - 1);
    return isPlainFileName(name) ? name : QString();
}

QString journalNameOf(const QString &name)
{
    return QLatin1Char('.') + name + kJournalSuffix;
}

QString nameOfJournal(const QString &entry)
{
    if (!entry.startsWith(QLatin1Char('.')) || !entry.endsWith(kJournalSuffix))
        return QString();
    // ".app.install-journal" yields "app".
    const QString name = entry.mid(1, entry.size() - 1 - kJournalSuffix.size());
    return isPlainFileName(name) ? name : QString();
}

bool isOwnFileIn(const QFileInfo &entry, const QString &canonicalFolder)
{
    if (canonicalFolder.isEmpty() || entry.isSymLink() || !entry.isFile()
        || entry.ownerId() != ::getuid())
        return false;
    // The folder must exist, since an empty canonical path refuses everything. Comparing canonical
    // paths also rejects a file reached through a linked path component.
    return entry.canonicalFilePath() == QDir(canonicalFolder).filePath(entry.fileName());
}

QString canonicalFolderOf(const QDir &folder)
{
    return QFileInfo(folder.absolutePath()).canonicalFilePath();
}

QByteArray ownFileDigest(const QDir &folder, const QString &name)
{
    const QFileInfo entry(folder.filePath(name));
    return isOwnFileIn(entry, canonicalFolderOf(folder)) ? sha256OfFile(entry.filePath())
                                                         : QByteArray();
}

void removeLeftovers(const QDir &folder, const QString &program)
{
    const QString canonicalFolder = canonicalFolderOf(folder);
    // Hidden must be listed, because every marked copy's name starts with a dot.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (nameOfMarkedCopy(entry.fileName()) != program || !isOwnFileIn(entry, canonicalFolder))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            logLine(QStringLiteral("Removed %1, left by an earlier install")
                        .arg(entry.absoluteFilePath()));
    }
}

} // namespace vellox::installfiles
