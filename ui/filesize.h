#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as the book dialogs show it: "n Bytes" up to 1 KB, above that the count in KB, MB
// or GB (units of 1024) with exactly two digits behind the point, cut off rather than rounded so
// that a size never reads larger than it is ("1.75 KB", "2.00 KB").
QString formatFileSize(qint64 bytes);

// The same for a decimal text (a service attribute); empty for a text that is no number or is
// negative.
QString formatFileSize(const QString &bytes);
