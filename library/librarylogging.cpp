/*
 * Defines the lcLibrary logging category, named library.
 */
#include "librarylogging.h"

Q_LOGGING_CATEGORY(lcLibrary, "library")
