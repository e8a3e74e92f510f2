#pragma once

#include <QString>

namespace devices {

extern const char kFolderContentType[]; // "application/x-folder"
extern const char kDefaultContentType[]; // "application/octet-stream"

// Content type of a file name by the text after its last ".": a few fixed rows (exact case),
// then the system's MIME database, else "application/octet-stream".
QString contentTypeForName(const QString &fileName);

} // namespace devices
