#include "updateinstaller.h"

#include "filedownloaders.h"
#include "updatechecker.h"
#include "updateinstallerdialog.h"
#include "updaterlog.h"
#include "verification.h"

#include <QApplication>
#include <QDateTime>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace vellox {

namespace {

// The hidden names of the copies beside the program while it is replaced.
QString leftoverPattern(const QString &name)
{
    return QLatin1Char('.') + name + QStringLiteral(".XXXXXX");
}

// Exactly a name that leftoverPattern gives (the six letters or digits that the temporary file
// chose), compared as written: a name in another case or with other characters is someone
// else's file, and a wildcard match would take such names too.
bool isLeftoverName(const QString &entry, const QString &name)
{
    const QString prefix = QLatin1Char('.') + name + QLatin1Char('.');
    if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix, Qt::CaseSensitive))
        return false;
    for (qsizetype i = prefix.size(); i < entry.size(); ++i) {
        const char16_t c = entry.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

// The journal of an install of the file of this name lies beside it under a hidden name.
const QLatin1String kJournalSuffix(".install-journal");

QString journalNameOf(const QString &name)
{
    return QLatin1Char('.') + name + kJournalSuffix;
}

// The file name a journal is about; empty for any other entry.
QString nameOfJournal(const QString &entry)
{
    if (!entry.startsWith(QLatin1Char('.')) || !entry.endsWith(kJournalSuffix))
        return QString();
    const QString name = entry.mid(1, entry.size() - 1 - kJournalSuffix.size());
    return isPlainFileName(name) ? name : QString();
}

// A plain file of this user right in the folder (given canonical), not reached through a link.
bool isOwnFileIn(const QFileInfo &entry, const QString &canonicalFolder)
{
    if (canonicalFolder.isEmpty() || entry.isSymLink() || !entry.isFile()
        || entry.ownerId() != ::getuid())
        return false;
    return entry.canonicalFilePath() == QDir(canonicalFolder).filePath(entry.fileName());
}

QString canonicalFolderOf(const QDir &folder)
{
    return QFileInfo(folder.absolutePath()).canonicalFilePath();
}

// Copies of an install that was cut off under the hidden names this installer writes: only
// plain files of this user in the folder itself, never through a link.
void removeLeftovers(const QDir &folder, const QString &name)
{
    const QString canonicalFolder = canonicalFolderOf(folder);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!isLeftoverName(entry.fileName(), name) || !isOwnFileIn(entry, canonicalFolder))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            logLine(QStringLiteral("Removed %1, left by an earlier install")
                        .arg(entry.absoluteFilePath()));
    }
}

// What a program answers to "--version"; empty when it does not answer one.
QString askVersionOf(const QString &path)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(path, { QStringLiteral("--version") });
    // Generous: the program may start slowly on a busy machine.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(1000);
        return QString();
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return QString();
    return UpdateInstaller::versionFromOutput(program.readAllStandardOutput());
}

QHash<QString, QString> readJournal(const QString &path)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            entries.insert(
                QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return entries;
}

} // namespace

UpdateInstaller::UpdateInstaller(
    const QString &installDir, const QString &updateDir, const QString &app, QObject *parent)
    : QObject(parent)
    , m_installDir(installDir)
    , m_availableDir(updateDir)
    , m_updateDir(updateDir)
{
    enableUpdaterLogging();
    m_availableDir.cd(QStringLiteral("available"));
    m_programPath = m_installDir.absoluteFilePath(app);
    m_copyMode = m_availableDir.exists(QStringLiteral("COPY"));
}

void UpdateInstaller::setPublicKey(const QByteArray &base64)
{
    m_publicKey = base64;
}

void UpdateInstaller::setPause(int milliseconds)
{
    m_pause = qMax(0, milliseconds);
}

void UpdateInstaller::setInstalledVersion(const QString &version)
{
    m_installedVersion = version;
}

QString UpdateInstaller::versionFromOutput(const QByteArray &output)
{
    const QString first = QString::fromLocal8Bit(output).section(QLatin1Char('\n'), 0, 0);
    const QString last = first.trimmed().section(QLatin1Char(' '), -1);
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dotted.match(last).hasMatch() ? last : QString();
}

QString UpdateInstaller::askVersion() const
{
    return askVersionOf(m_programPath);
}

QString UpdateInstaller::installedVersion()
{
    if (m_installedVersion.isEmpty())
        m_installedVersion = askVersion();
    return m_installedVersion;
}

void UpdateInstaller::setProgramArguments(const QStringList &arguments)
{
    m_programArguments = arguments;
}

QString UpdateInstaller::programPath() const
{
    return m_programPath;
}

