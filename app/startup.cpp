#include "startup.h"

#include "applogging.h"
#include "digitallibrary.h"
#include "ebookadaptor.h"
#include "ebooksupport.h"
#include "korvaneaccess.h"
#include "logindialog.h"
#include "networkaccessmanager.h"
#include "ownbooks.h"
#include "pcapplication.h"
#include "pcappwindow.h"
#include "screen.h"
#include "singleinstancepeer.h"
#include "startupoptions.h"
#include "updatenotifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTimer>

namespace startup {

int handOverShutdown(int &argc, char **argv)
{
    QCoreApplication core(argc, argv);
    const SingleInstancePeer peer(QString::fromLatin1(PCApplication::ApplicationId));
    // Whether the running instance took it changes nothing here.
    if (peer.isRunning())
        peer.sendMessage(QStringLiteral("SHUTDOWN"), 5000);
    return 0;
}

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
    // Before the first Qt Quick window: the renderer cannot change afterwards.
    if (softwareSceneGraph(QProcessEnvironment::systemEnvironment(), graphicsRenderNodes())) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcApp) << "No graphics card: QML is drawn by the software renderer";
    }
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
    // A later start may end or raise this one while it waits for the patron to sign in.
    QMetaObject::Connection messages;
    if (auto *app = qobject_cast<PCApplication *>(QCoreApplication::instance())) {
        messages = QObject::connect(
            app, &PCApplication::messageReceived, app, [](const QString &message) {
                qCInfo(lcApp).noquote() << "Message from another start:" << message;
                // Whatever the sign-in shows: its dialog, a message box over it or in its place.
                if (message == QLatin1String("SHUTDOWN")) {
                    cancelStartupSignIn();
                    return;
                }
                if (auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget())) {
                    dialog->raise();
                    dialog->activateWindow();
                }
            });
    }
    qCInfo(lcApp) << "Signing in";
    const bool signedIn = performStartupSignIn();
    QObject::disconnect(messages);
    if (signedIn) {
        qCInfo(lcApp).noquote() << "Signed in as"
                                << DigitalLibrary::instance()->authenticatedUserName();
    } else {
        qCInfo(lcApp) << "Not signed in; the program ends";
    }
    return signedIn;
}

int runMainWindowStep(PCApplication &app, vellox::UpdateNotifier *updateNotifier)
{
    int code = 0;
    {
        // Before the window: it follows the loans from their first load on.
        EBookAdaptor *adaptor = EBookAdaptor::instance();
        PCAppWindow window;
        window.setEReaderManager(adaptor);
        app.setActivationWindow(&window, true);
        QObject::connect(
            &app, &PCApplication::messageReceived, &window, [](const QString &message) {
                qCInfo(lcApp).noquote() << "Message from another start:" << message;
            });
        QObject::connect(&app, &PCApplication::messageReceived, &window,
            &PCAppWindow::onApplicationMessageReceived);
        window.showMaximized();
        if (updateNotifier) {
            QObject::connect(updateNotifier, &vellox::UpdateNotifier::updateIsAvailable, &window,
                &PCAppWindow::slotUpdateIsAvailable);
            // An update that kept failing to install is mentioned once.
            if (updateNotifier->takeInstallFailureNotice()) {
                QTimer::singleShot(0, &window, [] {
                    Screen::instance()->information(QCoreApplication::applicationName(),
                        vellox::UpdateNotifier::installFailureText());
                });
            }
        }
        qCInfo(lcApp) << "Running the event loop";
        code = app.exec();
        app.setActivationWindow(nullptr, false);
    }
    // The window is gone, and with it what the reading view wrote into the books' records. The
    // libraries write what waits now, while the patron can still be told what they cannot.
    // An end asked for by another start waits for nobody: the log has what they tell.
    EBookSupport::closeLibraries(!Screen::endAsked());
    return code;
}

} // namespace startup
