/*
 * Seals a saved PIN with libsodium's secretbox and opens it again, keeping the 32-byte key either
 * in the desktop keyring through QtKeychain or in a key file in the data folder. protect() and
 * unprotect() pick the key source: the keyring is tried first only while keyringUsable() holds,
 * and the key file is the fallback for both. Keyring requests run synchronously by waiting in a
 * local event loop for at most keyringTimeoutMs. A timeout, or any error other than a missing
 * entry, sets m_keyringFailed so no later call waits again. Key bytes are held in KeyBuffer or
 * wiped explicitly so they do not linger in freed memory.
 */
#include "pinstore.h"

#include "librarylogging.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long enough for the patron to unlock a locked keyring when asked.
int keyringTimeoutMs = 30000;

// The function-local static runs sodium_init once per process; a negative result means the library
// cannot be used, and every later call returns false without trying again.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes a key when it goes out of scope.
struct KeyBuffer
{
    QByteArray bytes;
    ~KeyBuffer()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

// Writes the whole buffer despite short writes: each call advances by the count written, and a
// call interrupted by a signal (EINTR) is repeated; any other error returns false with an unknown
// part already written.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// stat() follows links, so a link to a socket counts; an empty path returns false before any
// system call.
bool isSocket(const QByteArray &path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A session bus can be reached: one of the addresses given is a socket that exists or a kind of
// address that cannot be checked from here; without an address, the bus socket of the user's
// session in the runtime folder.
bool sessionBusReachable()
{
    // The variable may list several addresses separated by ';', each as
    // transport:key=value,key=value. For example unix:path=/tmp/x gives transport unix and path
    // /tmp/x, which must be an existing socket, while an entry such as tcp:host=h makes the
    // function return true at once.
    const QByteArray addresses = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (addresses.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && isSocket(runtime + "/bus");
    }
    for (const QByteArray &address : addresses.split(';')) {
        const int colon = address.indexOf(':');
        // An entry without a transport name (no colon, or a colon first) is skipped rather than
        // failing the whole list.
        if (colon <= 0)
            continue;
        if (address.left(colon) != "unix")
            return true;
        QByteArray path;
        bool abstractOrOther = false;
        for (const QByteArray &pair : address.mid(colon + 1).split(',')) {
            // Bus addresses may percent-encode their values, so the path is decoded before the
            // socket check.
            if (pair.startsWith("path="))
                path = QByteArray::fromPercentEncoding(pair.mid(5));
            else if (pair.startsWith("abstract=") || pair.startsWith("dir=")
                || pair.startsWith("tmpdir=") || pair.startsWith("runtime="))
                abstractOrOther = true;
        }
        // A unix entry with neither a path nor one of the other keys gives isSocket an empty path,
        // and that entry fails.
        if (abstractOrOther || isSocket(path))
            return true;
    }
    return false;
}

} // namespace

// The bus is probed once, here, and only for KeyringOrFile; with FileOnly m_sessionBus stays false
// and keyringUsable() is false from the start.
PinStore::PinStore(const QString &dataDirectory, KeyStorage storage, const QString &keyringService)
    : m_dataDirectory(dataDirectory)
    , m_storage(storage)
    , m_keyringService(keyringService)
    , m_sessionBus(storage == KeyringOrFile && sessionBusReachable())
{
    if (storage == KeyringOrFile && !m_sessionBus)
        qCInfo(lcLibrary) << "No session bus: the PIN's key stays in" << keyFilePath();
}

bool PinStore::keyringUsable() const
{
    return m_storage == KeyringOrFile && m_sessionBus && !m_keyringFailed;
}

void PinStore::setKeyringTimeout(int ms)
{
    // The timeout is file-wide, not per store: it changes the wait of every PinStore in the
    // process from its next keyring request on.
    keyringTimeoutMs = ms;
}

bool PinStore::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(Prefix));
}

QString PinStore::keyFilePath() const
{
    return QDir(m_dataDirectory).absoluteFilePath(QString::fromLatin1(KeyFileName));
}

QString PinStore::protect(const QString &pin)
{
    // Reset first so that an early return (empty PIN, no crypto library, no key) reports false
    // rather than the result of an earlier call.
    m_lastKeyFromKeyring = false;
    if (pin.isEmpty())
        return QString();
    if (!sodiumReady()) {
        qCWarning(lcLibrary) << "Cannot protect the PIN: the crypto library did not start";
        return QString();
    }
    KeyBuffer key;
    if (keyringUsable()) {
        // Found: the stored key seals. Missing: a new key is made and stored; if storing fails,
        // that key is dropped and the key file is used. Unavailable: straight to the key file.
        switch (readKeyringKey(&key.bytes)) {
        case KeyringFound:
            m_lastKeyFromKeyring = true;
            return seal(pin, key.bytes);
        case KeyringMissing:
            key.bytes = newKey();
            if (writeKeyringKey(key.bytes)) {
                m_lastKeyFromKeyring = true;
                return seal(pin, key.bytes);
            }
            break;
        case KeyringUnavailable:
            break;
        }
    }
    // An existing key file wins over a new one; createKeyFile runs only when none can be read, so
    // PINs sealed earlier with the file's key still open.
    if (!readKeyFile(&key.bytes) && !createKeyFile(&key.bytes)) {
        qCWarning(lcLibrary) << "Cannot protect the PIN: no key in the keyring or in"
                             << keyFilePath();
        return QString();
    }
    return seal(pin, key.bytes);
}