QDir UpdateInstaller::availableDir() const
{
    return m_availableDir;
}

bool UpdateInstaller::isCopyMode() const
{
    return m_copyMode;
}

QString UpdateInstaller::installType() const
{
    return m_copyMode ? QStringLiteral("COPY") : QStringLiteral("EXEC");
}

bool UpdateInstaller::run(const std::function<void()> &beforeRestart)
{
    logLine(QStringLiteral("Installing updates on %1 at %2")
                .arg(QDate::currentDate().toString(Qt::TextDate),
                    QTime::currentTime().toString(Qt::TextDate)));
    if (m_pause > 0) {
        QEventLoop pause;
        QTimer::singleShot(m_pause, &pause, &QEventLoop::quit);
        pause.exec();
    }
    const bool installed = install();
    if (!installed)
        logWarning(QStringLiteral("No update was installed; starting the program that is there."));
    if (beforeRestart)
        beforeRestart();
    const bool started = startProgram();
    logLine(QStringLiteral("All done. Quitting VelloxUpdater now!"));
    return installed && started;
}

void UpdateInstaller::startWithoutInstalling(const QString &why)
{
    logWarning(why);
    // The program counts a try at each start that hands over to an install, and gives an
    // update up after a few; this one tried nothing.
    QFile tries(m_updateDir.filePath(QStringLiteral("install-tries")));
    QByteArray text;
    if (tries.open(QIODevice::ReadOnly)) {
        text = tries.read(1024);
        tries.close();
    }
    const qsizetype end = text.indexOf('\n');
    bool counted = false;
    const int count = text.left(end).trimmed().toInt(&counted);
    if (counted && count > 0) {
        QSaveFile lowered(tries.fileName());
        const QByteArray rest = end < 0 ? QByteArray("\n") : text.mid(end);
        if (!lowered.open(QIODevice::WriteOnly)
            || lowered.write(QByteArray::number(count - 1) + rest) < 0 || !lowered.commit())
            logWarning(QStringLiteral("Could not write %1").arg(tries.fileName()));
    }
    logWarning(QStringLiteral("No update was installed; starting the program that is there."));
    startProgram();
    logLine(QStringLiteral("All done. Quitting VelloxUpdater now!"));
}

bool UpdateInstaller::startProgram() const
{
    logLine(QStringLiteral("Launching application now..."));
    const bool started = QProcess::startDetached(m_programPath, m_programArguments);
    if (started)
        logLine(QStringLiteral("Launched application [%1] successfully").arg(m_programPath));
    else
        logLine(QStringLiteral("ERROR launching application [%1]. Perhaps the installation was "
                               "not fully complete. Try after sometime.")
                    .arg(m_programPath));
    return started;
}

bool UpdateInstaller::verify(
    const QString &update, const QString &name, Verified *verified, QString *error) const
{
    QFile descriptionFile(m_availableDir.filePath(descriptionCopyName()));
    QFile signatureFile(m_availableDir.filePath(signatureCopyName()));
    if (!descriptionFile.open(QIODevice::ReadOnly) || !signatureFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the signed update description is missing");
        return false;
    }
    const QByteArray description = descriptionFile.readAll();
    if (!verifySignature(description, signatureFile.readAll(), m_publicKey, error))
        return false;
    QDomDocument document;
    if (!document.setContent(description)
        || document.documentElement().tagName() != QLatin1String("Updates")) {
        *error = QStringLiteral("the update description is invalid");
        return false;
    }
    // Only what a check would choose for the installed program is installed: the newest update
    // above its version and that update's source for this platform. An older release, validly
    // signed, is a roll-back and refused.
    const QString installed = m_installedVersion;
    const Updater::Choice choice
        = Updater::chooseUpdate(document.documentElement(), installed, PlatformProfile::current());
    if (choice.update.isNull()) {
        *error = QStringLiteral("the signed description has no update newer than the installed "
                                "version %1")
                     .arg(installed);
        return false;
    }
    if (choice.source.isNull() || sourceFileName(choice.source.text()) != name) {
        *error = QStringLiteral("it is not the update-source chosen for version %1")
                     .arg(choice.version);
        return false;
    }
    const QString wantedType = installType();
    const QString type = installTypeOf(choice.update);
    if (type != wantedType) {
        *error = QStringLiteral("version %1 is to be installed as %2, not as %3")
                     .arg(choice.version, type, wantedType);
        return false;
    }
    SourceDigest digest;
    if (!readSourceDigest(choice.source, &digest, error))
        return false;
    if (digest.size < 0) {
        *error = QStringLiteral("the update description gives no Size for it");
        return false;
    }
    if (!fileMatchesDigest(update, digest, error))
        return false;
    verified->sha256 = digest.sha256;
    verified->version = choice.version;
    return true;
}

