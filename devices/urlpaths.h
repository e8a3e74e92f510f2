#pragma once

// How the device layer names files: "file://" URLs whose path is percent-escaped in plain mode,
// and "activesync://<device>/<path>" URLs of devices that serve files through a session.

#include <QByteArray>
#include <QString>

namespace devices {

// Plain-mode percent-escaping of UTF-8 text: letters, digits and !"$'()*,-./:<=>[\]^_`{|}~
// stay, every other byte becomes "%XX" (upper-case hex).
QByteArray percentEscape(const QByteArray &utf8);
QString percentEscape(const QString &text);

// "file://" + the escaped absolute path.
QString fileUrlForPath(const QString &absolutePath);

struct NativePath
{
    enum Kind { Unsupported, Local, Session };
    Kind kind = Unsupported;
    QString path; // decoded once
};

// The native path a URL names. "file:///<path>" gives a local path; "file://host/..." and
// drive-letter forms are not supported here; "activesync://<device>/<path>" gives a session
// path (whether the device can serve it is the partition's business).
NativePath nativePathForUrl(const QString &url);

// True when the partition root `root` holds `url`: the URL begins with the root and either the
// root ends in "/" or the URL goes on with "/" (or is the root itself).
bool rootHoldsUrl(const QString &root, const QString &url);

} // namespace devices
