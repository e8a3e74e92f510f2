/*
 * Checks the pieces of an update description. It reads the digest a Source element promises and
 * hashes files opened through ownfiles::openPlain to compare with that digest. It checks detached
 * Ed25519 signatures with libsodium. It also vets the names, source paths and install types taken
 * from the description. The reserved copy names are listed inside isPlainFileName, so no source
 * file can take a name the update folder uses itself. printable quotes outside text so that it
 * fits on one log line.
 */
#include "verification.h"

#include "ownfiles.h"

#include <QCryptographicHash>
#include <QDomElement>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vellox {

QString descriptionCopyName()
{
    return QStringLiteral("VelloxUpdates.xml");
}

QString signatureCopyName()
{
    return QStringLiteral("VelloxUpdates.xml.sig");
}

QString sourceUrlCopyName()
{
    return QStringLiteral("VelloxUpdates.url");
}

// Example: a, tab, ", ESC gives "a\t\"\x1b". Characters above 0x7f pass unchanged.
QString printable(const QString &text)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            result += QLatin1Char('\\') + c;
        else
            result += c;
    }
    return result + QLatin1Char('"');
}

bool readSourceDigest(const QDomElement &source, SourceDigest *digest, QString *error)
{
    *digest = SourceDigest();
    if (source.hasAttribute(QStringLiteral("SHA256"))) {
        // The value is trimmed and lowered before matching, so upper-case hex with spaces around
        // it is accepted. The pattern then needs exactly 64 hex digits.
        const QString hash = source.attribute(QStringLiteral("SHA256")).trimmed().toLower();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (!hex.match(hash).hasMatch()) {
            *error = QStringLiteral("malformed SHA256 attribute");
            return false;
        }
        digest->sha256 = hash.toLatin1();
    }
    if (source.hasAttribute(QStringLiteral("Size"))) {
        bool ok = false;
        const qint64 size = source.attribute(QStringLiteral("Size")).trimmed().toLongLong(&ok);
        // toLongLong fails on text that is not a number or that overflows. Negative values are
        // rejected because -1 marks a size the description does not give.
        if (!ok || size < 0) {
            *error = QStringLiteral("malformed Size attribute");
            return false;
        }
        digest->size = size;
    }
    // Missing attributes keep the defaults (empty hash, size -1) and still count as success.
    return true;
}

namespace {

// The hash of what the file open at `fd` holds (closed then); empty when it cannot be read.
QByteArray sha256Of(int fd)
{
    QFile file;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // With DontCloseHandle, QFile leaves the descriptor open, so the ::close below closes it
    // exactly once on every path, including a failed open.
    const bool read
        = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && hash.addData(&file);
    file.close();
    ::close(fd);
    // An empty result marks failure, since a real hex digest always has 64 characters.
    return read ? hash.result().toHex() : QByteArray();
}

} // namespace

QByteArray sha256OfFile(const QString &path)
{
    const int fd = ownfiles::openPlain(path);
    return fd < 0 ? QByteArray() : sha256Of(fd);
}

bool fileMatchesDigest(const QString &path, const SourceDigest &digest, QString *error)
{
    if (digest.sha256.isEmpty()) {
        *error = QStringLiteral("the update description gives no SHA-256 for it");
        return false;
    }
    const int fd = ownfiles::openPlain(path);
    // When openPlain refuses the path but something exists there, it is reported as not plain.
    // Otherwise it is reported as missing.
    if (fd < 0) {
        *error = QFile::exists(path) ? QStringLiteral("it is not a plain file")
                                     : QStringLiteral("the file is missing");
        return false;
    }
    struct stat info
    {
    };
    // The size is checked before hashing, so a file of the wrong length is never read. A size of
    // -1 skips this check.
    if (::fstat(fd, &info) != 0 || (digest.size >= 0 && info.st_size != digest.size)) {
        ::close(fd);
        *error = QStringLiteral("size %1 instead of %2").arg(info.st_size).arg(digest.size);
        return false;
    }
    // sha256Of closes the descriptor itself, so no close follows here.
    const QByteArray actual = sha256Of(fd);
    if (actual.isEmpty()) {
        *error = QStringLiteral("the file cannot be read");
        return false;
    }
    // Both values are lower-case hex, so a plain byte comparison is enough.
    if (actual != digest.sha256) {
        *error = QStringLiteral("SHA-256 %1 instead of %2")
                     .arg(QString::fromLatin1(actual), QString::fromLatin1(digest.sha256));
        return false;
    }
    return true;
}

