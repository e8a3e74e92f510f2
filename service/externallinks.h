#pragma once

class QUrl;

// The program's one way to open a link in the desktop's browser or mail program: books, labels,
// pages and messages all come through here. Only http, https and mailto are let out; any other
// scheme (file, javascript, data ...) is refused and gives false. A mail link goes out with its
// one address and at most its subject; one with more recipients or a control character is
// refused.
bool openExternalLink(const QUrl &url);
