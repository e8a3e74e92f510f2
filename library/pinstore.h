#pragma once

#include <QByteArray>
#include <QString>

// Keeps the saved PIN out of the settings file in the clear. The PIN is sealed with a secret
// key of this user (XSalsa20-Poly1305); the key lives in the desktop keyring where one answers,
// else in a key file readable by this user only, in the data folder. The sealed form is text:
// Prefix followed by Base64 of nonce and cipher text. Settings written by older versions hold
// the PIN itself; such a value has no prefix and is read as it stands.
class PinStore
{
public:
    enum KeyStorage {
        // The keyring when a Secret Service answers, else the key file.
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

    // How long a keyring request may take before the keyring counts as absent.
    static void setKeyringTimeout(int ms);

private:
    enum KeyringAnswer { KeyringFound, KeyringMissing, KeyringUnavailable };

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
};
