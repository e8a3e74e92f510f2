/*
 * Defines the "service" logging category that the service code logs under.
 */
#include "servicelogging.h"

Q_LOGGING_CATEGORY(lcService, "service")
