#include "updaterlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

Q_LOGGING_CATEGORY(lcUpdater, "vellox.updater")

namespace vellox {
namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;
QString logFolder;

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
    QFile file(logFilePath());
    const bool existed = file.exists();
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (!existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!text.isNull())
            file.write(text.toUtf8());
        file.write("\n");
        file.close();
    }
    if (type == QtFatalMsg && QCoreApplication::instance())
        QCoreApplication::quit();
}

void updaterExitRoutine()
{
    logLine(QString(32, QLatin1Char('=')));
}

} // namespace vellox
