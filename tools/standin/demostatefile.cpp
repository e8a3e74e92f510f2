/*
 * Loads and saves the demo library's serialized state at one path. m_written keeps the bytes last
 * read or written, so save skips a state that has not changed. load sets that baseline and should
 * run first. A state that cannot be restored is renamed to the first free numbered damaged path,
 * and the library keeps its demo data.
 */
#include "demostatefile.h"

#include "demolibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

DemoStateFile::DemoStateFile(DemoLibrary &library, const QString &path)
    : m_library(library)
    , m_path(path)
{ }

bool DemoStateFile::load(QString *message)
{
    message->clear();
    QFile file(m_path);
    if (!file.exists()) {
        // Without a file, the library's current state becomes the baseline, so the first save
        // writes only once something has changed.
        m_written = m_library.saveState();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("Cannot read the demo library's state in %1: %2")
                       .arg(m_path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    QString reason;
    if (m_library.restoreState(text, &reason)) {
        m_written = m_library.saveState();
        return true;
    }
    // Kept for a look, out of the way of the next write, beside any kept earlier.
    const QString aside = freeDamagedPath();
    // The file is renamed rather than overwritten. If no slot is free or the rename fails, load
    // returns false so that a later save cannot replace the file.
    if (aside.isEmpty() || !file.rename(aside)) {
        *message = QStringLiteral("The demo library's state in %1 cannot be used (%2), and it "
                                  "cannot be set aside as %3: %4")
                       .arg(m_path, reason, aside.isEmpty() ? damagedPath() : aside,
                           aside.isEmpty() ? QStringLiteral("too many are kept already")
                                           : file.errorString());
        return false;
    }
    *message = QStringLiteral("The demo library's state in %1 cannot be used (%2); it is kept as "
                              "%3 and the library starts from its demo data.")
                   .arg(m_path, reason, aside);
    m_written = m_library.saveState();
    return true;
}

QString DemoStateFile::damagedPath(int number) const
{
    // Numbers 0 and 1 both give the plain ".damaged" suffix; 3 gives ".damaged-3".
    return number <= 1 ? m_path + QStringLiteral(".damaged")
                       : m_path + QStringLiteral(".damaged-%1").arg(number);
}

QString DemoStateFile::freeDamagedPath() const
{
    for (int number = 1; number <= MaxDamagedCopies; ++number) {
        const QString path = damagedPath(number);
        // A dangling symlink counts as taken: QFileInfo::exists follows the link and reports it
        // missing, but isSymLink still sees it.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return QString();
}

bool DemoStateFile::save(QString *error)
{
    const QByteArray state = m_library.saveState();
    if (state == m_written)
        return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(state) != state.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write the demo library's state to %1: %2")
                     .arg(m_path, file.errorString());
        return false;
    }
    m_written = state;
    return true;
}