bool verifySignature(const QByteArray &message, const QByteArray &signature,
    const QByteArray &publicKeyBase64, QString *error)
{
    if (sodium_init() < 0) {
        *error = QStringLiteral("the signature library cannot start");
        return false;
    }
    const auto key = QByteArray::fromBase64Encoding(
        publicKeyBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Emptiness is tested on the trimmed text, so a blank key reports as unconfigured rather than
    // malformed.
    if (publicKeyBase64.trimmed().isEmpty()) {
        *error = QStringLiteral("no update signing key is configured");
        return false;
    }
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES) {
        *error = QStringLiteral("the configured update signing key is malformed");
        return false;
    }
    QByteArray rawSignature;
    // Any input of exactly 64 bytes is taken as raw, even if it is text. Base64 for 64 bytes needs
    // 88 characters.
    if (signature.size() == crypto_sign_BYTES) {
        rawSignature = signature;
    } else {
        const auto decoded = QByteArray::fromBase64Encoding(
            signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            rawSignature = decoded.decoded;
    }
    // A failed decode leaves rawSignature empty, so it fails here too.
    if (rawSignature.size() != crypto_sign_BYTES) {
        *error = QStringLiteral("the signature is malformed");
        return false;
    }
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(rawSignature.constData()),
            reinterpret_cast<const unsigned char *>(message.constData()),
            static_cast<unsigned long long>(message.size()),
            reinterpret_cast<const unsigned char *>(key.decoded.constData()))
        != 0) {
        *error = QStringLiteral("the signature does not match");
        return false;
    }
    return true;
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name) {
        // Only Latin-1 is allowed: é (0xe9) passes, € (0x20ac) fails.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() > 0xff)
            return false;
    }
    // The comparison is case-sensitive, so "copy" passes while "COPY" does not.
    static const QStringList reserved = { QStringLiteral("COPY"), QStringLiteral("EXEC"),
        descriptionCopyName(), signatureCopyName(), sourceUrlCopyName() };
    return !reserved.contains(name);
}

bool isSafeSourcePath(const QString &text)
{
    if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\')))
        return false;
    // Empty parts are skipped. Example: "dir//pkg.bin" gives the parts dir and pkg.bin, and
    // "pkg.bin/" gives pkg.bin.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (const QChar c : part) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        }
    }
    // Only the last part must be a plain file name. Earlier parts need only avoid ".", ".." and
    // control characters.
    return isPlainFileName(parts.last());
}

QString sourceFileName(const QString &text)
{
    // No checks are made here; the result is meaningful only for text that passes
    // isSafeSourcePath.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

bool isPlainInstallType(const QString &type)
{
    // Example: "EXEC" and "COPY_2" pass, while "exec" and an empty string fail.
    static const QRegularExpression plain(QStringLiteral("^[A-Z0-9_]{1,32}$"));
    return plain.match(type).hasMatch();
}

QString installTypeOf(const QDomElement &update)
{
    // A missing InstallType element yields empty text, which becomes "EXEC". The upper-cased
    // result is not checked here; isPlainInstallType does that separately.
    const QString type = update.firstChildElement(QStringLiteral("InstallType")).text().toUpper();
    return type.isEmpty() ? QStringLiteral("EXEC") : type;
}

} // namespace vellox
