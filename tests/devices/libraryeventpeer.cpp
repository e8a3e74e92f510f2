// Another program of the same user: opens this PC's library over a documents folder, listens
// for library events in a folder, adds one content record and exits once its creation has been
// sent. Prints how many programs the event reached.
//
//   libraryeventpeer <events folder> <documents folder> <book file name>

#include "dpqt.h"
#include "eventloopkit.h"
#include "libraryeventchannel.h"
#include "libraryevents.h"
#include "libraryindex.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    dplib::Library *library = eventloopkit::openPcLibrary(args.at(2));
    if (!library)
        return 3;
    devices::LibraryEventChannel channel;
    if (!channel.open(args.at(1)))
        return 4;
    int reached = -1;
    devices::setLibraryEventSender([&](const QString &name, const QString &payload) {
        reached = channel.broadcast(name, payload);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    const QString url = eventloopkit::pcFolderUrl() + args.at(3);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!library->isLoaded())
            return;
        poll.stop();
        if (!library->createContentRecord(qStringToDpString(url), nullptr))
            app.exit(5);
    });
    poll.start(10);
    // Only a guard against a peer left behind: the test decides how long it waits.
    QTimer::singleShot(600000, &app, [&] { app.exit(6); });
    const int code = app.exec();
    std::printf("reached %d\n", reached);
    devices::closeAllLibraries();
    return code;
}
