/*
 * Tests PinStore, which seals a PIN into a "v1:"-prefixed base64 string. The key for that string
 * is kept either in a private key file in the store's folder or in a session keyring. Each test
 * builds its store over a fresh QTemporaryDir, so no key file carries over from one test to the
 * next. The helpers read permission bits without following links, set an environment variable for
 * one scope, and run a local socket that hangs up on every caller to act as a session bus that
 * never answers. Keyring tests run only when PINSTORE_TEST_KEYRING is 1.
 */
#include "pinstore.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. Masking with 07777
// keeps the permission, setuid, setgid and sticky bits and drops the file type, so a 0600 regular
// file compares equal to mode_t(0600). A failed lstat, such as on a missing path, gives 0.
mode_t modeOf(const QString &path)
{
    // Value-initialised, so every field is zero before lstat fills it.
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Any value other than the integer 1, an unset variable included, means the keyring tests skip and
// the file-only paths are tested.
bool keyringRun()
{
    return qEnvironmentVariableIntValue("PINSTORE_TEST_KEYRING") == 1;
}

// A session bus socket that hangs up on every caller, counting them.
class HangUpBus : public QObject
{
public:
    // removeServer deletes a socket file left at the path, so listen can bind there again; the
    // tests check the result through listening().
    explicit HangUpBus(const QString &path)
    {
        QLocalServer::removeServer(path);
        m_server.listen(path);
        // Loops until no connection is pending, because several may queue before the handler runs.
        // Each one is counted and aborted at once, so the client sees the bus close without any
        // reply.
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                ++callers;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    bool listening() const { return m_server.isListening(); }
    // Raised only inside the newConnection handler, so it counts connections the server has taken,
    // not ones still waiting to be accepted.
    int callers = 0;

private:
    QLocalServer m_server;
};

// Sets an environment variable for the scope; an empty value unsets it.
class ScopedEnvironment
{
public:
    // Records whether the variable was set and its old value before changing it, so the destructor
    // can tell an unset variable from one set to an empty value.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Restores the earlier state exactly: a variable that was unset is removed again rather than
    // left empty.
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the caller's pointer, not a copy, so the name must outlive this object; the string
    // literals passed here do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestPinStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Outside the keyring run no session bus must be reached, whatever the shell had.
        if (!keyringRun())
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    // The rows cover a short PIN, a 200-character one, non-ASCII text that must survive the round
    // trip, and a PIN that itself starts with the sealed prefix.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::newRow("digits") << QStringLiteral("1234");
        QTest::newRow("long") << QString(200, QLatin1Char('7'));
        QTest::newRow("unicode") << QStringLiteral("p\u00e4ss \u263a");
        QTest::newRow("looks sealed") << QStringLiteral("v1:");
    }

    void roundTrip()
    {
        QFETCH(QString, pin);
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        const QString sealed = store.protect(pin);
        QVERIFY(PinStore::isProtected(sealed));
        // Drops the three-character "v1:" prefix and decodes the rest, so the check looks at the
        // sealed bytes, which must not hold the PIN's UTF-8 bytes.
        const QByteArray raw = QByteArray::fromBase64(sealed.mid(3).toLatin1());
        QVERIFY(!raw.contains(pin.toUtf8()));
        // A FileOnly store must never report its key as coming from the keyring.
        QVERIFY(!store.lastKeyFromKeyring());
        // A fresh nonce every time.
        QVERIFY(store.protect(pin) != sealed);

        bool ok = false;
        // Sealing twice first shows the key is reused, so the first sealed value still opens with
        // the same store.
        QCOMPARE(store.unprotect(sealed, &ok), pin);
        QVERIFY(ok);
        // Another store over the same folder (the next run) opens it.
        PinStore later(dir.path(), PinStore::FileOnly);
        QCOMPARE(later.unprotect(sealed, &ok), pin);
        QVERIFY(ok);
    }

    void keyFileIsPrivate()
    {
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        // Sealing once creates the key file; an empty result would mean no key was made.
        QVERIFY(!store.protect(QStringLiteral("1234")).isEmpty());
        QCOMPARE(modeOf(store.keyFilePath()), mode_t(0600));
        // The key file must be owner-only and hold exactly 32 bytes.
        QCOMPARE(QFileInfo(store.keyFilePath()).size(), qint64(32));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Loosening the key file to 0644 after sealing checks that the store restores 0600 when it
    // reads an existing key, not only when it creates one.
    void looseKeyFileIsTightened()
    {
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        const QString sealed = store.protect(QStringLiteral("1234"));
        QVERIFY(::chmod(QFile::encodeName(store.keyFilePath()).constData(), 0644) == 0);
        QCOMPARE(store.unprotect(sealed), QStringLiteral("1234"));
        QCOMPARE(modeOf(store.keyFilePath()), mode_t(0600));
    }

    // None of these values carries the "v1:" prefix: an empty value and a different version prefix
    // are read back unchanged as plain PINs, with ok set.
    void plainValueIsALegacyPin_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("digits") << QStringLiteral("4321");
        QTest::newRow("empty") << QString();
        QTest::newRow("other prefix") << QStringLiteral("v2:abcd");
    }

    void plainValueIsALegacyPin()
    {
        QFETCH(QString, stored);
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        QVERIFY(!PinStore::isProtected(stored));
        bool ok = false;
        QCOMPARE(store.unprotect(stored, &ok), stored);
        QVERIFY(ok);
        // Reading an old value makes no key.
        QVERIFY(!QFile::exists(store.keyFilePath()));
    }

    // Each number picks one kind of damage in the switch below. In every case unprotect must give
    // an empty string and set ok to false.
    void damagedValueGivesNothing_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("flipped byte") << 0;
        QTest::newRow("truncated") << 1;
        QTest::newRow("not base64") << 2;
        QTest::newRow("prefix only") << 3;
        QTest::newRow("key lost") << 4;
        QTest::newRow("other key") << 5;
    }

    void damagedValueGivesNothing()
    {
        QFETCH(int, damage);
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        QString sealed = store.protect(QStringLiteral("1234"));
        QByteArray raw = QByteArray::fromBase64(sealed.mid(3).toLatin1());
        switch (damage) {
        case 0:
            // Flips the lowest bit of the last byte. The length and the base64 stay valid, so only
            // the store's own check of the sealed bytes can reject the value.
            raw[raw.size() - 1] = char(raw.at(raw.size() - 1) ^ 1);
            sealed = QStringLiteral("v1:") + QString::fromLatin1(raw.toBase64());
            break;
        case 1:
            // Keeps only the first 30 decoded bytes and encodes them again with the prefix.
            sealed = QStringLiteral("v1:") + QString::fromLatin1(raw.left(30).toBase64());
            break;
        case 2:
            sealed = QStringLiteral("v1:**not base64**");
            break;
        case 3:
            sealed = QStringLiteral("v1:");
            break;
        case 4:
            // Leaves the sealed value intact but deletes the key it was made with.
            QVERIFY(QFile::remove(store.keyFilePath()));
            break;
        case 5: {
            // A second folder gets its own key, so its sealed value is well formed but made under
            // another key.
            QTemporaryDir other;
            PinStore otherStore(other.path(), PinStore::FileOnly);
            sealed = otherStore.protect(QStringLiteral("1234"));
            break;
        }
        }
        // ok starts true, so the check below shows that unprotect clears it.
        bool ok = true;
        QCOMPARE(store.unprotect(sealed, &ok), QString());
        QVERIFY(!ok);
    }

    void unusableKeyFileIsReplaced_data()
    {
        // What lies at the key file's name: 0 a short file, 1 a link to a file, 2 a named pipe,
        // 3 a link to an endless device.
        QTest::addColumn<int>("kind");
        QTest::newRow("short file") << 0;
        QTest::newRow("symbolic link") << 1;
        QTest::newRow("named pipe") << 2;
        QTest::newRow("link to a device") << 3;
    }

    // Before sealing, the key file's name is taken by something that cannot serve as a 32-byte
    // key. Sealing must replace it with a regular 0600 file and leave any link target untouched.
    void unusableKeyFileIsReplaced()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::FileOnly);
        // A 32-byte file outside the key path serves as the link target in row 1; its content is
        // checked at the end.
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QFile outside(target);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(QByteArray(32, 'k'));
        outside.close();
        const QByteArray keyPath = QFile::encodeName(store.keyFilePath());
        switch (kind) {
        case 0: {
            QFile shortFile(store.keyFilePath());
            QVERIFY(shortFile.open(QIODevice::WriteOnly));
            shortFile.write("short");
            break;
        }
        case 1:
            QVERIFY(QFile::link(target, store.keyFilePath()));
            break;
        case 2:
            // A named pipe blocks a reader that opens it until a writer appears, so the store must
            // not simply open and read it.
            QVERIFY(::mkfifo(keyPath.constData(), 0600) == 0);
            break;
        case 3:
            // Reading /dev/zero never reaches end of file, so a store that read until end of file
            // would never stop.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store.keyFilePath()));
            break;
        }
        // Sealing must work whatever lay at the key path before.
        const QString sealed = store.protect(QStringLiteral("9999"));
        QVERIFY(PinStore::isProtected(sealed));
        QCOMPARE(store.unprotect(sealed), QStringLiteral("9999"));
        QVERIFY(!QFileInfo(store.keyFilePath()).isSymLink());
        QVERIFY(QFileInfo(store.keyFilePath()).isFile());
        QCOMPARE(modeOf(store.keyFilePath()), mode_t(0600));
        // The file a link pointed at is left alone.
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray(32, 'k'));
    }

    // The folder does not exist, so the store has nowhere to keep a key and protect gives an empty
    // string, even for an empty PIN.
    void noFolderNoSealedValue()
    {
        QTemporaryDir dir;
        PinStore store(dir.filePath(QStringLiteral("missing")), PinStore::FileOnly);
        QCOMPARE(store.protect(QStringLiteral("1234")), QString());
        QCOMPARE(store.protect(QString()), QString());
    }

    // Outside the keyring run the bus address names no socket, so a KeyringOrFile store seals with
    // the key file instead.
    void noKeyringFallsBackToKeyFile()
    {
        if (keyringRun())
            QSKIP("a keyring answers in this run");
        QTemporaryDir dir;
        PinStore store(dir.path(), PinStore::KeyringOrFile);
        const QString sealed = store.protect(QStringLiteral("2468"));
        QVERIFY(PinStore::isProtected(sealed));
        QVERIFY(!store.lastKeyFromKeyring());
        QVERIFY(QFile::exists(store.keyFilePath()));
        QCOMPARE(store.unprotect(sealed), QStringLiteral("2468"));
    }

    // Where no session bus can answer, the key file is used without asking the keyring; a bus
    // that answers no keyring request is asked once, never again by the same store.
    void keyringAskedOnlyWhereItCanAnswer_data()
    {
        // runtimeBus puts the hanging-up socket at XDG_RUNTIME_DIR/bus rather than in a subfolder,
        // and "%1" in the address is replaced by that socket's path. requests is the number of
        // keyring requests the store must make over the whole test.
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("runtimeBus");
        QTest::addColumn<int>("requests");
        QTest::newRow("no address, no bus in the runtime folder") << QByteArray() << false << 0;
        QTest::newRow("address names no socket")
            << QByteArray("unix:path=/nonexistent/bus") << false << 0;
        QTest::newRow("address names a bus that hangs up")
            << QByteArray("unix:path=%1") << false << 1;
        QTest::newRow("no address, bus in the runtime folder hangs up")
            << QByteArray() << true << 1;
    }

    void keyringAskedOnlyWhereItCanAnswer()
    {
        if (keyringRun())
            QSKIP("a keyring answers in this run");
        QFETCH(QByteArray, address);
        QFETCH(bool, runtimeBus);
        QFETCH(int, requests);
        QTemporaryDir dir;
        QTemporaryDir runtime;
        // Without runtimeBus the socket lives in this subfolder, so the runtime folder itself
        // holds no bus file.
        QVERIFY(QDir(runtime.path()).mkdir(QStringLiteral("elsewhere")));
        const QString busPath = runtime.filePath(
            runtimeBus ? QStringLiteral("bus") : QStringLiteral("elsewhere/bus"));
        HangUpBus bus(busPath);
        QVERIFY(bus.listening());
        // QByteArray::replace edits the address in place and returns it. An empty address unsets
        // the variable through ScopedEnvironment.
        const ScopedEnvironment busAddress(
            "DBUS_SESSION_BUS_ADDRESS", address.replace("%1", QFile::encodeName(busPath)));
        const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        PinStore store(dir.path(), PinStore::KeyringOrFile);
        const QString first = store.protect(QStringLiteral("1111"));
        QVERIFY(PinStore::isProtected(first));
        QVERIFY(!store.lastKeyFromKeyring());
        QVERIFY(QFile::exists(store.keyFilePath()));
        // Taken before the second round, so the last check can show that the second round opened
        // no new connection.
        const int callersAfterFirst = bus.callers;
        QCOMPARE(store.keyringRequests(), requests);
        // The bus must be reached exactly when a keyring request was expected.
        QCOMPARE(callersAfterFirst > 0, requests > 0);

        // The start-up reads the saved PIN, then seals it again after the sign-in.
        bool ok = false;
        QCOMPARE(store.unprotect(first, &ok), QStringLiteral("1111"));
        QVERIFY(ok);
        QVERIFY(PinStore::isProtected(store.protect(QStringLiteral("1111"))));
        // Unsealing and sealing again must make no request beyond the first, so a bus that hung up
        // once is not asked again.
        QCOMPARE(store.keyringRequests(), requests);
        // Lets the server accept connections still queued, so a late second request would show up
        // in callers.
        QCoreApplication::processEvents();
        QCOMPARE(bus.callers, callersAfterFirst);
    }

    void keyringRoundTrip()
    {
        if (!keyringRun())
            QSKIP("no private keyring in this run; tst_library_pinstore_keyring starts one");
        QTemporaryDir dir;
        const QString service = QStringLiteral("pinstore-test");
        // Both keyring stores use the same service name, so the second finds the key the first
        // stored.
        PinStore store(dir.path(), PinStore::KeyringOrFile, service);
        const QString sealed = store.protect(QStringLiteral("1357"));
        QVERIFY(PinStore::isProtected(sealed));
        if (!store.lastKeyFromKeyring())
            QSKIP("the keyring daemon started but did not store the key");
        // The key is in the keyring, not on disk.
        QVERIFY(!QFile::exists(store.keyFilePath()));

        PinStore later(dir.path(), PinStore::KeyringOrFile, service);
        bool ok = false;
        QCOMPARE(later.unprotect(sealed, &ok), QStringLiteral("1357"));
        QVERIFY(ok);
        // Sealing through the second store must also take its key from the keyring.
        QCOMPARE(later.protect(QStringLiteral("1")).isEmpty(), false);
        QVERIFY(later.lastKeyFromKeyring());

        // A PIN sealed with the key file while no keyring answered still opens.
        PinStore fileOnly(dir.path(), PinStore::FileOnly);
        const QString fromFile = fileOnly.protect(QStringLiteral("8642"));
        // The keyring store also opens values sealed with the key file.
        QCOMPARE(later.unprotect(fromFile, &ok), QStringLiteral("8642"));
        QVERIFY(ok);

        // The key file alone cannot open what the keyring's key sealed.
        QCOMPARE(fileOnly.unprotect(sealed, &ok), QString());
        QVERIFY(!ok);
    }
};

// Runs without a GUI application object; the local server only needs the event loop.
QTEST_GUILESS_MAIN(TestPinStore)
#include "tst_library_pinstore.moc"
