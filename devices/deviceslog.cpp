/*
 * Defines the devices logging category used by these files' debug output.
 */
#include "deviceslog.h"

Q_LOGGING_CATEGORY(lcDevices, "vellox.devices")
