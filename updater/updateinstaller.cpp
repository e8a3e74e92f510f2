#include "updateinstaller.h"

#include "filedownloaders.h"
#include "installfiles.h"
#include "ownfiles.h"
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
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace vellox {

using namespace installfiles;

namespace {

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
    const QList<QByteArray> lines = ownfiles::read(path, 64 * 1024).split('\n');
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
    m_copyMode = ownfiles::isPlainFile(m_availableDir.filePath(QStringLiteral("COPY")));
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
    return restart(installed, beforeRestart) && installed;
}

bool UpdateInstaller::restart(bool installed, const std::function<void()> &beforeRestart) const
{
    if (!installed)
        logWarning(QStringLiteral("No update was installed; starting the program that is there."));
    if (beforeRestart)
        beforeRestart();
    const bool started = startProgram();
    logLine(QStringLiteral("All done. Quitting VelloxUpdater now!"));
    return started;
}

void UpdateInstaller::startWithoutInstalling(
    const QString &why, const std::function<void()> &beforeRestart)
{
    logWarning(why);
    takeBackTry();
    // The program started here would hand over to an install at once, which would find the
    // folder in use again: this note has it come up instead, once.
    const QString note = m_updateDir.filePath(Updater::installDeferredNoteName());
    if (!ownfiles::write(note, why.toUtf8() + '\n'))
        logWarning(QStringLiteral("Could not write %1").arg(note));
    restart(false, beforeRestart);
}

void UpdateInstaller::takeBackTry() const
{
    // The program counts a try at each start that hands over to an install, and gives an
    // update up after a few; this one tried nothing.
    const QString tries = m_updateDir.filePath(Updater::installTriesNoteName());
    const QByteArray text = ownfiles::read(tries, 1024);
    const qsizetype end = text.indexOf('\n');
    bool counted = false;
    const int count = text.left(end).trimmed().toInt(&counted);
    if (counted && count > 0) {
        const QByteArray rest = end < 0 ? QByteArray("\n") : text.mid(end);
        if (!ownfiles::write(tries, QByteArray::number(count - 1) + rest))
            logWarning(QStringLiteral("Could not write %1").arg(tries));
    }
}

void UpdateInstaller::dropUpdateWithoutFile(const QString &name)
{
    // The program frees the file of an update it gave up and keeps its marker and description,
    // by which a check knows the release again: that one stays given up, and the try counts.
    const QByteArray givenUp
        = ownfiles::read(m_updateDir.filePath(Updater::givenUpNoteName()), 64 * 1024);
    if (!name.isEmpty() && QString::fromUtf8(givenUp.split('\n').value(0)).trimmed() == name) {
        logLine(QStringLiteral("Update-source %1 was given up after installs that failed; it is "
                               "left as it is.")
                    .arg(name));
        return;
    }
    // Else its file was removed or set aside since the check: an install can never run from it,
    // and giving the release up for that would keep it from being downloaded again. The prepared
    // update goes, so that the next check prepares it anew.
    const QStringList notes = { QStringLiteral("COPY"), QStringLiteral("EXEC"),
        descriptionCopyName(), signatureCopyName(), sourceUrlCopyName() };
    for (const QString &note : notes)
        ownfiles::clear(m_availableDir.filePath(note));
    // Only once no marker is left is the try given back: a marker that stays hands over to an
    // install at every start, and only the count of tries ends that.
    const bool cleared = !ownfiles::isPlainFile(m_availableDir.filePath(QStringLiteral("COPY")))
        && !ownfiles::isPlainFile(m_availableDir.filePath(QStringLiteral("EXEC")));
    if (!cleared) {
        logWarning(QStringLiteral("Could not clear the prepared update in %1; this start counts "
                                  "as a try.")
                       .arg(m_availableDir.absolutePath()));
        return;
    }
    logLine(QStringLiteral("Cleared the prepared update, which has no file; the next check "
                           "downloads it again, and this start does not count as a try."));
    takeBackTry();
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
    ownfiles::Read descriptionRead = ownfiles::Read::Failed;
    ownfiles::Read signatureRead = ownfiles::Read::Failed;
    const QByteArray description = ownfiles::read(
        m_availableDir.filePath(descriptionCopyName()), kMaxDescriptionSize + 1, &descriptionRead);
    const QByteArray signature = ownfiles::read(
        m_availableDir.filePath(signatureCopyName()), kMaxSignatureSize + 1, &signatureRead);
    if (descriptionRead != ownfiles::Read::Done || signatureRead != ownfiles::Read::Done) {
        *error = QStringLiteral("the signed update description is missing");
        return false;
    }
    if (!verifySignature(description, signature, m_publicKey, error))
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
    QFile copy;
    for (int attempt = 0; attempt < 16 && !copy.isOpen(); ++attempt) {
        copy.setFileName(m_installDir.filePath(markedCopyName(name)));
        copy.open(QIODevice::WriteOnly | QIODevice::NewOnly,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!copy.isOpen()) {
        *error = copy.errorString();
        return false;
    }
    auto removeCopy = qScopeGuard([&] {
        copy.close();
        QFile::remove(copy.fileName());
    });
    InstallNote note;
    note.version = version;
    note.state = QStringLiteral("copying");
    note.copy = QFileInfo(copy.fileName()).fileName();
    // From here on a run that is cut off leaves the next run a note of the copy to clear away.
    if (!writeJournal(name, note)) {
        *error = QStringLiteral("the install journal %1 cannot be written").arg(journalPath(name));
        return false;
    }
    QFile in;
    const int updateFd = ownfiles::openPlain(update);
    if (updateFd < 0 || !in.open(updateFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (updateFd >= 0)
            ::close(updateFd);
        *error = QStringLiteral("%1 cannot be read as a plain file").arg(update);
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(65536);
        if (in.error() != QFileDevice::NoError || copy.write(chunk) != chunk.size()) {
            *error = QStringLiteral("writing %1 failed").arg(copy.fileName());
            return false;
        }
    }
    if (!copy.flush()) {
        *error = copy.errorString();
        return false;
    }
    // Checked against the verified digest: the update file may have changed since.
    if (sha256OfFile(copy.fileName()) != sha256) {
        *error = QStringLiteral("the copy in %1 does not match the update").arg(copy.fileName());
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
    if (!copy.setPermissions(permissions)) {
        *error = copy.errorString();
        return false;
    }
    copy.close();
    // The earlier file stays reachable under a marked name (a second link, no copy) until the new
    // program has answered.
    QString previous;
    if (existed) {
        for (int attempt = 0; attempt < 16 && previous.isEmpty(); ++attempt) {
            const QString candidate = m_installDir.filePath(markedCopyName(name));
            if (::link(
                    QFile::encodeName(target).constData(), QFile::encodeName(candidate).constData())
                    == 0
                || (errno != EEXIST && QFile::copy(target, candidate)))
                previous = candidate;
        }
        if (previous.isEmpty()) {
            *error = QStringLiteral("the installed %1 cannot be kept aside").arg(target);
            return false;
        }
        note.previous = QFileInfo(previous).fileName();
        note.previousSha256 = sha256OfFile(previous);
    }
    // From here on a run that is cut off leaves the new program unchecked: the next run knows the
    // copy and the earlier program by what they hold, and asks the new one.
    note.state = QStringLiteral("replaced");
    note.copySha256 = sha256;
    if (note.previousSha256.isEmpty() != previous.isEmpty() || !writeJournal(name, note)) {
        *error = QStringLiteral("the install journal %1 cannot be written").arg(journalPath(name));
        if (!previous.isEmpty())
            QFile::remove(previous);
        return false;
    }
    if (std::rename(
            QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (!previous.isEmpty())
            QFile::remove(previous);
        return false;
    }
    removeCopy.dismiss();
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

bool UpdateInstaller::writeJournal(const QString &name, const InstallNote &note) const
{
    QByteArray text = "version=" + note.version.toUtf8() + "\nstate=" + note.state.toUtf8()
        + "\nprogram=" + name.toUtf8() + "\ncopy=" + note.copy.toUtf8() + '\n';
    if (note.state == QLatin1String("replaced")) {
        text += "copy-sha256=" + note.copySha256 + "\nprevious=" + note.previous.toUtf8()
            + "\nprevious-sha256=" + note.previousSha256 + '\n';
    }
    if (!ownfiles::write(journalPath(name), text)) {
        logWarning(QStringLiteral("Could not write %1").arg(journalPath(name)));
        return false;
    }
    return true;
}

namespace {

// Why a journal is not of an install this updater made there; empty when it is.
QString notOurs(const QString &name, const QHash<QString, QString> &journal, const QString &program)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    const QString version = journal.value(QStringLiteral("version"));
    const QString state = journal.value(QStringLiteral("state"));
    if (UpdateInstaller::versionFromOutput(version.toUtf8()) != version || version.isEmpty()
        || (state != QLatin1String("copying") && state != QLatin1String("replaced"))
        || journal.value(QStringLiteral("program")).isEmpty())
        return QStringLiteral("its note is damaged");
    // Installs replace only the program: never the updater or its key.
    const QStringList others
        = { QStringLiteral("VelloxUpdater"), QStringLiteral("VelloxUpdater.ini"),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName() };
    if (others.contains(name) || program != name)
        return QStringLiteral("no install replaces %1").arg(name);
    if (journal.value(QStringLiteral("program")) != name) {
        return QStringLiteral("it names %1 as the program")
            .arg(printable(journal.value(QStringLiteral("program"))));
    }
    if (!journal.contains(QStringLiteral("copy")))
        return QString();
    const QString previous = journal.value(QStringLiteral("previous"));
    if (nameOfMarkedCopy(journal.value(QStringLiteral("copy"))) != name
        || (state == QLatin1String("replaced")
            && (!digest.match(journal.value(QStringLiteral("copy-sha256"))).hasMatch()
                || (!previous.isEmpty()
                    && (nameOfMarkedCopy(previous) != name
                        || !digest.match(journal.value(QStringLiteral("previous-sha256")))
                                .hasMatch())))))
        return QStringLiteral("its note is damaged");
    return QString();
}

} // namespace

QString UpdateInstaller::programNameIn(const QString &installDir, const QString &app)
{
    if (app.isEmpty())
        return QString();
    const QDir folder(installDir);
    const QFileInfo program(folder.absoluteFilePath(app));
    return program.dir() == folder ? program.fileName() : QString();
}

void UpdateInstaller::settleEarlierInstalls(const QString &installDir, const QString &program)
{
    const QDir folder(installDir);
    const QString canonicalFolder = canonicalFolderOf(folder);
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = nameOfJournal(entry.fileName());
        if (name.isEmpty() || !isOwnFileIn(entry, canonicalFolder))
            continue;
        if (program.isEmpty()) {
            // Any file may be named in a journal: without the program's name none is known to
            // be it.
            logLine(QStringLiteral("The install journal %1 is left to a run that knows the "
                                   "program.")
                        .arg(entry.absoluteFilePath()));
            continue;
        }
        const QHash<QString, QString> journal = readJournal(entry.absoluteFilePath());
        const auto forget = qScopeGuard([&] { QFile::remove(entry.absoluteFilePath()); });
        // Only what an install of this updater made is touched: a torn journal, or one of
        // another build, must not cost the patron the program.
        if (const QString why = notOurs(name, journal, program); !why.isEmpty()) {
            logWarning(QStringLiteral("Ignoring the install journal %1: %2.")
                           .arg(entry.absoluteFilePath(), why));
            continue;
        }
        const QString version = journal.value(QStringLiteral("version"));
        const QString target = folder.filePath(name);
        const QString cutOff
            = QStringLiteral("An earlier install of version %1 was cut off").arg(version);
        if (!journal.contains(QStringLiteral("copy"))) {
            // Written before copies were marked and known by what they hold: they cannot be told
            // from the patron's files.
            logWarning(QStringLiteral("%1; its note is of an earlier kind that does not record "
                                      "the install's copies, so %2 and the files beside it are "
                                      "left as they are.")
                           .arg(cutOff, target));
            continue;
        }
        if (journal.value(QStringLiteral("state")) == QLatin1String("copying")) {
            logLine(QStringLiteral("%1 while it copied %2; the installed program was not changed.")
                        .arg(cutOff, name));
            continue;
        }
        const QByteArray copied = journal.value(QStringLiteral("copy-sha256")).toLatin1();
        const QString previous = journal.value(QStringLiteral("previous"));
        const QByteArray earlier = journal.value(QStringLiteral("previous-sha256")).toLatin1();
        if (ownFileDigest(folder, journal.value(QStringLiteral("copy"))) == copied) {
            logLine(QStringLiteral("%1 before it put the copy of %2 in place; the installed "
                                   "program was not changed.")
                        .arg(cutOff, name));
        } else if (const QByteArray now = ownFileDigest(folder, name); now == copied) {
            const QString answered = askVersionOf(target);
            const QString unchecked
                = QStringLiteral("%1 after it copied %2, before its version check:")
                      .arg(cutOff, name);
            if (!answered.isEmpty() && Updater::compareVersions(version, answered) <= 0) {
                logLine(QStringLiteral("%1 %2 answers version %3, so the update is installed.")
                            .arg(unchecked, target, answered));
                continue;
            }
            const QString answer = answered.isEmpty()
                ? QStringLiteral("does not answer its version")
                : QStringLiteral("answers version %1").arg(answered);
            QString outcome;
            if (previous.isEmpty()) {
                // Nothing was there before the copy; the program is never removed.
                outcome = QStringLiteral("and the install kept no earlier program, so the program "
                                         "is left as it is");
            } else if (ownFileDigest(folder, previous) != earlier) {
                outcome = QStringLiteral("and the earlier program is not there as it was kept, so "
                                         "the program is left as it is");
            } else if (std::rename(QFile::encodeName(folder.filePath(previous)).constData(),
                           QFile::encodeName(target).constData())
                == 0) {
                outcome = QStringLiteral("so the earlier program was put back");
            } else {
                outcome = QStringLiteral("and the earlier program could not be put back: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
            }
            logWarning(QStringLiteral("%1 %2 %3, %4.").arg(unchecked, target, answer, outcome));
        } else if (!earlier.isEmpty() && now == earlier) {
            // Its roll-back had put the earlier program back.
            const QString answered = askVersionOf(target);
            logLine(
                QStringLiteral("%1 after it put the earlier program back: %2 is the earlier "
                               "program and %3.")
                    .arg(cutOff, target,
                        answered.isEmpty() ? QStringLiteral("does not answer its version")
                                           : QStringLiteral("answers version %1").arg(answered)));
        } else {
            logWarning(QStringLiteral("%1; %2 is neither the copy it made nor the earlier "
                                      "program, so it is left as it is.")
                           .arg(cutOff, target));
        }
    }
    if (!program.isEmpty())
        removeLeftovers(folder, program);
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

QString UpdateInstaller::programName() const
{
    return programNameIn(m_installDir.absolutePath(), m_programPath);
}

bool UpdateInstaller::install()
{
    settleEarlierInstalls(m_installDir.absolutePath(), programName());
    AbstractFileDownloader::removeUnfinishedDownloads(m_updateDir.absolutePath());
    if (!m_availableDir.exists()) {
        logWarning(QStringLiteral("Could not find update directory! No updates have been "
                                  "installed."));
        return false;
    }
    logLine(QStringLiteral("Looking for update-source in %1").arg(m_availableDir.absolutePath()));
    // Only plain markers count: whatever else stands at their names is set aside.
    for (const QString &marker : { QStringLiteral("COPY"), QStringLiteral("EXEC") })
        ownfiles::setAsideUnlessPlain(m_availableDir.filePath(marker));
    // The limit is far above any file name.
    const QString name
        = QString::fromLatin1(ownfiles::read(m_availableDir.filePath(installType()), 64 * 1024));
    const QString update = m_availableDir.filePath(name);
    // Only a name of the folder's own is looked at, and set aside when it is not a plain file.
    if (name.isEmpty() || !isPlainFileName(name) || !ownfiles::setAsideUnlessPlain(update)
        || !ownfiles::isPlainFile(update)) {
        logLine(QStringLiteral("Required update file %1 was not found").arg(name));
        dropUpdateWithoutFile(name);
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
        // A COPY replaces the program; a file of another name beside it would never make the
        // program the new version.
        if (name != programName()) {
            logWarning(QStringLiteral("Could not copy update-source %1: a COPY update replaces "
                                      "the program %2 and is published under its file name. The "
                                      "installed program is unchanged.")
                           .arg(name, QFileInfo(m_programPath).fileName()));
            // It never will be installed: its file goes as any refused update's does, and the
            // note keeps a check that is not told the program from fetching it again.
            const QString note = m_updateDir.filePath(Updater::refusedNoteName());
            if (!ownfiles::write(note,
                    Updater::refusedNote(name, verified.version, installType(), verified.sha256)))
                logWarning(QStringLiteral("Could not write %1").arg(note));
            discardRefused();
            return false;
        }
        logLine(QStringLiteral("Copying update-source %1 to %2")
                    .arg(name, m_installDir.absolutePath()));
        const auto closeJournal = qScopeGuard([&] { QFile::remove(journalPath(name)); });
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
