/*
 * Defines the "app" logging category lcApp, under which the adaptor logs its warnings and notices.
 */
#include "applogging.h"

Q_LOGGING_CATEGORY(lcApp, "app")
