#include "startup.h"

#include "applogging.h"
#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "ownbooks.h"
#include "pcapplication.h"
#include "startupoptions.h"

#include <QFileInfo>

namespace startup {

void configureApplication(PCApplication &app)
{
    app.setProperty("CacheDirectoryName", QStringLiteral("/NimboSkyshelf/PC/"));
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QCoreApplication::setApplicationName(applicationNameText());
    QCoreApplication::setApplicationVersion(
        applicationVersionText(buildNumber(programBuildDate())));
}

DigitalLibrary *createLibraryAccount()
{
    DigitalLibrary *library = DigitalLibrary::instance();
    library->setAutoSaveLogin(true);
    return library;
}

QDir prepareUpdateFolder(const QDir &dataFolder)
{
    const QString name = QStringLiteral("qml_pc_updates");
    QDir folder = dataFolder;
    if (!folder.cd(name)) {
        folder.mkdir(name);
        if (!folder.cd(name))
            folder.setPath(dataFolder.absoluteFilePath(name));
    }
    if (!QFileInfo::exists(folder.absolutePath()) && !QDir().mkpath(folder.absolutePath()))
        qCWarning(lcApp) << "Cannot create the update folder" << folder.absolutePath();
    return folder;
}

void setUpServiceAccess(const StartupOptions &options, const QDir &updateFolder)
{
    KorvaneAccess *access = KorvaneAccess::instance(options.serverUrl);
    qCInfo(lcApp).noquote() << "Library service:" << access->serverUrl().toString();
    access->setDirectory(updateFolder);
    access->setCallCacheEnabled(true);
    if (options.jsonLog) {
        access->setLogFileName(updateFolder.absoluteFilePath(QStringLiteral("JSONLog.txt")));
        access->setLoggingEnabled(true);
    }
}

QStringList removeOwnBooksIfFreshProfile(const QDir &dataFolder, const QString &readingLibrary)
{
    KorvaneAccess::instance()->log(QStringLiteral("Looking for DigitalLibrary.ini = ")
        + dataFolder.absoluteFilePath(QStringLiteral("DigitalLibrary.ini")));
    if (!isFreshProfile(dataFolder))
        return {};
    const QStringList removed = purgeOwnBooksOnFreshProfile(readingLibrary);
    qCInfo(lcApp) << "Fresh profile: removed" << removed.size() << "files of own books";
    return removed;
}

bool signInStep()
{
    DigitalLibrary *library = DigitalLibrary::instance();
    const bool reachable = NetworkAccessManager::instance()->isNetworkAvailable();
    if (library->hasSavedLogin()) {
        qCInfo(lcApp) << "Signing in with the saved sign-in";
        if (library->login()) {
            qCInfo(lcApp).noquote() << "Signed in as" << library->authenticatedUserName();
            return true;
        }
        qCInfo(lcApp) << "The saved sign-in failed";
    }
    if (!reachable) {
        qCWarning(lcApp) << "The network or the library server cannot be reached";
        return false;
    }
    qCInfo(lcApp) << "Not signed in: the sign-in dialog is not part of this build yet";
    return true;
}

int runMainWindowStep(PCApplication &app)
{
    QObject::connect(&app, &PCApplication::messageReceived, &app, [](const QString &message) {
        qCInfo(lcApp).noquote() << "Message from another start:" << message;
        if (message == QLatin1String("SHUTDOWN"))
            QCoreApplication::quit();
    });
    qCInfo(lcApp) << "Running the event loop without a window (start with -shutdown to end)";
    return app.exec();
}

} // namespace startup
