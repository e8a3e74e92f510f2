// Runs the Twitter API stand-in on 127.0.0.1 until interrupted.
#include "twitterstandin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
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
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        QTextStream(stderr) << "Invalid port\n";
        return 2;
    }

    TwitterStandin standin;
    if (parser.isSet(QStringLiteral("timeline"))) {
        QFile file(parser.value(QStringLiteral("timeline")));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "Cannot read " << file.fileName() << '\n';
            return 1;
        }
        standin.setResponse("/1.1/statuses/user_timeline.json", 200, file.readAll());
    }
    if (!standin.listen(static_cast<quint16>(port))) {
        QTextStream(stderr) << "Cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    QTextStream(stdout) << "Listening on " << standin.baseUrl().toString() << Qt::endl;
    return app.exec();
}
