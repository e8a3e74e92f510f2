#pragma once

#include <QByteArray>
#include <QString>

class QDomElement;

namespace vellox {

// What a Source of the update description promises about its file.
struct SourceDigest
{
    QByteArray sha256; // lower-case hex, empty when the description gives none
    qint64 size = -1; // -1 when the description gives none
};

// Reads the "SHA256" and "Size" attributes of a Source; false when either is malformed.
bool readSourceDigest(const QDomElement &source, SourceDigest *digest, QString *error);

// Lower-case hex SHA-256 of a plain file's bytes (never through a link, never waiting on a pipe);
// empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);

// True when the plain file has the promised size and SHA-256; a digest without SHA-256 never
// matches.
bool fileMatchesDigest(const QString &path, const SourceDigest &digest, QString *error);

// Checks a detached Ed25519 signature. The public key and the signature are Base64 text
// (surrounding white space ignored); the signature may also be the 64 raw bytes.
bool verifySignature(const QByteArray &message, const QByteArray &signature,
    const QByteArray &publicKeyBase64, QString *error);

// A name that stays inside the folder it is used in: no separators, no "." or "..", no leading
// dot (hidden files are not cleared), no control characters, Latin-1 only (the marker is Latin-1)
// and none of the names the update folder uses itself.
bool isPlainFileName(const QString &name);

// A Source text: plain names joined by "/" (a path below the update URL). Empty parts are
// allowed, as the file name is the last non-empty part.
bool isSafeSourcePath(const QString &text);
QString sourceFileName(const QString &text);

// An install type names the marker file: upper-case letters, digits and "_" only.
bool isPlainInstallType(const QString &type);
// The install type an Update element asks for, in capitals: "EXEC" when it names none.
QString installTypeOf(const QDomElement &update);

// The most bytes an update description and its signature may have: far above any real one, so a
// server cannot fill the disk with them.
constexpr qint64 kMaxDescriptionSize = 16 * 1024 * 1024;
constexpr qint64 kMaxSignatureSize = 64 * 1024;

// File names the update folder reserves in "available".
QString descriptionCopyName();
QString signatureCopyName();
// The update URL the prepared update came from.
QString sourceUrlCopyName();

// A text from outside on one log line: quoted, with line breaks and other control characters
// written as escapes.
QString printable(const QString &text);

} // namespace vellox
