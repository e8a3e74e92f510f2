#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the command line asks of one run of the program. Options are matched exactly and
// case-sensitively; anything else on the command line is ignored.
struct StartupOptions
{
    bool shutdown = false;
    bool jsonLog = false;
    // "-checkQml": a check of the build, not for patrons (see startup::runMainWindowStep).
    bool checkQml = false;
    // The JSON-RPC server chosen for the run (see chooseServerUrl).
    QUrl serverUrl;

    // The arguments as QCoreApplication::arguments() gives them, the program path first.
    static StartupOptions fromArguments(const QStringList &arguments);
};

// The JSON-RPC servers the program knows (deployment values).
extern const char LiveServerUrl[];
extern const char QaServerUrl[];
extern const char DevStableServerUrl[];

// "-korvane URL" outranks the rest (the first occurrence counts; as the last argument it gives
// an empty URL); else the first of "-live", "-qa", "-devstable" that is present, tested in that
// order; else the live server.
QUrl chooseServerUrl(const QStringList &arguments);

// True when one of the raw arguments after the program path is exactly the option, byte for
// byte. Needed before the application object exists.
bool hasRawArgument(int argc, const char *const *argv, const char *option);

// The update server base when "VELLOX_UPDATE_SERVER" is unset or empty.
extern const char DefaultUpdateServer[];

// The update URL: the base from "VELLOX_UPDATE_SERVER" (else the built-in one) followed by "/pc".
QString updateUrl(const QString &updateServerBase);
QString updateUrlFromEnvironment();

// The number the version carries for a build date such as "Jul 16 2015":
// day + year * 365 + month * 31, month counted from 0 in the given month names, -1 when the
// name is not among them.
int buildNumber(const QString &buildDate, const QStringList &monthNames);
// The same with the twelve abbreviations passed through the translation (built once per
// process).
int buildNumber(const QString &buildDate);
// The date this program was built, as the compiler gives it.
QString programBuildDate();

// "PC-1.51.<build number>".
QString applicationVersionText(int buildNumber);
// "Nimbo" + trade mark sign + " Skyshelf PC App".
QString applicationNameText();
