// Runs the Twitter API stand-in on 127.0.0.1 until interrupted.
#include "twitterstandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Twitter API stand-in on 127.0.0.1"));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
        QStringLiteral("port"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("timeline"),
        QStringLiteral("JSON file served as every user timeline."), QStringLiteral("file") });
    parser.addOption({ QStringLiteral("demo"),
        QStringLiteral("Every account's timeline is a few demo tweets of its own.") });
    parser.addOption({ QStringLiteral("settings"),
        QStringLiteral("Settings file (INI) into which the stand-in writes its address as "
                       "Twitter/apiBaseUrl once it listens, so that a program reading that file "
                       "talks to it. The file's other settings stay as they are."),
        QStringLiteral("file") });
    parser.process(app);

    // Port 0 lets the system choose. toUInt fails on text, and values above 65535 are no TCP port.
    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "Invalid port\n";
        return 2;
    }

    TwitterStandin standin;
    // The file becomes the answer for the timeline path, served byte for byte without any JSON
    // check. If --demo is also given, demo timelines still win for requests that carry a
    // screen_name.
    if (parser.isSet(QStringLiteral("timeline"))) {
        QFile file(parser.value(QStringLiteral("timeline")));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "Cannot read " << file.fileName() << '\n';
            return 1;
        }
        standin.setResponse("/1.1/statuses/user_timeline.json", 200, file.readAll());
    }
    if (parser.isSet(QStringLiteral("demo")))
        standin.setDemoTimelines(4);
    if (!standin.listen(static_cast<quint16>(port))) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Written only after listen succeeds, because when port 0 was asked for, the real port is
    // known only then.
    if (parser.isSet(QStringLiteral("settings"))) {
        QSettings settings(parser.value(QStringLiteral("settings")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Twitter/apiBaseUrl"), standin.baseUrl().toString());
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QTextStream(stderr) << "Cannot write " << settings.fileName() << '\n';
            return 1;
        }
    }
    // Qt::endl flushes, so a process reading stdout sees the address at once.
    QTextStream(stdout) << "Listening on " << standin.baseUrl().toString() << Qt::endl;
    return app.exec();
}
