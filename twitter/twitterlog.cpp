/*
 * Defines lcTwitter, which by default shows only warnings and above.
 */
#include "twitterlog.h"

Q_LOGGING_CATEGORY(lcTwitter, "nimbo.twitter", QtWarningMsg)
