/*
 * Splits the updater's command line into its own options and the arguments handed on to the
 * program it starts again, with the first "--" after argument 0 as the boundary. scanOptions pairs
 * each known option with the argument after it. installOptions and downloadOptions build their
 * structures from those pairs, and only install mode fills in default folders. isInstallMode and
 * programArguments both find the boundary through ownArgumentCount.
 */
#include "options.h"

#include <QDir>

namespace vellox {

QHash<QString, QString> scanOptions(const QStringList &arguments, const QStringList &options)
{
    QHash<QString, QString> values;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // What follows "--" belongs to the program started after an install.
        if (argument == QLatin1String("--"))
            break;
        if (!options.contains(argument))
            continue;
        if (i + 1 >= arguments.size())
            break;
        // The pre-increment consumes the value, so the value is never scanned as an option itself:
        // "--app --updateDir x" gives "--app" the value "--updateDir", and "x" is skipped.
        values.insert(argument, arguments.at(++i));
    }
    return values;
}

qsizetype ownArgumentCount(const QStringList &arguments)
{
    // The search starts at 1, so an argument 0 that happens to be "--" is never taken as the
    // boundary.
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"), 1);
    return separator < 0 ? arguments.size() : separator;
}

bool isInstallMode(const QStringList &arguments)
{
    // Only the updater's own arguments, without argument 0: for ["up", "--installUpdates", "/opt",
    // "--", "-x"] the count is 3, and mid(1, 2) is ["--installUpdates", "/opt"].
    return arguments.mid(1, ownArgumentCount(arguments) - 1)
        .contains(QStringLiteral("--installUpdates"));
}

QStringList programArguments(const QStringList &arguments)
{
    // Without "--" the count equals size(), so mid(size() + 1) is empty and nothing is passed on.
    return arguments.mid(ownArgumentCount(arguments) + 1);
}

InstallOptions installOptions(const QStringList &arguments, const QString &applicationDir)
{
    const auto values = scanOptions(arguments,
        { QStringLiteral("--installUpdates"), QStringLiteral("--updateDir"),
            QStringLiteral("--app") });
    InstallOptions options;
    options.installDir = values.value(QStringLiteral("--installUpdates"));
    options.updateDir = values.value(QStringLiteral("--updateDir"));
    options.app = values.value(QStringLiteral("--app"));
    options.appArguments = programArguments(arguments);
    // An absent or empty "--updateDir" becomes "updates" inside applicationDir, and an absent
    // "--installUpdates" value becomes applicationDir itself.
    if (options.updateDir.isEmpty())
        options.updateDir = QDir(applicationDir).absoluteFilePath(QStringLiteral("updates"));
    if (options.installDir.isEmpty())
        options.installDir = applicationDir;
    return options;
}

DownloadOptions downloadOptions(const QStringList &arguments)
{
    const auto values = scanOptions(arguments,
        { QStringLiteral("--app"), QStringLiteral("--appName"), QStringLiteral("--appVersion"),
            QStringLiteral("--updateUrl"), QStringLiteral("--updateDir") });
    DownloadOptions options;
    options.app = values.value(QStringLiteral("--app"));
    options.appName = values.value(QStringLiteral("--appName"));
    options.appVersion = values.value(QStringLiteral("--appVersion"));
    options.updateUrl = values.value(QStringLiteral("--updateUrl"));
    options.updateDir = values.value(QStringLiteral("--updateDir"));
    return options;
}

QString installUsage(const QString &program)
{
    return QStringLiteral("Usage:\n %1 --app <app-executable> --updateDir [update-dir] "
                          "--installUpdates [install-dir]")
        .arg(program);
}

QString downloadUsage(const QString &program)
{
    return QStringLiteral("Usage:\n %1 --appName <app-name> --appVersion <app-version> "
                          "--updateUrl <update-url> --updateDir [update-dir]")
        .arg(program);
}

} // namespace vellox
