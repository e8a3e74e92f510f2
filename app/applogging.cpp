#include "applogging.h"

Q_LOGGING_CATEGORY(lcApp, "vellox.app")
