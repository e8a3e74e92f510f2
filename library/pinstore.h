#pragma once

#include <QByteArray>
#include <QString>

// Keeps the saved PIN out of the settings file in the clear. The PIN is sealed with a secret
// key of this user (XSalsa20-Poly1305); the key lives in the desktop keyring where one answers,
// else in a key file readable by this user only, in the data folder. The keyring is asked only
// where a session bus can be reached, and no more once it has failed to answer. The sealed form is text:
// Prefix followed by Base64 of nonce and cipher text. Settings written by older versions hold
// the PIN itself; such a value has no prefix and is read as it stands.
class PinStore
{
public:
    enum KeyStorage {
        // The keyring when a Secret Service answers, else the key file. Without a session bus
        // (no address given, no bus socket in the runtime folder) the keyring is not asked.
        KeyringOrFile,
        // The key file only (no keyring is touched).
        FileOnly
    };

    static constexpr const char *Prefix = "v1:";
    static constexpr const char *KeyFileName = "pin.key";
    static constexpr const char *DefaultKeyringService = "NimboSkyshelf";
    static constexpr const char *KeyringKey = "saved-sign-in-key";

    explicit PinStore(const QString &dataDirectory, KeyStorage storage = KeyringOrFile,
        const QString &keyringService = QString::fromLatin1(DefaultKeyringService));

    // True when the value is in the sealed form (it may still fail to open).
    static bool isProtected(const QString &stored);

    // The sealed form of the PIN; an empty text when no key can be had (never the PIN itself).
    // An empty PIN stays empty.
    QString protect(const QString &pin);

    // The PIN back. A value without the prefix is an old plain PIN and comes back unchanged.
    // A sealed value that no key opens gives an empty text and *ok false.
    QString unprotect(const QString &stored, bool *ok = nullptr);

    // Where the key of the last protect() came from: true for the keyring.
    bool lastKeyFromKeyring() const { return m_lastKeyFromKeyring; }

    QString keyFilePath() const;

    // How many requests this store has made to the keyring.
    int keyringRequests() const { return m_keyringRequests; }

    // How long a keyring request may take before the keyring counts as absent.
    static void setKeyringTimeout(int ms);

private:
    enum KeyringAnswer { KeyringFound, KeyringMissing, KeyringUnavailable };

    // The keyring may be asked: the storage allows it, a bus is there and it has not failed yet.
    bool keyringUsable() const;
    KeyringAnswer readKeyringKey(QByteArray *key);
    bool writeKeyringKey(const QByteArray &key);
    // Reads the key file; false when there is none or it is unusable.
    bool readKeyFile(QByteArray *key) const;
    // Creates the key file with a new key unless another process has just made one; then
    // reads it.
    bool createKeyFile(QByteArray *key) const;
    static QByteArray newKey();
    static QString seal(const QString &pin, const QByteArray &key);
    static bool open(const QByteArray &sealed, const QByteArray &key, QString *pin);

    QString m_dataDirectory;
    KeyStorage m_storage;
    QString m_keyringService;
    bool m_lastKeyFromKeyring = false;
    bool m_sessionBus = false;
    // A keyring that failed to answer once is not asked again: every request that cannot be
    // answered costs the patron a wait.
    bool m_keyringFailed = false;
    int m_keyringRequests = 0;
};
