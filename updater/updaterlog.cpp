#include "updaterlog.h"

#include "ownfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdater, "vellox.updater")

namespace vellox {
namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;
QString logFolder;

// The plain file at the log's name, open for appending (made when missing); else -1. The update
// folder may be writable by others: a link planted at the log's name must not lead the lines
// into another file, nor a pipe hold the run. A plain file that cannot take the lines is named in
// `unfit`: one the updater may not write (another user's, as a run under sudo leaves it, or made
// read-only), or one that is another file's name too (a hard link), whose lines would land in
// that other file.
int openLog(const QString &path, QString *unfit)
{
    unfit->clear();
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        if ((error == EACCES || error == EPERM || error == ETXTBSY) && ownfiles::isPlainFile(path))
            *unfit = QStringLiteral("a file the updater cannot write (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(error)));
        errno = error;
        return -1;
    }
    struct stat st
    {
    };
    const bool read = ::fstat(fd, &st) == 0;
    const int error = read ? EINVAL : errno;
    if (!read || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        if (read && S_ISREG(st.st_mode) && st.st_nlink > 1)
            *unfit = QStringLiteral("a name of another file too (a hard link)");
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// What has been said on the standard error of why the lines go there, so that it is said once
// while the reason stands. A message may come from a thread of Qt's own.
QByteArray saidOnStandardError;
std::mutex saidOnStandardErrorLock;

// The lines that the log could not take: they go to the standard error after `why`, which is said
// there once while it stands, so that no line of the run is lost unsaid.
void toStandardError(const QByteArray &why, const QByteArray &lines)
{
    const std::lock_guard<std::mutex> lock(saidOnStandardErrorLock);
    QByteArray said;
    if (why != saidOnStandardError) {
        saidOnStandardError = why;
        said = why;
    }
    said += lines;
    ownfiles::writeAll(STDERR_FILENO, said);
}

void forceUpdaterCategory(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "vellox.updater") == 0) {
        category->setEnabled(QtDebugMsg, true);
        category->setEnabled(QtInfoMsg, true);
        category->setEnabled(QtWarningMsg, true);
        category->setEnabled(QtCriticalMsg, true);
    }
}

} // namespace

void enableUpdaterLogging()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousFilter = QLoggingCategory::installFilter(forceUpdaterCategory);
}

void logLine(const QString &text)
{
    enableUpdaterLogging();
    qCDebug(lcUpdater).noquote() << text;
}

void logWarning(const QString &text)
{
    enableUpdaterLogging();
    qCWarning(lcUpdater).noquote() << text;
}

void setLogFolder(const QString &folder)
{
    logFolder = folder;
}

QString logFilePath()
{
    return QDir(logFolder.isEmpty() ? QStringLiteral(".") : logFolder)
        .filePath(QStringLiteral("VelloxUpdaterLog.txt"));
}

void updaterMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const QString path = logFilePath();
    QByteArray lines;
    QString unfit;
    int fd = openLog(path, &unfit);
    int error = errno;
    if (fd < 0) {
        // Whatever else stands at the log's name, or a file there that cannot take the lines, is
        // set aside, as at the updater's other own files, and the new log says so first: else
        // every later line would be lost unsaid.
        QString told;
        if (unfit.isEmpty())
            ownfiles::setAsideUnlessPlain(path, &told);
        else
            ownfiles::setAside(path, unfit, &told);
        if (!told.isEmpty()) {
            lines = told.toUtf8() + '\n';
            fd = openLog(path, &unfit);
            error = errno;
        }
    }
    QByteArray line = text.isNull() ? QByteArray() : text.toUtf8();
    line += '\n';
    if (fd >= 0) {
        {
            const std::lock_guard<std::mutex> lock(saidOnStandardErrorLock);
            saidOnStandardError.clear();
        }
        ownfiles::writeAll(fd, lines + line);
        ::close(fd);
    } else {
        const QString why = QStringLiteral("%1 cannot be written (%2); the updater's lines go to "
                                           "the standard error.\n")
                                .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        toStandardError(lines + why.toUtf8(), line);
    }
    if (type == QtFatalMsg && QCoreApplication::instance())
        QCoreApplication::quit();
}

void updaterExitRoutine()
{
    logLine(QString(32, QLatin1Char('=')));
}

} // namespace vellox
