#pragma once

#include <QApplication>
#include <QStringList>
#include <QtQuickTest/quicktest.h>

#include <cstdio>

// Runs the Qt Quick Test cases of a folder and fails the run on any warning in the log, so a
// page that loads with QML warnings fails its test.
namespace quicktestmain {

inline QStringList &warnings()
{
    static QStringList list;
    return list;
}

inline QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void collectWarnings(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings().append(message);
    previousHandler()(type, context, message);
}

template <typename Setup> int run(int argc, char **argv, const char *name, const char *folder)
{
    // The items host widgets, so the application must be a widget application.
    QApplication app(argc, argv);
    previousHandler() = qInstallMessageHandler(collectWarnings);
    Setup setup;
    int result = quick_test_main_with_setup(argc, argv, name, folder, &setup);
    qInstallMessageHandler(previousHandler());
    if (!warnings().isEmpty()) {
        std::fprintf(stderr, "FAIL: %d warning(s) in the log:\n%s\n", int(warnings().size()),
            qPrintable(warnings().join(QLatin1Char('\n'))));
        result = 1;
    }
    return result;
}

} // namespace quicktestmain