QString PinStore::unprotect(const QString &stored, bool *ok)
{
    if (ok)
        *ok = true;
    if (!isProtected(stored))
        return stored;

    // The prefix length comes from Prefix itself, so the two stay in step; with
    // AbortOnBase64DecodingErrors a stray character makes decoded false instead of yielding
    // partial bytes.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        stored.mid(int(qstrlen(Prefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QString pin;
    // Short or changed data fails inside open() through the MAC check, so each key is tried in
    // turn until one authenticates the bytes.
    if (decoded && sodiumReady()) {
        KeyBuffer key;
        if (keyringUsable() && readKeyringKey(&key.bytes) == KeyringFound
            && open(*decoded, key.bytes, &pin)) {
            return pin;
        }
        // A PIN saved while no keyring answered was sealed with the key file's key.
        if (readKeyFile(&key.bytes) && open(*decoded, key.bytes, &pin))
            return pin;
    }
    qCWarning(lcLibrary) << "The saved PIN cannot be opened; it is ignored";
    if (ok)
        *ok = false;
    return QString();
}

QByteArray PinStore::newKey()
{
    // crypto_secretbox_KEYBYTES is 32, so every key, in the keyring as Base64 or in the file as
    // raw bytes, is 32 bytes; readKeyringKey and readKeyFile reject any other length.
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

QString PinStore::seal(const QString &pin, const QByteArray &key)
{
    const QByteArray message = pin.toUtf8();
    // Layout of out: a 24-byte random nonce, then the 16-byte MAC and a cipher text as long as the
    // UTF-8 PIN. Example: PIN "1234" is 4 bytes, so out is 24 + 16 + 4 = 44 bytes, Base64 makes 60
    // characters of it, and with the prefix the result is 63 characters.
    QByteArray out(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
        Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A fresh random nonce on every call means sealing the same PIN twice gives two different
    // texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
        nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    return QLatin1String(Prefix) + QString::fromLatin1(out.toBase64());
}

bool PinStore::open(const QByteArray &sealed, const QByteArray &key, QString *pin)
{
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The length check keeps the subtraction below from going negative: fewer than 40 bytes cannot
    // hold nonce and MAC.
    if (key.size() != qsizetype(crypto_secretbox_KEYBYTES) || sealed.size() < overhead)
        return false;
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    // The length passed is everything after the nonce, MAC included, as crypto_secretbox_open_easy
    // expects; a nonzero result means a wrong key or changed bytes, and pin is left untouched.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
            nonce + crypto_secretbox_NONCEBYTES,
            quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
            reinterpret_cast<const unsigned char *>(key.constData()))
        != 0) {
        return false;
    }
    *pin = QString::fromUtf8(message);
    // The UTF-8 plain text is wiped once it has been copied into the QString.
    sodium_memzero(message.data(), size_t(message.size()));
    return true;
}

// Keyring jobs answer asynchronously; this waits in a local loop. A job that outlives the wait
// deletes itself when it ends, and its late answer goes nowhere.
namespace {

// error starts as OtherError so an outcome whose job never finished never looks like success; done
// tells the two cases apart.
struct KeyringOutcome
{
    bool done = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString data;
};

std::shared_ptr<KeyringOutcome> runKeyringJob(QKeychain::Job *job)
{
    // The outcome is shared with the lambda, so an answer arriving after the wait has ended still
    // writes into live memory rather than a destroyed local.
    auto outcome = std::make_shared<KeyringOutcome>();
    QEventLoop loop;
    // The QPointer turns null when loop is destroyed on return, so a late finished signal does not
    // quit a dead event loop.
    QPointer<QEventLoop> loopGuard(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, loopGuard](QKeychain::Job *j) {
        outcome->done = true;
        outcome->error = j->error();
        outcome->errorText = j->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j))
            outcome->data = read->textData();
        if (loopGuard)
            loopGuard->quit();
    });
    // The timer is parented to the loop and goes away with it when the function returns.
    QTimer::singleShot(keyringTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already set done; running the loop then would wait
    // the full timeout for a quit that already happened.
    if (!outcome->done)
        loop.exec();
    return outcome;
}

} // namespace

