/*
 * Defines the logging category lcUi, under the name "ui".
 */
#include "uilogging.h"

Q_LOGGING_CATEGORY(lcUi, "ui")
