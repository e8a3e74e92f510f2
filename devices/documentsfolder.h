#pragma once

#include <QString>

// The user's documents folder, the one place that decides it: everything that keeps books for the
// user (this PC's reading library, the clean-up of a fresh profile) starts here. No trailing
// separator.
QString userDocumentsFolder();

// The reading library of this PC: "My Digital Editions" in the documents folder, no trailing
// separator.
QString readingLibraryFolder();
