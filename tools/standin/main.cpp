#include "demolibrary.h"
#include "demolibraryserver.h"
#include "demostatefile.h"
#include "hostiletexts.h"
#include "standincovers.h"
#include "standindelivery.h"
#include "standinserver.h"
#include "standinwebpages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The read and write ends of the self-pipe; both are -1 until quitOnTermination opens it.
int quitPipe[2] = { -1, -1 };

void quitOnSignal(int)
{
    // The handler only writes, because it runs in signal context. Nothing ever reads the byte; its
    // arrival alone wakes the notifier.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// Ends the event loop on SIGTERM, SIGINT and SIGHUP, so that the program ends as after quit().
// A signal ignored at start (as SIGINT for a command run in the background) stays ignored.
void quitOnTermination(QCoreApplication &app)
{
    // If the pipe cannot be made, every signal keeps its former action.
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = quitOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

// The stand-in library service as a program, for trying the client by hand.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in library service on 127.0.0.1, serving the demo library"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on (0 picks a free one)."), QStringLiteral("port"),
        QStringLiteral("0"));
    QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("Folder with scripted answers (answers.json: method -> result); they "
                       "take the place of the demo library's answers for those methods."),
        QStringLiteral("folder"));
    QCommandLineOption hostileOption(QStringLiteral("hostile"),
        QStringLiteral("Serve the hostile demo library: titles, descriptions, channel names, "
                       "patron names and messages carry markup that names a trap file and "
                       "addresses of this service below /beacon/; each opening or visit is "
                       "reported here."));
    QCommandLineOption stateOption(QStringLiteral("state"),
        QStringLiteral("File that keeps the demo library's changes between runs (loans, holds, "
                       "wishes, ratings, bookmarks, messages, settings): read at start, written "
                       "after each change. A file that cannot be read is set aside, beside any "
                       "set aside before (FILE.damaged, FILE.damaged-2 ...). Without it the "
                       "library lives in memory only."),
        QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(hostileOption);
    parser.addOption(stateOption);
    parser.process(app);

    bool ok = false;
    // toUInt rejects text that is not a number. 0 is accepted and lets the server pick the port.
    const uint port = parser.value(portOption).toUInt(&ok);
    QTextStream err(stderr);
    if (!ok || port > 65535) {
        err << "Invalid port: " << parser.value(portOption) << '\n';
        return 2;
    }

    StandinServer server;
    // The demo library answers every method without a scripted answer.
    DemoLibrary demoLibrary;
    serveDemoLibrary(server, demoLibrary);
    standincovers::serveDemoCovers(server, demoLibrary);
    StandinDelivery delivery(server, demoLibrary);
    standinweb::serveAudiobookPages(server, demoLibrary);
    if (parser.isSet(dataOption)) {
        // A missing answers.json is not an error; only an unreadable or malformed one stops the
        // program.
        QFile file(QDir(parser.value(dataOption)).filePath(QStringLiteral("answers.json")));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                err << "Cannot read " << file.fileName() << '\n';
                return 1;
            }
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
            // The top level must be an object mapping method names to results; each value is
            // stored through setResult as a QVariant.
            if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
                err << file.fileName() << ": " << parseError.errorString() << '\n';
                return 1;
            }
            const QJsonObject answers = doc.object();
            for (auto it = answers.begin(); it != answers.end(); ++it)
                server.setResult(it.key(), it.value().toVariant());
        }
    }

    std::unique_ptr<DemoStateFile> stateFile;
    QString lastSaveError; // told once, not at every call
    if (parser.isSet(stateOption)) {
        stateFile = std::make_unique<DemoStateFile>(demoLibrary, parser.value(stateOption));
        QString message;
        if (!stateFile->load(&message)) {
            err << message << '\n';
            return 1;
        }
        if (!message.isEmpty())
            err << message << Qt::endl;
        // Written as soon as a call changed it: the run may end at any time.
        const auto save = [&stateFile, &err, &lastSaveError] {
            QString error;
            // A failure is printed only when its message differs from the last one. A successful
            // save leaves lastSaveError empty, so a failure that returns after a recovery is
            // reported again.
            if (!stateFile->save(&error) && error != lastSaveError)
                err << error << Qt::endl;
            lastSaveError = error;
        };
        QObject::connect(&server, &StandinServer::requestReceived,
            [save](const QString &, const QString &rpcMethod) {
                // Only requests that carry an RPC method trigger a save, and save itself writes
                // nothing while the state is unchanged.
                if (!rpcMethod.isEmpty())
                    save();
            });
        // This final save also runs when a signal ended the event loop through quitOnTermination.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, save);
    }
    // Ended by a signal, the program still writes its state and removes the trap's folder.
    quitOnTermination(app);

    if (server.start(quint16(port)) == 0) {
        err << "Cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Only the hostile library names a trap; its folder goes when the program ends.
    std::unique_ptr<demo::TrapFile> trapFile;
    // resolved() keeps the server's address and replaces the last segment of its path with
    // beacon/. The base therefore ends in a slash, and beaconUrl appends each name directly.
    if (parser.isSet(hostileOption)) {
        trapFile = std::make_unique<demo::TrapFile>();
        if (!trapFile->isValid()) {
            err << "Cannot make the trap file\n";
            return 1;
        }
        demoLibrary.useHostileTexts(
            { trapFile->path(), server.url().resolved(QUrl(QStringLiteral("beacon/"))) });
        // Reports each request under /beacon/ by its path, as a sign that a client followed a
        // hostile text.
        QObject::connect(&server, &StandinServer::requestReceived, [&err](const QString &path) {
            if (path.startsWith(QLatin1String("/beacon/")))
                err << "A client fetched " << path << " named by a hostile text" << Qt::endl;
        });
        // The trap counts from its own thread; it is read here now and then.
        auto *watch = new QTimer(&app);
        QObject::connect(
            watch, &QTimer::timeout, [trap = trapFile.get(), &err, seen = 0]() mutable {
                if (trap->openings() > seen) {
                    seen = trap->openings();
                    err << "A client opened the trap file named by a hostile text" << Qt::endl;
                }
            });
        watch->start(500);
    }
    QTextStream out(stdout);
    out << "Listening on " << server.url().toString() << " (probe port " << server.probePort()
        << ")" << Qt::endl;
    // Returns once quit is called, by a signal through the self-pipe or otherwise. trapFile and
    // stateFile are destroyed afterwards, which stops the trap's thread and removes its folder.
    return app.exec();
}
