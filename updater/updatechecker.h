#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace vellox {

// How this machine describes itself to the update description's Source elements.
struct PlatformProfile
{
    QString os;
    QString architecture;
    QString binaryType;
    // Position of the running system in the OSVersions scale: 1 "7", 2 "8", 3 "8.1", 4 "10";
    // 0 below it, 5 for anything else (this platform's default).
    int versionIndex = 5;

    static PlatformProfile current();
};

// The download-mode run: fetches and verifies the update description, picks the newest update
// and its first suitable source, fetches it (or restores it from the cache) into "available" and
// writes the marker named by its install type.
class Updater : public QObject
{
    Q_OBJECT
public:
    enum Outcome { UpdatePrepared, NoUpdate, Failed };
    Q_ENUM(Outcome)

    Updater(const QString &appName, const QString &appVersion, const QString &updateUrl,
        const QString &updateDir, QObject *parent = nullptr);

    void setPlatform(const PlatformProfile &platform);
    PlatformProfile platform() const;
    // Base64 of the Ed25519 public key the description must be signed with.
    void setPublicKey(const QByteArray &base64);
    // Time-out of a stalled transfer.
    void setTimeout(int milliseconds);
    // The file name of the program in the installation folder, when the run knows it: a COPY
    // update of another name is then refused before it is fetched, as its install would refuse it.
    void setProgramName(const QString &name);
    QUrl updateUrl() const;
    QDir updateDir() const;

    Outcome run();
    Outcome checkForUpdate();

    // Whether the update source still offers a prepared update, asked again before it is
    // installed: a publisher may have withdrawn it since it was prepared.
    enum Offer { StillOffered, Withdrawn, NotAnswered };
    Q_ENUM(Offer)
    // Fetches and verifies the description at the update URL: Withdrawn unless the update it
    // chooses for the version given at construction is the file of this name, SHA-256 and
    // install type; NotAnswered when no description arrives or it does not verify. The fetches
    // together end within the time-out, however slowly the source keeps sending.
    Offer checkOffer(const QString &name, const QByteArray &sha256, const QString &installType);
    // The same for the update prepared in an update folder, asked of the source it came from
    // for the installed version; NotAnswered when that source is not known.
    static Offer offerOfPrepared(const QDir &updateDir, const QString &installedVersion,
        const QByteArray &publicKey, const QString &name, const QByteArray &sha256,
        const QString &installType);
    // The note in the update folder that names the file of a prepared update the program gave
    // up installing (and removed to free its room).
    static QString givenUpNoteName();
    // The note in the update folder of an update that its install refused because the installed
    // program can never take it (a COPY under another name than the program's): the same update
    // (name, version, install type and SHA-256, as refusedNote gives them) is not fetched again.
    static QString refusedNoteName();
    static QByteArray refusedNote(const QString &name, const QString &version,
        const QString &installType, const QByteArray &sha256);
    // The program's count of the starts that handed over to an install of the prepared update.
    static QString installTriesNoteName();
    // The note that has the program come up once without handing over to an install.
    static QString installDeferredNoteName();
    // A duration for the log: "8 s", "1 min 5 s".
    static QString durationText(qint64 seconds);

    static int compareVersions(const QString &a, const QString &b);
    // The update a check takes from a description: the newest one above the version given
    // (the first of equals), and its first source that suits the platform. Either may be null.
    struct Choice
    {
        QDomElement update;
        QDomElement source;
        QString version;
    };
    static Choice chooseUpdate(
        const QDomElement &root, const QString &installedVersion, const PlatformProfile &platform);
    static bool matchesWindowsVersion(const QString &entry, int runningIndex);
    bool matchesWindowsVersion(const QString &entry) const;

public slots:
    void onDownloadProgress(int percent);
    void onDownloadStarted();
    void onDownloadCompleted();
    void onDownloadCancelled();
    void onDownloadAborted(const QString &reason);

private:
    // maximumSize: the most bytes the file may have (-1: no limit).
    QString fetch(const QUrl &url, bool reportProgress, qint64 maximumSize);
    // The description and its signature, read whole; false when the description did not arrive.
    bool fetchDescription(QByteArray *description, QByteArray *signature);
    static QUrl withPath(const QUrl &base, const QString &relative);
    // True when the update chosen now (file name, install type, and the description it came in)
    // is the prepared one that was given up.
    bool isGivenUp(const QDir &available, const QString &name, const QString &installType,
        const QByteArray &description) const;
    // True when the refusal noted in the update folder is of this update.
    bool isRefused(const QString &name, const QString &version, const QString &installType,
        const QByteArray &sha256) const;

    QString m_appName;
    QString m_appVersion;
    QUrl m_updateUrl;
    QDir m_updateDir;
    QDateTime m_downloadStart;
    int m_lastProgress = 0;
    PlatformProfile m_platform;
    QByteArray m_publicKey;
    int m_timeout = 30000;
    QString m_programName;
    // When the fetches of a check must have ended (none: each ends by its own time-out).
    QDeadlineTimer m_deadline { QDeadlineTimer::Forever };
    // Why the last fetch failed, and whether it was refused for its size.
    QString m_fetchFailure;
    bool m_fetchTooLarge = false;
    // The file the last fetch left, held locked until it has been moved where it belongs.
    std::unique_ptr<QFile> m_fetched;
};

} // namespace vellox
