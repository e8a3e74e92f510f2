#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

class QString;

Q_DECLARE_LOGGING_CATEGORY(lcUpdater)

namespace vellox {

// Every line of the run goes to the log, whatever logging rules the environment sets.
void enableUpdaterLogging();

void logLine(const QString &text);
void logWarning(const QString &text);

// The log file "VelloxUpdaterLog.txt" lives in this folder; an empty folder means the current one.
void setLogFolder(const QString &folder);
QString logFilePath();

void updaterMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
void updaterExitRoutine();

} // namespace vellox
