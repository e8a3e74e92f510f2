#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace vellox {

// The install-mode run: installs the update prepared in "available" by copying it over the
// program (COPY) or by running it as an installer (EXEC), after checking it against the signed
// description stored beside it, then starts the program again.
class UpdateInstaller : public QObject
{
    Q_OBJECT
public:
    UpdateInstaller(const QString &installDir, const QString &updateDir, const QString &app,
        QObject *parent = nullptr);

    void setPublicKey(const QByteArray &base64);
    // The pause that lets the main program end first.
    void setPause(int milliseconds);
    // The version of the installed program. Unless given here it is asked of the program itself
    // ("--version"), never taken from the update folder.
    void setInstalledVersion(const QString &version);
    QString installedVersion();
    // The program's own command line, given again whenever it is started.
    void setProgramArguments(const QStringList &arguments);
    // For tests: runs once the update has been verified, before anything is installed.
    void setAfterVerified(std::function<void()> hook) { m_afterVerified = std::move(hook); }
    // The version in the last word of a program's first line of "--version" output; empty
    // unless it is a dotted number.
    static QString versionFromOutput(const QByteArray &output);

    QString programPath() const;
    QDir availableDir() const;
    bool isCopyMode() const;

    // True when installed and the program was started again. Whatever the install came to, the
    // program in the installation folder is started, so the patron is never left without one.
    // beforeRestart runs just before the program is started (the caller lets go of its locks
    // there: the program's next start may need them).
    bool run(const std::function<void()> &beforeRestart = {});
    bool install();
    // Installs nothing, for the reason given, and starts the program that is there. The start
    // that handed over to this run does not count as a try: the program's count of them is
    // lowered again, and a note in the update folder ("install-deferred") has the program come
    // up without handing over at once. beforeRestart as for run().
    void startWithoutInstalling(
        const QString &why, const std::function<void()> &beforeRestart = {});

    // Finishes what an install in this installation folder left when it was cut off (killed,
    // or the machine stopped): its journal says how far it got, and knows the copy and the
    // earlier program by what they hold. Cut off after the copy, the program is asked its
    // version; the update stays when it answers it, else the earlier program is put back. Only
    // what such an install made is touched: the program's own file, of the name given, and its
    // copies under the installer's marked names; a journal about any other file is ignored with
    // a log line, and no other file is ever started. Then the program's marked copies go. Every
    // run of the updater does this first, whatever it is run for; one that does not know the
    // program (an empty name) leaves everything as it is.
    static void settleEarlierInstalls(const QString &installDir, const QString &program);
    // The file name of the program at this path ("--app", relative paths taken inside the
    // installation folder) when it lies in the installation folder; else empty.
    static QString programNameIn(const QString &installDir, const QString &app);

private:
    struct Verified
    {
        QByteArray sha256; // of the update's bytes
        QString version; // the version it brings
    };
    // The install type this run installs as, the name of the marker it reads: "COPY" or "EXEC".
    QString installType() const;
    // What a program answers to "--version"; empty when it does not answer one.
    QString askVersion() const;
    bool verify(
        const QString &update, const QString &name, Verified *verified, QString *error) const;
    // How the installation folder was before a copy, to put it back when the copy did not take.
    struct Replaced
    {
        QString target;
        QString previous; // the earlier file under a hidden name; empty when there was none
    };
    bool copyOverProgram(const QString &update, const QString &name, const QByteArray &sha256,
        const QString &version, Replaced *replaced, QString *error) const;
    void undoCopy(const Replaced &replaced) const;
    bool installedAnswers(const QString &version, QString *error) const;
    // How far an install has got, as its journal keeps it.
    struct InstallNote
    {
        QString version; // the version it installs
        QString state; // "copying", then "replaced" once the copy is whole
        QString copy; // the marked name of the new program's copy
        QByteArray copySha256; // what the copy holds
        QString previous; // the marked name the earlier program is kept under; empty: none
        QByteArray previousSha256; // what the earlier program holds
    };
    // The journal of an install of the file of this name in the installation folder, written
    // once the first copy is made and removed once the install has ended; false when it could
    // not be written.
    QString journalPath(const QString &name) const;
    bool writeJournal(const QString &name, const InstallNote &note) const;
    // The program's file name when it lies in the installation folder; else empty.
    QString programName() const;
    bool startProgram() const;
    // The end of every run: says when nothing was installed, lets the caller go of its locks and
    // starts the program; true when it was started.
    bool restart(bool installed, const std::function<void()> &beforeRestart) const;
    void discardRefused();
    // Lowers the program's count of install tries by the one this start counted.
    void takeBackTry() const;
    // A marker that names no update file: the prepared update is cleared and the try given back,
    // unless the program gave the update up and freed its file.
    void dropUpdateWithoutFile(const QString &name);
    void clearAvailable();

    QDir m_installDir;
    QDir m_availableDir;
    QString m_programPath;
    bool m_copyMode = false;
    QString m_installedVersion;
    QStringList m_programArguments;
    std::function<void()> m_afterVerified;
    QDir m_updateDir;
    QByteArray m_publicKey;
    int m_pause = 3000;
};

} // namespace vellox
