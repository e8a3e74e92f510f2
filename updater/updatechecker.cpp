/*
 * Looks for a newer signed version on an update source and prepares its file in the update folder
 * for a later install. run drives checkForUpdate, which fetches the description and its detached
 * signature through a downloader chosen by URL scheme, verifies the raw bytes, picks the highest
 * newer Update and its first Source that fits the platform, then reuses a prepared or cached copy
 * or downloads the file against its SHA-256 and Size. It stores the signed description, its
 * signature, the source URL and an install-type marker in "available" for the installer.
 * checkOffer and offerOfPrepared let the install side ask the source again, under the deadline in
 * m_deadline that fetch honours, whether the same file is still offered. The "given-up" and
 * "refused-update" notes keep an abandoned or refused update from being fetched again.
 */
#include "updatechecker.h"

#include "filedownloaders.h"
#include "ownfiles.h"
#include "updaterlog.h"
#include "verification.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace vellox {

namespace {

// The patron waits while the installer asks whether an update is still offered: a source that
// sends nothing for this long counts as not answering.
constexpr int kOfferCheckTimeout = 10000;

} // namespace

// A fixed profile: word size alone picks the architecture, and versionIndex 5 lies above the
// indices 1 to 4 that matchesWindowsVersion knows, so a Source limited to "10+" fits while one
// limited to "10" does not.
PlatformProfile PlatformProfile::current()
{
    PlatformProfile profile;
    profile.os = QStringLiteral("Linux");
    profile.architecture
        = QSysInfo::WordSize == 64 ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
    profile.binaryType = QStringLiteral("Release");
    profile.versionIndex = 5;
    return profile;
}

Updater::Updater(const QString &appName, const QString &appVersion, const QString &updateUrl,
    const QString &updateDir, QObject *parent)
    : QObject(parent)
    , m_appName(appName)
    , m_appVersion(appVersion)
    , m_platform(PlatformProfile::current())
{
    enableUpdaterLogging();
    // Text without "://" is a local path: backslashes become slashes and the path is made
    // absolute, so "../feed" becomes a file URL of the folder "feed" next to the current folder.
    if (updateUrl.contains(QLatin1String("://"))) {
        m_updateUrl = QUrl(updateUrl);
    } else {
        QString path = updateUrl;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_updateUrl = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    // A given update folder is used only when it already exists as a folder; otherwise "updates"
    // beside the updater executable is created and used.
    if (!updateDir.isEmpty() && QFileInfo(updateDir).isDir()) {
        m_updateDir = QDir(updateDir);
    } else {
        m_updateDir = QDir(QCoreApplication::applicationDirPath());
        m_updateDir.mkpath(QStringLiteral("updates"));
        m_updateDir.cd(QStringLiteral("updates"));
    }
}

void Updater::setProgramName(const QString &name)
{
    m_programName = name;
}

void Updater::setPlatform(const PlatformProfile &platform)
{
    m_platform = platform;
}

PlatformProfile Updater::platform() const
{
    return m_platform;
}

void Updater::setPublicKey(const QByteArray &base64)
{
    m_publicKey = base64;
}

void Updater::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
}

QUrl Updater::updateUrl() const
{
    return m_updateUrl;
}

QDir Updater::updateDir() const
{
    return m_updateDir;
}

Updater::Outcome Updater::run()
{
    logLine(QStringLiteral("Started looking for updates on %1 at %2")
                .arg(QDate::currentDate().toString(Qt::TextDate),
                    QTime::currentTime().toString(Qt::TextDate)));
    const Outcome outcome = checkForUpdate();
    // Only Failed is logged as a failure; NoUpdate and UpdatePrepared both end with the same
    // closing line.
    if (outcome == Failed)
        logLine(QStringLiteral("The check failed. Quitting VelloxUpdater now!"));
    else
        logLine(QStringLiteral("All done. Quitting VelloxUpdater now!"));
    return outcome;
}

QUrl Updater::withPath(const QUrl &base, const QString &relative)
{
    QUrl url = base;
    QString path = base.path();
    // Trailing slashes are dropped so exactly one slash joins the parts: a base path "/feed//"
    // with "VelloxUpdates.xml" becomes "/feed/VelloxUpdates.xml". Every other part of the base
    // URL, such as its host and query, is kept.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/') + relative);
    return url;
}

