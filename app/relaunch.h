#pragma once

#include <QStringList>

// Starts the program file again, detached, with the given arguments passed one by one (never
// joined into one text). The result is only reported.
bool relaunchApplication(const QStringList &arguments = QStringList());
