#pragma once

#include <QString>

// The size of a book file as the details dialogs show it: above one GB, MB or KB (1024 based)
// the quotient in that unit cut (not rounded) after the second decimal, an exact quotient with
// fewer decimals in full ("1.5 KB", "1024 KB", "2.00 KB" for 2049 bytes); otherwise the count
// and " Bytes". Empty for a negative size.
QString formatFileSize(qint64 bytes);

// The same for a size as the service sends it (a decimal text); empty for a text that is no
// whole number, so the dialog leaves the line out.
QString formatFileSize(const QString &bytes);
