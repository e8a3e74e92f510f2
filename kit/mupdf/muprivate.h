#pragma once

/* What the engine wrapper's files share among themselves. */

#include <mupdf/fitz.h>

/* The one engine context of the process, made on first use; NULL when it cannot be made. */
fz_context *mu_context(void);

/* The zip failure kind of an engine message, MU_ERR_FORMAT for any other. */
int mu_zip_failure(const char *message);
