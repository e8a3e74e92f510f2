/*
 * Turns the command line, the environment and the build into what one run uses. fromArguments
 * looks only at the arguments after the program path for exact flags and leaves the server to
 * chooseServerUrl; hasRawArgument does the same exact test on raw argv before an application
 * object exists. The update URL is an environment base, or the built-in one, with "/pc" appended.
 * The version text joins a prefix fixed at build time with a number derived from the compiler's
 * date text, whose month names are translated once per process.
 */
#include "startupoptions.h"

#include <QCoreApplication>

#include <cstring>

#ifndef APP_VERSION_PREFIX
// The build may define the prefix; only without one is this default used.
#define APP_VERSION_PREFIX "1.51"
#endif

// Built-in servers speak https only; another server is given with "-korvane".
const char LiveServerUrl[] = "https://www.korvane.com";
const char QaServerUrl[] = "https://qa.korvane.com";
const char DevStableServerUrl[] = "https://devstable.korvane.com";
const char DefaultUpdateServer[] = "https://download.korvane.com/apps";

StartupOptions StartupOptions::fromArguments(const QStringList &arguments)
{
    StartupOptions options;
    // Dropping the program path keeps it from ever matching an option.
    const QStringList rest = arguments.mid(1);
    options.shutdown = rest.contains(QLatin1String("-shutdown"));
    options.jsonLog = rest.contains(QLatin1String("-jsonLog"));
    options.checkQml = rest.contains(QLatin1String("-checkQml"));
    options.serverUrl = chooseServerUrl(arguments);
    return options;
}

QUrl chooseServerUrl(const QStringList &arguments)
{
    const QStringList rest = arguments.mid(1);
    const int korvane = rest.indexOf(QLatin1String("-korvane"));
    // Example: arguments {prog, -qa, -korvane} give rest {-qa, -korvane}; the index is 1, and 2 <
    // 2 fails, so the URL is empty even though "-qa" is present.
    if (korvane >= 0)
        return korvane + 1 < rest.size() ? QUrl(rest.at(korvane + 1)) : QUrl();
    if (rest.contains(QLatin1String("-live")))
        return QUrl(QString::fromLatin1(LiveServerUrl));
    if (rest.contains(QLatin1String("-qa")))
        return QUrl(QString::fromLatin1(QaServerUrl));
    if (rest.contains(QLatin1String("-devstable")))
        return QUrl(QString::fromLatin1(DevStableServerUrl));
    return QUrl(QString::fromLatin1(LiveServerUrl));
}

bool hasRawArgument(int argc, const char *const *argv, const char *option)
{
    // Index 0 is the program path; null entries are skipped, not compared.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

QString updateUrl(const QString &updateServerBase)
{
    // An unset variable reaches here as an empty base.
    const QString base
        = updateServerBase.isEmpty() ? QString::fromLatin1(DefaultUpdateServer) : updateServerBase;
    return QStringLiteral("%1/pc").arg(base);
}

QString updateUrlFromEnvironment()
{
    return updateUrl(qEnvironmentVariable("VELLOX_UPDATE_SERVER"));
}

int buildNumber(const QString &buildDate, const QStringList &monthNames)
{
    // Skipping empty parts copes with the compiler's padded day, as in "Jul  6 2015".
    const QStringList parts = buildDate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString month = parts.value(0);
    const int day = parts.value(1).toInt();
    const int year = parts.value(2).toInt();
    // Example: "Jul 16 2015" gives month index 6, so 16 + 2015 * 365 + 6 * 31 = 735677; missing
    // parts count as 0.
    return day + year * 365 + int(monthNames.indexOf(month)) * 31;
}

int buildNumber(const QString &buildDate)
{
    // The list is built on the first call, with the translator installed at that moment, and kept
    // for the process.
    static const QStringList months = [] {
        static const char *const names[]
            = { QT_TRANSLATE_NOOP("main", "Jan"), QT_TRANSLATE_NOOP("main", "Feb"),
                  QT_TRANSLATE_NOOP("main", "Mar"), QT_TRANSLATE_NOOP("main", "Apr"),
                  QT_TRANSLATE_NOOP("main", "May"), QT_TRANSLATE_NOOP("main", "Jun"),
                  QT_TRANSLATE_NOOP("main", "Jul"), QT_TRANSLATE_NOOP("main", "Aug"),
                  QT_TRANSLATE_NOOP("main", "Sep"), QT_TRANSLATE_NOOP("main", "Oct"),
                  QT_TRANSLATE_NOOP("main", "Nov"), QT_TRANSLATE_NOOP("main", "Dec") };
        QStringList list;
        for (const char *name : names)
            list << QCoreApplication::translate("main", name);
        return list;
    }();
    return buildNumber(buildDate, months);
}

QString programBuildDate()
{
    return QString::fromLatin1(__DATE__);
}

QString applicationVersionText(int buildNumber)
{
    // Example: with the default prefix and build number 735677 this gives "PC-1.51.735677".
    return QStringLiteral("PC-%1.%2").arg(QLatin1String(APP_VERSION_PREFIX)).arg(buildNumber);
}

QString applicationNameText()
{
    return QStringLiteral("Nimbo") + QChar(0x2122) + QStringLiteral(" Skyshelf PC App");
}