PinStore::KeyringAnswer PinStore::readKeyringKey(QByteArray *key)
{
    ++m_keyringRequests;
    // Auto-delete lets the job free itself when it finishes, which is what allows it to be
    // abandoned on timeout; QtKeychain is also told not to fall back to unencrypted storage.
    auto *job = new QKeychain::ReadPasswordJob(m_keyringService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(KeyringKey));
    const auto outcome = runKeyringJob(job);
    if (!outcome->done) {
        qCInfo(lcLibrary) << "The keyring did not answer in time";
        m_keyringFailed = true;
        return KeyringUnavailable;
    }
    // A missing entry is a normal answer from a working keyring, so m_keyringFailed stays false
    // and protect() stores a new key.
    if (outcome->error == QKeychain::EntryNotFound)
        return KeyringMissing;
    if (outcome->error != QKeychain::NoError) {
        qCInfo(lcLibrary) << "No keyring:" << outcome->error << outcome->errorText;
        m_keyringFailed = true;
        return KeyringUnavailable;
    }
    // fromBase64 here is lenient; the length check below is what decides whether the text is a
    // key.
    const QByteArray bytes = QByteArray::fromBase64(outcome->data.toLatin1());
    if (bytes.size() != qsizetype(crypto_secretbox_KEYBYTES)) {
        // Something else sits under our name; a fresh key replaces it.
        qCWarning(lcLibrary) << "The key in the keyring is unusable";
        return KeyringMissing;
    }
    *key = bytes;
    return KeyringFound;
}

bool PinStore::writeKeyringKey(const QByteArray &key)
{
    ++m_keyringRequests;
    auto *job = new QKeychain::WritePasswordJob(m_keyringService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(KeyringKey));
    job->setTextData(QString::fromLatin1(key.toBase64()));
    const auto outcome = runKeyringJob(job);
    // On timeout errorText is empty, since the outcome was never filled.
    if (!outcome->done || outcome->error != QKeychain::NoError) {
        qCInfo(lcLibrary) << "Cannot store the key in the keyring:" << outcome->errorText;
        m_keyringFailed = true;
        return false;
    }
    return true;
}

bool PinStore::readKeyFile(QByteArray *key) const
{
    const QByteArray path = QFile::encodeName(keyFilePath());
    // Without O_NONBLOCK a pipe at the name would block here; only a regular file is a key.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            qCWarning(lcLibrary) << "Ignoring the key file: it is a link" << keyFilePath();
        return false;
    }
    struct stat st
    {
    };
    // fstat on the open descriptor checks the very file that was opened, not whatever the name
    // points to a moment later.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular)
        qCWarning(lcLibrary) << "Ignoring the key file: not a regular file" << keyFilePath();
    // The file must be owned by this user and exactly 32 bytes long; a shorter or longer file is
    // not read at all.
    bool usable
        = regular && st.st_uid == ::getuid() && st.st_size == off_t(crypto_secretbox_KEYBYTES);
    // Group or other permission bits (mode & 077) are removed rather than the file rejected; if
    // fchmod fails the key is not used. Example: mode 0644 becomes 0600.
    if (usable && (st.st_mode & 077) != 0)
        usable = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    QByteArray bytes(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    if (usable) {
        qsizetype got = 0;
        // read() may return fewer bytes than asked: the loop collects until 32 are in, retries on
        // EINTR and stops on an error or end of file, which leaves got short.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        usable = got == bytes.size();
    }
    ::close(fd);
    if (!usable) {
        sodium_memzero(bytes.data(), size_t(bytes.size()));
        return false;
    }
    *key = bytes;
    return true;
}

bool PinStore::createKeyFile(QByteArray *key) const
{
    const QByteArray finalPath = QFile::encodeName(keyFilePath());
    // The temp file sits in the same folder, so rename() and link() stay on one file system;
    // mkstemp replaces the six Xs with a unique name.
    QByteArray tempPath = finalPath + ".XXXXXX";
    // mkstemp makes the file readable by this user only.
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        return false;
    KeyBuffer fresh;
    fresh.bytes = newKey();
    // fsync comes before the file is placed, so the key bytes reach the disk before the final name
    // points at them.
    const bool written
        = writeAll(fd, fresh.bytes.constData(), fresh.bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    if (written) {
        struct stat st
        {
        };
        // lstat does not follow a link, so a link at the final name counts as an existing file and
        // is replaced by rename.
        if (::lstat(finalPath.constData(), &st) == 0) {
            // An unusable key file (readKeyFile failed before): PINs sealed with it are lost
            // anyway, so a new key takes its place.
            placed = ::rename(tempPath.constData(), finalPath.constData()) == 0;
        } else {
            // link() does not replace a key file that another process made meanwhile.
            placed = ::link(tempPath.constData(), finalPath.constData()) == 0 || errno == EEXIST;
        }
    }
    ::unlink(tempPath.constData());
    // After rename the temp name is already gone; after link the unlink removes the second name.
    // The key is read back through readKeyFile, so a file made by another process at the same
    // moment passes the same checks before its key is used.
    return placed && readKeyFile(key);
}