// Returns the name of the downloaded file in the update folder, or empty on failure. It resets the
// failure text, the too-large flag and m_fetched first, so callers read only the state of this
// fetch.
QString Updater::fetch(const QUrl &url, bool reportProgress, qint64 maximumSize)
{
    m_fetchFailure.clear();
    m_fetchTooLarge = false;
    m_fetched.reset();
    std::unique_ptr<AbstractFileDownloader> downloader(createDownloader(url.scheme()));
    if (!downloader) {
        m_fetchFailure = QStringLiteral("no downloader for %1").arg(url.scheme());
        return {};
    }
    downloader->setTimeout(m_timeout);
    downloader->setMaximumSize(maximumSize);
    // Not the temporary folder: what a run that was cut off leaves there nobody removes.
    downloader->setTargetFolder(m_updateDir.absolutePath());
    // The refusal text is taken before the start so that an abort carrying exactly that text sets
    // m_fetchTooLarge, which checkForUpdate treats as a refusal rather than an ordinary failure.
    const QString tooLarge = downloader->tooLargeReason();
    connect(downloader.get(), &AbstractFileDownloader::downloadAborted, this,
        [this, tooLarge](const QString &reason) {
            m_fetchFailure = reason;
            m_fetchTooLarge = reason == tooLarge;
        });
    // Only the file download reports progress; the description and signature fetches log just
    // their abort reason through the lambda below.
    if (reportProgress) {
        connect(downloader.get(), &AbstractFileDownloader::downloadProgress, this,
            &Updater::onDownloadProgress);
        connect(downloader.get(), &AbstractFileDownloader::downloadCancelled, this,
            &Updater::onDownloadCancelled);
        connect(downloader.get(), &AbstractFileDownloader::downloadAborted, this,
            &Updater::onDownloadAborted);
        m_lastProgress = 0;
    } else {
        // Why a description or signature did not arrive belongs in the log as much as why a
        // source did not.
        connect(downloader.get(), &AbstractFileDownloader::downloadAborted, this,
            [url, tooLarge](const QString &reason) {
                const QString line = reason == tooLarge
                    ? QStringLiteral("Download of %1 was refused: %2")
                    : QStringLiteral("Could not download %1: %2");
                logWarning(line.arg(url.toString(), reason));
            });
    }
    downloader->setUrl(url);
    downloader->start();
    if (reportProgress) {
        logLine(QStringLiteral("Using downloader %1 to download update-source")
                    .arg(QString::fromLatin1(downloader->metaObject()->className())));
        onDownloadStarted();
    }
    // Wakes the wait below when the deadline passes (again, should it wake a little early).
    QTimer wake;
    if (!m_deadline.isForever()) {
        wake.setTimerType(Qt::PreciseTimer);
        // The interval is the remaining time plus 1 ms, clamped to 1 to 1000 ms: with 4500 ms left
        // the timer fires every second, and with 200 ms left it fires after 201 ms. The loop below
        // then sees the expired deadline.
        wake.start(int(qBound(qint64(1), m_deadline.remainingTime() + 1, qint64(1000))));
    }
    // WaitForMoreEvents blocks until some event arrives, so the loop wakes only on downloader
    // signals or the wake timer. With a Forever deadline it runs until the downloader stops by
    // itself.
    while (downloader->isRunning() && !m_deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A downloader still running here means the deadline ended the wait. The message cites
    // m_timeout because checkOffer derives the deadline from it.
    if (downloader->isRunning()) {
        // Ended here; the downloader removes what it had written.
        m_fetchFailure = QStringLiteral("no answer within %1 ms").arg(m_timeout);
        logWarning(
            QStringLiteral("Could not download %1: %2.").arg(url.toString(), m_fetchFailure));
        if (reportProgress)
            onDownloadCompleted();
        return {};
    }
    if (reportProgress)
        onDownloadCompleted();
    // The file is taken from the downloader before it is destroyed at return, and the returned
    // name refers to that file.
    m_fetched = downloader->takeDownloadedFile();
    return downloader->downloadedFileName();
}

Updater::Outcome Updater::checkForUpdate()
{
    logLine(QStringLiteral("Checking for Update directory structure"));
    // The "cache" and "available" subfolders are needed by the restore and prepare steps further
    // down.
    m_updateDir.mkpath(QStringLiteral("cache"));
    m_updateDir.mkpath(QStringLiteral("available"));
    logLine(
        QStringLiteral("Using update directory structure in %1").arg(m_updateDir.absolutePath()));
    AbstractFileDownloader::removeUnfinishedDownloads(m_updateDir.absolutePath());

    {
        // The scheme is tested with a throwaway downloader, destroyed at the end of the block,
        // before anything is fetched.
        std::unique_ptr<AbstractFileDownloader> probe(createDownloader(m_updateUrl.scheme()));
        if (!probe || !m_updateUrl.isValid()) {
            logWarning(QStringLiteral("The update URL %1 has no downloader. No updates found.")
                           .arg(m_updateUrl.toString()));
            return Failed;
        }
    }

    // The description and its detached signature.
    const QUrl descriptionUrl = withPath(m_updateUrl, QStringLiteral("VelloxUpdates.xml"));
    logLine(QStringLiteral("Downloading VelloxUpdates.xml from %1").arg(descriptionUrl.toString()));
    const QString downloadedDescription = fetch(descriptionUrl, false, kMaxDescriptionSize);
    if (downloadedDescription.isEmpty())
        logWarning(QStringLiteral("Downloading of VelloxUpdates.xml failed."));
    else
        logLine(QStringLiteral("Downloading of VelloxUpdates.xml done!"));
    const QString localCopy = m_updateDir.filePath(QStringLiteral("VelloxHostedUpdates.xml"));
    // The old local copy is cleared even when the download failed, so a description left by an
    // earlier run is never loaded: the read below then reports Missing and the check fails.
    ownfiles::clear(localCopy);
    if (!downloadedDescription.isEmpty()) {
        QFile::copy(downloadedDescription, localCopy);
        QFile::remove(downloadedDescription);
    }
    const QUrl signatureUrl = withPath(m_updateUrl, QStringLiteral("VelloxUpdates.xml.sig"));
    const QString localSignature
        = m_updateDir.filePath(QStringLiteral("VelloxHostedUpdates.xml.sig"));
    // The signature is cleared as well and fetched only after a description arrived, so a
    // signature can never be paired with a stale description.
    ownfiles::clear(localSignature);
    if (!downloadedDescription.isEmpty()) {
        logLine(QStringLiteral("Downloading VelloxUpdates.xml.sig from %1")
                    .arg(signatureUrl.toString()));
        const QString downloadedSignature = fetch(signatureUrl, false, kMaxSignatureSize);
        if (!downloadedSignature.isEmpty()) {
            QFile::copy(downloadedSignature, localSignature);
            QFile::remove(downloadedSignature);
        }
    }

    logLine(QStringLiteral("Loading VelloxUpdates.xml from %1").arg(localCopy));
    ownfiles::Read loaded = ownfiles::Read::Failed;
    const QByteArray description = ownfiles::read(localCopy, kMaxDescriptionSize + 1, &loaded);
    if (loaded != ownfiles::Read::Done) {
        logWarning(QStringLiteral("Could not open VelloxUpdates.xml. No updates found."));
        return Failed;
    }
    const QByteArray signature = ownfiles::read(localSignature, kMaxSignatureSize + 1);
    QString error;
    // A missing, non-plain, unreadable or empty signature file all read as empty and are treated
    // alike as unsigned.
    if (signature.isEmpty()) {
        logWarning(QStringLiteral("VelloxUpdates.xml is not signed (no VelloxUpdates.xml.sig). "
                                  "No updates found."));
        return Failed;
    }
    // The raw bytes are verified before any XML parsing, so nothing unsigned is ever parsed.
    if (!verifySignature(description, signature, m_publicKey, &error)) {
        logWarning(QStringLiteral("The signature of VelloxUpdates.xml was refused: %1. "
                                  "No updates found.")
                       .arg(error));
        return Failed;
    }

    QDomDocument document;
    if (!document.setContent(description)) {
        logWarning(QStringLiteral("Could not parse VelloxUpdates.xml. No updates found."));
        return Failed;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Updates")) {
        logWarning(QStringLiteral("Invalid VelloxUpdates.xml. No updates found."));
        return Failed;
    }

    logLine(QStringLiteral("Looking for an update higher than %1").arg(m_appVersion));
    const Choice choice = chooseUpdate(root, m_appVersion, m_platform);
    // A null update means no Version compared strictly above the installed version.
    if (choice.update.isNull()) {
        logWarning(QStringLiteral(
            "The most recent version has already been installed. No updates found."));
        return NoUpdate;
    }
    const QDomElement chosen = choice.update;
    const QString best = choice.version;

    logLine(QStringLiteral("Update version %1 found. Looking for update-source compatible with "
                           "%2:%3")
                .arg(best, m_platform.os, m_platform.architecture));
    const QDomElement source = choice.source;
    // A newer version without a Source for this platform counts as no update, not as a failure.
    if (source.isNull()) {
        logWarning(QStringLiteral("Could not find any update-source for version %1 that is "
                                  "compatible with %2:%3")
                       .arg(best, m_platform.os, m_platform.architecture));
        return NoUpdate;
    }

    const QString file = source.text();
    const QString installType = installTypeOf(chosen);
    if (!isSafeSourcePath(file)) {
        // One line, whatever the text holds: a name written on a line of its own in the
        // Source element carries the line breaks around it.
        logWarning(QStringLiteral("Refusing update-source %1: it is not a plain file name (the "
                                  "Source element holds the name alone, with no line break "
                                  "around it).")
                       .arg(printable(file)));
        return Failed;
    }
    const QString name = sourceFileName(file);
    // The marker is written as available/<installType> and the file is prepared as
    // available/<name>, so a type equal to the name would make the marker and the prepared file
    // the same path.
    if (!isPlainInstallType(installType) || installType == name) {
        logWarning(QStringLiteral("Refusing install type %1: it is not a plain name.")
                       .arg(printable(installType)));
        return Failed;
    }
    SourceDigest digest;
    // readSourceDigest can succeed and still leave a field out. The error text is then chosen
    // here: a digest with a SHA-256 but size -1 gives "the update description gives no Size".
    if (!readSourceDigest(source, &digest, &error) || digest.sha256.isEmpty() || digest.size < 0) {
        // Without a size the download has no bound but the hard ceiling.
        if (error.isEmpty()) {
            error = digest.sha256.isEmpty()
                ? QStringLiteral("the update description gives no SHA-256")
                : QStringLiteral("the update description gives no Size");
        }
        logWarning(QStringLiteral("Refusing update-source %1: %2.").arg(file, error));
        return Failed;
    }

    // The check runs only when the program name is known, and it runs before any download, so
    // nothing is fetched for an update the install would reject.
    if (installType == QLatin1String("COPY") && !m_programName.isEmpty() && name != m_programName) {
        // Its install would refuse it: it is never fetched, and no copy of it is kept.
        logWarning(QStringLiteral("Refusing update-source %1: a COPY update replaces the program "
                                  "%2 and is published under its file name. It will not be "
                                  "installed.")
                       .arg(name, m_programName));
        return Failed;
    }
    // A run not told the program knows such an update from its refusal at an earlier install.
    if (m_programName.isEmpty() && isRefused(name, best, installType, digest.sha256)) {
        logLine(QStringLiteral("Update-source %1 of version %2 was refused at its install; it is "
                               "not downloaded again.")
                    .arg(name, best));
        return NoUpdate;
    }

    QDir available(m_updateDir.filePath(QStringLiteral("available")));
    if (isGivenUp(available, name, installType, description)) {
        logLine(QStringLiteral("Update-source %1 of version %2 was given up after installs that "
                               "failed; it is not downloaded again.")
                    .arg(name, best));
        return NoUpdate;
    }
    const QUrl sourceUrl = withPath(m_updateUrl, file);
    logLine(QStringLiteral("Downloading update-source %1").arg(sourceUrl.toString()));

    const QString cached = m_updateDir.filePath(QStringLiteral("cache/") + name);
    const QString prepared = available.filePath(name);
    bool restored = false;
    bool alreadyPrepared = false;
    // A file prepared by an earlier check and still the one promised is not fetched again: an
    // update that waits (one that could not be installed yet) costs no download at each start.
    ownfiles::setAsideUnlessPlain(prepared);
    // A match here sets alreadyPrepared, which skips the second digest check at the end, since the
    // file has just been hashed.
    if (QFile::exists(prepared) && fileMatchesDigest(prepared, digest, &error)) {
        logLine(QStringLiteral("Update-source %1 was already downloaded; it is not downloaded "
                               "again.")
                    .arg(prepared));
        restored = alreadyPrepared = true;
    }
    // The cache is keyed by name; a cached file of an older version is not restored.
    if (!restored && QFile::exists(cached) && fileMatchesDigest(cached, digest, &error)) {
        QFile::remove(prepared);
        if (QFile::copy(cached, prepared)) {
            QFile::remove(cached);
            logLine(QStringLiteral("Update-source was already downloaded (%1).").arg(cached));
            logLine(QStringLiteral("Restored it to %1").arg(prepared));
            restored = true;
        }
    }
    if (!restored) {
        // The promised Size bounds the download, so a source that sends more than promised is
        // aborted as too large.
        const QString downloaded = fetch(sourceUrl, true, digest.size);
        // The old prepared file goes before the move below, and it is also gone if the download
        // failed.
        QFile::remove(prepared);
        if (m_fetchTooLarge) {
            logWarning(QStringLiteral("Refusing update-source %1: %2 It will not be installed.")
                           .arg(file, m_fetchFailure));
            return Failed;
        }
        if (downloaded.isEmpty() || !QFile::exists(downloaded)) {
            logLine(QStringLiteral("Could not find update-source %1 for download from %2")
                        .arg(file, m_updateUrl.toString()));
            return Failed;
        }
        logLine(QStringLiteral("Size of downloaded file (%1) is: %2")
                    .arg(downloaded)
                    .arg(QFileInfo(downloaded).size()));
        if (!fileMatchesDigest(downloaded, digest, &error)) {
            QFile::remove(downloaded);
            logWarning(QStringLiteral("Refusing downloaded update-source %1: %2. "
                                      "It will not be installed.")
                           .arg(file, error));
            return Failed;
        }
        logLine(QStringLiteral("Copying downloaded file to %1 as %2")
                    .arg(available.absolutePath(), name));
        // Said as a copy, though within the update folder it is a rename, so the download is
        // never there twice.
        const bool copied = std::rename(QFile::encodeName(downloaded).constData(),
                                QFile::encodeName(prepared).constData())
                == 0
            || QFile::copy(downloaded, prepared);
        QFile::remove(downloaded);
        m_fetched.reset();
        if (!copied) {
            QFile::remove(prepared);
            logWarning(QStringLiteral("Could not copy the update-source to %1").arg(prepared));
            return Failed;
        }
        logLine(QStringLiteral("Size of downloaded file is: %1").arg(QFileInfo(prepared).size()));
    }
    // A restored or moved file is hashed again in its final place before anything refers to it.
    if (!alreadyPrepared && !fileMatchesDigest(prepared, digest, &error)) {
        QFile::remove(prepared);
        logWarning(QStringLiteral("Refusing prepared update-source %1: %2. "
                                  "It will not be installed.")
                       .arg(prepared, error));
        return Failed;
    }

    // The installer checks the file again against this signed copy before it installs it. The
    // source is kept too: the installer asks it again whether the update is still offered.
    if (!ownfiles::write(available.filePath(descriptionCopyName()), description)
        || !ownfiles::write(available.filePath(signatureCopyName()), signature)
        || !ownfiles::write(
            available.filePath(sourceUrlCopyName()), m_updateUrl.toString().toUtf8())) {
        logWarning(QStringLiteral("Could not store the update description in %1")
                       .arg(available.absolutePath()));
        return Failed;
    }
    // Another update is prepared: what was given up or refused before no longer counts.
    ownfiles::clear(m_updateDir.filePath(givenUpNoteName()));
    ownfiles::clear(m_updateDir.filePath(refusedNoteName()));
    // A marker left by an earlier check would otherwise win over this one.
    for (const QString &other : { QStringLiteral("COPY"), QStringLiteral("EXEC") }) {
        if (other != installType)
            ownfiles::clear(available.filePath(other));
    }
    if (!ownfiles::write(available.filePath(installType), name.toLatin1())) {
        logWarning(
            QStringLiteral("Could not write the marker %1").arg(available.filePath(installType)));
        return Failed;
    }
    logLine(QStringLiteral("Update now available at %1").arg(prepared));
    return UpdatePrepared;
}

QString Updater::givenUpNoteName()
{
    return QStringLiteral("given-up");
}

QString Updater::refusedNoteName()
{
    return QStringLiteral("refused-update");
}

// Four lines, each ending in a newline: name, version, install type and SHA-256, for example
// "app.bin\n2.1\nCOPY\n<sha256>\n".
QByteArray Updater::refusedNote(const QString &name, const QString &version,
    const QString &installType, const QByteArray &sha256)
{
    return name.toUtf8() + '\n' + version.toUtf8() + '\n' + installType.toUtf8() + '\n' + sha256
        + '\n';
}

bool Updater::isRefused(const QString &name, const QString &version, const QString &installType,
    const QByteArray &sha256) const
{
    const QByteArray expected = refusedNote(name, version, installType, sha256);
    // Reading one byte more than expected makes a note with extra content come back longer, so it
    // never compares equal.
    return ownfiles::read(m_updateDir.filePath(refusedNoteName()), expected.size() + 1) == expected;
}

QString Updater::installTriesNoteName()
{
    return QStringLiteral("install-tries");
}

QString Updater::installDeferredNoteName()
{
    return QStringLiteral("install-deferred");
}

bool Updater::isGivenUp(const QDir &available, const QString &name, const QString &installType,
    const QByteArray &description) const
{
    // The program notes the file of an update it gave up when it frees its room; the markers and
    // the signed description stay, so the same update is known again.
    const auto read
        = [](const QString &path) { return ownfiles::read(path, kMaxDescriptionSize + 1); };
    const QByteArray note = read(m_updateDir.filePath(givenUpNoteName()));
    // All three conditions must hold: the note's first line, trimmed, is the file name; the marker
    // of this type holds the same name; and the stored description is byte for byte the one just
    // verified. Any change to the published description makes the update count again.
    return !note.isEmpty() && QString::fromUtf8(note.split('\n').value(0)).trimmed() == name
        && QString::fromLatin1(read(available.filePath(installType))) == name
        && read(available.filePath(descriptionCopyName())) == description;
}

// True as soon as the description arrived; the signature may come back empty, and checkOffer
// rejects it through verifySignature. Both downloads are read whole and then removed.
bool Updater::fetchDescription(QByteArray *description, QByteArray *signature)
{
    const auto readAndRemove = [](const QString &path) {
        QFile file(path);
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        QFile::remove(path);
        return data;
    };
    const QString downloaded = fetch(
        withPath(m_updateUrl, QStringLiteral("VelloxUpdates.xml")), false, kMaxDescriptionSize);
    if (downloaded.isEmpty())
        return false;
    *description = readAndRemove(downloaded);
    const QString downloadedSignature = fetch(
        withPath(m_updateUrl, QStringLiteral("VelloxUpdates.xml.sig")), false, kMaxSignatureSize);
    *signature = downloadedSignature.isEmpty() ? QByteArray() : readAndRemove(downloadedSignature);
    return true;
}

Updater::Offer Updater::checkOffer(
    const QString &name, const QByteArray &sha256, const QString &installType)
{
    logLine(
        QStringLiteral("Asking %1 whether it still offers %2").arg(m_updateUrl.toString(), name));
    QByteArray description;
    QByteArray signature;
    // The patron waits meanwhile: a source that sends a little now and then would otherwise
    // hold the install up for as long as it likes.
    m_deadline.setRemainingTime(m_timeout);
    const bool answered = fetchDescription(&description, &signature);
    m_deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    if (!answered) {
        logLine(QStringLiteral("The update source did not answer; the update is installed as it "
                               "was prepared."));
        return NotAnswered;
    }
    // Only a description from the publisher can withdraw an update.
    QString error;
    QDomDocument document;
    // A description that fails verification or does not parse gives NotAnswered, so only a
    // verified description can withdraw the update.
    if (!verifySignature(description, signature, m_publicKey, &error)) {
        logWarning(QStringLiteral("The update description could not be verified (%1); the update "
                                  "is installed as it was prepared.")
                       .arg(error));
        return NotAnswered;
    }
    if (!document.setContent(description)
        || document.documentElement().tagName() != QLatin1String("Updates")) {
        logWarning(QStringLiteral("The update description is invalid; the update is installed as "
                                  "it was prepared."));
        return NotAnswered;
    }
    const Choice choice = chooseUpdate(document.documentElement(), m_appVersion, m_platform);
    QString offered;
    SourceDigest digest;
    if (choice.update.isNull()) {
        offered = QStringLiteral("nothing newer than %1").arg(m_appVersion);
    } else if (choice.source.isNull()) {
        offered = QStringLiteral("version %1 with no file for this system").arg(choice.version);
    } else {
        const QString type = installTypeOf(choice.update);
        const QString file = sourceFileName(choice.source.text());
        // The update counts as withdrawn when the digest cannot be read or when the name, SHA-256
        // or install type differs from what was prepared. It is also withdrawn when nothing newer
        // is offered or no file fits this platform.
        if (!readSourceDigest(choice.source, &digest, &error) || file != name
            || digest.sha256 != sha256 || type != installType) {
            offered = QStringLiteral("version %1 as %2 (%3)")
                          .arg(choice.version, printable(file), type);
        }
    }
    if (!offered.isEmpty()) {
        logWarning(QStringLiteral("The update was withdrawn: the update description now offers %1. "
                                  "No updates have been installed.")
                       .arg(offered));
        return Withdrawn;
    }
    logLine(QStringLiteral("The update description still offers version %1.").arg(choice.version));
    return StillOffered;
}

Updater::Offer Updater::offerOfPrepared(const QDir &updateDir, const QString &installedVersion,
    const QByteArray &publicKey, const QString &name, const QByteArray &sha256,
    const QString &installType)
{
    // The source URL comes from the copy stored at preparation, read up to 64 KiB and trimmed.
    // Without it the source cannot be asked, so the answer is NotAnswered.
    const QString url = QString::fromUtf8(
        ownfiles::read(
            updateDir.filePath(QStringLiteral("available/") + sourceUrlCopyName()), 64 * 1024))
                            .trimmed();
    if (url.isEmpty())
        return NotAnswered;
    // A temporary checker with no app name, the installed version, the current platform and the
    // stored update folder asks the source with the ten-second limit.
    Updater updater(QString(), installedVersion, url, updateDir.absolutePath());
    updater.setPublicKey(publicKey);
    updater.setTimeout(kOfferCheckTimeout);
    return updater.checkOffer(name, sha256, installType);
}

Updater::Choice Updater::chooseUpdate(
    const QDomElement &root, const QString &installedVersion, const PlatformProfile &platform)
{
    Choice choice;
    choice.version = installedVersion;
    for (QDomElement update = root.firstChildElement(QStringLiteral("Update")); !update.isNull();
         update = update.nextSiblingElement(QStringLiteral("Update"))) {
        const QString version = update.firstChildElement(QStringLiteral("Version")).text();
        // Only a strictly higher version replaces the choice, so among equal versions the first
        // Update in document order wins.
        if (compareVersions(version, choice.version) == 1) {
            choice.update = update;
            choice.version = version;
        }
    }
    if (choice.update.isNull())
        return choice;
    for (QDomElement candidate = choice.update.firstChildElement(QStringLiteral("Source"));
         !candidate.isNull(); candidate = candidate.nextSiblingElement(QStringLiteral("Source"))) {
        if (candidate.attribute(QStringLiteral("OS")) != platform.os)
            continue;
        if (candidate.attribute(QStringLiteral("Architecture")) != platform.architecture)
            continue;
        // A Source without BinaryType counts as "Release".
        if (candidate.attribute(QStringLiteral("BinaryType"), QStringLiteral("Release"))
            != platform.binaryType)
            continue;
        if (candidate.hasAttribute(QStringLiteral("OSVersions"))) {
            const QStringList entries
                = candidate.attribute(QStringLiteral("OSVersions")).split(QLatin1Char(','));
            bool all = true;
            // Every entry must match: "8+,10-" fits indices 2 to 4, so this profile's index 5
            // fails on "10-".
            for (const QString &entry : entries)
                all = all && matchesWindowsVersion(entry, platform.versionIndex);
            if (!all)
                continue;
        }
        choice.source = candidate;
        break;
    }
    return choice;
}

void Updater::onDownloadProgress(int percent)
{
    // Only 1 % and multiples of 5 are logged, and a repeat of the last logged value is dropped.
    if (percent == m_lastProgress || (percent != 1 && percent % 5 != 0))
        return;
    logLine(QStringLiteral("%1%2 downloaded..").arg(percent).arg(QLatin1Char('%')));
    m_lastProgress = percent;
}

void Updater::onDownloadStarted()
{
    m_downloadStart = QDateTime::currentDateTime();
    logLine(QStringLiteral("Download started at %1").arg(m_downloadStart.toString(Qt::TextDate)));
}

void Updater::onDownloadCompleted()
{
    const QDateTime now = QDateTime::currentDateTime();
    logLine(QStringLiteral("Download completed at %1").arg(now.toString(Qt::TextDate)));
    logLine(QStringLiteral("Update was downloaded in %1")
                .arg(durationText(m_downloadStart.secsTo(now))));
}

QString Updater::durationText(qint64 seconds)
{
    // For 125 seconds the text is "2 min 5 s".
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

void Updater::onDownloadCancelled()
{
    logLine(QStringLiteral("Download cancelled"));
}

void Updater::onDownloadAborted(const QString &reason)
{
    logLine(QStringLiteral("Download was aborted due to the following reason: %1").arg(reason));
}

// Returns 1 when a is higher, -1 when lower and 0 when equal. Identical strings are equal at once;
// otherwise parts are compared left to right.
int Updater::compareVersions(const QString &a, const QString &b)
{
    if (a == b)
        return 0;
    const QStringList as = a.split(QLatin1Char('.'));
    const QStringList bs = b.split(QLatin1Char('.'));
    for (int i = 0; i < as.size() && i < bs.size(); ++i) {
        bool aNumber = false;
        bool bNumber = false;
        const qlonglong x = as.at(i).toLongLong(&aNumber);
        const qlonglong y = bs.at(i).toLongLong(&bNumber);
        // An "x" part in a counts as higher whatever b holds there: "1.x" is above "1.5".
        if (!aNumber && as.at(i) == QLatin1String("x"))
            return 1;
        if (aNumber && !bNumber && bs.at(i) == QLatin1String("x"))
            return -1;
        // A part that is not a number, other than "x", counts as 0, so "1.beta" and "1.0" compare
        // equal.
        const qlonglong xv = aNumber ? x : 0;
        const qlonglong yv = bNumber ? y : 0;
        if (xv < yv)
            return -1;
        if (xv > yv)
            return 1;
    }
    // A shorter version is the lower one when its parts agree (1.2 below 1.2.1), so a build
    // number after the version never makes an older update look newer.
    if (bs.size() > as.size())
        return -1;
    if (as.size() > bs.size())
        return 1;
    return 0;
}

bool Updater::matchesWindowsVersion(const QString &entry, int runningIndex)
{
    // A trailing "+" means this version or later and a trailing "-" this version or earlier. The
    // names 7, 8, 8.1 and 10 map to 1 to 4, and any other name matches nothing: "8.1+" matches
    // index 4.
    QString e = entry.trimmed().toLower();
    QChar direction;
    if (e.endsWith(QLatin1Char('-')) || e.endsWith(QLatin1Char('+'))) {
        direction = e.back();
        e.chop(1);
    }
    int index = 0;
    if (e == QLatin1String("7"))
        index = 1;
    else if (e == QLatin1String("8"))
        index = 2;
    else if (e == QLatin1String("8.1"))
        index = 3;
    else if (e == QLatin1String("10"))
        index = 4;
    else
        return false;
    if (direction == QLatin1Char('+'))
        return runningIndex >= index;
    if (direction == QLatin1Char('-'))
        return runningIndex <= index;
    return runningIndex == index;
}

bool Updater::matchesWindowsVersion(const QString &entry) const
{
    return matchesWindowsVersion(entry, m_platform.versionIndex);
}

} // namespace vellox
