#pragma once

#include <QBasicTimer>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellox {

// Starts the separate updater program and watches the update folder it fills. Only command lines
// and files pass between the two programs; the notifier never waits for the updater.
class UpdateNotifier : public QObject
{
    Q_OBJECT
public:
    // An install that has not ended the prepared update after this many starts is given up,
    // until another update is prepared or the installation folder changes (made writable, say).
    static constexpr int MaxInstallTries = 3;

    UpdateNotifier(const QString &updateUrl, const QString &platform, QObject *parent = nullptr);
    ~UpdateNotifier() override;

    // True when the updater was started in install mode: the program must end now. False when
    // the download-mode updater was started (or could not be) and the watching runs.
    bool startUpdater(const QString &updateDir);
    // True when a marker ("COPY" or "EXEC") is in the available folder as a plain file; whatever
    // else stands at their names is set aside.
    bool isUpdateDownloaded() const;
    // With installed set, the updater in the program's folder; else a fresh checked copy of it
    // in a private folder, or an empty string when no such copy could be made.
    QString updaterPath(bool installed);
    void removeTemporaryUpdater();

    // True once after a start at which a prepared update was given up because its install kept
    // failing; the window shows the notice then.
    bool takeInstallFailureNotice();
    static QString installFailureText();

    // The version as the updater wants it: non-digits cut from both ends; empty gives "1.0".
    static QString versionNumber(const QString &version);
    // The updater's file name: no suffix on Linux.
    static QString updaterFileName();

    // For tests: shorter intervals, another program folder, path and command line, another
    // temporary folder.
    void setIntervals(int pollMilliseconds, int recheckMilliseconds);
    // "VELLOX_UPDATE_POLL_MS" and "VELLOX_UPDATE_RECHECK_MS", when set to a positive number.
    void setIntervalsFromEnvironment();
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    void setProgramPath(const QString &path) { m_programPath = path; }
    // The command line the program is started again with after an install; by default this
    // run's own.
    void setProgramArguments(const QStringList &arguments) { m_programArguments = arguments; }
    void setTemporaryFolder(const QString &folder) { m_temporaryFolder = folder; }
    QStringList lastArguments() const { return m_lastArguments; }
    // Updaters launched so far, to look or to install.
    int updaterStarts() const { return m_updaterStarts; }
    bool isWatching() const { return pollTimer.isActive() || recheckTimer.isActive(); }

signals:
    void updateIsAvailable();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QString programFolder() const;
    QString programPath() const;
    QString temporaryFolder() const;
    // Where the updater leaves a prepared update: its markers and its signed description.
    QDir availableFolder() const;
    QString triesFile() const;
    // Left by an install that did not get to install because the installation folder stayed in
    // use; the start after it does not hand over.
    QString deferredFile() const;
    // Names the file of a prepared update that was given up and removed; the updater does not
    // fetch that update again.
    QString givenUpFile() const;
    void freeGivenUpUpdate();
    // The folders of the updater's copies that installs run from.
    QStringList updaterCopyFolders() const;
    // True while an install runs from one of them.
    bool isInstallRunning() const;
    // True when it dropped a freed update because the installation folder changed.
    bool dropFreedUpdateIfFolderChanged();
    // Hash of the installation folder's owner and permissions.
    QByteArray folderKey() const;
    QByteArray installKey() const;
    // None when the count's file is there but what it holds is not known.
    std::optional<int> installTries() const;
    // False when the count could not be recorded.
    bool setInstallTries(int tries);
    bool startInstall();
    void startDownload();
    void announce();

    QString updateUrl;
    QBasicTimer pollTimer;
    QBasicTimer recheckTimer;
    QString updateDir;
    QString platform;

    int m_pollInterval = 60000;
    int m_recheckInterval = 10800000;
    QString m_programFolder;
    QString m_programPath;
    std::optional<QStringList> m_programArguments;
    QString m_temporaryFolder;
    QString m_temporaryCopyFolder;
    QStringList m_lastArguments;
    int m_updaterStarts = 0;
    bool m_installFailureNotice = false;
};

} // namespace vellox
