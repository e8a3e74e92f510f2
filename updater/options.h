#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vellox {

// Exit codes of the updater program.
enum ExitCode {
    ExitSuccess = 0, // an update was prepared or installed, or none was needed
    ExitFailure = 1, // the check or the install failed
    ExitUsage = 2, // required options missing
    ExitAlreadyRunning = 3, // another run of the same executable is busy
};

// Scans arguments (argument 0 skipped) for the given exact options. Each option takes the
// argument after it as its value; an option given last has no value and ends the scan; other
// arguments are skipped; a later repetition wins; "--" ends the scan. Absent options are absent
// from the result.
QHash<QString, QString> scanOptions(const QStringList &arguments, const QStringList &options);

// How many arguments are the updater's own, argument 0 among them: those before the first "--"
// after argument 0, or all of them.
qsizetype ownArgumentCount(const QStringList &arguments);
// "--installUpdates" before any "--".
bool isInstallMode(const QStringList &arguments);
// The arguments after the first "--": the program's own, passed on when it is started again.
QStringList programArguments(const QStringList &arguments);

struct InstallOptions
{
    QString installDir;
    QString updateDir;
    QString app;
    QStringList appArguments;
};

struct DownloadOptions
{
    // The program's path, as in install mode ("--app"), where the program gives it: the only
    // file beside the updater that what an install left may be settled on.
    QString app;
    QString appName;
    QString appVersion;
    QString updateUrl;
    QString updateDir;
};

// Install-mode options with the folder defaults applied (applicationDir is the updater's folder).
InstallOptions installOptions(const QStringList &arguments, const QString &applicationDir);
DownloadOptions downloadOptions(const QStringList &arguments);

QString installUsage(const QString &program);
QString downloadUsage(const QString &program);

} // namespace vellox
