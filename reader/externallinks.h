#pragma once

class QUrl;

// Opens a link from a book in the desktop's handler; only http, https and mailto are let out.
// Returns false for any other scheme.
bool openExternalLink(const QUrl &url);