bool UpdateInstaller::copyOverProgram(const QString &update, const QString &name,
    const QByteArray &sha256, const QString &version, Replaced *replaced, QString *error) const
{
    const QString target = m_installDir.filePath(name);
    // Written beside the target and renamed over it, so the old program stays whole until the
    // new one is complete.
    QTemporaryFile temporary(m_installDir.filePath(leftoverPattern(name)));
    if (!temporary.open()) {
        *error = temporary.errorString();
        return false;
    }
    QFile in(update);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(65536);
        if (in.error() != QFileDevice::NoError || temporary.write(chunk) != chunk.size()) {
            *error = QStringLiteral("writing %1 failed").arg(temporary.fileName());
            return false;
        }
    }
    if (!temporary.flush()) {
        *error = temporary.errorString();
        return false;
    }
    // Checked against the verified digest: the update file may have changed since.
    if (sha256OfFile(temporary.fileName()) != sha256) {
        *error
            = QStringLiteral("the copy in %1 does not match the update").arg(temporary.fileName());
        return false;
    }
    const bool existed = QFileInfo::exists(target);
    QFileDevice::Permissions permissions = existed
        ? QFile::permissions(target)
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (permissions & QFileDevice::ReadGroup)
        permissions |= QFileDevice::ExeGroup;
    if (permissions & QFileDevice::ReadOther)
        permissions |= QFileDevice::ExeOther;
    if (!temporary.setPermissions(permissions)) {
        *error = temporary.errorString();
        return false;
    }
    // The earlier file stays reachable under a hidden name (a second link, no copy) until the new
    // program has answered.
    QString previous;
    if (existed) {
        QTemporaryFile reserve(m_installDir.filePath(leftoverPattern(name)));
        if (reserve.open()) {
            previous = reserve.fileName();
            reserve.setAutoRemove(false);
            reserve.close();
            QFile::remove(previous);
            if (::link(
                    QFile::encodeName(target).constData(), QFile::encodeName(previous).constData())
                    != 0
                && !QFile::copy(target, previous))
                previous.clear();
        }
        if (previous.isEmpty()) {
            *error = QStringLiteral("the installed %1 cannot be kept aside").arg(target);
            return false;
        }
    }
    // From here on a run that is cut off leaves the new program unchecked: the next run asks it.
    // Without that note the next run would take the new program for the old one.
    if (!writeJournal(name, version, QStringLiteral("replaced"), QFileInfo(previous).fileName())) {
        *error = QStringLiteral("the install journal %1 cannot be written").arg(journalPath(name));
        if (!previous.isEmpty())
            QFile::remove(previous);
        return false;
    }
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
            QFile::encodeName(target).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (!previous.isEmpty())
            QFile::remove(previous);
        return false;
    }
    temporary.setAutoRemove(false);
    replaced->target = target;
    replaced->previous = previous;
    return true;
}

