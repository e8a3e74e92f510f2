// VelloxUpdater: prepares updates (download mode) and installs them (install mode).

#include "options.h"
#include "singleinstance.h"
#include "updatechecker.h"
#include "updateinstaller.h"
#include "updaterlog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <memory>

namespace {

struct UpdaterSettings
{
    QByteArray publicKey;
    int timeout = 30000;
    int installPause = 3000;
};

// The updater's own settings file beside it, installed with the program.
UpdaterSettings readSettings()
{
    const QSettings settings(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("VelloxUpdater.ini")),
        QSettings::IniFormat);
    UpdaterSettings result;
    result.publicKey = settings.value(QStringLiteral("Updates/PublicKey")).toString().toLatin1();
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("Updates/TimeoutSeconds"), 30).toInt(&ok);
    if (ok && seconds > 0)
        result.timeout = seconds * 1000;
    const int pause
        = settings.value(QStringLiteral("Updates/InstallPauseMilliseconds"), 3000).toInt(&ok);
    if (ok && pause >= 0)
        result.installPause = pause;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool installMode = vellox::isInstallMode(arguments);

    // Only install mode shows a window; download mode runs without a display.
    std::unique_ptr<QCoreApplication> application;
    if (installMode)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VelloxUpdater"));
    vellox::enableUpdaterLogging();

    vellox::SingleInstance instance(QCoreApplication::applicationFilePath());
    if (!instance.tryLock())
        return vellox::ExitAlreadyRunning;

    const QString program = arguments.value(0);
    const UpdaterSettings settings = readSettings();
    int exitCode = vellox::ExitSuccess;
    if (installMode) {
        const vellox::InstallOptions options
            = vellox::installOptions(arguments, QCoreApplication::applicationDirPath());
        if (options.app.isEmpty()) {
            vellox::logLine(vellox::installUsage(program));
            return vellox::ExitUsage;
        }
        vellox::setLogFolder(options.updateDir);
        qInstallMessageHandler(vellox::updaterMessageHandler);
        qAddPostRoutine(vellox::updaterExitRoutine);
        vellox::UpdateInstaller installer(
            options.installDir, options.updateDir, options.app, application.get());
        installer.setPublicKey(settings.publicKey);
        installer.setPause(settings.installPause);
        exitCode = installer.run() ? vellox::ExitSuccess : vellox::ExitFailure;
    } else {
        const vellox::DownloadOptions options = vellox::downloadOptions(arguments);
        if (vellox::scanOptions(arguments, { QStringLiteral("--appName") })
                .contains(QStringLiteral("--appName"))) {
            QCoreApplication::setApplicationName(QStringLiteral("VelloxUpdater-") + options.appName);
        }
        if (options.appName.isEmpty() || options.appVersion.isEmpty()
            || options.updateUrl.isEmpty()) {
            vellox::logLine(vellox::downloadUsage(program));
            return vellox::ExitUsage;
        }
        vellox::setLogFolder(options.updateDir);
        qInstallMessageHandler(vellox::updaterMessageHandler);
        qAddPostRoutine(vellox::updaterExitRoutine);
        vellox::Updater updater(options.appName, options.appVersion, options.updateUrl,
            options.updateDir, application.get());
        updater.setPublicKey(settings.publicKey);
        updater.setTimeout(settings.timeout);
        exitCode = updater.run() == vellox::Updater::Failed ? vellox::ExitFailure
                                                            : vellox::ExitSuccess;
    }
    return exitCode;
}
