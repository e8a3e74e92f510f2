#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Drops debug, warning, critical and info messages; a fatal message is written to standard
// error as "Fatal Error: <message>" and the process aborts.
void fatalOnlyMessageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &message);
