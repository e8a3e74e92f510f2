// VelloxUpdater: prepares updates (download mode) and installs them (install mode).

#include "options.h"
#include "singleinstance.h"
#include "updatechecker.h"
#include "updateinstaller.h"
#include "updaterlog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

struct UpdaterSettings
{
    QByteArray publicKey;
    int timeout = 30000;
    int installPause = 3000;
    // How long an install waits for the installation folder that another run holds: longer than
    // a download run takes to settle what an install cut off left (it asks the program its
    // version, which may take a minute on a busy machine).
    int installLockWait = 120000;
};

// The updater's settings file "VelloxUpdater.ini" lies in one folder only: beside the updater in
// download mode, in the installation folder in install mode. The install-mode updater runs from
// a temporary copy in a folder that other users may write to, so a file beside the copy never
// counts; without the installation folder's file there is no key and nothing is installed.
UpdaterSettings readSettings(const QString &folder)
{
    QString file;
    if (!folder.isEmpty()) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("VelloxUpdater.ini"));
        if (QFileInfo(candidate).isFile())
            file = candidate;
    }
    UpdaterSettings result;
    if (file.isEmpty())
        return result;
    const QSettings settings(file, QSettings::IniFormat);
    result.publicKey = settings.value(QStringLiteral("Updates/PublicKey")).toString().toLatin1();
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("Updates/TimeoutSeconds"), 30).toInt(&ok);
    if (ok && seconds > 0)
        result.timeout = seconds * 1000;
    const int pause
        = settings.value(QStringLiteral("Updates/InstallPauseMilliseconds"), 3000).toInt(&ok);
    if (ok && pause >= 0)
        result.installPause = pause;
    const int wait
        = settings.value(QStringLiteral("Updates/InstallLockWaitMilliseconds"), 120000).toInt(&ok);
    if (ok && wait >= 0)
        result.installLockWait = wait;
    return result;
}

// Until the log file is known, messages have nowhere to go: the updater runs detached beside the
// program and shares its terminal, which must not fill with the updater's notes. A fatal
// message still says why the run ends.
void quietUntilLogged(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(qPrintable(QStringLiteral("Fatal Error: %1\n").arg(text)), stderr);
        std::fflush(stderr);
    }
}

