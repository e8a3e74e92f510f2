/*
 * Defines the logging category that all device code logs under.
 */
#include "DevicesLog.h"

Q_LOGGING_CATEGORY(lcDevices, "vellox.devices")
