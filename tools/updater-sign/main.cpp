// updater-sign: makes the key pair and the detached signature that the updater checks.
//
//   updater-sign keygen <secret-key-file>         writes the secret key (0600), prints the public
//   key updater-sign sign <secret-key-file> <file>    writes <file>.sig beside the file
//   updater-sign verify <public-key> <file>       checks <file>.sig against the public key
//   updater-sign digest <file>                    prints the SHA256 and Size attributes of a Source

#include "verification.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

namespace {

// Each standard channel has one stream shared by every call. QTextStream flushes when it is
// destroyed at exit.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Exit code 2 marks wrong arguments, unlike 1, which marks failed work.
int usage()
{
    err() << "usage:\n"
             "  updater-sign keygen <secret-key-file>\n"
             "  updater-sign sign <secret-key-file> <file>\n"
             "  updater-sign verify <public-key-base64> <file>\n"
             "  updater-sign digest <file>\n";
    return 2;
}

// Reports its own error, so callers only pass the false on.
bool readWhole(const QString &path, QByteArray *data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err() << "cannot read " << path << ": " << file.errorString() << "\n";
        return false;
    }
    *data = file.readAll();
    return true;
}

// QSaveFile replaces the target only on commit, so a failed write leaves any earlier file in
// place. For a secret, owner-only read and write permissions are set before the data is written.
bool writeWhole(const QString &path, const QByteArray &data, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        err() << "cannot write " << path << ": " << file.errorString() << "\n";
        return false;
    }
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    if (!file.commit()) {
        err() << "cannot write " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

int keygen(const QString &secretPath)
{
    // Refuses any existing path, so a key is never overwritten.
    if (QFileInfo::exists(secretPath)) {
        err() << secretPath << " exists; not overwriting a key\n";
        return 1;
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray secret
        = QByteArray(reinterpret_cast<const char *>(secretKey), sizeof secretKey).toBase64();
    // The raw secret key on the stack is wiped once its Base64 copy exists. The key file holds one
    // Base64 line, and the public key is printed as Base64.
    sodium_memzero(secretKey, sizeof secretKey);
    if (!writeWhole(secretPath, secret + '\n', true))
        return 1;
    out() << QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64()
          << "\n";
    return 0;
}

int sign(const QString &secretPath, const QString &path)
{
    QByteArray secretText;
    QByteArray message;
    if (!readWhole(secretPath, &secretText) || !readWhole(path, &message))
        return 1;
    // Surrounding whitespace, such as keygen's trailing newline, is trimmed first. Strict decoding
    // plus the size check reject any file that is not exactly one secret key.
    const auto secret = QByteArray::fromBase64Encoding(
        secretText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!secret || secret.decoded.size() != crypto_sign_SECRETKEYBYTES) {
        err() << secretPath << " holds no secret key\n";
        return 1;
    }
    unsigned char signature[crypto_sign_BYTES];
    // A detached signature over the whole file. The length output is not needed, because a
    // detached signature is always crypto_sign_BYTES long.
    crypto_sign_detached(signature, nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char *>(secret.decoded.constData()));
    const QByteArray text
        = QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64();
    return writeWhole(path + QStringLiteral(".sig"), text + '\n', false) ? 0 : 1;
}

int verify(const QByteArray &publicKey, const QString &path)
{
    QByteArray message;
    QByteArray signature;
    if (!readWhole(path, &message) || !readWhole(path + QStringLiteral(".sig"), &signature))
        return 1;
    QString error;
    // vellox::verifySignature receives the .sig file's text and the public key exactly as typed;
    // on refusal its error text is printed.
    if (!vellox::verifySignature(message, signature, publicKey, &error)) {
        err() << "refused: " << error << "\n";
        return 1;
    }
    out() << "signature verifies\n";
    return 0;
}

int digest(const QString &path)
{
    const QByteArray hash = vellox::sha256OfFile(path);
    // An empty hash stands for a read failure. The size comes separately from the file's metadata,
    // and the output is ready to paste as attributes.
    if (hash.isEmpty()) {
        err() << "cannot read " << path << "\n";
        return 1;
    }
    out() << "SHA256=\"" << hash << "\" Size=\"" << QFileInfo(path).size() << "\"\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Done once for every command, before any other libsodium call.
    if (sodium_init() < 0) {
        err() << "libsodium cannot start\n";
        return 1;
    }
    const QStringList a = QCoreApplication::arguments();
    // A command is chosen by its name and its exact argument count; anything else falls through to
    // usage and exit code 2.
    if (a.size() == 3 && a.at(1) == QLatin1String("keygen"))
        return keygen(a.at(2));
    if (a.size() == 4 && a.at(1) == QLatin1String("sign"))
        return sign(a.at(2), a.at(3));
    if (a.size() == 4 && a.at(1) == QLatin1String("verify"))
        return verify(a.at(2).toLatin1(), a.at(3));
    if (a.size() == 3 && a.at(1) == QLatin1String("digest"))
        return digest(a.at(2));
    return usage();
}
