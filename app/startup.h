#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

class DigitalLibrary;
class PCApplication;
struct StartupOptions;

// The steps of a program start, in the order main() runs them. Each early end of the run ends
// the process with exit code 0.
namespace startup {

// Name, version, the data folder's name for the account, UI effects off.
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

// The sign-in of the start. The sign-in dialog plugs in here; until it exists this replays the
// saved sign-in, if any, and otherwise goes on signed out while the server is reachable. False
// ends the run.
bool signInStep();

// Everything from the end of the sign-in to the end of the event loop. The reader's adaptor and
// the main window plug in here; until they exist the program runs without a window until a
// "SHUTDOWN" message arrives. Returns the event loop's exit code.
int runMainWindowStep(PCApplication &app);

} // namespace startup
