#pragma once

#include <QString>
#include <QVariantList>

class QDateTime;
class QUrl;

// The two support logs: the request log ("-jsonLog") that KorvaneAccess writes, and the
// services-used log ("-logKorvaneServicesUsed") that calls write when they issue a request.
// Both files are the patron's data: 0600, and secrets are masked before anything is written.
namespace RequestLog {

// The text with the sign-in PIN, the e-mail change digest and every token replaced by "*****".
// Works on request bodies ({"method":...,"params":[...]}) and reply bodies (members named
// "token" or ending in "Token"); other text comes back unchanged. The rest of the text keeps
// its exact form.
QString maskSecrets(const QString &text);

// The URL with the values of its secret query items ("token" and the like) replaced by
// "*****": the loan download carries the patron's token in its query.
QUrl maskUrl(const QUrl &url);

// "[" + date-time in Qt's text format + "] - " + text + "\n".
QString formatLine(const QDateTime &when, const QString &text);

// Where an old log goes: "<folder>/<base>-Backup/<base> (<MMM d yyyy 'at'
// h'h'-m'm'-s's'>).<suffix>".
QString backupPath(const QString &logPath, const QDateTime &when);

// Moves an existing log into its backup folder; the log is deleted only once the copy is there.
bool backUp(const QString &logPath, const QDateTime &when);

// Appends one line (masked) to the file, creating it 0600. Opens and closes per line so the log
// is complete on disk after each line.
bool appendLine(const QString &path, const QString &text);

// Opens the file for appending (creating it 0600); false when it cannot be written.
bool canAppend(const QString &path);

} // namespace RequestLog

// One record per distinct remote method used in this run, in the order of first use.
class ServicesUsedLog
{
public:
    // The process-wide log, on when the command line holds "-logKorvaneServicesUsed".
    static ServicesUsedLog *instance();

    // A log writing to path, on or off; for tests and the process-wide log.
    ServicesUsedLog(const QString &path, bool enabled);

    // "%1 KorvaneServices.txt" in the home folder, %1 the application's name.
    static QString defaultPath();

    bool isEnabled() const { return m_enabled; }
    QString path() const { return m_path; }

    // Writes the record of this request unless its method was recorded before in this run.
    // The first record of a run starts a new file.
    void record(
        const QString &methodText, const QVariantList &arguments, const QString &requestJson);

    // "QString, null, int": the argument type names as the record shows them.
    static QString typeNames(const QVariantList &arguments);

private:
    QString m_path;
    bool m_enabled = false;
    QStringList m_recorded;
};
