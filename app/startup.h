#pragma once

#include "scenegraphchoice.h"

#include <QDir>
#include <QString>
#include <QStringList>

class DigitalLibrary;
class PCApplication;
namespace vellox {
class UpdateNotifier;
}
struct StartupOptions;

// The steps of a program start, in the order main() runs them. Each early end of the run ends
// the process with exit code 0, but that of a start whose message the running instance did not
// take.
namespace startup {

// "-shutdown": hands "SHUTDOWN" to the running instance, if any, and returns the exit code (1,
// logged, when it did not take it). Only a core application: no window, so it works also where no
// display can be reached.
int handOverShutdown(int &argc, char **argv);

// A later start: hands "ACTIVATE" to the running instance and returns the exit code. One that
// does not take it is told of to the patron in a box, with the lock's path, and the code is 1.
int handOverStart(PCApplication &app);

// The box of a start whose running instance does not answer, naming the instance's lock file.
void tellNotAnswering(const QString &lockPath);

// Name, version, the data folder's name for the account, UI effects off, the scene graph's
// renderer (softwareSceneGraph()).
void configureApplication(PCApplication &app);

// The library account, remembering a successful sign-in for the next start.
DigitalLibrary *createLibraryAccount();

// "qml_pc_updates" in the data folder, made when missing. The service client's work folder and
// the updater's update folder.
QDir prepareUpdateFolder(const QDir &dataFolder);

// The service access point for the chosen server, its work folder, reply cache and request log.
void setUpServiceAccess(const StartupOptions &options, const QDir &updateFolder);

// On a fresh profile, removes the program's own books from the reading library. Returns the
// files removed.
QStringList removeOwnBooksIfFreshProfile(const QDir &dataFolder, const QString &readingLibrary);

// The sign-in of the start: the saved sign-in, else the sign-in dialog while the server is
// reachable. A "SHUTDOWN" from a later start ends it, whatever it shows. False ends the run.
bool signInStep();

// Everything from the end of the sign-in to the end of the event loop: the main window, shown
// maximised, raised by every message of a later start and closed by "SHUTDOWN". The reader's
// adaptor joins here. Returns the event loop's exit code. With checkQml ("-checkQml") the event
// loop's first turn runs loadCompiledInQml() and ends the run with its exit code.
int runMainWindowStep(
    PCApplication &app, vellox::UpdateNotifier *updateNotifier = nullptr, bool checkQml = false);

// A check of the build: loads every QML file compiled into the program (the main view's, the
// dialogs', the reading view's, the boxes') in a view prepared as the program's views are, with
// the types registered so far, and creates nothing from them. Writes each error ("Not loaded: "
// and the error) and then "Loaded N of M QML files" to standard error and returns 0 when all
// loaded, else 1.
int loadCompiledInQml();

} // namespace startup
