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
#include "uibase.h"
#include "updatenotifier.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

// Whether the running instance took the message; when not, it is logged. A start that ends
// without handing over must not end as if it had.
bool handedOver(bool taken, const QString &message, const QString &lockPath)
{
    if (!taken)
        qCWarning(lcApp).noquote()
            << QStringLiteral("The running instance (its lock %1) did not take %2")
                   .arg(lockPath, message);
    return taken;
}

} // namespace

namespace startup {

int handOverShutdown(int &argc, char **argv)
{
    QCoreApplication core(argc, argv);
    const SingleInstancePeer peer(QString::fromLatin1(PCApplication::ApplicationId));
    const QString message = QStringLiteral("SHUTDOWN");
    if (peer.isRunning()
        && !handedOver(peer.sendMessage(message, 5000), message, peer.lockFilePath()))
        return 1;
    return 0;
}

int handOverStart(PCApplication &app)
{
    const QString message = QStringLiteral("ACTIVATE");
    if (handedOver(app.sendMessage(message, 5000), message, app.lockFilePath()))
        return 0;
    // A holder that takes no message (a copy that hangs, one on another computer that shares the
    // profile): the patron is told, with where the lock lies, so that they can act.
    tellNotAnswering(app.lockFilePath());
    return 1;
}

void tellNotAnswering(const QString &lockPath)
{
    QMessageBox box(QMessageBox::Warning,
        QCoreApplication::translate("Startup", "Program Not Answering"),
        QCoreApplication::translate("Startup",
            "The program seems to be running already, but it does not answer. Close it, or end it "
            "if it hangs, and start the program again. If it runs neither on this computer nor on "
            "another one that uses this profile, remove its lock file and start the program "
            "again:\n%1")
            .arg(QDir::toNativeSeparators(lockPath)),
        QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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

int runMainWindowStep(PCApplication &app, vellox::UpdateNotifier *updateNotifier, bool checkQml)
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
        // The window has registered every type its views and dialogs use, as for the patron.
        if (checkQml)
            QTimer::singleShot(0, &app, [&app] { app.exit(loadCompiledInQml()); });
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

int loadCompiledInQml()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/"), { QStringLiteral("*.qml") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files += it.next();
    files.sort();
    QQuickWidget view;
    UIBase::instance()->prepareQMLView(&view);
    int loaded = 0;
    for (const QString &file : std::as_const(files)) {
        const QUrl url(QStringLiteral("qrc") + file);
        // Compiled in, so loaded at once.
        QQmlComponent component(view.engine(), url, QQmlComponent::PreferSynchronous);
        if (component.isReady()) {
            ++loaded;
            continue;
        }
        QStringList reasons;
        for (const QQmlError &error : component.errors())
            reasons += error.toString();
        if (reasons.isEmpty())
            reasons += url.toString();
        for (const QString &reason : std::as_const(reasons))
            std::fprintf(stderr, "Not loaded: %s\n", qPrintable(reason));
    }
    std::fprintf(stderr, "Loaded %d of %d QML files\n", loaded, int(files.size()));
    return loaded == files.size() ? 0 : 1;
}

} // namespace startup
