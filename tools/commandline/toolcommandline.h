#pragma once

// The command line of a tool that writes into a folder it is given: "--help" (or "-h") says how
// to use it and an option it does not know is refused with that text, so that neither is ever
// taken for the folder. "--" ends the options, for a folder whose name begins with '-'.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace toolcommandline {

// Parses the application's arguments with `parser`, which holds the tool's own options and
// positional arguments (the help is added here); from `least` to `most` positional arguments are
// taken. The status the tool ends with here (0 after the help, 2 when refused), else nothing.
inline std::optional<int> parse(QCommandLineParser &parser, qsizetype least, qsizetype most)
{
    parser.addHelpOption();
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parsed
        && (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    const qsizetype given = parser.positionalArguments().size();
    if (parsed && given >= least && given <= most)
        return std::nullopt;
    QTextStream err(stderr);
    if (!parsed)
        err << parser.errorText() << '\n';
    else
        err << (given < least ? "Too few arguments.\n" : "Too many arguments.\n");
    err << parser.helpText();
    return 2;
}

// Whether the command line asks for the usage, read before any application is made: a tool with a
// GUI then makes one without it, so that the usage needs no display. Each word after a single
// dash is one option here, so that one of Qt's (a style sheet, say) is not read as "-h".
inline bool asksForHelp(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.parse(arguments);
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

} // namespace toolcommandline