void UpdateInstaller::undoCopy(const Replaced &replaced) const
{
    if (replaced.previous.isEmpty()) {
        // Nothing was there before: the file goes again.
        QFile::remove(replaced.target);
        return;
    }
    if (std::rename(QFile::encodeName(replaced.previous).constData(),
            QFile::encodeName(replaced.target).constData())
        != 0) {
        logWarning(QStringLiteral("Could not put the earlier %1 back: %2")
                       .arg(replaced.target, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

bool UpdateInstaller::installedAnswers(const QString &version, QString *error) const
{
    const QString answered = askVersion();
    // Installed when a check would no longer offer the update for this program.
    if (!answered.isEmpty() && Updater::compareVersions(version, answered) <= 0)
        return true;
    *error = answered.isEmpty()
        ? QStringLiteral("%1 does not answer its version").arg(m_programPath)
        : QStringLiteral("%1 answers version %2, not %3").arg(m_programPath, answered, version);
    return false;
}

QString UpdateInstaller::journalPath(const QString &name) const
{
    return m_installDir.filePath(journalNameOf(name));
}

bool UpdateInstaller::writeJournal(const QString &name, const QString &version,
    const QString &state, const QString &previous) const
{
    // The program whose version decides the install, when it lies in the installation folder:
    // the next run asks the same one.
    const QString program
        = QFileInfo(m_programPath).dir() == m_installDir ? QFileInfo(m_programPath).fileName() : "";
    QSaveFile journal(journalPath(name));
    const QByteArray text = "version=" + version.toUtf8() + "\nstate=" + state.toUtf8()
        + "\nprevious=" + previous.toUtf8() + "\nprogram=" + program.toUtf8() + '\n';
    if (!journal.open(QIODevice::WriteOnly) || journal.write(text) != text.size()
        || !journal.commit()) {
        logWarning(QStringLiteral("Could not write %1").arg(journalPath(name)));
        return false;
    }
    return true;
}

void UpdateInstaller::settleEarlierInstalls(const QString &installDir)
{
    const QDir folder(installDir);
    const QString canonicalFolder = canonicalFolderOf(folder);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = nameOfJournal(entry.fileName());
        if (name.isEmpty() || !isOwnFileIn(entry, canonicalFolder))
            continue;
        const QHash<QString, QString> journal = readJournal(entry.absoluteFilePath());
        // Written by this installer as a dotted number; anything else is shown quoted.
        QString version = journal.value(QStringLiteral("version"));
        if (UpdateInstaller::versionFromOutput(version.toUtf8()) != version)
            version = printable(version);
        const QString target = folder.filePath(name);
        const QString cutOff
            = QStringLiteral("An earlier install of version %1 was cut off").arg(version);
        if (journal.value(QStringLiteral("state")) == QLatin1String("replaced")) {
            // The program the install would have asked; the copy itself when it named none.
            const QString program = journal.value(QStringLiteral("program"));
            const QString checked = isPlainFileName(program) ? folder.filePath(program) : target;
            const QString answered = askVersionOf(checked);
            const QString unchecked
                = QStringLiteral("%1 after it copied %2, before its version check:")
                      .arg(cutOff, name);
            if (!answered.isEmpty()
                && Updater::compareVersions(journal.value(QStringLiteral("version")), answered)
                    <= 0) {
                logLine(QStringLiteral("%1 %2 answers version %3, so the update is installed.")
                            .arg(unchecked, checked, answered));
            } else {
                const QString answer = answered.isEmpty()
                    ? QStringLiteral("does not answer its version")
                    : QStringLiteral("answers version %1").arg(answered);
                const QString previous = journal.value(QStringLiteral("previous"));
                const QFileInfo kept(folder.filePath(previous));
                QString outcome;
                if (previous.isEmpty()) {
                    // Nothing was there before the copy.
                    outcome = isOwnFileIn(QFileInfo(target), canonicalFolder)
                            && QFile::remove(target)
                        ? QStringLiteral("so the copy was removed")
                        : QStringLiteral("and the copy %1 could not be removed").arg(target);
                } else if (isLeftoverName(previous, name) && isOwnFileIn(kept, canonicalFolder)
                    && std::rename(QFile::encodeName(kept.absoluteFilePath()).constData(),
                           QFile::encodeName(target).constData())
                        == 0) {
                    outcome = QStringLiteral("so the earlier program was put back");
                } else {
                    outcome = QStringLiteral("and the earlier program could not be put back");
                }
                logWarning(QStringLiteral("%1 %2 %3, %4.").arg(unchecked, checked, answer, outcome));
            }
        } else {
            logLine(QStringLiteral("%1 while it copied %2; the installed program was not changed.")
                        .arg(cutOff, name));
        }
        removeLeftovers(folder, name);
        QFile::remove(entry.absoluteFilePath());
    }
}

void UpdateInstaller::clearAvailable()
{
    const QStringList files = m_availableDir.entryList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &file : files)
        m_availableDir.remove(file);
}

void UpdateInstaller::discardRefused()
{
    // An update that cannot be verified never will be; left in place it would be offered again
    // at every start of the program.
    logWarning(
        QStringLiteral("Removing the refused update from %1").arg(m_availableDir.absolutePath()));
    clearAvailable();
}

bool UpdateInstaller::install()
{
    settleEarlierInstalls(m_installDir.absolutePath());
    if (QFileInfo(m_programPath).dir() == m_installDir)
        removeLeftovers(m_installDir, QFileInfo(m_programPath).fileName());
    AbstractFileDownloader::removeUnfinishedDownloads(m_updateDir.absolutePath());
    if (!m_availableDir.exists()) {
        logWarning(QStringLiteral("Could not find update directory! No updates have been "
                                  "installed."));
        return false;
    }
    logLine(QStringLiteral("Looking for update-source in %1").arg(m_availableDir.absolutePath()));
    QFile marker(m_availableDir.filePath(installType()));
    QString name;
    if (marker.open(QIODevice::ReadOnly))
        name = QString::fromLatin1(marker.readAll());
    const QString update = m_availableDir.filePath(name);
    if (name.isEmpty() || !isPlainFileName(name) || !QFileInfo(update).isFile()) {
        logLine(QStringLiteral("Required update file %1 was not found").arg(name));
        return false;
    }
    if (installedVersion().isEmpty()) {
        // Kept for a later run: the program may answer then.
        logWarning(QStringLiteral("Could not learn the version of the installed program %1. "
                                  "No updates have been installed.")
                       .arg(m_programPath));
        return false;
    }
    logLine(QStringLiteral("Installed version is %1").arg(m_installedVersion));
    QString error;
    Verified verified;
    if (!verify(update, name, &verified, &error)) {
        logWarning(QStringLiteral("Refusing to install %1: %2.").arg(name, error));
        discardRefused();
        return false;
    }
    if (m_afterVerified)
        m_afterVerified();

    const QString cacheFolder = m_updateDir.filePath(QStringLiteral("cache"));
    m_updateDir.mkpath(QStringLiteral("cache"));
    if (Updater::offerOfPrepared(
            m_updateDir, m_installedVersion, m_publicKey, name, verified.sha256, installType())
        == Updater::Withdrawn) {
        discardRefused();
        return false;
    }
    if (m_copyMode) {
        logLine(QStringLiteral("Copying update-source %1 to %2")
                    .arg(name, m_installDir.absolutePath()));
        removeLeftovers(m_installDir, name);
        // Written before the first hidden copy is made: a run that is cut off from here on
        // leaves the next run a note of what to clear away.
        const bool journaled
            = writeJournal(name, verified.version, QStringLiteral("copying"), QString());
        const auto closeJournal = qScopeGuard([&] { QFile::remove(journalPath(name)); });
        if (!journaled) {
            logWarning(QStringLiteral("Could not copy update-source: the install journal %1 "
                                      "cannot be written. The installed program is unchanged.")
                           .arg(journalPath(name)));
            return false;
        }
        Replaced replaced;
        if (!copyOverProgram(update, name, verified.sha256, verified.version, &replaced, &error)) {
            logWarning(QStringLiteral("Could not copy update-source: %1. The installed program "
                                      "is unchanged.")
                           .arg(error));
            return false;
        }
        logLine(QStringLiteral("Finished copying update-source"));
        // A copy that did not make the program the new version is taken back; "available" keeps
        // the update, and the program gives up on it after a few starts.
        if (!installedAnswers(verified.version, &error)) {
            undoCopy(replaced);
            logWarning(QStringLiteral("The update to version %1 did not take: %2. The installed "
                                      "program is as it was.")
                           .arg(verified.version, error));
            return false;
        }
        if (!replaced.previous.isEmpty())
            QFile::remove(replaced.previous);
        // The installed program is the copy; another one in the cache would only take room.
        QFile::remove(QDir(cacheFolder).filePath(name));
    } else {
        std::unique_ptr<UpdateInstallerDialog> dialog;
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            dialog = std::make_unique<UpdateInstallerDialog>();
            dialog->show();
            QCoreApplication::processEvents();
        }
        // The installer runs from its copy in the cache: "available" is emptied while it
        // runs, and an installer may read its own file (a script, a self-extracting archive)
        // long after it started.
        const QString cachePath = QDir(cacheFolder).filePath(name);
        logLine(QStringLiteral("Copying update-source to cache.."));
        QFile::remove(cachePath);
        QString path = QFileInfo(update).absoluteFilePath();
        if (QFile::copy(update, cachePath) && sha256OfFile(cachePath) == verified.sha256)
            path = QFileInfo(cachePath).absoluteFilePath();
        else if (sha256OfFile(update) != verified.sha256) {
            // Changed since it was verified; "available" keeps it for the next try.
            logWarning(QStringLiteral("Refusing to execute %1: it changed after it was verified.")
                           .arg(name));
            return false;
        }
        const QStringList arguments
            = { QStringLiteral("/S"), QStringLiteral("-startAppAfterInstall=yes") };
        logLine(QStringLiteral("Executing update-source %1")
                    .arg(QStringLiteral("\"%1\"  /S -startAppAfterInstall=yes").arg(path)));
        QFile::setPermissions(
            path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        qint64 pid = 0;
        if (!QProcess::startDetached(path, arguments, QString(), &pid)) {
            logLine(QStringLiteral("Could not execute update-source. "));
            // The cache holds only what was installed.
            QFile::remove(cachePath);
            return false;
        }
        logLine(QStringLiteral("Finished executing update-source [%1]").arg(pid));
    }
    logLine(QStringLiteral("Clearing contents of the update-directory %1")
                .arg(m_availableDir.absolutePath()));
    clearAvailable();
    logLine(QStringLiteral("Finished installing updates."));
    return true;
}

} // namespace vellox