// Plain text on standard error: no log exists yet, and a logging category would prefix it.
void printUsage(const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool installMode = vellox::isInstallMode(arguments);
    qInstallMessageHandler(quietUntilLogged);

    // The toolkit sees only the updater's own arguments: what follows "--" is the program's
    // command line, and an option of the toolkit's there (a platform, a plugin) must not change
    // this run. It lives as long as the application object.
    int ownArgc = int(vellox::ownArgumentCount(arguments));
    // Only install mode shows a window; download mode runs without a display.
    std::unique_ptr<QCoreApplication> application;
    if (installMode)
        application = std::make_unique<QApplication>(ownArgc, argv);
    else
        application = std::make_unique<QCoreApplication>(ownArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VelloxUpdater"));
    vellox::enableUpdaterLogging();

    const QString program = arguments.value(0);
    int exitCode = vellox::ExitSuccess;
    if (installMode) {
        const vellox::InstallOptions options
            = vellox::installOptions(arguments, QCoreApplication::applicationDirPath());
        if (options.app.isEmpty()) {
            printUsage(vellox::installUsage(program));
            return vellox::ExitUsage;
        }
        // The program leaves alone the folder of a copy that holds this.
        std::unique_ptr<QLockFile> copyInUse;
        const QDir copyFolder(QCoreApplication::applicationDirPath());
        if (copyFolder.dirName().startsWith(QLatin1String("VelloxUpdater_"))) {
            copyInUse = std::make_unique<QLockFile>(
                copyFolder.filePath(QStringLiteral("VelloxUpdater.running")));
            copyInUse->setStaleLockTime(0);
            copyInUse->tryLock(0);
        }
        vellox::setLogFolder(options.updateDir);
        qInstallMessageHandler(vellox::updaterMessageHandler);
        qAddPostRoutine(vellox::updaterExitRoutine);
        const UpdaterSettings settings = readSettings(options.installDir);
        vellox::UpdateInstaller installer(
            options.installDir, options.updateDir, options.app, application.get());
        installer.setPublicKey(settings.publicKey);
        installer.setPause(settings.installPause);
        installer.setProgramArguments(options.appArguments);
        // One install per installation. Another run may hold the folder a while: a download run
        // settling what an install cut off left, or the install of an earlier start of the
        // program. A download run of the updater beside the program lets go of the folder once
        // settled and goes on to prepare updates in the update folder, which the install clears:
        // the install waits for it too, and keeps it from starting until the program is back.
        // Whatever comes of the wait, the program comes back.
        vellox::SingleInstance instance(options.installDir);
        vellox::SingleInstance downloadRun(
            QDir(options.installDir).filePath(QStringLiteral("VelloxUpdater")));
        // The restarted program may hand over to an install of its own at once.
        const auto letGo = [&] {
            copyInUse.reset();
            instance.unlock();
            downloadRun.unlock();
        };
        const bool folderTaken = instance.tryLock();
        if (!folderTaken || !downloadRun.tryLock()) {
            const QString wait = vellox::Updater::durationText(settings.installLockWait / 1000);
            vellox::logLine(QStringLiteral("The installation folder %1 is in use by another run of "
                                           "the updater; the install waits up to %2 for it.")
                                .arg(options.installDir, wait));
            const QDeadlineTimer deadline(settings.installLockWait);
            const auto left = [&] { return int(qMax(qint64(0), deadline.remainingTime())); };
            if (!(folderTaken || instance.tryLock(left())) || !downloadRun.tryLock(left())) {
                installer.startWithoutInstalling(
                    QStringLiteral("The installation folder %1 was still in use after %2, so "
                                   "nothing was installed; this start does not count as a try.")
                        .arg(options.installDir, wait),
                    letGo);
                return vellox::ExitFailure;
            }
            vellox::logLine(QStringLiteral("The installation folder %1 was let go; the install "
                                           "goes on.")
                                .arg(options.installDir));
        }
        const bool done = installer.run(letGo);
        exitCode = done ? vellox::ExitSuccess : vellox::ExitFailure;
    } else {
        vellox::SingleInstance instance(QCoreApplication::applicationFilePath());
        if (!instance.tryLock())
            return vellox::ExitAlreadyRunning;
        const vellox::DownloadOptions options = vellox::downloadOptions(arguments);
        if (vellox::scanOptions(arguments, { QStringLiteral("--appName") })
                .contains(QStringLiteral("--appName"))) {
            QCoreApplication::setApplicationName(
                QStringLiteral("VelloxUpdater-") + options.appName);
        }
        if (options.appName.isEmpty() || options.appVersion.isEmpty()
            || options.updateUrl.isEmpty()) {
            printUsage(vellox::downloadUsage(program));
            return vellox::ExitUsage;
        }
        vellox::setLogFolder(options.updateDir);
        qInstallMessageHandler(vellox::updaterMessageHandler);
        qAddPostRoutine(vellox::updaterExitRoutine);
        // The updater lies in the installation folder: an install there that was cut off is
        // settled now, even when no install follows (one that was given up, say). Only while no
        // install holds the folder: the journal and copies of one at work are not leftovers.
        // The program names itself ("--app"): a journal acts on no other file.
        const QString installDir = QCoreApplication::applicationDirPath();
        const QString programName = vellox::UpdateInstaller::programNameIn(installDir, options.app);
        {
            vellox::SingleInstance install(installDir);
            if (install.tryLock()) {
                vellox::UpdateInstaller::settleEarlierInstalls(installDir, programName);
            } else {
                vellox::logLine(QStringLiteral("An install is at work in %1; what earlier "
                                               "installs left there is settled at a later run.")
                                    .arg(installDir));
            }
        }
        const UpdaterSettings settings = readSettings(QCoreApplication::applicationDirPath());
        vellox::Updater updater(options.appName, options.appVersion, options.updateUrl,
            options.updateDir, application.get());
        updater.setPublicKey(settings.publicKey);
        updater.setTimeout(settings.timeout);
        updater.setProgramName(programName);
        exitCode
            = updater.run() == vellox::Updater::Failed ? vellox::ExitFailure : vellox::ExitSuccess;
    }
    return exitCode;
}
