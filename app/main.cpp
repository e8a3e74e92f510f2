#include "bookcopy.h"
#include "digitallibrary.h"
#include "documentsfolder.h"
#include "ebookitem.h"
#include "libraryindex.h"
#include "messagehandler.h"
#include "pcapplication.h"
#include "platformwindow.h"
#include "readerlook.h"
#include "startup.h"
#include "startupoptions.h"
#include "updatenotifier.h"
#include "volumesource.h"
#include "widgetscreen.h"

#include <cstdio>
#include <cstdlib>

namespace {

int run(int argc, char *argv[])
{
    // Asked by the updater before it installs anything: nothing else may start.
    if (hasRawArgument(argc, argv, "--version")) {
        std::printf("NimboSkyshelf %s\n",
            qPrintable(vellox::UpdateNotifier::versionNumber(
                applicationVersionText(buildNumber(programBuildDate())))));
        return 0;
    }
    if (!hasRawArgument(argc, argv, "-printDebugOutput"))
        qInstallMessageHandler(fatalOnlyMessageHandler);

    // Ending the running program needs no window: also from a terminal without a display.
    if (hasRawArgument(argc, argv, "-shutdown"))
        return startup::handOverShutdown(argc, argv);

    PCApplication app(QString::fromLatin1(PCApplication::ApplicationId), argc, argv);
    const StartupOptions options = StartupOptions::fromArguments(app.arguments());

    if (app.isRunning())
        return startup::handOverStart(app);

    // Message boxes, the wait cursor and certificate questions of the libraries below.
    Screen::install(new WidgetScreen(&app));
    startup::configureApplication(app);
    // The reader's items for the reading view ("com.vellox.ebook").
    registerEBookQmlTypes();
    DigitalLibrary *library = startup::createLibraryAccount();
    // The library records proven once are not proven again at the next start.
    devices::setRecordProofFile(
        library->dataDirectory().absoluteFilePath(QStringLiteral("library-proofs")));

    const QDir updateFolder = startup::prepareUpdateFolder(library->dataDirectory());
    // A prepared update is installed before any service traffic; the updater starts us again.
    vellox::UpdateNotifier updateNotifier(updateUrlFromEnvironment(), QStringLiteral("pc"));
    updateNotifier.setIntervalsFromEnvironment();
    if (updateNotifier.startUpdater(updateFolder.absolutePath()))
        return 0;

    startup::setUpServiceAccess(options, updateFolder);
    startup::removeOwnBooksIfFreshProfile(library->dataDirectory(), readingLibraryFolder());

    if (!startup::signInStep())
        return 0;
    return startup::runMainWindowStep(app, &updateNotifier, options.checkQml);
}

} // namespace

int main(int argc, char *argv[])
{
    const int code = run(argc, argv);
    // The application object has gone, and with it everything of the program but a thread left
    // to a device that does not answer (a copy held in a write, a volume's status or description
    // asked, a look at its books). Such a thread may wake at any time: the static objects it may
    // use are not torn down under it, the process ends here. What a copy leaves is its marked
    // hidden file, never the book's name.
    if (BookCopy::runningThreads() > 0 || devices::SystemVolumeSource::scansLeftBehind() > 0
        || devices::PlatformWindow::readsUnderWay() > 0 || ReaderLook::looksLeftBehind() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
