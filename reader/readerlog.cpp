/*
 * Defines the logging category that the reader code writes its messages to.
 */
#include "readerlog.h"

Q_LOGGING_CATEGORY(lcReader, "vellox.reader")
